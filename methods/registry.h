#pragma once
// The one ordered table of methods. The workbench registers its rows in
// this order and the command-line tool lists and runs them from it.

#include <memory>
#include <string>
#include <vector>

#include "methods/method.h"

struct SMethodRow {
    const char* maker;  // logged as "<maker>::makeMethod"
    const char* name;   // the class's own display name
    std::unique_ptr<IMethod> (*create)();
};

const std::vector<SMethodRow>& methodTable();

// Logs the maker's line, then builds the method (whose constructor may log).
std::unique_ptr<IMethod> makeMethod(const SMethodRow& row);

// Index of the row of `table` whose display name is exactly `text`, or
// whose index `text` spells in decimal; -1 when none.
int findMethod(const std::vector<SMethodRow>& table, const std::string& text);
// The same in methodTable().
int findMethod(const std::string& text);
