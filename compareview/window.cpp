/*
 * Shows a set of pictures in an Allegro window and turns keys, wheel and drags into changes of a
 * CView. startAllegro must succeed first; the constructor then sizes and opens the window, and run
 * loops until a close key or the close button. A pass of the loop applies the waiting input to the
 * view and redraws once if anything changed. Drawing goes through a memory buffer that is copied
 * to the screen whole. Allegro's callbacks reach the loop through an atomic flag and a substitute
 * character in the keyboard buffer.
 */
#include "compareview/window.h"

#include <xalleg.h>
// XLOCK and XUNLOCK: Allegro's own thread talks to the same display.
#include <allegro/platform/aintunix.h>

#include <algorithm>
#include <atomic>
#include <sstream>
#include <stdexcept>

#include "base/log.h"

namespace compareview {

namespace {

enum EMouseButton { kLeftButton = 1 };

constexpr int kDepth = 32;
constexpr int kIdleRestMs = 10;
// What Shift+Tab puts in the keyboard buffer: the shift state is gone by
// the time the loop reads the key.
constexpr int kBackTab = 0xE000;

// Atomic because the callback that sets it can run on Allegro's thread while run polls it.
std::atomic<bool> closeRequested{false};

void closeHook() {
    closeRequested = true;
}

int keyHook(int key, int* scancode) {
    if (*scancode == KEY_TAB && (key_shifts & KB_SHIFT_FLAG))
        return kBackTab;
    return key;
}

// Allegro hands titles to X in ASCII; the title has an em dash, so it
// goes to X as UTF-8 here (and in ASCII through Allegro for its own use).
void setTitle(const std::string& title) {
    set_window_title(title.c_str());
    XLOCK();
    Display* display = _xwin.display;
    // The title belongs on the outer window that the window manager handles, when there is one.
    const Window window = _xwin.wm_window != None ? _xwin.wm_window : _xwin.window;
    if (display && window != None) {
        const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
        XChangeProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False), utf8, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(title.data()), int(title.size()));
        char* list[] = {const_cast<char*>(title.c_str())};
        XTextProperty text;
        // A positive result counts characters that could not be converted and still yields a
        // usable property; only negative results are errors.
        if (Xutf8TextListToTextProperty(display, list, 1, XStdICCTextStyle, &text) >= Success) {
            XSetWMName(display, window, &text);
            XFree(text.value);
        }
        XFlush(display);
    }
    XUNLOCK();
}

std::optional<SSize> desktop() {
    int w = 0, h = 0;
    if (get_desktop_resolution(&w, &h) != 0 || w <= 0 || h <= 0)
        return std::nullopt;
    return SSize{w, h};
}

}  // namespace

bool startAllegro() {
    if (allegro_init() != 0)
        return false;
    install_keyboard();
    install_mouse();
    install_timer();
    set_color_depth(kDepth);
    return true;
}

CViewWindow::CViewWindow(SPictureSet set) : set_(std::move(set)) {
    if (set_.pictures.empty())
        throw std::runtime_error("no picture to show");
    const SSize window = windowSize(set_.width, set_.height, desktop());
    view_ = CView(int(set_.pictures.size()), set_.width, set_.height, window);
    // Cleared before the hook is installed, so a close request left from an earlier window cannot
    // end this one's loop.
    closeRequested = false;
    set_close_button_callback(closeHook);
    if (set_gfx_mode(GFX_AUTODETECT_WINDOWED, window.width, window.height, 0, 0) != 0)
        throw std::runtime_error("cannot open a window of " + std::to_string(window.width) + " x " +
                                 std::to_string(window.height) + ": " + allegro_error);
    buffer_ = createBitmap32(window.width, window.height);
    keyboard_ucallback = keyHook;
    enable_hardware_cursor();
    select_mouse_cursor(MOUSE_CURSOR_ARROW);
    show_mouse(screen);
    pelzo::traceWords("window", window.width, "x", window.height, "pictures", set_.width, "x", set_.height);
}

