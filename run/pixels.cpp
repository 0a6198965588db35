/*
 * Zooms one 32-bit bitmap straight into another and returns failures as values. pixelPipeline
 * sizes the result, weighs both bitmaps against the memory budget, then lets the caller's schedule
 * run the zoom, which gets a format that keeps component values as they are. exportLevels must
 * come after it: it reads from the untouched bytes which components were 0 everywhere, then
 * rewrites those bytes through the export levels.
 */
#include "run/pixels.h"

#include <chrono>
#include <cstdint>
#include <exception>
#include <new>
#include <stdexcept>
#include <vector>

#include "base/budget.h"
#include "base/log.h"
#include "schedule/lines.h"

namespace {

// The format of Allegro's 32-bit pixels, with each component kept as it is
// or turned into what the planes' export would make of its copy.
SPixelFormat pixelFormat(bool exported) {
    // The shifts are variables of Allegro, not constants, so the format is built from their
    // current values at each call.
    SPixelFormat format;
    format.shifts[0] = _rgb_r_shift_32;
    format.shifts[1] = _rgb_g_shift_32;
    format.shifts[2] = _rgb_b_shift_32;
    for (int b = 0; b < 256; ++b)
        format.levels[b] = std::uint8_t(exported ? copiedComponent(b) : b);
    return format;
}

SPixelRows rowsOf(BITMAP& b) {
    return SPixelRows{b.w, b.h, b.line};
}

// The export of copied bytes, in place, noting on the bytes as copied
// which components were 0 everywhere: a component is 0 exactly where its
// plane value would have been.
void exportLevels(BITMAP& b, bool zero[3]) {
    const SPixelFormat copied = pixelFormat(false), format = pixelFormat(true);
    // One slot per worker lets the loop run without a lock; OR gives the same answer in whatever
    // order the lines were done.
    std::vector<std::uint32_t> any(std::size_t(pelzo::lineWorkers()), 0);
    pelzo::SLineLoop loop;
    loop.count = b.h;
    loop.grain = 16;
    pelzo::forEachLine(loop, [&](const pelzo::SLines& lines) {
        std::uint32_t seen = 0;
        for (int y = lines.begin; y < lines.end; ++y) {
            auto* line = reinterpret_cast<std::uint32_t*>(b.line[y]);
            for (int x = 0; x < b.w; ++x) {
                // Taken before the pixel is overwritten, since the flags are about the copied
                // values and not the exported ones.
                seen |= line[x];
                // Starting from 0 clears the bits outside the three components: with shifts 16, 8
                // and 0, the top byte of 0xFF102030 comes out as 0.
                std::uint32_t q = 0;
                for (const int shift : format.shifts)
                    q |= std::uint32_t(format.levels[(line[x] >> shift) & 0xFF]) << shift;
                line[x] = q;
            }
        }
        any[std::size_t(lines.worker)] |= seen;
    });
    std::uint32_t all = 0;
    for (const std::uint32_t a : any)
        all |= a;
    // With shifts 16, 8 and 0, a union of 0x00120034 marks green alone as all zero.
    for (int i = 0; i < 3; ++i)
        zero[i] = ((all >> copied.shifts[i]) & 0xFF) == 0;
}

std::size_t saturated(unsigned __int128 v) {
    return v > SIZE_MAX ? SIZE_MAX : std::size_t(v);
}

}  // namespace

SRunMemory pixelRunMemory(SSize source, SSize destination, std::size_t writeBytesPerPixel) {
    using Big = unsigned __int128;
    auto area = [](long long w, long long h) { return w > 0 && h > 0 ? Big(w) * Big(h) : Big(0); };
    constexpr unsigned kBitmap = 4;
    // For a 100 x 100 source, a 200 x 200 destination and no bytes for writing, this is 40,000 +
    // 160,000 = 200,000 bytes.
    const Big bytes = kBitmap * area(source.width, source.height) +
                      (kBitmap + Big(writeBytesPerPixel)) * area(destination.width, destination.height);
    SRunMemory m;
    m.resident = m.address = saturated(bytes);
    return m;
}

std::optional<pelzo::CError> pixelPipeline(const char* scaleText, const SPixelIo& io, SPixelResult& result, bool& ok) {
    using Clock = std::chrono::steady_clock;
    ok = false;
    std::optional<pelzo::CError> failure;
    try {
        if (!io.source)
            throw pelzo::CError(pelzo::EError::kFailed, "no picture to zoom");
        BITMAP& source = *io.source;
        if (bitmap_color_depth(&source) != 32)
            throw std::invalid_argument("the source picture is not a 32-bit bitmap");
        const SSize from{source.w, source.h};
        const SSize size = destinationSize(parseScale(scaleText), from.width, from.height);
        if (!runFits(pixelRunMemory(from, size, 0), memoryBudget()))
            throw std::length_error("the zoomed picture is too large for this machine's memory");
        BitmapPtr picture = createResultBitmap(size.width, size.height);
        // The bytes are copied as they are, so that the planes that would
        // have been all zero can be told, and exported after.
        const SPixelFormat format = pixelFormat(false);
        {
            const pelzo::CProgressShare share(kImportShare, kMethodShare);
            const SSourceRows rows{from.width, from.height, source.line};
            ok = io.schedule([&] { return io.zoom(rows, rowsOf(*picture), format); });
        }
        {
            const pelzo::CProgressShare share(kImportShare + kMethodShare, kExportShare);
            const Clock::time_point start = Clock::now();
            // Runs even when the zoom answered false, so the caller still gets an exported
            // picture.
            exportLevels(*picture, result.allZero);
            result.exportSeconds = std::chrono::duration<double>(Clock::now() - start).count();
        }
        // Handed over last: an exception anywhere above leaves result.picture as it came in.
        result.picture = std::move(picture);
        return failure;
    } catch (...) {
        failure = caughtFailure();
    }
    // The zoom may have answered true before the export threw, so the answer is taken back.
    ok = false;
    pelzo::out() << "Exception caught!" << std::endl;
    return failure;
}
