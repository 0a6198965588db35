// Linked like pelzo: prints the wait policy it ended up with ("-" for none),
// whatever its arguments.

#include <cstdio>
#include <cstdlib>

int main() {
    const char* policy = std::getenv("OMP_WAIT_POLICY");
    std::printf("%s\n", policy ? policy : "-");
    return 0;
}