void CViewWindow::redraw() {
    BITMAP* b = buffer_.get();
    // Line pointers are bytes apart and compose counts pixels: rows 2560 bytes apart give a pitch
    // of 640. A one-row bitmap has no second line to measure by.
    const std::size_t pitch = b->h > 1 ? std::size_t(b->line[1] - b->line[0]) / 4 : std::size_t(b->w);
    compose(set_, view_, SShifts{_rgb_r_shift_32, _rgb_g_shift_32, _rgb_b_shift_32},
            reinterpret_cast<std::uint32_t*>(b->line[0]), pitch);
    if (view_.overlay()) {
        // Each side of a split says what it shows, cut at the divider.
        const SOverlay o = overlayParts(set_, view_);
        const int white = makecol32(255, 255, 255);
        rectfill(b, 0, 0, b->w - 1, kOverlayHeight - 1, makecol32(0, 0, 0));
        // Clip edges are inclusive: with the divider at column 200 the left text ends at 199 and
        // the right one may start at 201.
        if (view_.split())
            set_clip_rect(b, 0, 0, view_.divider() - 1, b->h - 1);
        textout_ex(b, font, o.left.c_str(), 4, 2, white, -1);
        if (view_.split()) {
            set_clip_rect(b, view_.divider() + 1, 0, b->w - 1, b->h - 1);
            textout_ex(b, font, o.right.c_str(), view_.divider() + 4, 2, white, -1);
            // The full clip must return before the line is drawn, as the right side's clip leaves
            // out the divider's own column.
            set_clip_rect(b, 0, 0, b->w - 1, b->h - 1);
            // The black band has covered the divider's top rows, so they are drawn again.
            vline(b, view_.divider(), 0, kOverlayHeight - 1,
                  makecol32(kDividerColour[0], kDividerColour[1], kDividerColour[2]));
        }
    }
    scare_mouse();
    blit(b, screen, 0, 0, 0, 0, b->w, b->h);
    unscare_mouse();
    const std::string title = windowTitle(set_, view_);
    // Panning redraws often under an unchanged title; comparing first spares the X requests.
    if (title != title_) {
        setTitle(title);
        title_ = title;
    }
    if (pelzo::tracing()) {
        pelzo::traceWords("view", view_.current() + 1, "of", view_.count(), "origin", view_.originX(), view_.originY(),
                          "zoom", std::to_string(view_.numerator()) + "/" + std::to_string(view_.denominator()),
                          "split", view_.split() ? std::to_string(view_.divider()) : "off", "difference",
                          view_.difference() ? "x" + std::to_string(view_.gain()) : "off", "overlay",
                          view_.overlay() ? "on" : "off");
        pelzo::traceWords("overlay", overlayText(set_, view_));
    }
}

void CViewWindow::sync() {
    XLOCK();
    if (_xwin.display)
        XSync(_xwin.display, False);
    XUNLOCK();
}

int CViewWindow::run() {
    redraw();
    enum EDrag { kNoDrag, kPanning, kDivider } drag = kNoDrag;
    // Starts at the wheel's present position, so turns made before the loop do not zoom.
    int lastX = 0, lastY = 0, lastZ = mouse_z;
    while (!closeRequested) {
        poll_mouse();
        // Allegro's thread moves the mouse at any time: one reading a pass.
        const int x = mouse_x, y = mouse_y, z = mouse_z, buttons = mouse_b;
        bool changed = false;
        while (keypressed()) {
            int scancode = 0;
            const int c = ureadkey(&scancode);
            const SKey key = keyAction(c, scancode, c == kBackTab);
            if (key.action == EAction::kClose) {
                pelzo::traceWords("close key");
                return 0;
            }
            // The call stands left of the || so that it runs even when an earlier key has already
            // changed the view.
            changed = apply(view_, key, x, y) || changed;
        }
        // One step per wheel notch: from 3 to 5 the magnification doubles twice, both times about
        // the same pointer position.
        for (; z > lastZ; ++lastZ)
            changed = view_.magnify(1, x, y) || changed;
        for (; z < lastZ; --lastZ)
            changed = view_.magnify(-1, x, y) || changed;
        if (buttons & kLeftButton) {
            if (drag == kNoDrag) {
                // The press alone decides what the drag does until release: with the divider at
                // 200, columns 196 to 204 take hold of it.
                drag = view_.split() && std::abs(x - view_.divider()) <= kDividerGrip ? kDivider : kPanning;
                pelzo::traceWords("press", x, y, drag == kDivider ? "divider" : "picture");
            } else if (x != lastX || y != lastY) {
                // The divider takes the pointer's column itself, while panning takes the distance
                // moved since the last pass.
                changed = (drag == kDivider ? view_.setDivider(x) : view_.pan(x - lastX, y - lastY)) || changed;
            }
            lastX = x;
            lastY = y;
        } else if (drag != kNoDrag) {
            drag = kNoDrag;
            pelzo::traceWords("release");
        }
        // After a redraw the next pass starts at once; a held button rests only 1 ms so the drag
        // stays smooth.
        if (changed)
            redraw();
        else if (drag == kNoDrag)
            rest(kIdleRestMs);
        else
            rest(1);
    }
    pelzo::traceWords("close button");
    return 0;
}

}  // namespace compareview
