#pragma once
// Where diagnostic and error lines go. The workbench keeps the defaults
// (standard output and standard error); the command-line tool moves the
// diagnostics to standard error, or silences both.

#include <ostream>
#include <sstream>
#include <string>

namespace pelzo {

std::ostream& out();  // diagnostic lines
std::ostream& err();  // error lines

// Null silences that stream. Not thread-safe: set it before work starts.
void setLogStreams(std::ostream* out, std::ostream* err);

// With PELZO_TRACE=1 in the environment, the programs write one line per
// user-visible event (a dialog opened, a picture drawn, a drag) to the error
// stream, "trace: " first, so that tests driving a window can wait for it.
// Otherwise nothing.
bool tracing();
void trace(const std::string& event);

// The parts joined by blanks as one trace line, built only when tracing.
template <typename... T>
void traceWords(const T&... parts) {
    if (!tracing())
        return;
    std::ostringstream line;
    bool first = true;
    ((line << (first ? "" : " ") << parts, first = false), ...);
    trace(line.str());
}

}  // namespace pelzo
