#pragma once
// How the workbench watches a run: the method computes on a thread of its
// own (the run does that) while the main thread, the only one that touches
// Allegro, draws a progress bar under the scale field and watches the
// keyboard, where Esc cancels.

#include <chrono>

#include "image/bitmap.h"
#include "run/run.h"

class CBarWatcher : public pelzo::IRunWatcher {
public:
    void step(const std::string& name, const pelzo::CRunControl* control) override;
    bool polls() const override { return true; }
    void poll(pelzo::CRunControl& control) override;
    void methodEnded(bool threw) override;

private:
    std::string name;
    std::chrono::steady_clock::time_point start, nextDraw;
    bool cancelling = false, drawn = false;
    BitmapPtr under;  // what the bar covers
};

// Takes away the line a cancelled run left under the scale field, putting
// back what it covered; a new run or a newly opened picture does so first.
void clearRunStatus();
