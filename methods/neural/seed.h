#pragma once
// Where the neural method's random numbers start. By default from the clock,
// so pictures differ from run to run; a fixed seed makes a run repeatable,
// and every line draws from a generator of its own derived from the seed,
// the plane, the pass and the line, so the order of the lines is free.

#include <cstdint>
#include <optional>
#include <string>

// The seed that methods made from now on use; none: the current time.
// Process-wide: set it before any method is made (`pelzo zoom --seed`,
// PELZO_SEED for the workbench).
void setFixedSeed(std::optional<std::uint64_t> seed);
std::optional<std::uint64_t> fixedSeed();

// A decimal number of 0 to 2^64 - 1, nothing else; false otherwise.
bool parseSeed(const std::string& text, std::uint64_t& seed);

// The seed of run `run` (0, 1, ...) of a method made with `seed`: the first
// run takes the seed itself, as `pelzo zoom --seed` does, and each later one
// a seed of its own, so that zooming again in one session gives another
// picture, and the same pictures in every session with the same seed.
std::uint64_t runSeed(std::uint64_t seed, std::uint64_t run);

// The seed of one line's generator.
std::uint64_t lineSeed(std::uint64_t seed, int plane, bool alongRow, int index);
