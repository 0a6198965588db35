#pragma once
// Reading and writing picture files. Every program goes through here, so
// that formats and their fixes live in one place.

#include <stdexcept>
#include <string>

#include "image/bitmap.h"

struct SPictureError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Sets up the PNG and JPEG add-ons. Call once, after Allegro is installed;
// later calls do nothing. Every program linked with this library reads and
// writes PCX, BMP, TGA, LBM, PNG and JPG through the code here, also when it
// calls Allegro's load_bitmap/save_bitmap: exact colours, strict checks.
void registerPictureFormats();

// Loads any supported file as a 32-bit bitmap, every colour conversion on.
// Throws SPictureError naming the file and the reason.
BitmapPtr loadPicture(const std::string& path);

// Writes a 32-bit bitmap in the format the extension names, opaque. The file
// appears only once complete: a failed save leaves no file behind and keeps
// an older one. Throws SPictureError naming the file and the reason.
void savePicture(const std::string& path, BITMAP* bitmap);

// The extensions we read and write, upper case, as the file selectors list them.
extern const char* const kPictureFilter;  // "PCX;BMP;TGA;LBM;PNG;JPG"
