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
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            std::memcpy(r.at(x, y), p.at(int(long(x) * p.width / w), int(long(y) * p.height / h)), 3);
    return r;
}

std::vector<std::string> tileLines(const SRow& r, bool figures) {
    std::vector<std::string> lines = {r.name};
    if (!r.ok) {
        lines.push_back("FAILED");
        lines.push_back(r.error);
        return lines;
    }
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

}  // namespace

// Writes the sheet: the reference or the input first, then every row.
void writeSheet(const SOptions& o, const SRunInfo& info, const std::vector<SRow>& rows,
                const quality::SRgbPicture& input, int width, int height) {
    const bool crop = o.crop.size() == 4;
    const int cx = crop ? o.crop[0] : 0, cy = crop ? o.crop[1] : 0;
    const int cw = crop ? o.crop[2] : width, ch = crop ? o.crop[3] : height;
    std::vector<BitmapPtr> pictures;
    std::vector<SSheetTile> tiles;
    const quality::SRgbPicture& first =
        info.protocol == kProtocolNone ? repeated(input, width, height) : info.reference;
    pictures.push_back(toBitmap(cut(first, cx, cy, cw, ch)));
    tiles.push_back(SSheetTile{
        {info.firstName, std::to_string(width) + " x " + std::to_string(height)}, false, pictures.back().get()});
    for (const SRow& r : rows) {
        SSheetTile t{tileLines(r, info.protocol != kProtocolNone), !r.ok, nullptr};
        if (r.ok) {
            pictures.push_back(toBitmap(cut(r.picture, cx, cy, cw, ch)));
            t.picture = pictures.back().get();
        }
        tiles.push_back(std::move(t));
    }
    const BitmapPtr sheet = drawSheet(tiles, sheetLayout(int(tiles.size()), cw, ch));
    savePicture(o.sheet, sheet.get());
}

// The reference (or the original, or the input, which the viewer enlarges)
// first, then every result with its luma figures, in `pelzo view`.
int viewResults(const SOptions& o, const SRunInfo& info, const std::vector<SRow>& rows,
                const quality::SRgbPicture& input, std::ostream& err) {
    compareview::CHandOver handOver(o.keep);
    handOver.add(info.firstName, toBitmap(info.protocol == kProtocolNone ? input : info.reference).get());
    for (const SRow& r : rows) {
        if (!r.ok)
            continue;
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

SSheetLayout sheetLayout(int tiles, int tileWidth, int tileHeight) {
    SSheetLayout l;
    l.tiles = tiles;
    l.tileWidth = tileWidth;
    l.tileHeight = tileHeight;
    const int side = std::max({tileWidth, tileHeight, 1});
    l.zoom = std::max(1, std::min(8, 256 / side));
    l.columns = std::max(1, int(std::ceil(std::sqrt(double(std::max(tiles, 1))))));
    l.rows = (std::max(tiles, 1) + l.columns - 1) / l.columns;
    l.cellWidth = std::max(SSheetLayout::kMinCellWidth, tileWidth * l.zoom);
    l.cellHeight = SSheetLayout::kLabelHeight + tileHeight * l.zoom;
    l.sheetWidth = SSheetLayout::kMargin + l.columns * (l.cellWidth + SSheetLayout::kMargin);
    l.sheetHeight = SSheetLayout::kMargin + l.rows * (l.cellHeight + SSheetLayout::kMargin);
    return l;
}

BitmapPtr drawSheet(const std::vector<SSheetTile>& tiles, const SSheetLayout& l) {
    if (long(l.sheetWidth) * l.sheetHeight > INT_MAX / 4)
        throw std::length_error("the contact sheet would be too large; choose a smaller --crop");
    BitmapPtr sheet(create_bitmap_ex(32, l.sheetWidth, l.sheetHeight));
    if (!sheet)
        throw std::bad_alloc();
    auto colour = [](const int(&c)[3]) { return makecol32(c[0], c[1], c[2]); };
    clear_to_color(sheet.get(), colour(kSheetBackground));
    const int maxChars = l.cellWidth / 8;
    for (int t = 0; t < int(tiles.size()); ++t) {
        const SSheetTile& tile = tiles[std::size_t(t)];
        for (int i = 0; i < int(tile.lines.size()) && i < SSheetLayout::kLabelLines; ++i) {
            const std::string text = tile.lines[std::size_t(i)].substr(0, std::size_t(maxChars));
            const int c = tile.failed && i > 0 ? colour(kSheetFailedText) : colour(kSheetText);
            textout_ex(sheet.get(), font, text.c_str(), l.cellX(t), l.lineY(t, i), c, -1);
        }
        const int x0 = l.pictureX(t), y0 = l.pictureY(t);
        const int w = l.tileWidth * l.zoom, h = l.tileHeight * l.zoom;
        if (!tile.picture) {
            rectfill(sheet.get(), x0, y0, x0 + w - 1, y0 + h - 1, colour(kSheetFailedTile));
            line(sheet.get(), x0, y0, x0 + w - 1, y0 + h - 1, colour(kSheetFailedText));
            line(sheet.get(), x0 + w - 1, y0, x0, y0 + h - 1, colour(kSheetFailedText));
            continue;
        }
        stretch_blit(tile.picture, sheet.get(), 0, 0, tile.picture->w, tile.picture->h, x0, y0, w, h);
    }
    return sheet;
}
