#include "methods/peak/mdata.h"

#include <algorithm>

#include "schedule/lines.h"

namespace {

// The largest side the 16-bit sizes hold.
constexpr int kMaxSide = 65535;

}  // namespace

mData::mData(std::uint16_t w, std::uint16_t h) : width(w), height(h) {
    for (int k = 0; k < 3; ++k)
        planes[k] = alloc_btm(width, height);
    if (!complete())
        error("Constructor: unable to allocate memory.");
}

mData::mData(const SImage& image) {
    if (image.width > kMaxSide || image.height > kMaxSide) {
        error("Constructor 2: picture larger than 65535 pixels a side.");
        return;
    }
    width = std::uint16_t(std::max(image.width, 0));
    height = std::uint16_t(std::max(image.height, 0));
    // cpy_btmC reads through column pointers; a plane's columns lie one
    // after the other.
    const double** columns = static_cast<const double**>(peakAllocateTable(sizeof(double*) * std::max<int>(width, 1)));
    // A cancelled run leaves by the runner's exception, and the destructor
    // of an unfinished object never runs.
    try {
        for (int k = 0; k < 3 && columns; ++k) {
            for (int x = 0; x < width; ++x)
                columns[x] = image.planes[k][x];
            planes[k] = cpy_btmC(columns, width, height);
        }
    } catch (...) {
        peakRelease(columns);
        for (btm& plane : planes)
            if (plane)
                free_btm(plane, height);
        throw;
    }
    peakRelease(columns);
    if (!complete())
        error("Constructor 2: unable to allocate memory.");
}

mData::mData(const mData* source) {
    if (!source) {
        error("constructor 4: got NULL argument.");
        return;
    }
    tag = source->tag;
    width = source->width;
    height = source->height;
    for (int k = 0; k < 3; ++k)
        if (source->planes[k])
            planes[k] = cpy_btm(source->planes[k], width, height);
    if (!complete())
        error("Constructor 4: unable to allocate memory.");
}

mData::~mData() {
    for (btm& plane : planes)
        if (plane)
            free_btm(plane, height);
}

void mData::exportImg(SImage& destination) {
    if (!complete()) {
        error("exportImg() 2: no source data");
        return;
    }
    if (width != destination.width || height != destination.height) {
        error("exportImg() 2: source and destination dimensions not equal.");
        return;
    }
    // Blocks of rows, so that each destination column is written in runs;
    // each group of lines writes its own destination columns.
    constexpr int kBlock = 64;
    pelzo::SLineLoop loop;
    loop.count = width;
    loop.grain = 16;
    pelzo::forEachLine(loop, [&](const pelzo::SLines& columns) {
        for (int k = 0; k < 3; ++k) {
            SLayer& layer = destination.planes[k];
            for (int i0 = 0; i0 < height; i0 += kBlock) {
                const int end = std::min<int>(i0 + kBlock, height);
                for (int j = columns.begin; j < columns.end; ++j) {
                    double* column = layer[j];
                    for (int i = i0; i < end; ++i)
                        column[i] = planes[k][i][j];
                }
            }
        }
    });
}

long long copyLines(const SImage& image) {
    if (image.width <= 0 || image.height <= 0 || image.width > kMaxSide || image.height > kMaxSide)
        return 0;
    return 3LL * image.height;
}

void mData::error(const char* message) {
    peakErrorLine(kPrefix, message);
    failed = true;
}
