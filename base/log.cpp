/*
 * Sends diagnostic and error lines through two replaceable stream pointers; silencing one points
 * it at a stream that discards its input, so callers write without checking.
 */
#include "base/log.h"

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <streambuf>

namespace pelzo {
namespace {

struct SNullBuffer : std::streambuf {
    // not_eof reports success, so the discarding stream stays good.
    int overflow(int c) override { return traits_type::not_eof(c); }
};

SNullBuffer nullBuffer;
std::ostream nullStream(&nullBuffer);
std::ostream* outStream = &std::cout;
std::ostream* errStream = &std::cerr;

}  // namespace

std::ostream& out() {
    return *outStream;
}
std::ostream& err() {
    return *errStream;
}

bool tracing() {
    // Read once, on the first call; later changes to the variable have no effect.
    static const bool on = [] {
        const char* v = std::getenv("PELZO_TRACE");
        return v && std::strcmp(v, "1") == 0;
    }();
    return on;
}

void trace(const std::string& event) {
    if (tracing())
        err() << "trace: " << event << std::endl;
}

void setLogStreams(std::ostream* o, std::ostream* e) {
    outStream = o ? o : &nullStream;
    errStream = e ? e : &nullStream;
}

}  // namespace pelzo
