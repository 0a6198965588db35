// Linked like pelzo: prints the spin count it ended up with, or else its
// wait policy ("-" for neither), whatever its arguments.

#include <cstdio>
#include <cstdlib>

int main() {
    const char* spin = std::getenv("GOMP_SPINCOUNT");
    const char* policy = spin ? spin : std::getenv("OMP_WAIT_POLICY");
    std::printf("%s\n", policy ? policy : "-");
    return 0;
}
