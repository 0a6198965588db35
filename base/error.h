#pragma once
// The one error type: a code that says what kind of failure it is, and a
// message for the user. Every layer throws or returns it; the programs turn
// it into an exit code (cli/usage.h), an alert (app/gui.cpp) or an error
// line, each in one place.

#include <stdexcept>
#include <string>

namespace pelzo {

enum class EError {
    kUsage,      // the request itself is wrong: an option, a size the output cannot hold
    kFile,       // a file cannot be read or written
    kNoResult,   // the method gave no result for this picture and scale
    kMemory,     // the run does not fit this process's memory
    kCancelled,  // stopped by the user (Esc, Ctrl-C)
    kFailed,     // anything else that went wrong inside a run
};

class CError : public std::runtime_error {
public:
    // what() is "'<subject>': <reason>" when there is a subject (a file's
    // path; unquoted when not `quoted`: "standard input: ..."), else the
    // reason alone.
    CError(EError code, std::string reason, std::string subject = "", bool quoted = true);

    EError code() const { return code_; }
    const std::string& reason() const { return reason_; }
    const std::string& subject() const { return subject_; }

private:
    EError code_;
    std::string reason_;
    std::string subject_;
};

}  // namespace pelzo
