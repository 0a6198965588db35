// The one table of formats. A new format is its codec file and one row here.

#include <algorithm>
#include <cctype>

#include "picture/bytes.h"

namespace picture {

namespace {

// The decoders without colour chunks.
template <void (*Decode)(const std::uint8_t*, std::size_t, std::size_t, CPixelTarget&)>
void into(const std::uint8_t* data, std::size_t size, std::size_t maxPixels, CPixelTarget& target, SColourInfo*) {
    Decode(data, size, maxPixels, target);
}

// The encoders that need the whole picture at once.
SPixels gather(const SRowSource& picture) {
    SPixels p = makePixels(picture.width, picture.height);
    for (int y = 0; y < p.height; ++y)
        picture.row(y, p.argb.data() + std::size_t(y) * std::size_t(p.width));
    return p;
}

void lbmOut(const SRowSource& picture, const ByteSink& sink) {
    const std::vector<std::uint8_t> bytes = encodeLbm(gather(picture));
    sink(bytes.data(), bytes.size());
}

// A BMP's sizes are 32-bit signed, its pixel data at most 2 GiB.
constexpr int kBmpMaxSide = 0x7fffffff;
constexpr int k16Bit = 0xffff;

// As the name is spoken: an LBM, a PNG.
std::string article(const char* name) {
    return std::string("AEFHILMNORSX").find(name[0]) != std::string::npos ? "an " : "a ";
}

}  // namespace

const std::vector<SFormat>& formats() {
    static const std::vector<SFormat> table = {
        // The whole-picture writers hold an SPixels and the encoded bytes.
        {"PCX", "pcx", probePcx, into<decodePcxInto>, encodePcx, k16Bit, 0},
        {"BMP", "bmp", probeBmp, into<decodeBmpInto>, encodeBmp, kBmpMaxSide, 0},
        {"TGA", "tga", probeTga, into<decodeTgaInto>, encodeTga, k16Bit, 0},
        {"LBM", "lbm", probeLbm, into<decodeLbmInto>, lbmOut, k16Bit, 4 + 4},
        {"PNG", "png", probePng, decodePngInto, encodePng, 0x7fffffff, 10},  // see png_write.h
        {"JPG", "jpg", probeJpeg, into<decodeJpegInto>, encodeJpeg, kJpegMaxSide, 0},
    };
    return table;
}

std::string extensionOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    const std::size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return "";
    std::string ext = path.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

std::string withExtension(const std::string& name, const std::string& ext) {
    const std::size_t dot = name.find_last_of('.');
    return (dot == std::string::npos || dot == 0 ? name : name.substr(0, dot)) + "." + ext;
}

const SFormat* formatOf(const std::string& path) {
    const std::string ext = extensionOf(path);
    if (ext.empty())
        return nullptr;
    for (const SFormat& f : formats())
        if (ext == f.ext)
            return &f;
    return nullptr;
}

std::string sizeProblem(const SFormat& format, long long width, long long height) {
    const std::string size = std::to_string(width) + " x " + std::to_string(height);
    if (width <= 0 || height <= 0)
        return "the picture is empty (" + size + " pixels)";
    const std::string side = std::to_string(format.maxSide);
    if (width > format.maxSide || height > format.maxSide)
        return article(format.name) + format.name + " file holds at most " + side + " x " + side + " pixels, not " +
               size;
    if (std::string(format.ext) == "bmp" &&
        ((unsigned long long)width * 3 + 3) / 4 * 4 * (unsigned long long)height > 0x7fffffffull - 54)
        return "a BMP file holds at most 2 GiB of pixels, not " + size;
    return "";
}

std::string formatNames(const char* separator) {
    std::string names;
    for (const SFormat& f : formats())
        names += (names.empty() ? "" : separator) + std::string(f.name);
    return names;
}

}  // namespace picture
