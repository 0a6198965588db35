#pragma once
// What pelzo shows on standard error while it works. On a terminal: one
// line, redrawn ten times a second, with the file, the step, a bar, the
// elapsed time and an estimate of what is left; text printed meanwhile goes
// above it. Elsewhere it draws nothing and text passes straight through.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>

#include "schedule/lines.h"

class CProgress {
public:
    // bar: draw the bar on standard error (call it only for a terminal).
    explicit CProgress(bool bar);
    ~CProgress();  // removes the bar
    CProgress(const CProgress&) = delete;
    CProgress& operator=(const CProgress&) = delete;

    bool drawing() const { return bar; }
    // A stream for whole lines of text on standard error that keeps the bar
    // intact; a partial line waits for its end.
    std::ostream& lines() { return *lineStream; }

    // The task shown from now on: `label` (the file), `step` (what happens to
    // it), and the run to take the fraction from, or null for a step that
    // cannot tell how far it is. The clock restarts with every control.
    void show(const std::string& label, const std::string& step, const pelzo::CRunControl* control);
    // Removes the bar until the next show.
    void clear();
    // One line of text above the bar.
    void print(const std::string& line);

private:
    void draw();  // with the mutex held
    void erase();
    void loop();

    const bool bar;
    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false, active = false, drawn = false;
    std::string label, step;
    const pelzo::CRunControl* control = nullptr;
    std::chrono::steady_clock::time_point start;
    unsigned tick = 0;
    std::unique_ptr<std::streambuf> lineBuffer;
    std::unique_ptr<std::ostream> lineStream;
    std::thread painter;
};
