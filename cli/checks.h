#pragma once
// The checks and option rows that several commands share, so that zoom and
// compare take --scale, --seed and --threads alike.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/options.h"
#include "methods/registry.h"

namespace cli {

// A scale factor as typed: digits with at most one point, at least one
// digit, above zero. What the C library would also read as hexadecimal,
// with an exponent or after spaces is refused.
bool positiveNumber(const std::string& text);

std::string checkScale(std::string& text);
std::string checkSeed(std::string& text);     // 0 to 2^64 - 1 (see parseSeed)
std::string checkThreads(std::string& text);  // 0 (every core) to 1024
// A method of `table` by index, name or alias in any case, or a unique
// beginning of a name or alias.
Check methodCheck(const std::vector<SMethodRow>& table);

// 0 "DDA" (dda), 1 "Polynomial" (poly), ...: each row of `table`.
std::string methodList(const std::vector<SMethodRow>& table);
// "PCX, BMP, TGA, LBM, PNG<last>JPG".
std::string formatList(const char* last);

// Rows that zoom and compare share.
SOption scaleOption();
SOption seedOption();
SOption threadsOption();
SOption quietOption();

// The number --threads gave, 0 (every core) when not given.
int threadsOf(const CArgs& args);
// The seed --seed gave, none when not given.
std::optional<std::uint64_t> seedOf(const CArgs& args);

}  // namespace cli
