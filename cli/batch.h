#pragma once
// The zoom command once its arguments are checked: one file into another,
// or many files into a folder, with progress and Ctrl-C.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "picture/codec.h"

struct SZoomRequest {
    int method = 0;     // row of the method table
    std::string scale;  // a positive number
    std::vector<std::string> inputs;
    std::string output;  // the one output file, when outDir is empty
    std::string outDir;  // many files: each input into this folder under its own name
    std::string format;  // the outputs' extension, lower case; empty: the output's (many files: the input's)
    picture::SEncoding encoding;
    std::optional<std::uint64_t> seed;  // none: the clock
    int threads = 0;                    // 0: every core
    bool quiet = false;                 // no diagnostic lines
    bool verbose = false;               // the method's lines also under the bar
};

// The exit code: 0 all written, 1 a file failed, 128 + signal when
// interrupted (nothing written for the file in progress).
int runZoom(const SZoomRequest& request);

// The output path of `input` in `dir`: its file name, with `format` as the
// extension when given.
std::string outputPath(const std::string& input, const std::string& dir, const std::string& format);
