#pragma once
// With PELZO_TRACE=1 in the environment, the workbench writes one line per
// user-visible event (dialog opened, file chosen, alert shown, picture drawn)
// to the error stream, prefixed "trace: ", so that tests driving the window
// can wait for them. Otherwise it writes nothing.

#include <string>

void traceEvent(const std::string& line);
