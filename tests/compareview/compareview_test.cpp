/*
 * Checks the logic of the picture viewer without opening a window. Pictures, built in memory or
 * loaded from files, go into a set that accepts one shape only; a view made for the set's final
 * size then holds the current picture, magnification, offsets, split and difference. Keys become
 * actions that change the view, and set and view together determine each pixel and the texts
 * shown. The slow reading of single pixels is tested against known values first and then serves as
 * the measure for the fast composition. The list files that name pictures and their figures are
 * tested last.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

#include "compareview/model.h"
#include "image/bitmap.h"
#include "picture/picture.h"
#include "tests/support/support.h"

using namespace compareview;
using testing_support::CTempDir;

namespace {

// A picture whose every pixel tells its place and the picture: R = x, G = y, B = tag.
SPicture tagged(int w, int h, std::uint8_t tag, const std::string& name = "p") {
    SPicture p;
    p.name = name;
    p.width = w;
    p.height = h;
    // Rows from the top, three bytes a pixel. Coordinates are cut to a byte, so places stay
    // distinct only for sides up to 256.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p.rgb.insert(p.rgb.end(), {std::uint8_t(x), std::uint8_t(y), tag});
    return p;
}

// For pictures that are all meant to fit: a refused one is a test failure that carries the reason.
// EXPECT is used because ASSERT cannot stand in a function that returns a value. The pictures come
// by value, so moving them out leaves the caller's alone.
SPictureSet setOf(std::vector<SPicture> pictures) {
    SPictureSet set;
    std::ostringstream err;
    for (SPicture& p : pictures)
        EXPECT_TRUE(addPicture(set, std::move(p), err)) << err.str();
    return set;
}

using Rgb = std::array<std::uint8_t, 3>;

}  // namespace

TEST(Shape, OneFactorWithTruncatedSidesIsOneShape) {
    const struct {
        int w1, h1, w2, h2;
        bool same;
    } cases[] = {
        {16, 12, 16, 12, true},  {16, 12, 32, 24, true},  {32, 24, 16, 12, true},  // either order
        {15, 11, 22, 16, true},                                                    // x1.5, each side truncated
        {7, 5, 17, 12, true},                                                      // x2.5
        {100, 1, 333, 3, true},                                                    // x3.33
        {16, 12, 32, 25, false}, {16, 12, 24, 24, false}, {30, 30, 64, 48, false},
        {10, 10, 10, 11, false}, {2, 2, 2, 3, false},     {20, 12, 16, 14, false},  // wider but lower
    };
    for (const auto& c : cases)
        EXPECT_EQ(sameShape(c.w1, c.h1, c.w2, c.h2), c.same) << c.w1 << "x" << c.h1 << " / " << c.w2 << "x" << c.h2;
}

TEST(PictureSet, SmallerPicturesAreEnlargedByPixelRepetitionAndOtherShapesLeftOut) {
    SPictureSet set;
    std::ostringstream err;
    ASSERT_TRUE(addPicture(set, tagged(4, 3, 1, "small"), err));
    ASSERT_TRUE(addPicture(set, tagged(8, 6, 2, "large"), err));
    // Refused against the first picture, the one the message names, though a larger one has joined
    // since.
    EXPECT_FALSE(addPicture(set, tagged(8, 8, 3, "square"), err));
    EXPECT_EQ(err.str(), "pelzo view: square (8 x 8) does not have the shape of small (4 x 3); left out\n");
    ASSERT_EQ(set.pictures.size(), 2u);
    // The set's size is that of its largest picture, even when that came later; the view has to be
    // made with this size.
    EXPECT_EQ(set.width, 8);
    EXPECT_EQ(set.height, 6);
    CView view(2, 8, 6, {8, 6});  // 1:1, the window the pictures' size
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) {
            // Window pixel (5, 3) must show pixel (2, 1) of the small picture, which covers 2 x 2
            // places of the set.
            EXPECT_EQ(shownPixel(set, view, x, y), (Rgb{std::uint8_t(x / 2), std::uint8_t(y / 2), 1}));
            view.flip(1);
            EXPECT_EQ(shownPixel(set, view, x, y), (Rgb{std::uint8_t(x), std::uint8_t(y), 2}));
            // Back to the small picture for the next pixel; with two pictures one more flip goes
            // round to the first.
            view.flip(1);
        }
}

TEST(PictureSet, LoadsFilesLeavingOutTheUnreadableAndTheMisshapen) {
    testing_support::initAllegroHeadless();
    CTempDir dir;
    // Writes a picture in one colour and returns its full path, so it can stand inside the table
    // of entries. The ending of the name selects the format.
    auto save = [&](int w, int h, int colour, const std::string& name) {
        BitmapPtr b = createBitmap32(w, h);
        clear_to_color(b.get(), colour);
        savePicture(dir.file(name), b.get());
        return dir.file(name);
    };
    // Exists but cannot be decoded, where missing.png does not exist at all; both must be reported
    // and passed over.
    testing_support::writeFile(dir.file("junk.png"), "not a picture");
    const std::vector<SEntry> entries = {
        {dir.file("missing.png"), "missing.png", {}, {}},
        {save(4, 3, makecol32(200, 0, 0), "a.png"), "a.png", 30.5, 0.9},
        {dir.file("junk.png"), "junk.png", {}, {}},
        {save(3, 3, makecol32(0, 200, 0), "b.bmp"), "b.bmp", {}, {}},
        {save(8, 6, makecol32(0, 0, 200), "c.tga"), "c.tga", {}, {}},
    };
    std::ostringstream err;
    // The first entry is unreadable, so the shape is set by a.png, the first that loads. Then
    // b.bmp is refused and c.tga, twice as large, is accepted.
    const SPictureSet set = loadPictures(entries, err);
    ASSERT_EQ(set.pictures.size(), 2u) << err.str();
    EXPECT_EQ(set.pictures[0].name, "a.png");
    EXPECT_EQ(set.pictures[0].psnr, 30.5);
    // The first pixel shows that the bytes are red, green, blue whatever order Allegro packs them
    // in. The blue of the second picture proves that it is c.tga and not b.bmp.
    EXPECT_EQ((Rgb{set.pictures[0].rgb[0], set.pictures[0].rgb[1], set.pictures[0].rgb[2]}), (Rgb{200, 0, 0}));
    EXPECT_EQ((Rgb{set.pictures[1].rgb[0], set.pictures[1].rgb[1], set.pictures[1].rgb[2]}), (Rgb{0, 0, 200}));
    EXPECT_EQ(set.width, 8);
    const std::string e = err.str();
    EXPECT_NE(e.find("pelzo view: cannot read '" + dir.file("missing.png") + "'"), std::string::npos) << e;
    EXPECT_NE(e.find("pelzo view: cannot read '" + dir.file("junk.png") + "'"), std::string::npos) << e;
    EXPECT_NE(e.find("pelzo view: b.bmp (3 x 3) does not have the shape of a.png (4 x 3); left out"), std::string::npos)
        << e;
    // With nothing readable the result is an empty set, not an exception.
    EXPECT_TRUE(loadPictures({entries[0]}, err).pictures.empty());
}

// Each side is limited by itself: 4096 x 10 gives 960, three quarters of 1280, by the minimum of
// 360. On a small desktop the upper limit beats the minimum, 400 x 300 giving 300 x 225. With no
// desktop size known, 700 x 500 comes out as 640 x 480.
TEST(WindowSize, ThePicturesSizeWithinAMinimumAndThreeQuartersOfTheDesktop) {
    const struct {
        int w, h;
        std::optional<SSize> desktop;
        int ww, wh;
    } cases[] = {
        {32, 24, SSize{1280, 1024}, 480, 360},     {700, 500, SSize{1280, 1024}, 700, 500},
        {4096, 4096, SSize{1280, 1024}, 960, 768}, {4096, 10, SSize{1280, 1024}, 960, 360},
        {700, 500, std::nullopt, 640, 480},        {700, 500, SSize{400, 300}, 300, 225},
    };
    for (const auto& c : cases) {
        const SSize s = windowSize(c.w, c.h, c.desktop);
        EXPECT_EQ(s.width, c.ww) << c.w << "x" << c.h;
        EXPECT_EQ(s.height, c.wh) << c.w << "x" << c.h;
    }
}

TEST(View, OpensAtOneToOneOrMagnifiedToFillAWindowLargerThanThePictures) {
    const CView large(3, 1000, 800, {480, 360});
    EXPECT_EQ(large.numerator(), 1);
    EXPECT_EQ(large.denominator(), 1);
    // 480 / 32 and 360 / 24 are both 15, so the picture fills the window exactly.
    const CView small(3, 32, 24, {480, 360});
    EXPECT_EQ(small.numerator(), 15);
    // 360 / 2 = 180 would still fit, but the largest magnification holds it back.
    const CView tiny(3, 2, 2, {480, 360});
    EXPECT_EQ(tiny.numerator(), kMaxMagnification);
}

// The steps run on one view, each from where the last left it. The result tells whether the
// picture changed: selecting the current one, or an index outside 0..2, answers false and leaves
// the view as it was.
TEST(View, FlipsRoundAndSelectsOnlyPicturesThatExist) {
    CView v(3, 100, 100, {480, 360});
    const struct {
        char op;  // n next, p previous, s select
        int index;
        bool changed;
        int current;
    } steps[] = {{'n', 0, true, 1},  {'n', 0, true, 2},  {'n', 0, true, 0},  {'p', 0, true, 2},   {'s', 0, true, 0},
                 {'s', 0, false, 0}, {'s', 3, false, 0}, {'s', 9, false, 0}, {'s', -1, false, 0}, {'s', 2, true, 2}};
    for (const auto& s : steps) {
        const bool changed = s.op == 'n' ? v.flip(1) : s.op == 'p' ? v.flip(-1) : v.select(s.index);
        EXPECT_EQ(changed, s.changed) << s.op << s.index;
        EXPECT_EQ(v.current(), s.current) << s.op << s.index;
    }
    CView one(1, 100, 100, {480, 360});
    // With one picture, going round ends where it began, so nothing has changed.
    EXPECT_FALSE(one.flip(1));
}

TEST(View, PanningFollowsTheMouseWithinThePictures) {
    CView v(2, 1000, 800, {480, 360});  // offsets 0..520, 0..440 at 1:1
    EXPECT_FALSE(v.pan(10, 10));        // already at the top-left
    // The picture moves with the mouse, so the origin moves against it: dragging 50 to the left
    // brings column 50 to the window's edge.
    EXPECT_TRUE(v.pan(-50, -30));
    EXPECT_EQ(v.originX(), 50);
    EXPECT_EQ(v.originY(), 30);
    v.flip(1);  // a flip keeps the spot
    EXPECT_EQ(v.originX(), 50);
    // Far too long a drag stops where the picture's far edge meets the window's: 1000 - 480 = 520
    // and 800 - 360 = 440.
    v.pan(-5000, -5000);
    EXPECT_EQ(v.originX(), 520);
    EXPECT_EQ(v.originY(), 440);
    // The limits must be worked out again from the magnified size, which gives 1520 and 1240.
    v.magnify(1, 0, 0);  // x2: 2000 x 1600
    v.pan(-5000, -5000);
    EXPECT_EQ(v.originX(), 2000 - 480);
    EXPECT_EQ(v.originY(), 1600 - 360);
}

TEST(View, MagnifyingKeepsThePicturePixelUnderThePointer) {
    CView v(2, 1000, 800, {480, 360});
    // Starts away from the corner, at origin (123, 77), so that keeping the pixel needs a real
    // change of offsets.
    v.pan(-123, -77);
    // The steps build on each other, doubling up to 32 and halving on the way down. A second step
    // up at 32 must leave both the magnification and the pixel alone.
    const struct {
        int direction, x, y, num;
    } steps[] = {{1, 200, 100, 2},  {1, 479, 359, 4},  {1, 0, 0, 8},      {1, 17, 300, 16},
                 {1, 240, 180, 32}, {1, 240, 180, 32}, {-1, 100, 50, 16}, {-1, 300, 200, 8},
                 {-1, 1, 1, 4},     {-1, 400, 20, 2},  {-1, 250, 250, 1}, {-1, 250, 250, 1}};
    for (const auto& s : steps) {
        int bx = 0, by = 0, ax = 0, ay = 0;
        // Asks which picture pixel lies under the pointer before and after the step; the two must
        // agree. At first (200, 100) lies over (323, 177). Outside the picture pictureAt answers
        // false, which would make the comparison meaningless, hence ASSERT.
        ASSERT_TRUE(v.pictureAt(s.x, s.y, bx, by));
        v.magnify(s.direction, s.x, s.y);
        EXPECT_EQ(v.numerator(), s.num);
        ASSERT_TRUE(v.pictureAt(s.x, s.y, ax, ay));
        EXPECT_EQ(ax, bx) << "x" << s.num << " about " << s.x << "," << s.y;
        EXPECT_EQ(ay, by) << "x" << s.num << " about " << s.x << "," << s.y;
    }
}

TEST(View, FitShowsTheWholePictureAndOneToOneComesBack) {
    CView v(2, 2000, 1000, {480, 360});
    // Reduction goes by whole divisors: at 1/4 the width would be 500, too much for 480, so 1/5 is
    // the first that fits both sides.
    EXPECT_TRUE(v.fit());  // 1/5: 400 x 200
    EXPECT_EQ(v.numerator(), 1);
    EXPECT_EQ(v.denominator(), 5);
    int px = 0, py = 0;
    // The last pixel shown, 399 * 5 = 1995; column 400 is already background.
    EXPECT_TRUE(v.pictureAt(399, 199, px, py));
    EXPECT_EQ(px, 1995);
    EXPECT_FALSE(v.pictureAt(400, 0, px, py));
    EXPECT_FALSE(v.magnify(-1, 0, 0));  // no smaller than the fit
    // Returns to 1:1 about the pointer. At 1/5 the point (200, 100) shows pixel (1000, 500), and
    // it must still do so afterwards.
    EXPECT_TRUE(v.actualSize(200, 100));
    EXPECT_EQ(v.denominator(), 1);
    ASSERT_TRUE(v.pictureAt(200, 100, px, py));
    EXPECT_EQ(px, 1000);  // the pixel under the pointer stays
    EXPECT_EQ(py, 500);
    CView small(1, 40, 30, {480, 360});
    // The view opens already filling the window, so it is reduced first; otherwise fit() would
    // have nothing to change. 480 / 40 and 360 / 30 both give 12.
    small.magnify(-1, 0, 0);
    EXPECT_TRUE(small.fit());
    EXPECT_EQ(small.numerator(), 12);
}

// Arrow keys come without a character and are told by scancode; Tab has the same character either
// way, so Shift decides its direction. Digits count from 1 while indices count from 0: '1' selects
// 0, '9' selects 8 and '0', as the tenth, selects 9.
TEST(Keys, EveryKeyOfTheTable) {
    const struct {
        int character, scancode;
        bool shift;
        EAction action;
        int index;
    } cases[] = {
        {'\t', KEY_TAB, false, EAction::kNext, 0},
        {'\t', KEY_TAB, true, EAction::kPrevious, 0},
        {0, KEY_RIGHT, false, EAction::kNext, 0},
        {0, KEY_LEFT, false, EAction::kPrevious, 0},
        {' ', KEY_SPACE, false, EAction::kNext, 0},
        {'1', KEY_1, false, EAction::kSelect, 0},
        {'9', KEY_9, false, EAction::kSelect, 8},
        {'0', KEY_0, false, EAction::kSelect, 9},
        {'+', KEY_EQUALS, true, EAction::kMagnify, 0},
        {'+', KEY_PLUS_PAD, false, EAction::kMagnify, 0},
        {'-', KEY_MINUS, false, EAction::kReduce, 0},
        {'=', KEY_EQUALS, false, EAction::kActualSize, 0},
        {'f', KEY_F, false, EAction::kFit, 0},
        {'s', KEY_S, false, EAction::kSplit, 0},
        {'[', KEY_OPENBRACE, false, EAction::kDividerLeft, 0},
        {']', KEY_CLOSEBRACE, false, EAction::kDividerRight, 0},
        {'d', KEY_D, false, EAction::kDifference, 0},
        {'D', KEY_D, true, EAction::kGain, 0},
        {'h', KEY_H, false, EAction::kOverlay, 0},
        {'q', KEY_Q, false, EAction::kClose, 0},
        {27, KEY_ESC, false, EAction::kClose, 0},
        {'x', KEY_X, false, EAction::kNone, 0},
    };
    for (const auto& c : cases) {
        const SKey k = keyAction(c.character, c.scancode, c.shift);
        EXPECT_EQ(k.action, c.action) << c.character << " " << c.scancode;
        // The index means something only for a selection, so it is not compared for other actions.
        if (c.action == EAction::kSelect) {
            EXPECT_EQ(k.index, c.index) << char(c.character);
        }
    }
}

TEST(Pixels, SplitDifferenceAndDivider) {
    SPicture a = tagged(4, 3, 10, "a"), b = tagged(4, 3, 10, "b"), c = tagged(4, 3, 10, "c");
    for (std::size_t i = 0; i < b.rgb.size(); i += 3)
        b.rgb[i + 2] = 13;  // b differs from a by 3 in blue
    // Red is 255 throughout in c, while in a it is the column, 0 to 3: a difference large enough
    // to overflow a byte once a gain is applied.
    for (std::size_t i = 0; i < c.rgb.size(); i += 3)
        c.rgb[i] = 255;
    const SPictureSet set = setOf({a, b, c});
    CView v(3, 4, 3, {40, 30});  // x10
    // The split puts the current picture left of the divider and the next one right of it. The
    // divider starts in the middle, 40 / 2 = 20, and takes that one column: 19 shows column 1 of
    // a, 21 shows column 2 of b.
    v.toggleSplit();
    EXPECT_EQ(v.divider(), 20);
    EXPECT_EQ(shownPixel(set, v, 19, 5), (Rgb{1, 0, 10}));
    EXPECT_EQ(shownPixel(set, v, 20, 5), kDividerColour);
    EXPECT_EQ(shownPixel(set, v, 21, 5), (Rgb{2, 0, 13}));
    v.toggleDifference();  // each side against a
    // Left is a against itself and stays black. Right is b, whose blue differs by 3: times 4, 16
    // and 1 that gives 12, 48 and 3. The rows follow the order in which the gain cycles, starting
    // from 4.
    const struct {
        int gain;
        Rgb left, right;
    } gains[] = {{4, {0, 0, 0}, {0, 0, 12}}, {16, {0, 0, 0}, {0, 0, 48}}, {1, {0, 0, 0}, {0, 0, 3}}};
    for (const auto& g : gains) {
        EXPECT_EQ(v.gain(), g.gain);
        EXPECT_EQ(shownPixel(set, v, 5, 5), g.left);
        EXPECT_EQ(shownPixel(set, v, 35, 25), g.right);
        v.cycleGain();
    }
    // The difference is still taken from a, although a is no longer on screen. Window pixel (35,
    // 25) is column 3, so red differs by 255 - 3 = 252 and exceeds a byte at any whole gain above
    // 1; it must clamp, not wrap.
    v.flip(1);  // b | c: c's red is far from a's, clamped at 255
    EXPECT_EQ(shownPixel(set, v, 35, 25), (Rgb{255, 0, 0}));
}

// The fast composition against the straight reading, over views that
// reach every branch: offsets, magnifications both ways, split, difference,
// background beside small pictures, two pixel layouts.
TEST(Pixels, ComposeEqualsTheStraightReading) {
    // The first picture is half the size of the others, so pixel repetition is covered along with
    // the plain case.
    const SPictureSet set = setOf({tagged(30, 20, 1), tagged(60, 40, 2), tagged(60, 40, 3)});
    struct SCase {
        SSize window;
        const char* steps;  // + - f = s d D n ] [ and p (pan by -7, -5)
    } cases[] = {
        {{40, 30}, ""},    {{40, 30}, "pp"},    {{40, 30}, "+pp"},   {{40, 30}, "f"},       {{100, 70}, "="},
        {{100, 70}, "sd"}, {{40, 30}, "s]p"},   {{40, 30}, "sn[[d"}, {{40, 30}, "dDDn"},    {{17, 13}, "f+p+"},
        {{200, 150}, "-"}, {{40, 30}, "sddnn"}, {{100, 70}, "dDn"},  {{100, 70}, "sdDn+p"},
    };
    // The shifts say where each channel sits in a pixel word. The two layouts have red and blue
    // exchanged, so a composition that took one order for granted would fail the other.
    for (const SShifts shifts : {SShifts{16, 8, 0}, SShifts{0, 8, 16}})
        for (const SCase& c : cases) {
            // A new view for each case, so no steps carry over from the one before.
            CView v(3, set.width, set.height, c.window);
            for (const char* s = c.steps; *s; ++s) {
                switch (*s) {
                case 'p':
                    v.pan(-7, -5);
                    break;
                case 'n':
                    v.flip(1);
                    break;
                case ']':
                    v.moveDivider(3);
                    break;
                case '[':
                    v.moveDivider(-5);
                    break;
                default:
                    // The remaining letters go the way of typed keys, by character alone with
                    // scancode 0, which tests the key table and apply() along the way.
                    apply(v, keyAction(*s, 0, false), 3, 2);
                }
            }
            const int w = c.window.width, h = c.window.height;
            // Rows lie three pixels further apart than the window is wide. Code that stepped by
            // the width instead of the pitch would put every row after the first in the wrong
            // place.
            const std::size_t pitch = std::size_t(w) + 3;
            // The filling has bits set above the lowest 24, which no expected pixel has in either
            // layout, so a pixel left unwritten always counts as wrong.
            std::vector<std::uint32_t> pixels(pitch * std::size_t(h), 0xdeadbeef);
            compose(set, v, shifts, pixels.data(), pitch);
            int wrong = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const Rgb e = shownPixel(set, v, x, y);
                    // Colour (1, 2, 3) becomes 0x010203 with shifts 16, 8, 0 and 0x030201 with 0,
                    // 8, 16.
                    const std::uint32_t want = std::uint32_t(e[0]) << shifts.r | std::uint32_t(e[1]) << shifts.g |
                                               std::uint32_t(e[2]) << shifts.b;
                    // The count goes up only on a mismatch, and only the first three of a view are
                    // reported, lest one mistake print thousands of lines.
                    if (pixels[std::size_t(y) * pitch + std::size_t(x)] != want && wrong++ < 3)
                        ADD_FAILURE() << c.steps << " in " << w << "x" << h << ": pixel " << x << "," << y;
                }
            for (int y = 0; y < h; ++y)
                EXPECT_EQ(pixels[std::size_t(y) * pitch + std::size_t(w)], 0xdeadbeefu) << "beyond the row";
        }
}

TEST(Text, OverlayAndTitleNameThePictureWithItsFigures) {
    SPicture a = tagged(4, 3, 1, "Original"), b = tagged(4, 3, 1, "Linear (KTR)"), c = tagged(4, 3, 1, "same");
    b.psnr = 23.0949;
    b.ssim = 0.79404;
    // Two equal pictures have no error and so an infinite PSNR, which must print as "inf" and not
    // upset the formatting.
    c.psnr = std::numeric_limits<double>::infinity();
    c.ssim = 1;
    const SPictureSet set = setOf({a, b, c});
    CView v(3, 4, 3, {480, 360});
    // Without figures the overlay has just position and name.
    EXPECT_EQ(overlayText(set, v), "1/3 Original");
    EXPECT_EQ(windowTitle(set, v), "pelzo view \xe2\x80\x94 Original (1/3)");
    v.flip(1);
    // PSNR is shown with two decimals and SSIM with four: 23.0949 becomes 23.09 and 0.79404
    // becomes 0.7940. The title leaves the figures out.
    EXPECT_EQ(overlayText(set, v), "2/3 Linear (KTR)  PSNR 23.09 dB  SSIM 0.7940");
    EXPECT_EQ(windowTitle(set, v), "pelzo view \xe2\x80\x94 Linear (KTR) (2/3)");
    v.toggleSplit();
    v.toggleDifference();
    // One step of the gain, from 4 to 16, which the overlay then names.
    v.cycleGain();
    EXPECT_EQ(overlayText(set, v),
              "2/3 Linear (KTR)  PSNR 23.09 dB  SSIM 0.7940 | 3/3 same  PSNR inf dB  SSIM 1.0000"
              "   difference from Original x16");
    // The parts keep each side's text by itself: the left one holds neither the right picture nor
    // the note on the difference.
    EXPECT_EQ(overlayParts(set, v).left, "2/3 Linear (KTR)  PSNR 23.09 dB  SSIM 0.7940");
    // Ending the split empties the right part, but the difference stays on and is still named.
    v.toggleSplit();
    EXPECT_EQ(overlayParts(set, v).right, "");
    EXPECT_EQ(overlayText(set, v), "2/3 Linear (KTR)  PSNR 23.09 dB  SSIM 0.7940   difference from Original x16");
    EXPECT_EQ(baseName("/a/b/c.png"), "c.png");
    EXPECT_EQ(baseName("c.png"), "c.png");
}

TEST(List, RoundTripsNamesAndFiguresAndSaysWhichLineIsWrong) {
    CTempDir dir;
    const std::vector<SEntry> entries = {
        {"00-Original.png", "Original", {}, {}},
        {"01-DDA.png", "DDA", 29.512345678901234, 0.9232},
        {"/abs/x.png", "tab\there", std::numeric_limits<double>::infinity(), 1.0},
    };
    // Writing and reading back must agree except for two things: relative paths come back joined
    // to the list's folder, and the tab inside a name, which would otherwise split the line into
    // another field, comes back as a space.
    writeList(dir.file("view.txt"), entries);
    const std::vector<SEntry> back = readList(dir.file("view.txt"));
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back[0].path, dir.file("00-Original.png"));  // from the list's folder
    EXPECT_EQ(back[0].name, "Original");
    EXPECT_FALSE(back[0].psnr);
    EXPECT_FALSE(back[0].ssim);
    // Compared exactly, not nearly: the writer must put out enough digits, up to 17 for a double,
    // for the same value to be read back.
    EXPECT_EQ(back[1].psnr, 29.512345678901234);  // every digit
    EXPECT_EQ(back[1].ssim, 0.9232);
    EXPECT_EQ(back[2].path, "/abs/x.png");
    EXPECT_EQ(back[2].name, "tab here");
    // Asks first whether there is a figure, since looking into an empty optional is undefined.
    EXPECT_TRUE(back[2].psnr && std::isinf(*back[2].psnr));

    // Comment lines and blank lines are skipped, "-" means no figure, and the figures at the end
    // of a line may be left out altogether.
    testing_support::writeFile(dir.file("short.txt"), "# fine\n\na.png\tA\t-\t0.5\nb.png\tB\n");
    const std::vector<SEntry> shortList = readList(dir.file("short.txt"));
    ASSERT_EQ(shortList.size(), 2u);
    EXPECT_EQ(shortList[0].ssim, 0.5);
    EXPECT_FALSE(shortList[1].psnr);

    const struct {
        std::string text, message;
    } bad[] = {
        {"a.png\n", "bad.txt:1: a line is FILE <TAB> NAME"},
        {"# x\na.png\tA\tlots\n", "bad.txt:2: 'lots' is not a figure"},
        {"a.png\tA\t1\t2\t3\n", "bad.txt:1: a line is FILE"},
    };
    for (const auto& b : bad) {
        testing_support::writeFile(dir.file("bad.txt"), b.text);
        try {
            readList(dir.file("bad.txt"));
            // Reached only when readList accepted the wrong text without throwing.
            ADD_FAILURE() << b.text;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(b.message), std::string::npos) << e.what();
        }
    }
    // A list that cannot be opened is an error, not an empty list.
    EXPECT_THROW(readList(dir.file("none.txt")), std::runtime_error);
}
