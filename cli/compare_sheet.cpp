// The contact sheet of `pelzo compare`, and the viewer it opens in.

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "cli/compare.h"
#include "cli/compare_parts.h"
#include "cli/usage.h"
#include "compareview/compareview.h"
#include "picture/picture.h"

namespace compare {

namespace {

// Copies a window of w by h pixels from (x0, y0). There is no range check: the window must lie
// inside p.
quality::SRgbPicture cut(const quality::SRgbPicture& p, int x0, int y0, int w, int h) {
    quality::SRgbPicture c(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            std::memcpy(c.at(x, y), p.at(x0 + x, y0 + y), 3);
    return c;
}

// The input repeated to the results' size, the nearest pixel to each.
quality::SRgbPicture repeated(const quality::SRgbPicture& p, int w, int h) {
    quality::SRgbPicture r(w, h);
    // Multiplying before dividing picks the source pixel: 3 columns repeated to 6 are read as
    // 0,0,1,1,2,2. As x stays below w, the index stays below p.width. The product is taken as long
    // because two large widths may not fit an int.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            std::memcpy(r.at(x, y), p.at(int(long(x) * p.width / w), int(long(y) * p.height / h)), 3);
    return r;
}

// The label under a tile. The name must come first, since drawSheet shows the lines after it in
// the failure colour when the tile has failed.
std::vector<std::string> tileLines(const SRow& r, bool figures) {
    std::vector<std::string> lines = {r.name};
    if (!r.ok) {
        lines.push_back("FAILED");
        lines.push_back(r.error);
        return lines;
    }
    // Figures need both a protocol that compares and a row that got them; otherwise the size takes
    // their place.
    if (figures && r.haveFigures) {
        lines.push_back("PSNR " + fixed(r.figures.psnrY, 2) + " dB");
        lines.push_back("SSIM " + fixed(r.figures.ssimY, 4));
    } else {
        lines.push_back(std::to_string(r.width) + " x " + std::to_string(r.height));
    }
    if (!r.emptyPlanes.empty())
        lines.push_back("empty: " + joined(r.emptyPlanes, ","));
    return lines;
}

// Written as x, y, width, height, the order in which writeSheet reads the four numbers of o.crop.
std::string cropText(const SCrop& c) {
    return std::to_string(c.x) + "," + std::to_string(c.y) + "," + std::to_string(c.width) + "," +
           std::to_string(c.height);
}

// The spread of every channel at one pixel, summed.
int spreadAt(const std::vector<const quality::SRgbPicture*>& pictures, int x, int y) {
    int sum = 0;
    for (int k = 0; k < 3; ++k) {
        // The extremes start swapped so that the first picture replaces both. With red at 10, 40
        // and 25 the spread is 30.
        int lo = 255, hi = 0;
        for (const quality::SRgbPicture* p : pictures) {
            const int v = p->at(x, y)[k];
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
        // Without pictures the swapped start would give -255; the clamp makes that 0.
        sum += std::max(0, hi - lo);
    }
    return sum;
}

}  // namespace

// Writes the sheet: the header, the reference or the input first, then every row.
void writeSheet(const SOptions& o, const SRunInfo& info, const std::vector<SRow>& rows,
                const quality::SRgbPicture& input, int width, int height) {
    // The conditional gives a temporary in both cases, a copy when the reference is chosen, and
    // binding it to a const reference keeps it alive to the end of the function.
    const quality::SRgbPicture& first =
        info.protocol == kProtocolNone ? repeated(input, width, height) : info.reference;
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    SCrop crop{0, 0, width, height};
    std::vector<std::string> header;
    // Four numbers are a window the user chose. It is used as it stands, and cut needs it to lie
    // within the results.
    if (o.crop.size() == 4) {
        crop = SCrop{o.crop[0], o.crop[1], o.crop[2], o.crop[3]};
        header = {"crop " + cropText(crop) + " of " + size};
    } else if (width > kWholeSheetSide || height > kWholeSheetSide) {
        // A whole large picture makes every method look alike; the window
        // where the results part shows what tells them apart.
        std::vector<const quality::SRgbPicture*> results;
        for (const SRow& r : rows)
            if (r.ok)
                results.push_back(&r.picture);
        // One result alone has no spread, so it is compared with the first picture. If no method
        // succeeded, only that picture is left, the spread is zero everywhere and the window stays
        // in the top left corner.
        if (results.size() < 2)
            results.push_back(&first);
        crop = differingWindow(results, kDefaultCropSide);
        header = {"crop " + cropText(crop) + " of " + size, "default: where the results differ most"};
    } else {
        header = {"whole results, " + size};
    }
    // The tiles hold bare pointers to bitmaps owned here, so this vector must live until the sheet
    // is drawn. Its growth moves the owners, not the bitmaps, and the pointers stay good.
    std::vector<BitmapPtr> pictures;
    std::vector<SSheetTile> tiles;
    // The same window is cut from the first picture and from each result, so the tiles can be
    // compared pixel by pixel.
    pictures.push_back(toBitmap(cut(first, crop.x, crop.y, crop.width, crop.height)));
    tiles.push_back(SSheetTile{
        {info.firstName, std::to_string(width) + " x " + std::to_string(height)}, false, pictures.back().get()});
    for (const SRow& r : rows) {
        // A failed row keeps the null picture, which drawSheet takes as the sign to draw a crossed
        // box; the tile still takes its place in the grid.
        SSheetTile t{tileLines(r, info.protocol != kProtocolNone), !r.ok, nullptr};
        if (r.ok) {
            pictures.push_back(toBitmap(cut(r.picture, crop.x, crop.y, crop.width, crop.height)));
            t.picture = pictures.back().get();
        }
        tiles.push_back(std::move(t));
    }
    const BitmapPtr sheet = drawSheet(tiles, sheetLayout(int(tiles.size()), crop.width, crop.height), header);
    savePicture(o.sheet, sheet.get());
}

// The reference (or the original, or the input, which the viewer enlarges)
// first, then every result with its luma figures, in `pelzo view`.
int viewResults(const SOptions& o, const SRunInfo& info, const std::vector<SRow>& rows,
                const quality::SRgbPicture& input, std::ostream& err) {
    compareview::CHandOver handOver(o.keep);
    // Without a protocol the input goes in at its own size, unlike on the sheet, where it is
    // repeated to the results' size. The bitmap is freed at the end of this statement, here and
    // for the results below.
    handOver.add(info.firstName, toBitmap(info.protocol == kProtocolNone ? input : info.reference).get());
    for (const SRow& r : rows) {
        if (!r.ok)
            continue;
        // Left unset when the row has no figures, so that a missing figure can't be mistaken for
        // 0.
        std::optional<double> psnr, ssim;
        if (r.haveFigures) {
            psnr = r.figures.psnrY;
            ssim = r.figures.ssimY;
        }
        handOver.add(r.name, toBitmap(r.picture).get(), psnr, ssim);
    }
    return handOver.show(compareview::selfPath(), err);
}

}  // namespace compare

// Works out the whole geometry from the number of tiles and their size in picture pixels.
// drawSheet takes its positions from it, so both must get the same tiles.
SSheetLayout sheetLayout(int tiles, int tileWidth, int tileHeight) {
    SSheetLayout l;
    l.tiles = tiles;
    l.tileWidth = tileWidth;
    l.tileHeight = tileHeight;
    // At least 1, as the next step divides by it.
    const int side = std::max({tileWidth, tileHeight, 1});
    // The largest whole zoom that keeps the longer side within 256, between 1 and 8. A side of 64
    // gives 4; 20 would give 12 and is held to 8; 300 gives 0 and is raised to 1.
    l.zoom = std::max(1, std::min(8, 256 / side));
    // A grid close to square, with the rows rounded up: 5 tiles give 3 columns and (5 + 2) / 3 = 2
    // rows.
    l.columns = std::max(1, int(std::ceil(std::sqrt(double(std::max(tiles, 1))))));
    l.rows = (std::max(tiles, 1) + l.columns - 1) / l.columns;
    // A narrow crop still gets a cell wide enough for its label.
    l.cellWidth = std::max(SSheetLayout::kMinCellWidth, tileWidth * l.zoom);
    l.cellHeight = SSheetLayout::kLabelHeight + tileHeight * l.zoom;
    // One margin before the first cell and one after each.
    l.sheetWidth = SSheetLayout::kMargin + l.columns * (l.cellWidth + SSheetLayout::kMargin);
    l.sheetHeight =
        SSheetLayout::kMargin + SSheetLayout::kHeaderHeight + l.rows * (l.cellHeight + SSheetLayout::kMargin);
    return l;
}

// Breaks at blanks where it can and inside a word only when the word is longer than a line. "one
// two three" at 9 characters gives "one two" and "three".
std::vector<std::string> wrapText(const std::string& text, int chars) {
    std::vector<std::string> lines;
    // At least one character a line, or the loop would not move forward.
    const std::size_t n = std::size_t(std::max(chars, 1));
    std::size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && text[at] == ' ')
            ++at;
        if (at == text.size())
            break;
        std::size_t end = std::min(text.size(), at + n);
        // The line would end inside a word, so it goes back to the last blank. That blank must lie
        // after the start; an earlier one would put the end before the beginning.
        if (end < text.size() && text[end] != ' ') {
            const std::size_t blank = text.rfind(' ', end);
            if (blank != std::string::npos && blank > at)
                end = blank;
        }
        std::string line = text.substr(at, end - at);
        // The line starts with a character that isn't a blank, so this can't empty it.
        line.erase(line.find_last_not_of(' ') + 1);
        lines.push_back(line);
        at = end;
    }
    // Empty text still gives one line, so an empty label line keeps its place.
    if (lines.empty())
        lines.emplace_back();
    return lines;
}

