#include "picture/picture.h"

#include <jpgalleg.h>
#include <loadpng.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

const char* const kPictureFilter = "PCX;BMP;TGA;LBM;PNG;JPG";

namespace {

std::string extensionOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    const std::size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return "";
    std::string ext = path.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

bool known(const std::string& ext) {
    static const char* const all[] = {"pcx", "bmp", "tga", "lbm", "png", "jpg"};
    return std::find_if(std::begin(all), std::end(all), [&](const char* e) { return ext == e; }) != std::end(all);
}

[[noreturn]] void fail(const std::string& path, const std::string& reason) {
    throw SPictureError("'" + path + "': " + reason);
}

// Other programs honour the alpha byte, which the export leaves at 0; a
// 24-bit copy carries no alpha at all, and its values are exact.
BitmapPtr opaqueCopy(BITMAP* bitmap) {
    BitmapPtr copy(create_bitmap_ex(24, bitmap->w, bitmap->h));
    if (!copy)
        throw std::bad_alloc();
    for (int y = 0; y < bitmap->h; ++y)
        for (int x = 0; x < bitmap->w; ++x) {
            const int p = getpixel(bitmap, x, y);
            putpixel(copy.get(), x, y, makecol24(getr32(p), getg32(p), getb32(p)));
        }
    return copy;
}

}  // namespace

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
    const std::string ext = extensionOf(path);
    if (!known(ext))
        fail(path, "unknown picture format (use " + std::string(kPictureFilter) + ")");
    set_color_depth(32);
    set_color_conversion(COLORCONV_TOTAL);
    PALETTE palette;
    BitmapPtr bitmap(load_bitmap(path.c_str(), palette));
    if (!bitmap)
        fail(path, "not a readable " + ext + " picture, or damaged");
    if (bitmap_color_depth(bitmap.get()) != 32)
        fail(path, "could not be converted to 32 bits");
    return bitmap;
}

void savePicture(const std::string& path, BITMAP* bitmap) {
    const std::string ext = extensionOf(path);
    if (!known(ext))
        fail(path, "unknown picture format (use " + std::string(kPictureFilter) + ")");
    if (!bitmap || bitmap_color_depth(bitmap) != 32)
        fail(path, "nothing to save");
    // Allegro picks the writer by extension, so the temporary keeps it.
    const std::string temp = path + ".part-" + std::to_string(getpid()) + "." + ext;
    BitmapPtr copy = opaqueCopy(bitmap);
    PALETTE palette;
    get_palette(palette);
    errno = 0;
    const int rc = save_bitmap(temp.c_str(), copy.get(), palette);
    const int saved = errno;
    if (rc != 0) {
        std::remove(temp.c_str());
        fail(path, saved ? std::strerror(saved) : "cannot be written in this format");
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        const int e = errno;
        std::remove(temp.c_str());
        fail(path, std::strerror(e));
    }
}
