/*
 * Keeps the current diagnostic and error streams as pointers that can be redirected, with a
 * discarding stream standing in for null.
 */
#include "image/log.h"

#include <iostream>
#include <streambuf>

namespace pelzo {
namespace {

struct SNullBuffer : std::streambuf {
    // Reports success for each character, so the silenced stream never enters a failed state.
    int overflow(int c) override { return traits_type::not_eof(c); }
};

SNullBuffer nullBuffer;
std::ostream nullStream(&nullBuffer);
std::ostream* outStream = &std::cout;
std::ostream* errStream = &std::cerr;

}  // namespace

std::ostream& out() { return *outStream; }
std::ostream& err() { return *errStream; }

void setLogStreams(std::ostream* o, std::ostream* e) {
    outStream = o ? o : &nullStream;
    errStream = e ? e : &nullStream;
}

}  // namespace pelzo