// Finds the window with the largest sum of spreadAt. The pictures must be at least as large as the
// first one, whose size is used for them all.
SCrop differingWindow(const std::vector<const quality::SRgbPicture*>& pictures, int side) {
    if (pictures.empty())
        return {};
    const int w = pictures[0]->width, h = pictures[0]->height;
    // A picture smaller than the window gets a window of its own size.
    const int cw = std::min(side, w), ch = std::min(side, h);
    SCrop best{0, 0, cw, ch};
    if (cw <= 0 || ch <= 0)
        return best;
    // Column sums over the rows of the window, slid down one row at a time,
    // then a window of them slid across: one line of memory.
    std::vector<long long> column(std::size_t(w), 0);
    // Below any real sum, so the first window is taken even if all pictures are equal. The strict
    // comparison below then keeps the topmost, and in it the leftmost, of equal windows.
    long long bestSum = -1;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x)
            column[std::size_t(x)] += compare::spreadAt(pictures, x, y);
        // Takes out the row that has left the window. With ch = 3, row 3 comes in and row 0 goes,
        // leaving rows 1 to 3. Its spread is computed again instead of stored, which is what saves
        // the memory.
        if (y >= ch)
            for (int x = 0; x < w; ++x)
                column[std::size_t(x)] -= compare::spreadAt(pictures, x, y - ch);
        // Until ch rows are summed there is no full window to judge.
        if (y < ch - 1)
            continue;
        long long sum = 0;
        for (int x = 0; x < w; ++x) {
            sum += column[std::size_t(x)];
            if (x >= cw)
                sum -= column[std::size_t(x - cw)];
            if (x >= cw - 1 && sum > bestSum) {
                bestSum = sum;
                // x and y are the window's last column and row: with cw = 4 and x = 5 it covers
                // columns 2 to 5.
                best = SCrop{x - cw + 1, y - ch + 1, cw, ch};
            }
        }
    }
    return best;
}

