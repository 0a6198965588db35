// The second stage: the window, the picture and the drag loop.

#include <algorithm>
#include <atomic>
#include <sstream>

#include "base/log.h"
#include "image/bitmap.h"
#include "picture/picture.h"
#include "viewer/viewer.h"

namespace {

enum EMouseButton { kLeftButton = 1, kRightButton = 2 };

const int kDepth = 24;
const int kIdleRestMs = 100;

// Set up by rodyt once the window is open; after that perpiest moves img_x and img_y, kept within
// 0 and these limits by moveOffset.
int img_x = 0, img_y = 0;        // picture column and row at the window's top-left corner
int max_x = 0, max_y = 0;        // the largest img_x and img_y
int screen_x = 0, screen_y = 0;  // the window's size as set
// Set on Allegro's own thread, read by the loop.
std::atomic<bool> closeRequested{false};

bool uzhkurt_alleg() {
    if (allegro_init() != 0) {
        pelzo::err() << "PelzoView (child): Cannot start Allegro, no display to open a window on" << std::endl;
        return false;
    }
    install_keyboard();
    install_mouse();
    install_timer();
    // Must come before set_gfx_mode, which opens the window in the depth set here.
    set_color_depth(kDepth);
    return true;
}

// Only sets the flag, as it runs outside the loop's thread. An idle loop may notice it up to about
// 100 ms later, after its rest.
void closeHook() {
    closeRequested = true;
}

// Takes the picture's size and lets getDims turn it into the window's. screen_x and screen_y are
// set only after the mode has succeeded, so they describe a window that exists.
bool uzhkurt_GFX(int width, int height, const char* title) {
    set_close_button_callback(closeHook);
    set_window_title(title);
    getDims(width, height);
    if (!windowSizeUsable(width, height)) {
        pelzo::err() << "PelzoView (child): Cannot open a window of " << width << " x " << height
                     << ": the desktop size is unusable" << std::endl;
        return false;
    }
    if (set_gfx_mode(GFX_AUTODETECT_WINDOWED, width, height, width, height) != 0) {
        pelzo::err() << "PelzoView (child): Cannot open a window of " << width << " x " << height << ": "
                     << allegro_error << std::endl;
        return false;
    }
    screen_x = width;
    screen_y = height;
    show_mouse(screen);
    return true;
}

// Takes the mouse's movement, not its position. The pointer is hidden while drawing; otherwise its
// saved background would later be put back over the new picture.
void perpiest(BITMAP* picture, int dx, int dy) {
    img_x = moveOffset(img_x, dx, max_x);
    img_y = moveOffset(img_y, dy, max_y);
    scare_mouse();
    blit(picture, screen, img_x, img_y, 0, 0, screen_x, screen_y);
    unscare_mouse();
    pelzo::traceWords("offset", img_x, img_y);
}

}  // namespace

// Reads Allegro's shifts as they are at the call, so results from before and after a mode change
// can differ. The 0 for alpha is not used at 24 bits, where repackPixels leaves alpha out.
SPixelLayout currentPixelLayout(int depth) {
    if (depth == 32)
        return {_rgb_r_shift_32, _rgb_g_shift_32, _rgb_b_shift_32, _rgb_a_shift_32};
    return {_rgb_r_shift_24, _rgb_g_shift_24, _rgb_b_shift_24, 0};
}

void repackPixels(BITMAP* bitmap, const SPixelLayout& from, const SPixelLayout& to) {
    const int depth = bitmap_color_depth(bitmap);
    if ((depth != 24 && depth != 32) || from == to)
        return;
    const bool alpha = depth == 32;
    for (int y = 0; y < bitmap->h; ++y)
        for (int x = 0; x < bitmap->w; ++x) {
            // Unsigned, because an alpha of 128 or more shifted by 24 does not fit a positive int.
            const unsigned p = static_cast<unsigned>(getpixel(bitmap, x, y));
            // Built apart from p, so that swapped components do not overwrite each other: with red
            // going from shift 0 to 16, 0x0000C8 becomes 0xC80000.
            unsigned q =
                ((p >> from.r) & 0xff) << to.r | ((p >> from.g) & 0xff) << to.g | ((p >> from.b) & 0xff) << to.b;
            if (alpha)
                q |= ((p >> from.a) & 0xff) << to.a;
            putpixel(bitmap, x, y, static_cast<int>(q));
        }
}

// The picture is loaded before the window opens because its size decides the window's. Each
// failure has its own message, and the return code tells a missing window from an unreadable
// picture.
int rodyt(const char* file, const char* title) {
    closeRequested = false;
    int prevX = 0, prevY = 0;
    bool dragging = false;
    if (!uzhkurt_alleg())
        return kViewerNoWindow;
    PALETTE palette;
    BitmapPtr picture;
    try {
        picture = loadPictureForDisplay(file, palette);
    } catch (const std::exception&) {
        pelzo::err() << "PelzoView (child): Cannot open specified file: " << file << std::endl;
        return kViewerNoPicture;
    }
    const int depth = bitmap_color_depth(picture.get());
    // Must be read before uzhkurt_GFX: setting the mode changes the shifts, and the old layout
    // could not be learned afterwards.
    const SPixelLayout loaded = currentPixelLayout(depth);
    if (!uzhkurt_GFX(picture->w, picture->h, title))
        return kViewerNoWindow;
    // The mode moved red and blue within a pixel; the picture was packed before it.
    repackPixels(picture.get(), loaded, currentPixelLayout(depth));

    scare_mouse();
    blit(picture.get(), screen, 0, 0, 0, 0, picture->w, picture->h);
    unscare_mouse();
    // A picture 3000 wide in a window of 1200 can move by 1800 columns. A smaller picture gives 0
    // instead of a negative limit and stays put.
    max_x = std::max(picture->w - screen_x, 0);
    max_y = std::max(picture->h - screen_y, 0);
    img_x = img_y = 0;
    pelzo::traceWords("window", screen_x, "x", screen_y, "max", max_x, max_y);

    while (!closeRequested) {
        poll_mouse();
        if (mouse_b & kRightButton) {
            pelzo::traceWords("right button");
            break;
        }
        // Without the left button the loop rests and ends the drag, so the next press does not
        // count the way moved in between.
        if (!(mouse_b & kLeftButton)) {
            rest(kIdleRestMs);
            if (dragging)
                pelzo::traceWords("release");
            dragging = false;
            continue;
        }
        // Allegro's thread moves the mouse at any time: read it once a pass,
        // so that the delta applied and the position kept agree.
        const int x = mouse_x, y = mouse_y;
        if (x == prevX && y == prevY)
            continue;
        // A press only records the position; movement counts from there. Pressed at x = 300 and
        // then seen at 310, the picture moves by 10.
        if (dragging)
            perpiest(picture.get(), x - prevX, y - prevY);
        else
            pelzo::traceWords("press", x, y);
        prevX = x;
        prevY = y;
        dragging = true;
    }
    // Tells the close button from the right button in the trace; both end with kViewerOk.
    if (closeRequested)
        pelzo::traceWords("close button");
    return kViewerOk;
}
