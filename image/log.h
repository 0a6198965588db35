#pragma once
// Where diagnostic and error lines go. The workbench keeps the defaults
// (standard output and standard error); the command-line tool moves the
// diagnostics to standard error, or silences both.

#include <ostream>

namespace pelzo {

std::ostream& out();  // diagnostic lines
std::ostream& err();  // error lines

// Null silences that stream. Not thread-safe: set it before work starts.
void setLogStreams(std::ostream* out, std::ostream* err);

}  // namespace pelzo
