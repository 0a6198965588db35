/*
 * Loads and saves Allegro bitmaps through the picture formats, with files or the standard streams
 * at the other end. Loading reads the bytes, picks a format by content for standard input or by
 * name for a file, probes the header, and decodes only if the memory estimate fits the allowance.
 * Saving picks the format first, then lets the encoder pull rows from the bitmap and push bytes to
 * a sink. Format errors and failed allocations on these paths turn into SPictureError, while the C
 * replacements of load_bitmap and save_bitmap turn exceptions into a null or non-zero result.
 * Loaded pixels depend on Allegro's global colour shifts, depth and conversion mode.
 */
#include "picture/picture.h"

#include <allegro/internal/aintern.h>
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/budget.h"
#include "picture/file_io.h"

namespace {

using picture::SFormat;
using picture::SFormatError;

// The text lives in a function static, so it is built on first use even during static
// initialisation, and pointers into it stay valid afterwards.
const std::string& filterText() {
    static const std::string text = picture::extensionList(";");
    return text;
}

[[noreturn]] void refuse(const std::string& path, const std::string& reason, bool writing = false) {
    throw SPictureError(path, reason, writing);
}

bool standard(const std::string& path) {
    return path == kStandardStream;
}

// Decoded rows straight into a 32-bit bitmap, each turned into the layout in
// force while still in the cache; alpha 0 when the file has none, as
// Allegro's own loaders leave it.
class CBitmapTarget : public picture::CPixelTarget {
public:
    // Null until begin has run; the caller moves it out once decoding succeeds.
    BitmapPtr bitmap;

    void begin(int width, int height, bool hasAlpha) override {
        bitmap = createBitmap32(width, height);
        alpha = hasAlpha;
    }
    std::uint32_t* row(int y) override { return reinterpret_cast<std::uint32_t*>(bitmap->line[y]); }
    // Converts the row in place from 0xAARRGGBB to Allegro's shifts. It must run exactly once per
    // row, after its last pixel is written, because a second pass would shuffle channels that are
    // already converted.
    void rowDone(int y) override {
        std::uint32_t* p = row(y);
        const int r = _rgb_r_shift_32, g = _rgb_g_shift_32, b = _rgb_b_shift_32, a = _rgb_a_shift_32;
        for (int x = 0; x < bitmap->w; ++x) {
            const std::uint32_t v = p[x];
            p[x] = ((v >> 16) & 255) << r | ((v >> 8) & 255) << g | (v & 255) << b | (alpha ? (v >> 24) << a : 0);
        }
    }

private:
    bool alpha = false;
};

// The rows of a bitmap of any depth as opaque 0xffRRGGBB pixels.
picture::SRowSource rowsOf(BITMAP* b, const RGB* palette) {
    picture::SRowSource rows;
    rows.width = b->w;
    rows.height = b->h;
    const int depth = bitmap_color_depth(b);
    if (depth == 32) {  // the common case, a workbench result: straight from the lines
        // Row calls may overlap here, since each only reads the bitmap and writes to its own
        // output. The getpixel path below does not set this.
        rows.concurrent = true;
        rows.row = [b](int y, std::uint32_t* out) {
            const auto* line = reinterpret_cast<const std::uint32_t*>(b->line[y]);
            const int r = _rgb_r_shift_32, g = _rgb_g_shift_32, bl = _rgb_b_shift_32;
            for (int x = 0; x < b->w; ++x) {
                const std::uint32_t c = line[x];
                out[x] = ((c >> r) & 255) << 16 | ((c >> g) & 255) << 8 | ((c >> bl) & 255) | 0xff000000u;
            }
        };
        return rows;
    }
    // Only an 8-bit bitmap needs colours: the given palette, or the current one if that is null.
    // The lambda takes its own copy, so later palette changes do not affect the rows.
    std::vector<RGB> colours(PAL_SIZE);
    if (depth == 8) {
        if (palette)
            std::copy(palette, palette + PAL_SIZE, colours.begin());
        else
            get_palette(colours.data());
    }
    rows.row = [b, depth, colours](int y, std::uint32_t* out) {
        for (int x = 0; x < b->w; ++x) {
            const int c = getpixel(b, x, y);
            std::uint32_t v;
            // Allegro palette entries run from 0 to 63, and the scale table stretches them to 0 to
            // 255.
            if (depth == 8)
                v = std::uint32_t(_rgb_scale_6[colours[c].r] << 16 | _rgb_scale_6[colours[c].g] << 8 |
                                  _rgb_scale_6[colours[c].b]);
            else
                v = std::uint32_t(getr_depth(depth, c) << 16 | getg_depth(depth, c) << 8 | getb_depth(depth, c));
            out[x] = v | 0xff000000u;
        }
    };
    return rows;
}

// Declared early because the constructor below needs it. The default arguments stand only here;
// the definition must not repeat them.
const SFormat& knownFormat(const std::string& path, const SFormat* format = nullptr, bool writing = false);

// Standard input has no name: its first bytes tell the format.
const SFormat& sniffedFormat(const std::vector<std::uint8_t>& bytes) {
    if (bytes.empty())
        refuse(kStandardStream, "is empty; pipe a picture into it");
    const SFormat* format = picture::formatOfBytes(bytes.data(), bytes.size());
    if (!format)
        refuse(kStandardStream, "not a picture of a known format (" + picture::formatNames(", ") + ")");
    return *format;
}

// Rounds up, so 1 byte reads as 1 MB and one byte over 1 MB as 2 MB; a small need is not shown as
// 0.
std::string megabytes(std::size_t bytes) {
    return std::to_string((bytes + (1 << 20) - 1) >> 20) + " MB";
}

}  // namespace

