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

// ---- signatures. TGA has none, so its header must look like one; its
// second byte (0 or 1) is no other format's.

bool starts(const std::uint8_t* data, std::size_t size, const char* magic, std::size_t n, std::size_t at = 0) {
    return size >= at + n &&
           std::equal(magic, magic + n, data + at, [](char a, std::uint8_t b) { return std::uint8_t(a) == b; });
}

bool isPcx(const std::uint8_t* d, std::size_t size) {
    return size >= 4 && d[0] == 0x0a && (d[1] == 0 || (d[1] >= 2 && d[1] <= 5)) && d[2] <= 1;
}

bool isBmp(const std::uint8_t* d, std::size_t size) {
    return starts(d, size, "BM", 2);
}

bool isTga(const std::uint8_t* d, std::size_t size) {
    if (size < 18 || d[1] > 1)
        return false;
    const int kind = d[2] & ~8, depth = d[16];
    const bool known = kind == 1 || kind == 2 || kind == 3;
    return known && (kind != 1 || d[1] == 1) && (d[12] | d[13]) && (d[14] | d[15]) &&
           (depth == 8 || depth == 15 || depth == 16 || depth == 24 || depth == 32);
}

bool isLbm(const std::uint8_t* d, std::size_t size) {
    return starts(d, size, "FORM", 4) && (starts(d, size, "ILBM", 4, 8) || starts(d, size, "PBM ", 4, 8));
}

bool isPng(const std::uint8_t* d, std::size_t size) {
    return starts(d, size, "\x89PNG\r\n\x1a\n", 8);
}

bool isJpeg(const std::uint8_t* d, std::size_t size) {
    return starts(d, size, "\xff\xd8\xff", 3);
}

bool isTiff(const std::uint8_t* d, std::size_t size) {
    // Classic TIFF and BigTIFF, in either byte order.
    return starts(d, size, "II*\0", 4) || starts(d, size, "MM\0*", 4) || starts(d, size, "II+\0", 4) ||
           starts(d, size, "MM\0+", 4);
}

bool isWebp(const std::uint8_t* d, std::size_t size) {
    return starts(d, size, "RIFF", 4) && starts(d, size, "WEBP", 4, 8);
}

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// As the name is spoken: an LBM, a PNG.
std::string article(const char* name) {
    return std::string("AEFHILMNORSX").find(name[0]) != std::string::npos ? "an " : "a ";
}

}  // namespace

const std::vector<SFormat>& formats() {
    static const std::vector<SFormat> table = {
        // The whole-picture writers hold an SPixels and the encoded bytes.
        {"PCX", {"pcx"}, probePcx, into<decodePcxInto>, encodePcx, k16Bit, 0, isPcx},
        {"BMP", {"bmp"}, probeBmp, into<decodeBmpInto>, encodeBmp, kBmpMaxSide, 0, isBmp},
        {"TGA", {"tga"}, probeTga, into<decodeTgaInto>, encodeTga, k16Bit, 0, isTga},
        {"LBM", {"lbm"}, probeLbm, into<decodeLbmInto>, lbmOut, k16Bit, 4 + 4, isLbm},
        {"PNG", {"png"}, probePng, decodePngInto, encodePng, 0x7fffffff, 1, isPng},  // see png_write.h
        {"JPG", {"jpg", "jpeg"}, probeJpeg, into<decodeJpegInto>, encodeJpeg, kJpegMaxSide, 0, isJpeg},
        // The whole file in memory: 4.2 bytes a pixel measured for RGB noise
        // in LZW, RGBA would take a third more.
        {"TIFF", {"tif", "tiff"}, probeTiff, into<decodeTiffInto>, encodeTiff, 0x7fffffff, 6, isTiff},
        // The picture as ARGB and the encoder's own buffers: 34 bytes a
        // pixel measured for lossless noise, 20 for lossy.
        {"WEBP", {"webp"}, probeWebp, into<decodeWebpInto>, encodeWebp, kWebpMaxSide, 36, isWebp},
    };
    return table;
}

std::string extensionOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    const std::size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return "";
    return lower(path.substr(dot + 1));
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
        for (const char* e : f.exts)
            if (ext == e)
                return &f;
    return nullptr;
}

const SFormat* formatNamed(const std::string& text) {
    const std::string name = lower(!text.empty() && text[0] == '.' ? text.substr(1) : text);
    if (name.empty() || name.find_first_of("./") != std::string::npos)
        return nullptr;
    for (const SFormat& f : formats())
        if (name == lower(f.name))
            return &f;
    return formatOf("x." + name);
}

const SFormat* formatOfBytes(const std::uint8_t* data, std::size_t size) {
    for (const SFormat& f : formats())
        if (f.sniff(data, size))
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
    if (std::string(format.name) == "BMP" &&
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

std::string extensionList(const char* separator) {
    std::string list;
    for (const SFormat& f : formats())
        for (std::string e : f.exts) {
            std::transform(e.begin(), e.end(), e.begin(), [](unsigned char c) { return char(std::toupper(c)); });
            list += (list.empty() ? "" : separator) + e;
        }
    return list;
}

}  // namespace picture
