#pragma once
// Tiny picture files assembled byte by byte: the headers of each format with
// the fields a test wants to vary, around pixel data the test writes itself.

#include <png.h>
#include <zlib.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace fixtures {

using Bytes = std::vector<std::uint8_t>;

// Bits above the low 16 are dropped, so 0x12345 is stored as 45 23.
inline void le16(Bytes& b, unsigned v) {
    b.push_back(std::uint8_t(v));
    b.push_back(std::uint8_t(v >> 8));
}
inline void le32(Bytes& b, std::uint32_t v) {
    // The low half goes first, so 0x0a80c8 is stored as c8 80 0a 00.
    le16(b, v & 0xffff);
    le16(b, v >> 16);
}
inline void be16(Bytes& b, unsigned v) {
    b.push_back(std::uint8_t(v >> 8));
    b.push_back(std::uint8_t(v));
}
inline void be32(Bytes& b, std::uint32_t v) {
    // The high half goes first, the reverse of le32.
    be16(b, v >> 16);
    be16(b, v & 0xffff);
}
inline void append(Bytes& b, const Bytes& more) {
    // The two vectors must be different objects, since a vector may not insert a range of its own
    // elements.
    b.insert(b.end(), more.begin(), more.end());
}
inline void text(Bytes& b, const char* s) {
    // The terminating zero is not written, as the tags in these formats have a fixed length.
    for (; *s; ++s)
        b.push_back(std::uint8_t(*s));
}

inline unsigned red(std::uint32_t c) {
    // Bits above 24 are masked off, so colours that carry alpha in the top byte work too.
    return (c >> 16) & 255;
}
inline unsigned green(std::uint32_t c) {
    return (c >> 8) & 255;
}
inline unsigned blue(std::uint32_t c) {
    return c & 255;
}

// ---- BMP ----
struct SBmp {
    std::uint32_t header = 40;   // info header size
    long width = 3, height = 2;  // a negative height is top-down
    int bpp = 24;
    int planes = 1;
    std::uint32_t compression = 0;
    std::vector<std::uint32_t> palette;  // 0xRRGGBB
    std::vector<std::uint32_t> masks;    // stored in the header or after a 40-byte one
    Bytes data;                          // the pixel data exactly as stored
    long sizeImage = -1;                 // -1: data.size()
    long fileSize = -1;                  // -1: the real size
    long offset = -1;                    // -1: where the data starts
};

inline Bytes bmp(const SBmp& s) {
    Bytes info;
    // The 12-byte header holds its sizes in 16 bits and has no fields for compression or the
    // number of colours, so those settings are ignored here.
    if (s.header == 12) {
        le32(info, 12);
        le16(info, unsigned(s.width));
        le16(info, unsigned(s.height));
        le16(info, unsigned(s.planes));
        le16(info, unsigned(s.bpp));
    } else {
        le32(info, s.header);
        le32(info, std::uint32_t(s.width));
        le32(info, std::uint32_t(s.height));
        le16(info, unsigned(s.planes));
        le16(info, unsigned(s.bpp));
        le32(info, s.compression);
        le32(info, std::uint32_t(s.sizeImage < 0 ? long(s.data.size()) : s.sizeImage));
        le32(info, 2835);
        le32(info, 2835);
        // The count follows the palette, so a file without one declares 0.
        le32(info, std::uint32_t(s.palette.size()));
        le32(info, 0);
        // At this point info is 40 bytes long, and masks are added while the header has room:
        // three for a header of 52, four for 56 or more. Masks that were not given become 0.
        for (std::size_t i = 0; s.header > 40 && i < 4 && info.size() + 4 <= s.header; ++i)
            le32(info, i < s.masks.size() ? s.masks[i] : 0);
        // This works in both directions. A longer header is filled with zeros, while one of 16
        // bytes keeps just its size, width, height, planes and bits per pixel.
        info.resize(s.header, 0);
        // A 40-byte header has no room for masks, so they follow it, ahead of the palette.
        if (s.header == 40)
            for (std::uint32_t m : s.masks)
                le32(info, m);
    }
    for (std::uint32_t c : s.palette) {
        info.push_back(std::uint8_t(blue(c)));
        info.push_back(std::uint8_t(green(c)));
        info.push_back(std::uint8_t(red(c)));
        // Palette entries take three bytes after a 12-byte header and four after the others.
        if (s.header != 12)
            info.push_back(0);
    }
    // info now includes masks and palette, so adding the 14 bytes of the file header gives the
    // position of the first pixel byte.
    const std::size_t start = 14 + info.size();
    Bytes out;
    text(out, "BM");
    le32(out, std::uint32_t(s.fileSize < 0 ? long(start + s.data.size()) : s.fileSize));
    le32(out, 0);
    le32(out, std::uint32_t(s.offset < 0 ? long(start) : s.offset));
    append(out, info);
    append(out, s.data);
    return out;
}

