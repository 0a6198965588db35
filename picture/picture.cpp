#include "picture/picture.h"

#include <allegro/internal/aintern.h>
#include <dlfcn.h>
#include <jpgalleg.h>
#include <loadpng.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "picture/bytes.h"
#include "picture/png_write.h"

const char* const kPictureFilter = "PCX;BMP;TGA;LBM;PNG;JPG";

namespace {

using picture::SFormatError;
using picture::SPixels;
using Bytes = std::vector<std::uint8_t>;

// The public calls name the file; inside, picture::fail gives a reason alone.
[[noreturn]] void fail(const std::string& path, const std::string& reason) {
    throw SPictureError("'" + path + "': " + reason);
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

Bytes readBytes(const std::string& path) {
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!f)
        picture::fail(std::strerror(errno));
    Bytes bytes;
    std::uint8_t chunk[65536];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f.get())) > 0)
        bytes.insert(bytes.end(), chunk, chunk + n);
    if (std::ferror(f.get()))
        picture::fail(std::strerror(errno));
    return bytes;
}

void writeBytes(const std::string& path, const Bytes& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        picture::fail(std::strerror(errno));
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    const int e = errno;
    if (std::fclose(f) != 0 || !written) {
        std::remove(path.c_str());
        picture::fail(std::strerror(written ? errno : e));
    }
}

// A 32-bit bitmap in the layout in force now, alpha 0 when the file has none,
// as Allegro's own loaders leave it.
BitmapPtr toBitmap(const SPixels& p) {
    BitmapPtr b(create_bitmap_ex(32, p.width, p.height));
    if (!b)
        throw std::bad_alloc();
    for (int y = 0; y < p.height; ++y) {
        auto* line = reinterpret_cast<std::uint32_t*>(b->line[y]);
        for (int x = 0; x < p.width; ++x) {
            const std::uint32_t v = p.at(x, y);
            const int r = (v >> 16) & 255, g = (v >> 8) & 255, bl = v & 255;
            line[x] = std::uint32_t(p.hasAlpha ? makeacol32(r, g, bl, int(v >> 24)) : makecol32(r, g, bl));
        }
    }
    return b;
}

SPixels fromBitmap(BITMAP* b, const RGB* palette) {
    SPixels p;
    p.width = b->w;
    p.height = b->h;
    p.argb.resize(std::size_t(b->w) * std::size_t(b->h));
    const int depth = bitmap_color_depth(b);
    PALETTE current;
    if (depth == 8 && !palette) {
        get_palette(current);
        palette = current;
    }
    if (depth == 32) {  // the common case, a workbench result: straight from the lines
        for (int y = 0; y < b->h; ++y) {
            std::uint32_t* to = p.argb.data() + std::size_t(y) * std::size_t(b->w);
            for (int x = 0; x < b->w; ++x) {
                const int c = _getpixel32(b, x, y);
                to[x] = std::uint32_t(getr32(c) << 16 | getg32(c) << 8 | getb32(c)) | 0xff000000u;
            }
        }
        return p;
    }
    for (int y = 0; y < b->h; ++y)
        for (int x = 0; x < b->w; ++x) {
            const int c = getpixel(b, x, y);
            std::uint32_t v;
            if (depth == 8)
                v = std::uint32_t(_rgb_scale_6[palette[c].r] << 16 | _rgb_scale_6[palette[c].g] << 8 |
                                  _rgb_scale_6[palette[c].b]);
            else
                v = std::uint32_t(getr_depth(depth, c) << 16 | getg_depth(depth, c) << 8 | getb_depth(depth, c));
            p.argb[std::size_t(y) * std::size_t(b->w) + std::size_t(x)] = v | 0xff000000u;
        }
    return p;
}

// Other programs honour the alpha byte, which a workbench result leaves at 0;
// a 24-bit copy carries no alpha at all, and its values are exact.
BitmapPtr opaqueCopy(BITMAP* bitmap) {
    BitmapPtr copy(create_bitmap_ex(24, bitmap->w, bitmap->h));
    if (!copy)
        throw std::bad_alloc();
    for (int y = 0; y < bitmap->h; ++y)
        for (int x = 0; x < bitmap->w; ++x) {
            const int p = _getpixel32(bitmap, x, y);
            _putpixel24(copy.get(), x, y, makecol24(getr32(p), getg32(p), getb32(p)));
        }
    return copy;
}

using Decoder = SPixels (*)(const std::uint8_t*, std::size_t, std::size_t);

