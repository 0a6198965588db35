#pragma once
// The one ordered table of methods. The workbench registers its rows in
// this order and the command-line tool lists and runs them from it.

#include <memory>
#include <string>
#include <vector>

#include "methods/method.h"
#include "methods/pixels.h"

struct SMethodRow {
    const char* maker;                     // logged as "<maker>::makeMethod"
    const char* name;                      // the class's own display name
    std::unique_ptr<IMethod> (*create)();  // logs the maker's line, then makes the method
    const char* alias = nullptr;           // short, lower case, no blanks or brackets: what the command line takes
    // Bytes the method holds beside the planes the run counts for itself,
    // when they can be large; null when they cannot.
    std::size_t (*scratch)(SSize source, SSize destination) = nullptr;
    // The method's pixel path, which the run takes instead of the planes;
    // null for a method that needs them.
    PixelZoom pixels = nullptr;
    // Plane k of the result depends on plane k of the source alone, and all
    // of the method's plane work happens inside pelzo::forEachPlane's body:
    // the run brings in and takes out one plane at a time.
    bool planeByPlane = false;
    // The last pass writes the destination through putValues (image/layer.h),
    // and nothing else writes or reads the destination: the run can send its
    // values straight into the result bitmap.
    bool linesOut = false;
};

// A row's scratch for a zoom of `source` to `destination`.
std::size_t scratchBytes(const SMethodRow& row, SSize source, SSize destination);

const std::vector<SMethodRow>& methodTable();

// Logs the maker's line, then builds the method (whose constructor may log).
std::unique_ptr<IMethod> makeMethod(const SMethodRow& row);

// The rows of `table` that `text` names: the one whose index it spells in
// decimal, or whose display name or alias it is in any case; failing that,
// every row whose alias or display name it begins, in any case.
std::vector<int> methodMatches(const std::vector<SMethodRow>& table, const std::string& text);
// The one row that `text` names, or -1 when it names none or several.
int findMethod(const std::vector<SMethodRow>& table, const std::string& text);
// The same in methodTable().
int findMethod(const std::string& text);
