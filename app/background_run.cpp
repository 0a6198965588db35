#include "app/background_run.h"

#include <allegro.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>
#include <string>
#include <thread>

#include "base/log.h"
#include "image/bitmap.h"

namespace {

// Below the scale field, left of the Zoom button.
constexpr int kBarLeft = 10, kBarTop = 432, kBarRight = 530, kBarBottom = 474;
constexpr auto kRedraw = std::chrono::milliseconds(200);
constexpr auto kKeyPoll = std::chrono::milliseconds(20);

std::string clockText(double seconds) {
    const long s = seconds > 0 ? std::lround(seconds) : 0;
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    return text;
}

void drawBar(const char* name, double f, double elapsed) {
    std::string line = std::string(name) + "  " + std::to_string(int(f * 100)) + "%  " + clockText(elapsed);
    line += f >= 0.01 && elapsed >= 0.5 ? "  ~" + clockText(elapsed * (1 - f) / f) + " left" : "  estimating";
    line += "   Esc cancels";
    const int barTop = kBarTop + 14;
    const int fill = kBarLeft + 1 + int(f * (kBarRight - kBarLeft - 2));
    scare_mouse_area(kBarLeft, kBarTop, kBarRight - kBarLeft + 1, kBarBottom - kBarTop + 1);
    acquire_screen();
    rectfill(screen, kBarLeft, kBarTop, kBarRight, kBarBottom, gui_bg_color);
    textout_ex(screen, font, line.c_str(), kBarLeft, kBarTop + 2, gui_fg_color, -1);
    rect(screen, kBarLeft, barTop, kBarRight, kBarBottom - 4, gui_fg_color);
    if (fill > kBarLeft + 1)
        rectfill(screen, kBarLeft + 1, barTop + 1, fill, kBarBottom - 5, makecol(40, 90, 200));
    release_screen();
    unscare_mouse();
}

// What the bar covers (a large picture may reach under it), put back after.
BitmapPtr saveUnderBar() {
    BitmapPtr under(create_bitmap(kBarRight - kBarLeft + 1, kBarBottom - kBarTop + 1));
    scare_mouse_area(kBarLeft, kBarTop, kBarRight - kBarLeft + 1, kBarBottom - kBarTop + 1);
    if (under)
        blit(screen, under.get(), kBarLeft, kBarTop, 0, 0, under->w, under->h);
    unscare_mouse();
    return under;
}

void restoreUnderBar(BITMAP* under) {
    scare_mouse_area(kBarLeft, kBarTop, kBarRight - kBarLeft + 1, kBarBottom - kBarTop + 1);
    acquire_screen();
    if (under)
        blit(under, screen, 0, 0, kBarLeft, kBarTop, under->w, under->h);
    else
        rectfill(screen, kBarLeft, kBarTop, kBarRight, kBarBottom, gui_bg_color);
    release_screen();
    unscare_mouse();
}

// Esc among the keys typed since the last look; the others are dropped, so
// that nothing typed during the run lands in the dialog afterwards.
bool escapePressed() {
    bool escape = false;
    while (keypressed())
        escape = (readkey() >> 8) == KEY_ESC || escape;
    return escape;
}

}  // namespace

bool CBackgroundMethod::process(SImage& destination, const SImage& source) {
    std::mutex mutex;
    std::condition_variable finishedSignal;
    bool finished = false, result = false;
    std::exception_ptr failure;
    const char* name = method.getName();

    std::thread worker([&] {
        try {
            pelzo::CRunScope scope(control);
            result = method.process(destination, source);
        } catch (...) {
            failure = std::current_exception();
        }
        std::lock_guard<std::mutex> lock(mutex);
        finished = true;
        finishedSignal.notify_all();
    });

    pelzo::trace(std::string("run started ") + name);
    const auto start = std::chrono::steady_clock::now();
    auto nextDraw = start;
    bool cancelling = false, drawn = false;
    BitmapPtr under;
    {
        std::unique_lock<std::mutex> lock(mutex);
        while (!finished) {
            lock.unlock();
            const auto now = std::chrono::steady_clock::now();
            if (!cancelling && escapePressed()) {
                cancelling = true;
                control.cancel();
                pelzo::trace("run cancel asked");
            }
            if (now >= nextDraw) {
                const double f = control.fraction();
                if (!drawn)
                    under = saveUnderBar();
                drawBar(name, f, std::chrono::duration<double>(now - start).count());
                drawn = true;
                pelzo::trace("progress " + std::to_string(int(f * 100)) + "%");
                nextDraw = now + kRedraw;
            }
            lock.lock();
            finishedSignal.wait_for(lock, kKeyPoll, [&] { return finished; });
        }
    }
    worker.join();
    if (drawn)
        restoreUnderBar(under.get());
    escapePressed();
    pelzo::trace(failure ? "run ended by an exception" : "run finished");
    if (failure)
        std::rethrow_exception(failure);
    return result;
}
