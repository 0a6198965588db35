#pragma once
// The viewer's Allegro window: the pictures drawn through a window-sized
// buffer, keys and mouse turned into view changes.

#include <string>

#include "compareview/model.h"
#include "image/bitmap.h"

namespace compareview {

// allegro_init with keyboard, mouse and timer, at 32 bits; false when there is no display.
bool startAllegro();

class CViewWindow {
public:
    // Opens a window sized for the set, which must not be empty. Allegro is
    // started. Throws std::runtime_error when no window can be opened.
    explicit CViewWindow(SPictureSet set);

    // Until Esc, q or the close button; 0.
    int run();

    // Draws the view into the window: the buffer, the overlay and the title.
    void redraw();

    // Waits until the display has taken everything drawn (Allegro hands
    // frames to X without waiting); for timing.
    static void sync();

    CView& view() { return view_; }
    const SPictureSet& pictures() const { return set_; }

private:
    SPictureSet set_;
    CView view_;
    BitmapPtr buffer_;
    std::string title_;
};

}  // namespace compareview
