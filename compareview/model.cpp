/*
 * Does the viewer's work that needs no window: it gathers the pictures, keeps the state of the
 * view, maps keys to changes of it and computes pixels and texts. loadPictures turns files into
 * tightly packed RGB bytes, and addPicture admits those with the shape of the first and refreshes
 * the offset tables. CView knows only counts and sizes; keyAction and apply lead a key to its
 * methods, which tell whether a redraw is due. compose and shownPixel go from a window pixel to
 * the shared coordinates, those of the largest width and height, and from there to a picture's own
 * pixel. They need a set that is not empty and a view made with its count and size.
 */
#include "compareview/model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "picture/picture.h"
#include "quality/metrics.h"

namespace compareview {

namespace {

// Floor division of non-negative values.
long long divide(long long a, long long b) {
    // C++ division cuts toward zero, which equals the floor only while a is not negative, so
    // callers keep their origins at 0 or above. b must not be 0.
    return a / b;
}

std::string sizeText(int w, int h) {
    return std::to_string(w) + " x " + std::to_string(h);
}

// Fills, for each shared column and row, the byte offset into the picture's own pixels, so that
// compose needs no division per pixel. With a set 200 wide and a picture 100 wide, column 5 maps
// to 5 * 100 / 200 = 2 and thus to byte 6. Row offsets also count the picture's full row of width
// * 3 bytes.
void placePictures(SPictureSet& set) {
    for (SPicture& p : set.pictures) {
        p.columnOffset.resize(std::size_t(set.width));
        p.rowOffset.resize(std::size_t(set.height));
        for (int x = 0; x < set.width; ++x)
            p.columnOffset[std::size_t(x)] = std::size_t(divide((long long)x * p.width, set.width)) * 3;
        for (int y = 0; y < set.height; ++y)
            p.rowOffset[std::size_t(y)] =
                std::size_t(divide((long long)y * p.height, set.height)) * std::size_t(p.width) * 3;
    }
}

// i counts from 0 and is shown from 1. Figures that are not known leave no gap in the text.
std::string part(const SPictureSet& set, int i) {
    const SPicture& p = set.pictures[std::size_t(i)];
    std::string text = std::to_string(i + 1) + "/" + std::to_string(set.pictures.size()) + " " + p.name;
    if (p.psnr)
        text += "  PSNR " + quality::figureText(*p.psnr, 2) + " dB";
    if (p.ssim)
        text += "  SSIM " + quality::figureText(*p.ssim, 4);
    return text;
}

}  // namespace

bool sameShape(int w1, int h1, int w2, int h2) {
    // The picture with the smaller area is put first, so the order of the arguments does not
    // matter.
    if ((long long)w1 * h1 > (long long)w2 * h2) {
        std::swap(w1, w2);
        std::swap(h1, h2);
    }
    // A true enlargement is at least as large on both sides. For 100 x 50 against 333 x 166 the
    // test below gives |16600 - 16650| = 50, which is under 100, so the shapes agree; 200 x 150
    // gives 5000 and is refused.
    if (w2 < w1 || h2 < h1)
        return false;
    // W = trunc(f w) and H = trunc(f h) leave |W h - H w| below max(w, h).
    return std::llabs((long long)w2 * h1 - (long long)h2 * w1) < std::max(w1, h1);
}

// Copies the pixels out, so the bitmap may be freed afterwards. It must be 32 bits deep, since
// each line is read as 32-bit values.
SPicture pictureFromBitmap(BITMAP* bitmap, const SEntry& entry) {
    SPicture p;
    p.name = entry.name;
    p.psnr = entry.psnr;
    p.ssim = entry.ssim;
    p.width = bitmap->w;
    p.height = bitmap->h;
    p.rgb.resize(std::size_t(p.width) * std::size_t(p.height) * 3);
    std::uint8_t* out = p.rgb.data();
    for (int y = 0; y < p.height; ++y) {
        // Channels are taken out with Allegro's own shifts, as their order in a pixel varies; the
        // cast to eight bits drops the rest. Rows follow each other without padding, which the row
        // offsets rely on.
        const auto* line = reinterpret_cast<const std::uint32_t*>(bitmap->line[y]);
        for (int x = 0; x < p.width; ++x) {
            *out++ = std::uint8_t(line[x] >> _rgb_r_shift_32);
            *out++ = std::uint8_t(line[x] >> _rgb_g_shift_32);
            *out++ = std::uint8_t(line[x] >> _rgb_b_shift_32);
        }
    }
    return p;
}

bool addPicture(SPictureSet& set, SPicture picture, std::ostream& err) {
    // Every picture is measured against the first, not against the largest so far. The first one
    // sets the shape and is always accepted.
    if (!set.pictures.empty()) {
        const SPicture& first = set.pictures.front();
        if (!sameShape(first.width, first.height, picture.width, picture.height)) {
            err << "pelzo view: " << picture.name << " (" << sizeText(picture.width, picture.height)
                << ") does not have the shape of " << first.name << " (" << sizeText(first.width, first.height)
                << "); left out\n";
            return false;
        }
    }
    set.width = std::max(set.width, picture.width);
    set.height = std::max(set.height, picture.height);
    set.pictures.push_back(std::move(picture));
    // A larger picture changes the shared coordinates, so the tables of all pictures are computed
    // anew, not just those of the new one.
    placePictures(set);
    return true;
}

SPictureSet loadPictures(const std::vector<SEntry>& entries, std::ostream& err) {
    SPictureSet set;
    for (const SEntry& e : entries) {
        SPicture p;
        try {
            // The bitmap is freed at the end of this block, so only one decoded file is held
            // beside the copies. If the first file fails, the next one that loads becomes the
            // reference for shape and difference.
            const BitmapPtr bitmap = loadPicture(e.path);
            p = pictureFromBitmap(bitmap.get(), e);
        } catch (const SPictureError& error) {
            err << "pelzo view: cannot read " << error.what() << "; left out\n";
            continue;
        } catch (const std::bad_alloc&) {
            err << "pelzo view: no memory for " << e.path << "; left out\n";
            continue;
        }
        addPicture(set, std::move(p), err);
    }
    return set;
}

// The minimum is applied before the cap, so on a small desktop the cap wins. On a 1920 x 1080
// desktop the cap is 1440 x 810, which is what a picture of 3000 x 2000 gets.
SSize windowSize(int width, int height, std::optional<SSize> desktop) {
    SSize s{std::max(width, kMinWindow.width), std::max(height, kMinWindow.height)};
    // Without a desktop size, the size PelzoView takes then.
    const SSize cap = desktop && desktop->width > 0 && desktop->height > 0
                          ? SSize{desktop->width * 3 / 4, desktop->height * 3 / 4}
                          : SSize{640, 480};
    return {std::min(s.width, cap.width), std::min(s.height, cap.height)};
}

// --- The view ---

CView::CView(int count, int width, int height, SSize window)
    : count_(std::max(count, 1)),
      width_(std::max(width, 1)),
      height_(std::max(height, 1)),
      window_{std::max(window.width, 1), std::max(window.height, 1)},
      divider_(window_.width / 2) {
    // A picture that fits is magnified at once by the largest whole factor that still fits. The
    // limits of 1 above keep count and sizes from becoming zero divisors later.
    if (width_ <= window_.width && height_ <= window_.height)
        fit();
}

// The origin is counted in magnified pixels, not in picture pixels. The shown size is rounded up,
// so 1001 columns at 1/2 take 501 and the last one can still be reached. A picture smaller than
// the window is held at 0.
void CView::clamp() {
    const long long w = divide((long long)width_ * num_ + den_ - 1, den_);
    const long long h = divide((long long)height_ * num_ + den_ - 1, den_);
    originX_ = std::clamp(originX_, 0LL, std::max(0LL, w - window_.width));
    originY_ = std::clamp(originY_, 0LL, std::max(0LL, h - window_.height));
}

bool CView::flip(int steps) {
    if (count_ < 2)
        return false;
    // The remainder of a negative number is negative in C++, so count_ is added before the second
    // one: from 0 back by one of 3 gives -1, then 2.
    current_ = ((current_ + steps) % count_ + count_) % count_;
    return true;
}

bool CView::select(int index) {
    if (index < 0 || index >= count_ || index == current_)
        return false;
    current_ = index;
    return true;
}

// The picture follows the pointer, so a drag to the right lowers the origin. Comparing after clamp
// means that a drag against the edge reports no change.
bool CView::pan(int dx, int dy) {
    const long long x = originX_, y = originY_;
    originX_ -= dx;
    originY_ -= dy;
    clamp();
    return x != originX_ || y != originY_;
}

bool CView::magnifyTo(int num, int den, int x, int y) {
    if (num == num_ && den == den_)
        return false;
    // A pointer outside the window counts as its nearest edge pixel, which also keeps the sums
    // below from going negative.
    x = std::clamp(x, 0, window_.width - 1);
    y = std::clamp(y, 0, window_.height - 1);
    // The picture point under x, y is (origin + x) · den / num; it stays there.
    const long long scale = (long long)den_ * num, unit = (long long)num_ * den;
    // From 1x to 2x with origin 0 and the pointer at 100, this gives 200 - 100 = 100: the pointer
    // lies on picture column 100 before and after. It must use the old num_ and den_, so they are
    // replaced only afterwards.
    originX_ = divide((originX_ + x) * scale, unit) - x;
    originY_ = divide((originY_ + y) * scale, unit) - y;
    num_ = num;
    den_ = den;
    // Reducing can ask for a point left of the picture: from 2x to 1x with origin 0 and the
    // pointer at 100 gives 50 - 100 = -50, which becomes 0.
    originX_ = std::max(originX_, 0LL);
    originY_ = std::max(originY_, 0LL);
    clamp();
    return true;
}

bool CView::magnify(int direction, int x, int y) {
    // From a reduced view the next step up is 1:1, and from there the factor doubles up to the
    // limit. A fit may have left a factor such as 3, which goes on to 6 and 12.
    if (direction > 0)
        return den_ > 1 ? magnifyTo(1, 1, x, y) : magnifyTo(std::min(kMaxMagnification, num_ * 2), 1, x, y);
    // Steps down end at 1:1; only fit shows a picture smaller than that. Halving cuts, so 3 goes
    // to 1.
    if (den_ > 1)
        return false;
    return magnifyTo(std::max(1, num_ / 2), 1, x, y);
}

bool CView::fit() {
    int num = 1, den = 1;
    // Whole factors only, and the tighter side decides: 320 x 200 in a window of 1000 x 500 allows
    // 3 and 2, so it is shown at 2x. A larger picture gets a divisor rounded up instead: 2000 x
    // 900 in 640 x 480 needs 4 and 2, so it is shown at 1/4.
    if (width_ <= window_.width && height_ <= window_.height)
        num = std::clamp(std::min(window_.width / width_, window_.height / height_), 1, kMaxMagnification);
    else
        den = std::max((width_ + window_.width - 1) / window_.width, (height_ + window_.height - 1) / window_.height);
    // Compared before the new values are stored, so that fitting twice reports a change only once.
    const bool changed = num != num_ || den != den_ || originX_ != 0 || originY_ != 0;
    num_ = num;
    den_ = den;
    originX_ = originY_ = 0;
    return changed;
}

bool CView::actualSize(int x, int y) {
    return magnifyTo(1, 1, x, y);
}

bool CView::toggleSplit() {
    split_ = !split_;
    return true;
}

bool CView::setDivider(int x) {
    // The divider stays inside the window but may stand on its first or last column, which leaves
    // one side without any pixels.
    const int d = std::clamp(x, 0, window_.width - 1);
    if (d == divider_)
        return false;
    divider_ = d;
    return true;
}

bool CView::moveDivider(int dx) {
    return setDivider(divider_ + dx);
}

bool CView::toggleDifference() {
    difference_ = !difference_;
    return true;
}

bool CView::cycleGain() {
    gain_ = gain_ == 4 ? 16 : gain_ == 16 ? 1 : 4;
    return true;
}

bool CView::toggleOverlay() {
    overlay_ = !overlay_;
    return true;
}

// px and py are in shared coordinates and are written only when the answer is true. With origin
// 100 at 2x, window column 50 lies on column 150 / 2 = 75. The origin is never negative, so only
// the right and lower ends of the picture need a test.
bool CView::pictureAt(int x, int y, int& px, int& py) const {
    if (x < 0 || y < 0 || x >= window_.width || y >= window_.height)
        return false;
    const long long X = divide((originX_ + x) * den_, num_), Y = divide((originY_ + y) * den_, num_);
    if (X >= width_ || Y >= height_)
        return false;
    px = int(X);
    py = int(Y);
    return true;
}

// --- Keys ---

SKey keyAction(int character, int scancode, bool shift) {
    // Scancodes go first, for keys known by their place and not by a character; the rest fall
    // through to the character. That is also why d and D can differ without a look at shift.
    switch (scancode) {
    case KEY_ESC:
        return {EAction::kClose};
    case KEY_TAB:
        return {shift ? EAction::kPrevious : EAction::kNext};
    case KEY_RIGHT:
        return {EAction::kNext};
    case KEY_LEFT:
        return {EAction::kPrevious};
    case KEY_PLUS_PAD:
        return {EAction::kMagnify};
    case KEY_MINUS_PAD:
        return {EAction::kReduce};
    default:
        break;
    }
    if (character >= '1' && character <= '9')
        return {EAction::kSelect, character - '1'};
    switch (character) {
    case '0':
        // Indexes count from 0, so the key 0 stands for the tenth picture. CView::select ignores
        // an index with no picture behind it.
        return {EAction::kSelect, 9};
    case ' ':
        return {EAction::kNext};
    case '+':
        return {EAction::kMagnify};
    case '-':
        return {EAction::kReduce};
    case 'f':
        return {EAction::kFit};
    case '=':
        return {EAction::kActualSize};
    case 's':
        return {EAction::kSplit};
    case '[':
        return {EAction::kDividerLeft};
    case ']':
        return {EAction::kDividerRight};
    case 'd':
        return {EAction::kDifference};
    case 'D':
        return {EAction::kGain};
    case 'h':
        return {EAction::kOverlay};
    case 'q':
        return {EAction::kClose};
    default:
        return {};
    }
}

// True means that the view changed and has to be drawn again. x and y are the point in the window
// that stays in place while magnifying.
bool apply(CView& view, const SKey& key, int x, int y) {
    switch (key.action) {
    case EAction::kNext:
        return view.flip(1);
    case EAction::kPrevious:
        return view.flip(-1);
    case EAction::kSelect:
        return view.select(key.index);
    case EAction::kMagnify:
        return view.magnify(1, x, y);
    case EAction::kReduce:
        return view.magnify(-1, x, y);
    case EAction::kFit:
        return view.fit();
    case EAction::kActualSize:
        return view.actualSize(x, y);
    case EAction::kSplit:
        return view.toggleSplit();
    case EAction::kDividerLeft:
        return view.moveDivider(-kDividerStep);
    case EAction::kDividerRight:
        return view.moveDivider(kDividerStep);
    case EAction::kDifference:
        return view.toggleDifference();
    case EAction::kGain:
        return view.cycleGain();
    case EAction::kOverlay:
        return view.toggleOverlay();
    // kClose ends here as well: it changes nothing in the view, so the caller has to look for it
    // itself.
    default:
        return false;
    }
}

// --- Pixels ---

std::array<std::uint8_t, 3> shownPixel(const SPictureSet& set, const CView& view, int x, int y) {
    // One pixel by the same rules as compose, without its tables. The divider is tested first
    // because it also runs over the background.
    if (view.split() && x == view.divider())
        return kDividerColour;
    int px = 0, py = 0;
    if (!view.pictureAt(x, y, px, py))
        return kBackground;
    const int index = view.split() && x > view.divider() ? view.next() : view.current();
    const SPicture& p = set.pictures[std::size_t(index)];
    const SPicture& ref = set.pictures.front();
    // The smaller picture's pixel, by pixel repetition.
    const int sx = int((long long)px * p.width / set.width), sy = int((long long)py * p.height / set.height);
    const std::uint8_t* c = &p.rgb[(std::size_t(sy) * std::size_t(p.width) + std::size_t(sx)) * 3];
    std::array<std::uint8_t, 3> shown = {c[0], c[1], c[2]};
    if (view.difference()) {
        // The reference may differ in size from the picture shown, so its pixel is looked up with
        // its own width and height.
        const int rx = int((long long)px * ref.width / set.width), ry = int((long long)py * ref.height / set.height);
        const std::uint8_t* r = &ref.rgb[(std::size_t(ry) * std::size_t(ref.width) + std::size_t(rx)) * 3];
        // The gain is applied before the limit: a difference of 20 at x16 would be 320 and is
        // shown as 255.
        for (int k = 0; k < 3; ++k)
            shown[std::size_t(k)] = std::uint8_t(std::min(255, std::abs(int(c[k]) - int(r[k])) * view.gain()));
    }
    return shown;
}

// pitch counts 32-bit pixels, not bytes, and must be at least the window's width. pixels needs
// room for every row of the window.
void compose(const SPictureSet& set, const CView& view, const SShifts& shifts, std::uint32_t* pixels,
             std::size_t pitch) {
    const int ww = view.window().width, wh = view.window().height;
    // The channels are widened to unsigned 32 bits first, so that a shift by 24 cannot overflow a
    // signed int.
    auto pack = [&](std::uint32_t r, std::uint32_t g, std::uint32_t b) {
        return r << shifts.r | g << shifts.g | b << shifts.b;
    };
    const std::uint32_t background = pack(kBackground[0], kBackground[1], kBackground[2]);
    const std::uint32_t divider = pack(kDividerColour[0], kDividerColour[1], kDividerColour[2]);
    // The shared-coordinates column and row under each window column and
    // row, -1 off the pictures; the same for the whole window.
    std::vector<int> columns(std::size_t(ww), -1);
    std::vector<int> rows(std::size_t(wh), -1);
    for (int y = 0; y < wh; ++y) {
        const long long Y = (view.originY() + y) * view.denominator() / view.numerator();
        rows[std::size_t(y)] = Y < set.height ? int(Y) : -1;
    }
    for (int x = 0; x < ww; ++x) {
        const long long X = (view.originX() + x) * view.denominator() / view.numerator();
        columns[std::size_t(x)] = X < set.width ? int(X) : -1;
    }

    struct SSegment {
        int from, to;  // window columns [from, to)
        const SPicture* picture;
    };
    // Both halves leave out the divider's own column. With the divider at 0 the left range is [0,
    // 0), and at the last column the right one is [ww, ww), so neither edge needs a special case.
    std::vector<SSegment> segments;
    const SPicture* current = &set.pictures[std::size_t(view.current())];
    if (view.split()) {
        segments.push_back({0, view.divider(), current});
        segments.push_back({view.divider() + 1, ww, &set.pictures[std::size_t(view.next())]});
    } else {
        segments.push_back({0, ww, current});
    }
    const SPicture& ref = set.pictures.front();
    const int gain = view.gain();

    for (int y = 0; y < wh; ++y) {
        std::uint32_t* out = pixels + std::size_t(y) * pitch;
        const int py = rows[std::size_t(y)];
        if (py < 0) {
            std::fill(out, out + ww, background);
        } else {
            for (const SSegment& s : segments) {
                // The shared row py indexes the tables of both the picture and the reference,
                // which are as long as the set is high, whatever the size of the picture itself.
                const std::uint8_t* line = s.picture->rgb.data() + s.picture->rowOffset[std::size_t(py)];
                const std::size_t* offsets = s.picture->columnOffset.data();
                const std::uint8_t* refLine = ref.rgb.data() + ref.rowOffset[std::size_t(py)];
                const std::size_t* refOffsets = ref.columnOffset.data();
                for (int x = s.from; x < s.to; ++x) {
                    const int px = columns[std::size_t(x)];
                    if (px < 0) {
                        out[x] = background;
                        continue;
                    }
                    const std::uint8_t* c = line + offsets[px];
                    if (!view.difference()) {
                        out[x] = pack(c[0], c[1], c[2]);
                        continue;
                    }
                    const std::uint8_t* r = refLine + refOffsets[px];
                    const auto d = [&](int k) {
                        return std::uint32_t(std::min(255, std::abs(int(c[k]) - int(r[k])) * gain));
                    };
                    out[x] = pack(d(0), d(1), d(2));
                }
            }
        }
        // Drawn after the row is filled, since a background row covers the divider's column too.
        if (view.split())
            out[view.divider()] = divider;
    }
}

SOverlay overlayParts(const SPictureSet& set, const CView& view) {
    // An empty right part means that the view is not split; overlayText goes by that.
    SOverlay o{part(set, view.current()), view.split() ? part(set, view.next()) : ""};
    // The note on the difference closes the whole line, so it goes to the right part in a split
    // view and to the left one otherwise.
    if (view.difference())
        (view.split() ? o.right : o.left) +=
            "   difference from " + set.pictures.front().name + " x" + std::to_string(view.gain());
    return o;
}

std::string overlayText(const SPictureSet& set, const CView& view) {
    const SOverlay o = overlayParts(set, view);
    return o.right.empty() ? o.left : o.left + " | " + o.right;
}

std::string windowTitle(const SPictureSet& set, const CView& view) {
    return "pelzo view \u2014 " + set.pictures[std::size_t(view.current())].name + " (" +
           std::to_string(view.current() + 1) + "/" + std::to_string(set.pictures.size()) + ")";
}

// Without a slash the path is already the name; a path that ends in one gives an empty name.
std::string baseName(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace compareview
