// One libFuzzer target for every reader of the format table; the format is
// chosen by its extension in PELZO_FUZZ_FORMAT (PELZO_FUZZ_FORMAT=list
// prints the table's extensions and exits). Any input must give a
// well-formed picture or SFormatError: never a crash, a hang or an overrun.
// A decoded picture must also survive the LBM writer, and its header's probe
// must have given its size.

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "picture/codec.h"
#include "picture/png_write.h"

namespace {

// Small enough that a fuzzer's worst case stays within its memory limit.
constexpr std::size_t kFuzzMaxPixels = std::size_t(1) << 18;

const picture::SFormat* format = nullptr;

void check(bool ok) {
    if (!ok)
        std::abort();
}

struct STooLargeToFuzz {};

// The streaming readers get the real limit, so that every size a file may
// declare reaches their arithmetic; only the allocation is capped here.
class CCappedTarget : public picture::CPixelsTarget {
public:
    void begin(int width, int height, bool hasAlpha) override {
        check(width > 0 && height > 0 && std::size_t(width) * std::size_t(height) <= picture::kMaxPixels);
        if (std::size_t(width) * std::size_t(height) > kFuzzMaxPixels)
            throw STooLargeToFuzz{};
        CPixelsTarget::begin(width, height, hasAlpha);
    }
};

// Mutations break a PNG's chunk checksums, and libpng stops at the first:
// the fuzzer would never get past IHDR. Each whole chunk gets its right one.
std::vector<std::uint8_t> withPngChecksums(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> b(data, data + size);
    for (std::size_t at = 8; at + 12 <= b.size();) {
        const std::size_t length =
            std::size_t(b[at]) << 24 | std::size_t(b[at + 1]) << 16 | std::size_t(b[at + 2]) << 8 | b[at + 3];
        if (length > b.size() - at - 12)
            break;
        const std::uint32_t c = std::uint32_t(crc32(0, b.data() + at + 4, uInt(length + 4)));
        for (int i = 0; i < 4; ++i)
            b[at + 8 + length + std::size_t(i)] = std::uint8_t(c >> (24 - 8 * i));
        at += length + 12;
    }
    return b;
}

bool streams(const picture::SFormat& f) {
    for (const char* ext : {"png", "jpg", "tif", "webp"})
        if (!std::strcmp(f.exts.front(), ext))
            return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* wanted = std::getenv("PELZO_FUZZ_FORMAT");
    if (wanted && !std::strcmp(wanted, "list")) {
        for (const picture::SFormat& f : picture::formats())
            std::printf("%s\n", f.exts.front());
        std::exit(0);
    }
    format = wanted ? picture::formatOf(std::string("f.") + wanted) : nullptr;
    if (!format) {
        std::fprintf(stderr, "PELZO_FUZZ_FORMAT must name a format of the table (or be 'list')\n");
        std::exit(2);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> fixed;
    if (!std::strcmp(format->exts.front(), "png")) {
        fixed = withPngChecksums(data, size);
        data = fixed.data();
    }
    // What the header promised, read before decoding: a picture that
    // decodes must have been promised, at its size.
    bool probed = false;
    picture::SPictureHeader header;
    try {
        header = format->probe(data, size);
        probed = true;
    } catch (const picture::SFormatError&) {
    }
    CCappedTarget target;
    picture::SColourInfo colour;
    try {
        format->decode(data, size, streams(*format) ? picture::kMaxPixels : kFuzzMaxPixels, target, &colour);
    } catch (const picture::SFormatError&) {
        return 0;
    } catch (const STooLargeToFuzz&) {
        return 0;
    }
    const picture::SPixels& p = target.pixels;
    check(p.width > 0 && p.height > 0);
    check(p.argb.size() == std::size_t(p.width) * std::size_t(p.height));
    check(probed && header.width == p.width && header.height == p.height);
    if (p.width > 0xffff || p.height > 0xffff)
        return 0;
    const std::vector<std::uint8_t> lbm = picture::encodeLbm(p);
    const picture::SPixels back = picture::decodeLbm(lbm.data(), lbm.size(), kFuzzMaxPixels);
    check(back.width == p.width && back.height == p.height);
    for (std::size_t i = 0; i < p.argb.size(); ++i)
        check((back.argb[i] & 0xffffff) == (p.argb[i] & 0xffffff));
    // Our PNG of it, carrying the source's colour chunks, reads back the same.
    picture::SPngOptions options;
    options.chunks = picture::colourChunks(colour);
    const std::vector<std::uint8_t> png = picture::encodePng(p, options);
    const picture::SPixels again = picture::decodePng(png.data(), png.size(), kFuzzMaxPixels);
    check(again.width == p.width && again.height == p.height);
    for (std::size_t i = 0; i < p.argb.size(); ++i)
        check((again.argb[i] & 0xffffff) == (p.argb[i] & 0xffffff));
    return 0;
}
