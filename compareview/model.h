#pragma once
// The viewer without a window: the pictures in shared coordinates, the view
// over them, what a key does, and what each window pixel shows. Pure, so
// that tests reach every rule headless.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "compareview/compareview.h"
#include "image/layer.h"

namespace compareview {

// A picture held as 8-bit RGB, three bytes a pixel, row by row.
struct SPicture {
    std::string name;
    std::optional<double> psnr, ssim;
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
    // For each column of the shared coordinates, the byte offset of the
    // picture's column within a row; for each row, the offset of the row.
    // A smaller picture is so enlarged by pixel repetition.
    std::vector<std::size_t> columnOffset, rowOffset;
};

// Every picture in the coordinates of the largest width and height.
struct SPictureSet {
    int width = 0, height = 0;
    std::vector<SPicture> pictures;
};

// Whether w1 × h1 and w2 × h2 have one shape: the larger is the smaller
// enlarged by one factor with each side truncated, as a zoom sizes it.
bool sameShape(int w1, int h1, int w2, int h2);

// The picture of a 32-bit bitmap, named.
SPicture pictureFromBitmap(BITMAP* bitmap, const SEntry& entry);

// Adds `picture` unless its shape differs from the first one's; says why on
// `err` and returns false then.
bool addPicture(SPictureSet& set, SPicture picture, std::ostream& err);

// Loads every entry through the picture library (Allegro must be up); an
// unreadable file or one of another shape is left out with its reason on
// `err`, "pelzo view: " first. The set may end up empty.
SPictureSet loadPictures(const std::vector<SEntry>& entries, std::ostream& err);

// The window for pictures of width × height: their size, at least
// kMinWindow, at most three quarters of the desktop (640 × 480 when the
// desktop is not known).
constexpr SSize kMinWindow{480, 360};
SSize windowSize(int width, int height, std::optional<SSize> desktop);

constexpr int kMaxMagnification = 32;
constexpr int kDividerGrip = 4;   // a press this near the divider moves it
constexpr int kDividerStep = 16;  // '[' and ']' move it this far
constexpr int kOverlayHeight = 12;

// What the window shows: one picture (or two, split) at one magnification
// and offset, shared by every picture.
class CView {
public:
    CView() = default;
    // `count` pictures of width × height in a window of that size: 1:1, or
    // magnified to fill the window when the pictures are smaller.
    CView(int count, int width, int height, SSize window);

    int count() const { return count_; }
    int current() const { return current_; }
    int next() const { return (current_ + 1) % count_; }  // the right side of a split
    SSize window() const { return window_; }
    // Magnification numerator / denominator; one of them is 1. Below 1 only
    // after a fit of pictures larger than the window.
    int numerator() const { return num_; }
    int denominator() const { return den_; }
    // The magnified pictures' pixel at the window's top-left corner.
    long long originX() const { return originX_; }
    long long originY() const { return originY_; }
    bool split() const { return split_; }
    int divider() const { return divider_; }  // the divider's window column
    bool difference() const { return difference_; }
    int gain() const { return gain_; }  // of the difference: 1, 4 or 16
    bool overlay() const { return overlay_; }

    // Each returns whether anything changed.
    bool flip(int steps);      // next (1) or previous (-1), round
    bool select(int index);    // false also when there is no such picture
    bool pan(int dx, int dy);  // the pictures follow the mouse
    // Doubles (+1) or halves (-1) the magnification within 1..32 (from below
    // 1, first up to 1), keeping the picture point under window pixel x, y.
    bool magnify(int direction, int x, int y);
    bool fit();                     // the whole picture in the window, at the top-left corner
    bool actualSize(int x, int y);  // 1:1 about x, y
    bool toggleSplit();
    bool moveDivider(int dx);
    bool setDivider(int x);
    bool toggleDifference();
    bool cycleGain();  // 4 → 16 → 1 → 4
    bool toggleOverlay();

    // The shared-coordinates pixel under window pixel x, y; false outside the pictures.
    bool pictureAt(int x, int y, int& px, int& py) const;

private:
    bool magnifyTo(int num, int den, int x, int y);
    void clamp();

    int count_ = 1, width_ = 1, height_ = 1;
    SSize window_{1, 1};
    int current_ = 0;
    int num_ = 1, den_ = 1;
    long long originX_ = 0, originY_ = 0;
    bool split_ = false;
    int divider_ = 0;
    bool difference_ = false;
    int gain_ = 4;
    bool overlay_ = true;
};

// What a key does.
enum class EAction {
    kNone,
    kNext,          // Tab, Right, Space
    kPrevious,      // Shift+Tab, Left
    kSelect,        // 1..9, 0: picture `index`
    kMagnify,       // '+': in
    kReduce,        // '-': out
    kFit,           // 'f'
    kActualSize,    // '='
    kSplit,         // 's'
    kDividerLeft,   // '['
    kDividerRight,  // ']'
    kDifference,    // 'd'
    kGain,          // 'D'
    kOverlay,       // 'h'
    kClose,         // Esc, 'q'
};
struct SKey {
    EAction action = EAction::kNone;
    int index = 0;  // for kSelect
};
// From Allegro's ureadkey: the character and the scancode; shift held.
SKey keyAction(int character, int scancode, bool shift);

// Carries out a key's action about the pointer at x, y; whether the view changed.
bool apply(CView& view, const SKey& key, int x, int y);

// Where the components go in a 32-bit window pixel.
struct SShifts {
    int r = 16, g = 8, b = 0;
};

// The colours the window shows beside the pictures, as R, G, B.
constexpr std::array<std::uint8_t, 3> kBackground = {48, 48, 48};
constexpr std::array<std::uint8_t, 3> kDividerColour = {255, 208, 0};

// One window pixel, the overlay aside, read straight from the rules: the
// oracle of compose.
std::array<std::uint8_t, 3> shownPixel(const SPictureSet& set, const CView& view, int x, int y);

// Every window pixel, the overlay aside, into rows `pitch` pixels apart.
void compose(const SPictureSet& set, const CView& view, const SShifts& shifts, std::uint32_t* pixels,
             std::size_t pitch);

// The overlay's line: what it says over the picture left of the divider
// (or over the whole window) and over the one right of it (empty unless
// split); overlayText joins them with " | ".
struct SOverlay {
    std::string left, right;
};
SOverlay overlayParts(const SPictureSet& set, const CView& view);
std::string overlayText(const SPictureSet& set, const CView& view);
// The window's title for the current state.
std::string windowTitle(const SPictureSet& set, const CView& view);

// The name of a path as given, without its folder.
std::string baseName(const std::string& path);

}  // namespace compareview
