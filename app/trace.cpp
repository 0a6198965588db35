/*
 * Reads its environment switch at the first call and keeps that answer for the whole process.
 */
#include "app/trace.h"

#include <cstdlib>
#include <cstring>

#include "image/log.h"

void traceEvent(const std::string& line) {
    static const bool enabled = [] {
        const char* v = std::getenv("PELZO_TRACE");
        return v && std::strcmp(v, "1") == 0;
    }();
    if (enabled)
        pelzo::err() << "trace: " << line << std::endl;
}
