#pragma once
// Reading and writing picture files. Every program goes through here, so
// that formats and their fixes live in one place. The formats are the rows
// of picture::formats() (codec.h).
//
// Allegro's own load_bitmap and save_bitmap are replaced, in every program
// linked with this library, by definitions in picture.cpp that go through
// the readers and writers here for the extensions of the table (and on to
// Allegro's for any other): Allegro's own callers, such as its file
// selector's previews or a datafile, get the same exact colours, checks and
// safe saves. Our own code calls the functions below, never those two.

#include <stdexcept>
#include <string>
#include <vector>

#include "image/bitmap.h"
#include "picture/codec.h"

// A file that cannot be read or written: the subject is its path ("standard
// input" or "standard output" for "-"), the reason says why without it ("No
// space left on device").
struct SPictureError : pelzo::CError {
    SPictureError(const std::string& path, const std::string& reason, bool writing = false);
};

// The path that names standard input to a load and standard output to a save.
constexpr const char* kStandardStream = "-";

using picture::SColourInfo;

// What this process may hold for reading one picture: its memory budget.
std::size_t decodeAllowance();

// A picture file read and its header checked, no pixel decoded yet: its
// size is known first, so that a run which cannot fit is refused before
// the picture is allocated. Only regular files are read, and standard
// input for "-", whose first bytes tell its format. Throws SPictureError.
class CPictureFile {
public:
    // Reads `path`, whose bytes and decoding must fit in `allowance` bytes.
    explicit CPictureFile(const std::string& path, std::size_t allowance = decodeAllowance());
    int width() const { return header.width; }
    int height() const { return header.height; }
    // The most the decode holds at once: the file, the decoder's own
    // scratch and the bitmap.
    std::size_t decodeBytes() const;
    // The picture as loadPicture gives it; refused before it allocates
    // anything when decodeBytes() exceeds the allowance. Once only: the
    // file's bytes go with it.
    BitmapPtr decode(SColourInfo* colour = nullptr);

private:
    std::string path;
    std::size_t allowance;
    std::vector<std::uint8_t> bytes;
    const picture::SFormat* format = nullptr;
    picture::SPictureHeader header;
};

// Loads any supported file as a 32-bit bitmap, alpha 0 where the file has
// none. Only regular files are read, and standard input for "-", whose
// format its first bytes tell. `colour`, when given, receives the colour
// chunks of a PNG as stored (empty for other formats). Throws
// SPictureError.
BitmapPtr loadPicture(const std::string& path, SColourInfo* colour = nullptr);

// Loads at the colour depth and conversion in force, as Allegro's
// load_bitmap would (for a window of another depth), filling `palette` when
// given. Throws SPictureError.
BitmapPtr loadPictureForDisplay(const std::string& path, RGB* palette);

// Writes a 32-bit bitmap in the format the extension names, opaque. The file
// appears only once complete: a failed or interrupted save leaves no file
// behind and keeps an older one, whose mode (but never its setuid or setgid
// bit) and owner, where allowed, the new one takes. A write beyond the
// file-size limit fails as "File too large". A symbolic link is written through to its target; a
// read-only file is refused. A PNG carries `colour`'s chunks when given (as
// loadPicture gave them for the source). Throws SPictureError.
void savePicture(const std::string& path, BITMAP* bitmap, const SColourInfo* colour = nullptr);

struct SSaveOptions {
    const SColourInfo* colour = nullptr;
    // The format to write whatever the extension says; needed for "-",
    // which writes standard output.
    const picture::SFormat* format = nullptr;
    picture::SEncoding encoding;  // quality, lossless, TIFF compression
};
void savePicture(const std::string& path, BITMAP* bitmap, const SSaveOptions& options);

// The format `path` would be written in (`format` when given); throws
// SPictureError when there is none.
const picture::SFormat& outputFormat(const std::string& path, const picture::SFormat* format = nullptr);

// Throws SPictureError unless `path` can take a picture of that size: the
// format's limits, an existing read-only file, a missing folder.
void checkOutput(const std::string& path, long long width, long long height, const picture::SFormat* format = nullptr);

// The extensions we read and write, upper case, as the file selectors list them.
extern const char* const kPictureFilter;  // "PCX;BMP;TGA;LBM;PNG;JPG;JPEG;TIF;TIFF;WEBP"
