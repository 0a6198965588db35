#include "app/background_run.h"

#include <allegro.h>

#include <string>

#include "base/log.h"
#include "image/bitmap.h"

namespace {

// Below the scale field, left of the Zoom button.
constexpr int kBarLeft = 10, kBarTop = 432, kBarRight = 530, kBarBottom = 474;
constexpr auto kRedraw = std::chrono::milliseconds(200);

void drawBar(const char* name, double f, double elapsed) {
    const std::string line = std::string(name) + "  " + pelzo::progressText(f, elapsed) + "   Esc cancels";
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
    // The bar's corners are inclusive, hence the + 1 in width and height.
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

// The status line's place: the bar's line of text.
constexpr int kStatusBottom = kBarTop + 11;

// What the status line of a cancelled run covers while it shows.
BitmapPtr& underStatus() {
    static BitmapPtr under;
    return under;
}

// Says on the bar's line of text that the run was cancelled, until the
// next run; what it covers comes back then.
void showCancelled(const char* name) {
    const std::string line = std::string(name) + " cancelled";
    BitmapPtr& under = underStatus();
    under.reset(create_bitmap(kBarRight - kBarLeft + 1, kStatusBottom - kBarTop + 1));
    scare_mouse_area(kBarLeft, kBarTop, kBarRight - kBarLeft + 1, kStatusBottom - kBarTop + 1);
    acquire_screen();
    if (under)
        blit(screen, under.get(), kBarLeft, kBarTop, 0, 0, under->w, under->h);
    rectfill(screen, kBarLeft, kBarTop, kBarRight, kStatusBottom, gui_bg_color);
    textout_ex(screen, font, line.c_str(), kBarLeft, kBarTop + 2, gui_fg_color, -1);
    release_screen();
    unscare_mouse();
    pelzo::trace("status \"" + line + "\"");
}

}  // namespace

void clearRunStatus() {
    BitmapPtr& under = underStatus();
    if (!under)
        return;
    scare_mouse_area(kBarLeft, kBarTop, kBarRight - kBarLeft + 1, kStatusBottom - kBarTop + 1);
    acquire_screen();
    blit(under.get(), screen, 0, 0, kBarLeft, kBarTop, under->w, under->h);
    release_screen();
    unscare_mouse();
    under.reset();
}

namespace {

// Esc among the keys typed since the last look; the others are dropped, so
// that nothing typed during the run lands in the dialog afterwards.
bool escapePressed() {
    bool escape = false;
    // readkey() must stand before the ||: with `escape` first, a found Esc would skip the read and
    // the loop would never empty the buffer.
    while (keypressed())
        escape = (readkey() >> 8) == KEY_ESC || escape;
    return escape;
}

}  // namespace

void CBarWatcher::step(const std::string& method, const pelzo::CRunControl*) {
    name = method;
    clearRunStatus();
    pelzo::trace("run started " + name);
    start = nextDraw = std::chrono::steady_clock::now();
}

void CBarWatcher::poll(pelzo::CRunControl& control) {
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
        drawBar(name.c_str(), f, std::chrono::duration<double>(now - start).count());
        drawn = true;
        pelzo::trace("progress " + std::to_string(int(f * 100)) + "%");
        nextDraw = now + kRedraw;
    }
}

void CBarWatcher::methodEnded(bool threw) {
    if (drawn)
        restoreUnderBar(under.get());
    if (cancelling)
        showCancelled(name.c_str());
    escapePressed();
    pelzo::trace(threw ? "run ended by an exception" : "run finished");
}
