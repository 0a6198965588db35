/*
 * Keeps a single status line at the bottom of standard error while ordinary text scrolls above it.
 * A painter thread redraws the line at intervals, and show, clear and print change or interrupt it
 * from the callers' side. One mutex guards the state and the display's writes, so each text line
 * is an erase, a write and a redraw that nothing can split. The stream from lines() collects
 * characters and passes finished lines to print.
 */
#include "cli/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <streambuf>
#include <vector>

#include "run/run.h"

namespace {

// Whole lines go to the progress display; a partial one waits.
class CLineBuffer : public std::streambuf {
public:
    explicit CLineBuffer(CProgress& display) : progress(display) {}
    // An unfinished last line is printed rather than lost, with a newline added by print. The
    // display must still be alive here.
    ~CLineBuffer() override {
        if (!pending.empty())
            progress.print(pending);
    }

protected:
    // No put area is set, so each character written to the stream arrives here.
    int overflow(int c) override {
        if (c == traits_type::eof())
            return traits_type::not_eof(c);
        if (c == '\n') {
            progress.print(pending);
            pending.clear();
        } else {
            pending += char(c);
        }
        return c;
    }

private:
    CProgress& progress;
    std::string pending;
};

// The first variable that is set and not empty decides alone: with LC_ALL=C, a UTF-8 LANG is not
// consulted.
bool utf8Terminal() {
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* v = std::getenv(name);
        if (v && *v) {
            std::string s(v);
            std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
            return s.find("utf-8") != std::string::npos || s.find("utf8") != std::string::npos;
        }
    }
    return false;
}

int terminalColumns() {
    struct winsize ws;
    // Some terminals report zero columns; those get the default as well.
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0)
        return ws.ws_col;
    return 80;
}

// Characters on screen of a UTF-8 string.
std::size_t columnsOf(const std::string& s) {
    std::size_t n = 0;
    for (unsigned char c : s)
        n += (c & 0xC0) != 0x80;
    return n;
}

std::string fitted(const std::string& s, std::size_t columns) {
    if (columnsOf(s) <= columns)
        return s;
    if (columns <= 3)
        return std::string(columns, '.');
    // Keep the end, where a file's name is.
    std::size_t keep = columns - 3, i = s.size();
    // Stops only on a character's first byte, so no character is cut in half. With 10 columns keep
    // starts at 7, and "photo-01.png" becomes "...-01.png".
    while (i > 0 && keep > 0) {
        --i;
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80)
            --keep;
    }
    return "..." + s.substr(i);
}

}  // namespace

CProgress::CProgress(bool drawBar) : bar(drawBar), start(std::chrono::steady_clock::now()) {
    lineBuffer = std::make_unique<CLineBuffer>(*this);
    lineStream = std::make_unique<std::ostream>(lineBuffer.get());
    // Started last, since the thread uses the other members at once.
    if (bar)
        painter = std::thread([this] { loop(); });
}

CProgress::~CProgress() {
    // The stream goes before the buffer it writes to. Both go before the lock is taken, because
    // the buffer's destructor may call print, which locks the same non-recursive mutex.
    lineStream.reset();
    lineBuffer.reset();
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Set under the mutex together with the erase, so the painter cannot draw the line again
        // afterwards.
        stopping = true;
        erase();
    }
    wake.notify_all();
    if (painter.joinable())
        painter.join();
}

void CProgress::show(const std::string& l, const std::string& s, const pelzo::CRunControl* c) {
    std::lock_guard<std::mutex> lock(mutex);
    label = l;
    step = s;
    // A new step of the same run keeps its clock; a step without a control restarts it every time.
    if (c != control || !c)
        start = std::chrono::steady_clock::now();
    // Not owned: the painter reads it until clear or another show replaces it, so the run must
    // live that long.
    control = c;
    active = true;
    if (bar)
        draw();
}

void CProgress::clear() {
    std::lock_guard<std::mutex> lock(mutex);
    active = false;
    control = nullptr;
    erase();
}

void CProgress::print(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex);
    erase();
    std::cerr << line << '\n';
    if (active && bar)
        draw();
    std::cerr.flush();
}

// Call with the mutex held. Does nothing unless a line is on screen, so output without a bar gets
// no escape codes.
void CProgress::erase() {
    if (drawn) {
        std::cerr << "\r\033[K" << std::flush;
        drawn = false;
    }
}

void CProgress::loop() {
    std::unique_lock<std::mutex> lock(mutex);
    while (!stopping) {
        // The wait releases the mutex, which lets show and print in. An early wake-up only means
        // an extra redraw.
        wake.wait_for(lock, std::chrono::milliseconds(100));
        if (!stopping && active)
            draw();
    }
}

void CProgress::draw() {
    static const bool utf8 = utf8Terminal();
    static const char* const kSpinUtf8[] = {"⠋", "⠙", "⠹", "⠸", "⠼", "⠴", "⠦", "⠧", "⠇", "⠏"};
    static const char* const kSpinAscii[] = {"-", "\\", "|", "/"};
    ++tick;
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::size_t columns = std::size_t(std::max(20, terminalColumns() - 1));  // the last column may wrap
    std::string text = utf8 ? kSpinUtf8[tick % 10] : kSpinAscii[tick % 4];
    // The label gets a third of the width: 26 columns on an 80-column terminal.
    if (!label.empty())
        text += " " + fitted(label, columns / 3);
    text += "  " + step;
    double f = 0;
    std::string tail;
    if (control) {
        f = control->fraction();
        tail = pelzo::progressText(f, elapsed, 3);
    } else {
        tail = pelzo::clockText(elapsed);
    }
    const std::size_t taken = columnsOf(text) + 2 + columnsOf(tail);
    // The bar needs a control and at least 8 free columns. At 79 usable columns, 45 taken leave a
    // bar of 32, and 20 taken would leave 57, capped at 40.
    const int barWidth = control && taken + 2 + 8 <= columns ? int(std::min<std::size_t>(40, columns - taken - 2)) : 0;
    if (barWidth) {
        const int full = std::min(barWidth, int(f * barWidth));
        text += "  ";
        if (utf8) {
            // At half of 32 this is 16 full cells, the head, then 15 empty ones; at full length
            // the head disappears.
            for (int i = 0; i < barWidth; ++i)
                text += i < full ? "━" : (i == full ? "╸" : "─");
        } else {
            const int inner = barWidth - 2;
            const int done = std::min(inner, int(f * inner));
            text += '[' + std::string(std::size_t(done), '=');
            // Without this test a full bar would make the count of blanks negative, a huge size
            // once converted.
            if (done < inner)
                text += '>' + std::string(std::size_t(inner - done - 1), ' ');
            text += ']';
        }
    }
    text += "  " + tail;
    // Written over the old line and then cleared to the end, which removes what is left of a
    // longer one without blanking the row first.
    std::cerr << "\r" << text << "\033[K" << std::flush;
    drawn = true;
}
