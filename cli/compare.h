#pragma once
// `pelzo compare`: every chosen method on one picture, with quality figures
// against a reference, printed as a table, CSV or JSON, and a contact sheet.

#include <allegro.h>

#include <ostream>
#include <string>
#include <vector>

#include "image/bitmap.h"
#include "methods/registry.h"
#include "quality/metrics.h"

// The command on its own arguments (those after "compare") and any method
// table, writing to the given streams; the tool's exit code: 0 done (failed
// methods are rows of the result), 1 a file could not be read or written,
// 2 a usage error. cmdCompare (commands.h) is this on the method table.
int runCompare(const std::vector<std::string>& args, const std::vector<SMethodRow>& table, std::ostream& out,
               std::ostream& err);

// --- The contact sheet, public so that tests find the tiles. ---

// One tile: its label lines (the first is the name) and, unless failed, the
// picture it shows, already cut to the crop.
struct SSheetTile {
    std::vector<std::string> lines;
    bool failed = false;
    BITMAP* picture = nullptr;  // not owned; null for a failed tile
};

// Where the tiles go. The header's kHeaderLines lines come first, then the
// cells, laid row by row, `columns` to a row, kMargin apart and from the
// sheet's edges; each cell holds kLabelLines lines of
// Allegro's 8 × 8 font, kLineHeight apart, then the picture repeated `zoom`
// times each way.
struct SSheetLayout {
    static constexpr int kMargin = 8;
    static constexpr int kLineHeight = 10;
    static constexpr int kLabelLines = 4;
    static constexpr int kLabelHeight = kLabelLines * kLineHeight + 2;
    static constexpr int kHeaderLines = 2;
    static constexpr int kHeaderHeight = kHeaderLines * kLineHeight + 2;
    static constexpr int kMinCellWidth = 20 * 8;  // 20 characters of the font

    int tiles = 0, columns = 0, rows = 0;
    int tileWidth = 0, tileHeight = 0;  // the crop, in result pixels
    int zoom = 1;
    int cellWidth = 0, cellHeight = 0;
    int sheetWidth = 0, sheetHeight = 0;

    int cellX(int tile) const { return kMargin + (tile % columns) * (cellWidth + kMargin); }
    int headerY(int line) const { return kMargin + line * kLineHeight; }
    int cellY(int tile) const { return kMargin + kHeaderHeight + (tile / columns) * (cellHeight + kMargin); }
    int lineY(int tile, int line) const { return cellY(tile) + line * kLineHeight; }
    int pictureX(int tile) const { return cellX(tile); }
    int pictureY(int tile) const { return cellY(tile) + kLabelHeight; }
};

// The zoom is the largest whole factor up to 8 that keeps a tile within
// 256 pixels a side, at least 1; columns are ceil(sqrt(tiles)).
SSheetLayout sheetLayout(int tiles, int tileWidth, int tileHeight);

// Colours of the sheet, as R, G, B.
constexpr int kSheetBackground[3] = {40, 40, 40};
constexpr int kSheetText[3] = {255, 255, 255};
constexpr int kSheetFailedText[3] = {255, 96, 96};
constexpr int kSheetFailedTile[3] = {96, 96, 96};

// Draws the sheet: 32-bit, the header and every label in Allegro's font,
// each line wrapped at blanks to its width (a longer word is cut), what does
// not fit in the header's or a label's lines left out.
BitmapPtr drawSheet(const std::vector<SSheetTile>& tiles, const SSheetLayout& layout,
                    const std::vector<std::string>& header = {});

// The text in lines of at most `chars` characters, broken at blanks.
std::vector<std::string> wrapText(const std::string& text, int chars);

// --- The part of the results a sheet shows. ---

struct SCrop {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const SCrop& c) const { return x == c.x && y == c.y && width == c.width && height == c.height; }
};

// Results up to this many pixels a side are shown whole without --crop;
// larger ones in a window this many pixels a side (or the whole side).
constexpr int kWholeSheetSide = 256;
constexpr int kDefaultCropSide = 128;

// The `side` x `side` window (cut to the pictures' size) where the pictures,
// all of one size, differ most: the largest sum over its pixels of the
// spread (largest minus smallest) of each channel. Among equal sums the
// first from the top, then from the left.
SCrop differingWindow(const std::vector<const quality::SRgbPicture*>& pictures, int side);