// Rows given top to bottom, each padded to 4 bytes, stored bottom-up unless
// topDown.
inline Bytes bmpRows(std::vector<Bytes> rows, bool topDown = false) {
    Bytes out;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // The row is copied because it is padded next. With two rows stored bottom-up, i = 0 picks
        // row 1.
        Bytes r = rows[topDown ? i : rows.size() - 1 - i];
        // The length is rounded up to a multiple of 4: 9 bytes become 12, and 8 stay 8.
        r.resize((r.size() + 3) / 4 * 4, 0);
        append(out, r);
    }
    return out;
}

// The result is one unpadded row, ready for bmpRows. The fourth byte serves 32-bit pixels and is
// the same for the whole row.
inline Bytes bgr(std::initializer_list<std::uint32_t> colours, bool withFourth = false, std::uint8_t fourth = 0) {
    Bytes out;
    for (std::uint32_t c : colours) {
        out.push_back(std::uint8_t(blue(c)));
        out.push_back(std::uint8_t(green(c)));
        out.push_back(std::uint8_t(red(c)));
        if (withFourth)
            out.push_back(fourth);
    }
    return out;
}

// ---- PCX ----
// A little-endian grey TIFF, 8 bits a sample, its data in one strip of
// the given compression (1 none, 5 LZW, 8 Deflate), whatever it declares.
inline Bytes tiffDeclaring(std::uint32_t width, std::uint32_t height, unsigned compression, const Bytes& data) {
    Bytes out = {'I', 'I', 42, 0};
    const std::uint32_t entries = 9, ifd = 8, dataAt = ifd + 2 + 12 * entries + 4;
    le32(out, ifd);
    le16(out, entries);
    const std::uint32_t fields[entries][3] = {
        {256, 4, width},       {257, 4, height}, {258, 3, 8},
        {259, 3, compression}, {262, 3, 1},      {273, 4, dataAt},
        {277, 3, 1},           {278, 4, height}, {279, 4, std::uint32_t(data.size())},
    };
    for (const auto& f : fields) {
        le16(out, f[0]);
        le16(out, f[1]);
        le32(out, 1);
        if (f[1] == 3) {
            le16(out, f[2]);
            le16(out, 0);
        } else {
            le32(out, f[2]);
        }
    }
    le32(out, 0);  // no next directory
    append(out, data);
    return out;
}

// ---- PCX ----
struct SPcx {
    int version = 5;
    int encoding = 1;
    int bits = 8;
    int planes = 1;
    // The maximum coordinates are inclusive, so 0 to 2 is three pixels wide and 0 to 1 two high.
    int xmin = 0, ymin = 0, xmax = 2, ymax = 1;
    // This is the stored length of one plane's row, and may exceed the width; the body must be
    // laid out to match.
    int lineBytes = 4;
    std::vector<std::uint32_t> headerPalette;  // up to 16
    Bytes body;                                // as stored
    std::vector<std::uint32_t> tailPalette;    // written with its marker when not empty
};

