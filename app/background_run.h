#pragma once
// A method run off the main thread: the method computes on a worker while
// the main thread, the only one that touches Allegro, draws a progress bar
// under the scale field and watches the keyboard, where Esc cancels.

#include "methods/method.h"
#include "schedule/lines.h"

// Stands in for `method` in the run pipeline: process() runs the method's
// process() on a worker thread and returns its result, or rethrows what it
// threw (CRunCancelled after Esc). Import and export stay on the caller's
// thread.
class CBackgroundMethod : public IMethod {
public:
    CBackgroundMethod(IMethod& inner, pelzo::CRunControl& run) : method(inner), control(run) {}
    bool process(SImage& destination, const SImage& source) override;
    const char* getName() override { return method.getName(); }
    bool worksWithRGB() override { return method.worksWithRGB(); }

private:
    IMethod& method;
    pelzo::CRunControl& control;
};
