#pragma once
// Ctrl-C and SIGTERM while pelzo works: the run in progress is cancelled at
// its next line and nothing is written. A second Ctrl-C ends pelzo at once.

#include "schedule/lines.h"

class CInterrupts {
public:
    CInterrupts();   // catches SIGINT and SIGTERM
    ~CInterrupts();  // puts the previous handlers back
    CInterrupts(const CInterrupts&) = delete;
    CInterrupts& operator=(const CInterrupts&) = delete;

    // The run a signal cancels from now on; null for none.
    void watch(pelzo::CRunControl* control);
    // The signal received, or 0.
    int received() const;

    // For a stretch that cannot stop half-way (writing a file): the default
    // action while it lasts, so that a signal ends the process there and
    // the file is never renamed into place.
    class CDefaultAction {
    public:
        CDefaultAction();
        ~CDefaultAction();
        CDefaultAction(const CDefaultAction&) = delete;
        CDefaultAction& operator=(const CDefaultAction&) = delete;
    };
};