// Draws the tiles at the places the layout gives. The caller keeps the tiles' bitmaps; the sheet
// is handed over to it.
BitmapPtr drawSheet(const std::vector<SSheetTile>& tiles, const SSheetLayout& l,
                    const std::vector<std::string>& header) {
    // A pixel takes four bytes, so this keeps the sheet's byte count within an int. The product is
    // taken as long so that the check itself doesn't overflow.
    if (long(l.sheetWidth) * l.sheetHeight > INT_MAX / 4)
        throw std::length_error("the contact sheet would be too large; choose a smaller --crop");
    BitmapPtr sheet(create_bitmap_ex(32, l.sheetWidth, l.sheetHeight));
    if (!sheet)
        throw std::bad_alloc();
    auto colour = [](const int(&c)[3]) { return makecol32(c[0], c[1], c[2]); };
    // Allegro doesn't clear a new bitmap, so the gaps between cells would otherwise show whatever
    // was in memory.
    clear_to_color(sheet.get(), colour(kSheetBackground));
    // Widths are counted in characters of 8 pixels, here and for the labels below.
    std::vector<std::string> top;
    for (const std::string& h : header)
        for (const std::string& line : wrapText(h, (l.sheetWidth - 2 * SSheetLayout::kMargin) / 8))
            top.push_back(line);
    // Lines beyond the header's room are dropped, or they would run into the first row of tiles.
    // The -1 leaves the background behind the letters as it is.
    for (int i = 0; i < int(top.size()) && i < SSheetLayout::kHeaderLines; ++i)
        textout_ex(sheet.get(), font, top[std::size_t(i)].c_str(), SSheetLayout::kMargin, l.headerY(i),
                   colour(kSheetText), -1);
    const int maxChars = l.cellWidth / 8;
    for (int t = 0; t < int(tiles.size()); ++t) {
        const SSheetTile& tile = tiles[std::size_t(t)];
        // Each label line wrapped to the cell; the name stays in the text colour.
        std::vector<std::pair<std::string, bool>> lines;
        for (std::size_t i = 0; i < tile.lines.size(); ++i)
            for (const std::string& line : wrapText(tile.lines[i], maxChars))
                lines.emplace_back(line, tile.failed && i > 0);
        // Only kLabelLines fit above the picture; the rest is dropped.
        for (int i = 0; i < int(lines.size()) && i < SSheetLayout::kLabelLines; ++i) {
            const int c = lines[std::size_t(i)].second ? colour(kSheetFailedText) : colour(kSheetText);
            textout_ex(sheet.get(), font, lines[std::size_t(i)].first.c_str(), l.cellX(t), l.lineY(t, i), c, -1);
        }
        const int x0 = l.pictureX(t), y0 = l.pictureY(t);
        const int w = l.tileWidth * l.zoom, h = l.tileHeight * l.zoom;
        if (!tile.picture) {
            // Allegro includes the corner points, hence the -1.
            rectfill(sheet.get(), x0, y0, x0 + w - 1, y0 + h - 1, colour(kSheetFailedTile));
            line(sheet.get(), x0, y0, x0 + w - 1, y0 + h - 1, colour(kSheetFailedText));
            line(sheet.get(), x0 + w - 1, y0, x0, y0 + h - 1, colour(kSheetFailedText));
            continue;
        }
        // The zoom is whole, so a bitmap of the layout's tile size has each pixel repeated evenly.
        // Both bitmaps must have the same colour depth, here 32 bits.
        stretch_blit(tile.picture, sheet.get(), 0, 0, tile.picture->w, tile.picture->h, x0, y0, w, h);
    }
    return sheet;
}