// Takes the smaller of the two limits, as a decode has to stay within both.
std::size_t decodeAllowance() {
    const SMemoryBudget budget = memoryBudget();
    return std::min(budget.resident, budget.address);
}

// The file's own faults (missing, a folder, a FIFO) come before its name's.
CPictureFile::CPictureFile(const std::string& file, std::size_t bytesAllowed) : path(file), allowance(bytesAllowed) {
    try {
        // The file's bytes and the picture decoded from them must both fit.
        bytes = standard(path) ? picture::readStream(STDIN_FILENO, allowance / 4)
                               : picture::readRegularFile(path, allowance / 4);
    } catch (const SFormatError& e) {
        refuse(path, e.what());
    } catch (const std::bad_alloc&) {
        refuse(path, "not enough memory to read this file");
    }
    format = standard(path) ? &sniffedFormat(bytes) : &knownFormat(path);
    try {
        header = format->probe(bytes.data(), bytes.size());
    } catch (const SFormatError& e) {
        refuse(path, std::string(format->name) + ": " + e.what());
    }
}

// Adds up what exists at the same time during a decode: the file's bytes, the decoder's row buffer
// and the finished picture.
std::size_t CPictureFile::decodeBytes() const {
    return bytes.size() + header.scratch + picture::targetBytes(header.width, header.height);
}

// Works once per object, because the file's bytes are given up at the end. The estimate is checked
// before the target allocates its bitmap, so an oversized picture gets a message with its numbers.
BitmapPtr CPictureFile::decode(SColourInfo* colour) {
    if (decodeBytes() > allowance)
        refuse(path, std::string(format->name) + ": too large: " + std::to_string(header.width) + " x " +
                         std::to_string(header.height) + " pixels need about " + megabytes(decodeBytes()) +
                         " to read, this process may use " + megabytes(allowance));
    CBitmapTarget target;
    try {
        format->decode(bytes.data(), bytes.size(), picture::kMaxPixels, target, colour);
    } catch (const SFormatError& e) {
        refuse(path, std::string(format->name) + ": " + e.what());
    } catch (const std::bad_alloc&) {
        refuse(path, "not enough memory for this picture");
    }
    // Swapping with an empty vector returns the memory at once, where clear() would keep the
    // capacity for as long as the object lives.
    std::vector<std::uint8_t>().swap(bytes);
    return std::move(target.bitmap);
}

namespace {

BitmapPtr read(const std::string& path, SColourInfo* colour) {
    return CPictureFile(path).decode(colour);
}

// A format named by the caller wins over the file name. Standard output has neither a name nor
// bytes to look at, so writing there without a named format is refused.
const SFormat& knownFormat(const std::string& path, const SFormat* format, bool writing) {
    if (format)
        return *format;
    if (standard(path) && writing)
        refuse(path, "needs a format to be named (" + picture::formatNames(", ") + ")", true);
    format = picture::formatOf(path);
    if (!format)
        refuse(path, "unknown picture format (use " + filterText() + ")", writing);
    return *format;
}

// Checks format, bitmap and size before any output is opened, so those refusals leave an existing
// file alone.
void write(const std::string& path, BITMAP* bitmap, const RGB* palette, const SSaveOptions& options = {}) {
    const SFormat& format = knownFormat(path, options.format, true);
    if (!bitmap)
        refuse(path, "nothing to save", true);
    const std::string problem = picture::sizeProblem(format, bitmap->w, bitmap->h);
    if (!problem.empty())
        refuse(path, problem, true);
    try {
        picture::SRowSource rows = rowsOf(bitmap, palette);
        rows.colour = options.colour;
        rows.encoding = options.encoding;
        // The encoder runs inside writeStream or saveFile, which supply the sink; it captures the
        // rows by reference, so they must live until that call returns.
        const auto encode = [&](const picture::ByteSink& sink) { format.encode(rows, sink); };
        if (standard(path))
            picture::writeStream(STDOUT_FILENO, encode);
        else
            picture::saveFile(path, encode);
    } catch (const SFormatError& e) {
        refuse(path, e.what(), true);
    } catch (const std::bad_alloc&) {
        refuse(path, "not enough memory to write this picture", true);
    }
}

}  // namespace