inline Bytes pcx(const SPcx& s) {
    Bytes out{10, std::uint8_t(s.version), std::uint8_t(s.encoding), std::uint8_t(s.bits)};
    le16(out, unsigned(s.xmin));
    le16(out, unsigned(s.ymin));
    le16(out, unsigned(s.xmax));
    le16(out, unsigned(s.ymax));
    le16(out, 72);
    le16(out, 72);
    // The header always has room for 16 colours; missing ones are black and any beyond 16 are left
    // out.
    for (int i = 0; i < 16; ++i) {
        const std::uint32_t c = std::size_t(i) < s.headerPalette.size() ? s.headerPalette[std::size_t(i)] : 0;
        out.push_back(std::uint8_t(red(c)));
        out.push_back(std::uint8_t(green(c)));
        out.push_back(std::uint8_t(blue(c)));
    }
    out.push_back(0);
    out.push_back(std::uint8_t(s.planes));
    le16(out, unsigned(s.lineBytes));
    le16(out, 1);
    // The fields above fill 70 bytes; the body has to begin at 128.
    out.resize(128, 0);
    append(out, s.body);
    // The tail is always 769 bytes: the marker 12 and 256 colours of three bytes, black where none
    // was given. A reader can therefore find it by counting back from the end of the file.
    if (!s.tailPalette.empty()) {
        out.push_back(12);
        for (int i = 0; i < 256; ++i) {
            const std::uint32_t c = std::size_t(i) < s.tailPalette.size() ? s.tailPalette[std::size_t(i)] : 0;
            out.push_back(std::uint8_t(red(c)));
            out.push_back(std::uint8_t(green(c)));
            out.push_back(std::uint8_t(blue(c)));
        }
    }
    return out;
}

// Each byte as it must be stored in a run-length body: values of 192 and
// more as a run of one, repeats as runs.
inline Bytes pcxRuns(const Bytes& raw) {
    Bytes out;
    for (std::size_t i = 0; i < raw.size();) {
        std::size_t n = 1;
        // A run stops at 63 because the count has only the low six bits of its byte. Row ends are
        // not known here, so equal bytes on either side of one are joined if several rows are
        // passed together.
        while (i + n < raw.size() && n < 63 && raw[i + n] == raw[i])
            ++n;
        // A byte with both top bits set is read as a count, so a lone value of 0xc0 or more needs
        // a count of one before it. For example 05 05 05 c8 becomes c3 05 c1 c8.
        if (n > 1 || raw[i] >= 0xc0)
            out.push_back(std::uint8_t(0xc0 | n));
        out.push_back(raw[i]);
        i += n;
    }
    return out;
}

// ---- TGA ----
struct STga {
    int type = 2;
    int mapType = 0;
    int mapFirst = 0;
    int mapDepth = 0;
    // Entries are written as three bytes, or four when mapDepth is 32, so a map that is to match
    // its declared depth uses 24 or 32.
    std::vector<std::uint32_t> map;  // 0xAARRGGBB, stored at mapDepth bits
    int width = 3, height = 2;
    int depth = 24;
    int descriptor = 0;
    std::string id;
    Bytes data;
};

inline Bytes tga(const STga& s) {
    // The length of the id takes one byte and text() stops at a zero, so the id may hold at most
    // 255 characters and no zero among them.
    Bytes out{std::uint8_t(s.id.size()), std::uint8_t(s.mapType), std::uint8_t(s.type)};
    le16(out, unsigned(s.mapFirst));
    // The number of entries comes from the map itself, while mapType is independent, so a test can
    // declare a map that is not there or the reverse.
    le16(out, unsigned(s.map.size()));
    out.push_back(std::uint8_t(s.mapDepth));
    le16(out, 0);
    le16(out, 0);
    le16(out, unsigned(s.width));
    le16(out, unsigned(s.height));
    out.push_back(std::uint8_t(s.depth));
    out.push_back(std::uint8_t(s.descriptor));
    text(out, s.id.c_str());
    for (std::uint32_t c : s.map) {
        out.push_back(std::uint8_t(blue(c)));
        out.push_back(std::uint8_t(green(c)));
        out.push_back(std::uint8_t(red(c)));
        if (s.mapDepth == 32)
            out.push_back(std::uint8_t(c >> 24));
    }
    append(out, s.data);
    return out;
}

