#pragma once
// One run over fixed arguments, folded into checksums of the result bits:
// ours and glibc's.

#include <cstdint>
#include <vector>

struct SChecksums {
    std::uint64_t ours = 0, glibc = 0;
};

// The arguments: a fixed generator over each caller's range and wider.
std::vector<double> checkerArguments();

// Folds every result of the seven functions (exp, sin, cos, sinCos's pair,
// expPair, and log and log10 of |x|) over the arguments.
SChecksums checksums(const std::vector<double>& arguments);

// glibc's own exp, sin, cos, log and log10 (of |x|) of every argument, as
// bits, kGlibcFunctions to an argument in that order, for counting how many
// differ between processes.
constexpr int kGlibcFunctions = 5;
std::vector<std::uint64_t> glibcBits(const std::vector<double>& arguments);