// The decoded pixels, the bitmap made from them and a byte of scratch each
// must fit in this machine's memory, and Allegro must address the bitmap.
std::size_t pixelLimit() {
    constexpr unsigned long long kBytesPerPixel = 9;
    const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return picture::kMaxPixels;
    const unsigned long long fit = (unsigned long long)pages * (unsigned long long)pageSize / kBytesPerPixel;
    return std::size_t(std::min<unsigned long long>(fit, picture::kMaxPixels));
}

BitmapPtr decodeBytes(const Bytes& bytes, const char* format, Decoder decode) {
    try {
        return toBitmap(decode(bytes.data(), bytes.size(), pixelLimit()));
    } catch (const SFormatError& e) {
        picture::fail(std::string(format) + ": " + e.what());
    } catch (const std::bad_alloc&) {
        picture::fail("not enough memory for this picture");
    }
}

BitmapPtr decodeFile(const std::string& path, const char* format, Decoder decode) {
    return decodeBytes(readBytes(path), format, decode);
}

void allegroResult(int rc) {
    if (rc != 0)
        picture::fail(errno ? std::strerror(errno) : "cannot be written in this format");
}

void checkWritable(BITMAP* b, const char* format, int limit) {
    if (b->w > limit || b->h > limit)
        picture::fail(std::string("a ") + format + " file holds at most " + std::to_string(limit) + " x " +
                       std::to_string(limit) + " pixels, not " + std::to_string(b->w) + " x " + std::to_string(b->h));
}

// Readers return a bitmap of at least the file's exactness: 32 bits for the
// formats we decode, whatever the add-on gives for the rest. Writers take a
// bitmap of any depth; both throw SFormatError.
BitmapPtr readBmp(const std::string& path, RGB*) { return decodeFile(path, "BMP", picture::decodeBmp); }
BitmapPtr readPcx(const std::string& path, RGB*) { return decodeFile(path, "PCX", picture::decodePcx); }
BitmapPtr readTga(const std::string& path, RGB*) { return decodeFile(path, "TGA", picture::decodeTga); }
BitmapPtr readLbm(const std::string& path, RGB*) { return decodeFile(path, "LBM", picture::decodeLbm); }

BitmapPtr readPng(const std::string& path, RGB* palette) {
    const Bytes bytes = readBytes(path);
    if (picture::isPalettePng(bytes.data(), bytes.size()))
        return decodeBytes(bytes, "PNG", picture::decodePalettePng);
    BitmapPtr b(load_png(path.c_str(), palette));
    if (!b)
        picture::fail("not a readable png picture, or damaged");
    return b;
}

BitmapPtr readJpg(const std::string& path, RGB*) { return decodeFile(path, "JPG", picture::decodeJpeg); }

void writeBmp(const std::string& path, BITMAP* b, const RGB* palette) {
    // Allegro's writer goes pixel by pixel through the generic accessors;
    // ours writes the same bytes for a 32-bit picture at a fraction of the time.
    if (bitmap_color_depth(b) == 32) {
        writeBytes(path, picture::encodeBmp24(fromBitmap(b, palette)));
        return;
    }
    errno = 0;
    allegroResult(save_bmp(path.c_str(), b, palette));
}

void writePcx(const std::string& path, BITMAP* b, const RGB* palette) {
    checkWritable(b, "PCX", 0xffff);
    errno = 0;
    allegroResult(save_pcx(path.c_str(), b, palette));
}

void writeTga(const std::string& path, BITMAP* b, const RGB* palette) {
    checkWritable(b, "TGA", 0xffff);
    BitmapPtr copy = bitmap_color_depth(b) == 32 ? opaqueCopy(b) : nullptr;
    errno = 0;
    allegroResult(save_tga(path.c_str(), copy ? copy.get() : b, palette));
}

void writeLbm(const std::string& path, BITMAP* b, const RGB* palette) {
    writeBytes(path, picture::encodeLbm(fromBitmap(b, palette)));
}

void writePng(const std::string& path, BITMAP* b, const RGB* palette) {
    writeBytes(path, picture::encodePng(fromBitmap(b, palette)));
}

void writeJpg(const std::string& path, BITMAP* b, const RGB* palette) {
    checkWritable(b, "JPG", 0xffff);
    errno = 0;
    allegroResult(save_jpg(path.c_str(), b, palette));
}

struct SFormat {
    const char* ext;  // lower case
    BitmapPtr (*read)(const std::string& path, RGB* palette);
    void (*write)(const std::string& path, BITMAP* bitmap, const RGB* palette);
};