// ---- IFF ----
inline Bytes chunk(const char* id, const Bytes& body, long declared = -1) {
    Bytes out;
    text(out, id);
    // The length leaves out the eight bytes of tag and length and the filler below. Passing
    // declared makes it claim something else while the body stays whole.
    be32(out, std::uint32_t(declared < 0 ? long(body.size()) : declared));
    append(out, body);
    // Chunks start at even offsets. A body of 3 bytes declares 3 but takes 12 in the file: 8 of
    // header, 3 of body and 1 of filler.
    if (body.size() & 1)
        out.push_back(0);
    return out;
}

inline Bytes bmhd(int width, int height, int planes, int masking = 0, int compression = 0) {
    Bytes b;
    be16(b, unsigned(width));
    be16(b, unsigned(height));
    // One 32-bit zero covers both 16-bit coordinates of the picture's position.
    be32(b, 0);
    b.push_back(std::uint8_t(planes));
    b.push_back(std::uint8_t(masking));
    b.push_back(std::uint8_t(compression));
    b.push_back(0);
    be16(b, 0);
    b.push_back(1);
    b.push_back(1);
    // The page is given the same size as the picture, which completes the fixed 20 bytes of this
    // body.
    be16(b, unsigned(width));
    be16(b, unsigned(height));
    return b;
}

// The result is a bare body; chunk() adds the tag and also the filler needed for an odd number of
// colours.
inline Bytes cmap(const std::vector<std::uint32_t>& colours) {
    Bytes b;
    for (std::uint32_t c : colours) {
        b.push_back(std::uint8_t(red(c)));
        b.push_back(std::uint8_t(green(c)));
        b.push_back(std::uint8_t(blue(c)));
    }
    return b;
}

inline Bytes form(const char* type, std::initializer_list<Bytes> chunks, long declared = -1) {
    // The type is part of the counted length, so it goes into inner with the chunks. These must
    // already carry their own headers from chunk().
    Bytes inner;
    text(inner, type);
    for (const Bytes& c : chunks)
        append(inner, c);
    Bytes out;
    text(out, "FORM");
    be32(out, std::uint32_t(declared < 0 ? long(inner.size()) : declared));
    append(out, inner);
    return out;
}

// Interleaved bit planes of rows of values (plane 0 = lowest bit), each
// plane row padded to 16 bits; `extra` more planes of zeros (a mask).
inline Bytes planar(const std::vector<std::vector<std::uint32_t>>& rows, int planes, int extra = 0) {
    Bytes out;
    for (const auto& row : rows) {
        // Rows are rounded up to whole 16-bit words: 3 pixels take 2 bytes and 17 take 4.
        const std::size_t bytes = (row.size() + 15) / 16 * 2;
        for (int p = 0; p < planes + extra; ++p) {
            Bytes plane(bytes, 0);
            // The test on p leaves the extra planes at zero. Otherwise the leftmost pixel takes
            // the highest bit: the row 1, 2, 3 in two planes gives a0 00 for plane 0 and 60 00 for
            // plane 1.
            for (std::size_t x = 0; x < row.size() && p < planes; ++x)
                if ((row[x] >> p) & 1)
                    plane[x / 8] |= std::uint8_t(0x80 >> (x % 8));
            append(out, plane);
        }
    }
    return out;
}

// A ByteRun1 stream of literal runs only.
inline Bytes literalRuns(const Bytes& raw) {
    Bytes out;
    for (std::size_t i = 0; i < raw.size(); i += 128) {
        const std::size_t n = raw.size() - i < 128 ? raw.size() - i : 128;
        // The leading byte is the number of literals less one, and 127 is the largest that still
        // means literals, which is why blocks end at 128. 130 bytes become 7f with 128 bytes, then
        // 01 with 2.
        out.push_back(std::uint8_t(n - 1));
        out.insert(out.end(), raw.begin() + long(i), raw.begin() + long(i + n));
    }
    return out;
}

