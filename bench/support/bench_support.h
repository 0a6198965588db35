#pragma once
// What the benchmark programs share beyond the harness (harness.h): a
// synthetic picture, the photo-like one as a file, headless Allegro with the
// picture formats, and zooms run in this process.

#include <string>
#include <vector>

#include "bench/support/harness.h"
#include "image/bitmap.h"
#include "methods/method.h"

namespace pelzo::bench {

// The first harness's names, for benchmarks written against it.
using SRunResult = SRun;
using STimes = SSample;
inline SRunResult timeCommand(const std::vector<std::string>& argv, const std::string& errorFile = "") {
    return runChild(argv, {"/dev/null", errorFile});
}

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

// photo.h's picture, width × height, written to `path` in the format its
// extension names (after startPictures), or as a binary PPM for the peers.
void savePhoto(const std::string& path, int width, int height);

// Starts Allegro without a display and registers the picture formats; says
// why on standard error, after `program`, when it cannot.
bool startPictures(const char* program);

// What `pelzo zoom -q` does, with `method`: IN opened, zoomed by `scale`
// and written to OUT. 0, or 1 with the reason on standard error after
// `program`.
int zoomFile(IMethod& method, const char* scale, const std::string& in, const std::string& out, const char* program);

// A row of "Inside one pelzo run": the best of `runs` times of each stage
// (open, import, alloc, zoom, export, save) of a x2 zoom of IN into OUT in
// this process, with the table's method `name`, which must be there.
void printStages(const char* name, const std::string& in, const std::string& out, int runs);

}  // namespace pelzo::bench
