#pragma once
// What every command of pelzo shares when it answers a user: its exit codes
// and the wording of the method list in its errors.

#include <cstddef>
#include <string>
#include <vector>

#include "methods/registry.h"

enum EExit { kOk = 0, kFailure = 1, kUsage = 2 };

// 0 "DDA", 1 "Polynomial", ...: each row of `table`, its index and its name.
inline std::string methodList(const std::vector<SMethodRow>& table) {
    std::string text;
    for (std::size_t i = 0; i < table.size(); ++i)
        text += (i ? ", " : "") + std::to_string(i) + " \"" + table[i].name + "\"";
    return text;
}