// ---- PNG ----
struct SPng {
    int width = 3, height = 2;
    int bitDepth = 8;
    bool interlaced = false;
    std::vector<std::uint32_t> palette;  // 0xRRGGBB
    std::vector<std::uint8_t> alpha;     // tRNS entries
    std::vector<std::uint8_t> indices;   // one per pixel, top to bottom
};

}  // namespace fixtures

namespace fixtures {

// Any PNG written by libpng: `samples` holds the channels of each pixel
// (grey; grey, alpha; red, green, blue; or all four), top to bottom, each
// at bitDepth bits; for colour type 3 one palette index each.
struct SPngAny {
    // Samples must hold width × height × channels values. The alpha list belongs to palette
    // pictures and key to grey or RGB ones, so a picture uses one or the other.
    int width = 3, height = 2;
    int colourType = PNG_COLOR_TYPE_RGB;
    int bitDepth = 8;
    bool interlaced = false;
    std::vector<unsigned> samples;
    std::vector<std::uint32_t> palette;  // 0xRRGGBB
    std::vector<std::uint8_t> alpha;     // tRNS of a palette
    bool transparentColour = false;      // tRNS of grey or RGB: `key`
    png_color_16 key{};
    png_uint_32 gamma = 0;  // gAMA × 100000; 0: none
    int srgbIntent = -1;    // sRGB; -1: none
};

inline int channelsOf(int colourType) {
    switch (colourType) {
    case PNG_COLOR_TYPE_GRAY:
        return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        return 2;
    case PNG_COLOR_TYPE_RGB:
        return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA:
        return 4;
    // A palette picture ends up here: its one sample per pixel is the index.
    default:
        return 1;
    }
}

inline Bytes pngAny(const SPngAny& s) {
    Bytes out;
    // No error handler is given and no jump target set, so libpng aborts the process on settings
    // it rejects; callers must pass combinations it accepts.
    png_structp w = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(w);
    // libpng hands back the pointer to out through png_get_io_ptr, so each piece it writes is
    // appended there. The vector must outlive the writing.
    png_set_write_fn(
        w, &out,
        [](png_structp p, png_bytep d, png_size_t n) {
            auto* o = static_cast<Bytes*>(png_get_io_ptr(p));
            o->insert(o->end(), d, d + n);
        },
        nullptr);
    png_set_IHDR(w, info, png_uint_32(s.width), png_uint_32(s.height), s.bitDepth, s.colourType,
                 s.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> colours;
    for (std::uint32_t c : s.palette)
        colours.push_back({png_byte(red(c)), png_byte(green(c)), png_byte(blue(c))});
    if (s.colourType == PNG_COLOR_TYPE_PALETTE)
        png_set_PLTE(w, info, colours.data(), int(colours.size()));
    // For a palette picture these are alpha values for the first entries; entries beyond the list
    // stay opaque.
    if (!s.alpha.empty())
        png_set_tRNS(w, info, s.alpha.data(), int(s.alpha.size()), nullptr);
    if (s.transparentColour)
        png_set_tRNS(w, info, nullptr, 0, &s.key);
    if (s.gamma)
        png_set_gAMA_fixed(w, info, png_fixed_point(s.gamma));
    if (s.srgbIntent >= 0)
        png_set_sRGB(w, info, s.srgbIntent);
    // This writes the header chunks, so everything to be stored ahead of the pixels has to be set
    // by now.
    png_write_info(w, info);
    // The rows below hold one sample per byte. Without packing, libpng would take them as already
    // squeezed into bits and read the wrong pixels.
    if (s.bitDepth < 8)
        png_set_packing(w);
    const int channels = channelsOf(s.colourType);
    const std::size_t perRow = std::size_t(s.width) * std::size_t(channels);
    std::vector<Bytes> rows;
    for (int y = 0; y < s.height; ++y) {
        Bytes r;
        for (std::size_t i = 0; i < perRow; ++i) {
            const unsigned v = s.samples[std::size_t(y) * perRow + i];
            // PNG stores 16-bit samples high byte first, so 0x1234 goes in as 12 34.
            if (s.bitDepth == 16)
                r.push_back(std::uint8_t(v >> 8));
            r.push_back(std::uint8_t(v));
        }
        rows.push_back(r);
    }
    std::vector<png_bytep> pointers;
    pointers.reserve(rows.size());
    for (Bytes& r : rows)
        pointers.push_back(r.data());
    // Full rows are enough for interlaced pictures too, since png_write_image makes the Adam7
    // passes itself.
    png_write_image(w, pointers.data());
    png_write_end(w, nullptr);
    // This frees both structures; the finished bytes are in out and do not depend on them.
    png_destroy_write_struct(&w, &info);
    return out;
}

// Every colour type with the bit depths a PNG may give it.
struct SPngDepths {
    int type;
    std::vector<int> depths;
};

// Depths under 8 occur only where a pixel is a single sample, and a palette stops at 8 because it
// has at most 256 entries.
inline std::vector<SPngDepths> pngDepthsByType() {
    return {
        {PNG_COLOR_TYPE_GRAY, {1, 2, 4, 8, 16}}, {PNG_COLOR_TYPE_RGB, {8, 16}},
        {PNG_COLOR_TYPE_PALETTE, {1, 2, 4, 8}},  {PNG_COLOR_TYPE_GRAY_ALPHA, {8, 16}},
        {PNG_COLOR_TYPE_RGB_ALPHA, {8, 16}},
    };
}

// A palette PNG written by libpng.
inline Bytes png(const SPng& s) {
    SPngAny a;
    a.width = s.width;
    a.height = s.height;
    a.colourType = PNG_COLOR_TYPE_PALETTE;
    a.bitDepth = s.bitDepth;
    a.interlaced = s.interlaced;
    // The byte indices are widened to the sample type here; there must be one for each pixel.
    a.samples.assign(s.indices.begin(), s.indices.end());
    a.palette = s.palette;
    a.alpha = s.alpha;
    return pngAny(a);
}

// One PNG chunk: length, type, body and CRC.
inline Bytes pngChunk(const char* type, const Bytes& body) {
    Bytes c;
    be32(c, std::uint32_t(body.size()));
    text(c, type);
    append(c, body);
    // The checksum covers the type and the body but not the length, hence the start at offset 4
    // and the 4 added to the size. The type must therefore be four characters long.
    be32(c, std::uint32_t(crc32(0, c.data() + 4, uInt(body.size() + 4))));
    return c;
}

// A PNG whose header declares any size, with one short IDAT: the file
// ends long before the picture would.
inline Bytes pngDeclaring(std::uint32_t width, std::uint32_t height, int colourType, int bitDepth, bool interlaced) {
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    Bytes ihdr;
    be32(ihdr, width);
    be32(ihdr, height);
    ihdr.push_back(std::uint8_t(bitDepth));
    ihdr.push_back(std::uint8_t(colourType));
    ihdr.push_back(0);
    ihdr.push_back(0);
    ihdr.push_back(interlaced ? 1 : 0);
    append(out, pngChunk("IHDR", ihdr));
    // A palette picture needs this chunk before its pixels; six bytes make two grey entries.
    if (colourType == PNG_COLOR_TYPE_PALETTE)
        append(out, pngChunk("PLTE", Bytes(6, 0x80)));
    // A stored zlib block of 300 zero bytes: a few rows' worth at most.
    Bytes idat = {0x78, 0x01, 0x01, 0x2c, 0x01, 0xd3, 0xfe};
    // The 300 is tied to the bytes above: 2c 01 is that length, low byte first, and d3 fe its
    // complement. Changing one means changing all three.
    idat.resize(idat.size() + 300, 0);
    // Chunks built this way carry correct checksums, so a reader gets past them and meets the
    // shortage only when it asks for more pixel data.
    append(out, pngChunk("IDAT", idat));
    append(out, pngChunk("IEND", {}));
    return out;
}

}  // namespace fixtures