const SFormat kFormats[] = {
    {"pcx", readPcx, writePcx}, {"bmp", readBmp, writeBmp}, {"tga", readTga, writeTga},
    {"lbm", readLbm, writeLbm}, {"png", readPng, writePng}, {"jpg", readJpg, writeJpg},
};

const SFormat* formatOf(const std::string& path) {
    const std::string ext = extensionOf(path);
    for (const SFormat& f : kFormats)
        if (ext == f.ext)
            return &f;
    return nullptr;
}

}  // namespace

// Allegro's load_bitmap and save_bitmap take the first type registered for an
// extension, and its own come first: register_bitmap_file_type cannot replace
// them, nor give LBM a writer. These two definitions take the place of the
// shared library's in every program linked with this library, so that plain
// load_bitmap/save_bitmap use the readers and writers above. Extensions we do
// not know go on to Allegro's own.
extern "C" BITMAP* load_bitmap(AL_CONST char* filename, RGB* palette) {
    const SFormat* format = filename ? formatOf(filename) : nullptr;
    if (!format) {
        using Load = BITMAP* (*)(AL_CONST char*, RGB*);
        static const Load allegros = reinterpret_cast<Load>(dlsym(RTLD_NEXT, "load_bitmap"));
        return allegros ? allegros(filename, palette) : nullptr;
    }
    try {
        BitmapPtr b = format->read(filename, palette);
        if (bitmap_color_depth(b.get()) != 32)
            return b.release();  // the add-on has fitted it already
        // The depth the colour conversion asks for, with a palette to match,
        // as Allegro's own loaders do for a true-colour file.
        const int wanted = _color_load_depth(32, false);
        if (wanted != 8 && palette)
            generate_332_palette(palette);
        if (wanted == 32)
            return b.release();
        return _fixup_loaded_bitmap(b.release(), palette, wanted);
    } catch (...) {
        return nullptr;
    }
}

extern "C" int save_bitmap(AL_CONST char* filename, BITMAP* bitmap, AL_CONST RGB* palette) {
    const SFormat* format = filename ? formatOf(filename) : nullptr;
    if (!format) {
        using Save = int (*)(AL_CONST char*, BITMAP*, AL_CONST RGB*);
        static const Save allegros = reinterpret_cast<Save>(dlsym(RTLD_NEXT, "save_bitmap"));
        return allegros ? allegros(filename, bitmap, palette) : 1;
    }
    if (!bitmap)
        return 1;
    try {
        format->write(filename, bitmap, palette);
        return 0;
    } catch (...) {
        return 1;
    }
}

void registerPictureFormats() {
    static bool done = false;
    if (done)
        return;
    done = true;
    register_png_file_type();
    jpgalleg_init();
}

BitmapPtr loadPicture(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        fail(path, std::strerror(errno));
    if (S_ISDIR(st.st_mode))
        fail(path, "is a folder");
    if (access(path.c_str(), R_OK) != 0)
        fail(path, std::strerror(errno));
    const SFormat* format = formatOf(path);
    if (!format)
        fail(path, "unknown picture format (use " + std::string(kPictureFilter) + ")");
    set_color_depth(32);
    set_color_conversion(COLORCONV_TOTAL);
    PALETTE palette;
    BitmapPtr bitmap;
    try {
        bitmap = format->read(path, palette);
    } catch (const SFormatError& e) {
        fail(path, e.what());
    } catch (const std::bad_alloc&) {
        fail(path, "not enough memory for this picture");
    }
    if (bitmap_color_depth(bitmap.get()) != 32)
        fail(path, "could not be converted to 32 bits");
    return bitmap;
}

void savePicture(const std::string& path, BITMAP* bitmap) {
    const SFormat* format = formatOf(path);
    if (!format)
        fail(path, "unknown picture format (use " + std::string(kPictureFilter) + ")");
    if (!bitmap || bitmap_color_depth(bitmap) != 32)
        fail(path, "nothing to save");
    // The file appears under its name only once complete.
    const std::string temp = path + ".part-" + std::to_string(getpid()) + "." + format->ext;
    PALETTE palette;
    get_palette(palette);
    try {
        format->write(temp, bitmap, palette);
    } catch (const SFormatError& e) {
        std::remove(temp.c_str());
        fail(path, e.what());
    } catch (const std::bad_alloc&) {
        std::remove(temp.c_str());
        fail(path, "not enough memory to write this picture");
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        const int e = errno;
        std::remove(temp.c_str());
        fail(path, std::strerror(e));
    }
}