const char* const kPictureFilter = filterText().c_str();

// Names the standard stream by its direction in place of the path, and passes false as the last
// argument for it.
SPictureError::SPictureError(const std::string& file, const std::string& why, bool writing)
    : CError(pelzo::EError::kFile, why, file == kStandardStream ? writing ? "standard output" : "standard input" : file,
             file != kStandardStream) {}

// The replacements of Allegro's load_bitmap and save_bitmap (see picture.h):
// the shared library's definitions give way to these in every program linked
// with this library. Extensions we do not know go on to Allegro's own.
extern "C" BITMAP* load_bitmap(AL_CONST char* filename, RGB* palette) {
    if (!filename || !picture::formatOf(filename)) {
        using Load = BITMAP* (*)(AL_CONST char*, RGB*);
        // RTLD_NEXT finds the definition after this one in the search order; calling load_bitmap
        // by name would come straight back here. The lookup happens once, and if it finds nothing
        // the load fails with null.
        static const Load allegros = reinterpret_cast<Load>(dlsym(RTLD_NEXT, "load_bitmap"));
        return allegros ? allegros(filename, palette) : nullptr;
    }
    try {
        // Ownership passes to the caller as with any Allegro bitmap. The catch is needed because
        // callers of this C interface expect null on failure, not an exception.
        return loadPictureForDisplay(filename, palette).release();
    } catch (...) {
        return nullptr;
    }
}

extern "C" int save_bitmap(AL_CONST char* filename, BITMAP* bitmap, AL_CONST RGB* palette) {
    if (!filename || !picture::formatOf(filename)) {
        using Save = int (*)(AL_CONST char*, BITMAP*, AL_CONST RGB*);
        // The same lookup as for loading, but here failure is a non-zero result and success is 0.
        // The palette may be null, in which case an 8-bit bitmap is saved with the current
        // palette.
        static const Save allegros = reinterpret_cast<Save>(dlsym(RTLD_NEXT, "save_bitmap"));
        return allegros ? allegros(filename, bitmap, palette) : 1;
    }
    try {
        write(filename, bitmap, palette);
        return 0;
    } catch (...) {
        return 1;
    }
}

// Changes Allegro's global depth and conversion mode, and they stay changed even if the read then
// fails.
BitmapPtr loadPicture(const std::string& path, SColourInfo* colour) {
    // The state every caller has relied on after a load.
    set_color_depth(32);
    set_color_conversion(COLORCONV_TOTAL);
    return read(path, colour);
}

// Unlike loadPicture, leaves the global depth and conversion mode alone and fits the bitmap to
// them.
BitmapPtr loadPictureForDisplay(const std::string& path, RGB* palette) {
    BitmapPtr b = read(path, nullptr);
    // The depth the colour conversion asks for, with a palette to match, as
    // Allegro's own loaders do for a true-colour file.
    const int wanted = _color_load_depth(32, false);
    // For an 8-bit result the palette is left to the fix-up call, which makes one from the
    // picture's own colours.
    if (wanted != 8 && palette)
        generate_332_palette(palette);
    if (wanted == 32)
        return b;
    // release() gives the bitmap up because the fix-up destroys it and returns a new one; keeping
    // it in b would free it twice.
    BitmapPtr fitted(_fixup_loaded_bitmap(b.release(), palette, wanted));
    if (!fitted)
        refuse(path, "not enough memory for this picture");
    return fitted;
}

void savePicture(const std::string& path, BITMAP* bitmap, const SColourInfo* colour) {
    SSaveOptions options;
    options.colour = colour;
    savePicture(path, bitmap, options);
}

// Takes 32-bit bitmaps only. The format is checked first, so an unknown extension is reported even
// when there is also no bitmap.
void savePicture(const std::string& path, BITMAP* bitmap, const SSaveOptions& options) {
    knownFormat(path, options.format, true);
    if (!bitmap || bitmap_color_depth(bitmap) != 32)
        refuse(path, "nothing to save", true);
    PALETTE palette;
    get_palette(palette);
    write(path, bitmap, palette, options);
}

// Applies the same choice of format as a save, so a caller can learn of a bad name before doing
// the work.
const picture::SFormat& outputFormat(const std::string& path, const picture::SFormat* format) {
    return knownFormat(path, format, true);
}

// Repeats the format and size checks of a save without needing a bitmap, so a long job can be
// refused before it starts. The result of saveTarget is not used; only its failure matters, and
// standard output has no path to test.
void checkOutput(const std::string& path, long long width, long long height, const picture::SFormat* format) {
    const std::string problem = picture::sizeProblem(knownFormat(path, format, true), width, height);
    if (!problem.empty())
        refuse(path, problem, true);
    if (standard(path))
        return;
    try {
        picture::saveTarget(path);
    } catch (const SFormatError& e) {
        refuse(path, e.what(), true);
    }
}
