// Prints the checksums of our results and of glibc's over the checker's
// arguments and writes glibc's result bits to the file named, so that runs
// under different GLIBC_TUNABLES can be compared.

#include <cinttypes>
#include <cstdio>

#include "tests/numeric/checksum.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: numeric_checker BITS-FILE\n");
        return 2;
    }
    const std::vector<double> arguments = checkerArguments();
    const SChecksums c = checksums(arguments);
    const std::vector<std::uint64_t> bits = glibcBits(arguments);
    std::FILE* f = std::fopen(argv[1], "wb");
    if (!f || std::fwrite(bits.data(), sizeof bits[0], bits.size(), f) != bits.size() || std::fclose(f) != 0) {
        std::fprintf(stderr, "numeric_checker: cannot write %s\n", argv[1]);
        return 1;
    }
    std::printf("%016" PRIx64 " %016" PRIx64 "\n", c.ours, c.glibc);
    return 0;
}
