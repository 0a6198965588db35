#pragma once
// What the benchmark programs share: timing a program with its peak memory,
// the min/median record of several runs, a synthetic photo-like picture and
// headless Allegro with the picture formats.

#include <chrono>
#include <string>
#include <vector>

#include "image/bitmap.h"
#include "methods/method.h"

namespace pelzo::bench {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start);

struct SRunResult {
    double seconds = -1;  // -1: could not run or failed
    long peakKb = 0;      // the child's maximum resident set
};

// Runs argv[0] (a path) with standard output to /dev/null and standard
// error to `errorFile`, or ours when empty; failed unless it exits with 0.
SRunResult timeCommand(const std::vector<std::string>& argv, const std::string& errorFile = "");

struct STimes {
    std::vector<double> runs;
    long peakKb = 0;  // the largest of the runs added
    void add(const SRunResult& run);
    // Of a non-empty record.
    double min() const;
    double max() const;
    double median() const;
};

// Each benchmark keeps the recipe its figures were first taken with, so
// that they stay comparable from one run to the next.
struct SPictureRecipe {
    double xFrequency = 0.02, yFrequency = 0.013;  // of the red wave
    // Noise, and green from the bits of x ^ y; otherwise plain ramps in
    // green and blue.
    bool textured = true;
};

// A side × side 32-bit picture, as a photograph's lines are: a red wave over
// gradients, textured so that every method has work to do and the files do
// not compress to nothing.
BitmapPtr makePicture(int side, const SPictureRecipe& recipe = {});

// Starts Allegro without a display and registers the picture formats; says
// why on standard error, after `program`, when it cannot.
bool startPictures(const char* program);

// What `pelzo zoom -q` does, with `method`: IN opened, zoomed by `scale`
// and written to OUT. 0, or 1 with the reason on standard error after
// `program`.
int zoomFile(IMethod& method, const char* scale, const std::string& in, const std::string& out, const char* program);

// A row of "Inside one pelzo run": the best of `runs` times of each step
// (read, import, zoom, export, save) of a x2 zoom of IN into OUT in this
// process, with the table's method `name`, which must be there.
void printStages(const char* name, const std::string& in, const std::string& out, int runs);

}  // namespace pelzo::bench
