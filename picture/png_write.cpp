// PNG writing: our own filtering and chunks; the image data is the smaller
// of libdeflate's zlib stream and zlib's Huffman-only one. libdeflate
// compresses a whole buffer at once, faster and smaller than zlib at the
// same level, which is what a picture already in memory wants; Huffman
// coding alone beats every match finder on noisy photographs. The rows'
// filters and both compressors' pieces go to the line runner; no byte
// depends on the thread count.

#include "picture/png_write.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "picture/bytes.h"
#include "picture/png_filter.h"
#include "schedule/lines.h"

namespace picture {

namespace {

using Bytes = std::vector<std::uint8_t>;

// Bytes that start unset, for a large buffer written whole: zeroing it
// first would be one more pass, on one thread, over fresh pages.
template <class T>
struct SUnset : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = SUnset<U>;
    };
    SUnset() = default;
    template <class U>
    explicit SUnset(const SUnset<U>&) {}
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... A>
    void construct(U* p, A&&... a) {
        ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
    }
};
using Scanlines = std::vector<std::uint8_t, SUnset<std::uint8_t>>;

constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

enum EColourType : std::uint8_t {
    kRgb = 2,
    kIndexed = 3,
};

void put32(Bytes& out, std::uint32_t v) {
    out.push_back(std::uint8_t(v >> 24));
    out.push_back(std::uint8_t(v >> 16));
    out.push_back(std::uint8_t(v >> 8));
    out.push_back(std::uint8_t(v));
}

constexpr std::size_t kChunkFrame = 12;  // length, type, CRC

void chunk(const ByteSink& sink, const char* type, const std::uint8_t* data, std::size_t size) {
    if (size > 0x7fffffff)
        throw SFormatError(std::string("a PNG ") + type + " chunk holds at most 2 GiB");
    Bytes head;
    put32(head, std::uint32_t(size));
    head.insert(head.end(), type, type + 4);
    sink(head.data(), head.size());
    if (size)
        sink(data, size);
    Bytes crc;
    // libdeflate_crc32 takes a null buffer for a fresh start: an empty body adds nothing.
    const std::uint32_t ofType = libdeflate_crc32(0, type, 4);
    put32(crc, size ? libdeflate_crc32(ofType, data, size) : ofType);
    sink(crc.data(), crc.size());
}

// Colours in order of first appearance and every pixel's index, gathered
// row by row while there are at most 256 of them.
class CPalette {
public:
    // The indices' room is taken as they come: a photograph gives up early.
    explicit CPalette(std::size_t pixels) : key(kSlots, kFree), value(kSlots, 0) { index.reserve(pixels); }

    bool fits() const { return !overflow; }
    const std::vector<std::uint32_t>& colours() const { return list; }
    const std::uint8_t* indices(std::size_t at) const { return index.data() + at; }

    // Indexes the next n pixels; past 256 colours gives up and frees the
    // indices.
    void add(const std::uint32_t* argb, std::size_t n) {
        for (std::size_t i = 0; i < n && !overflow; ++i) {
            const std::uint32_t c = argb[i] & 0xffffffu;
            if (c != last) {
                std::size_t slot = (c * 2654435761u) >> 22 & (kSlots - 1);
                while (key[slot] != c && key[slot] != kFree)
                    slot = (slot + 1) & (kSlots - 1);
                if (key[slot] != c) {
                    if (list.size() == 256) {
                        overflow = true;
                        index = Bytes();
                        return;
                    }
                    key[slot] = c;
                    value[slot] = std::uint8_t(list.size());
                    list.push_back(c);
                }
                last = c;
                lastIndex = value[slot];
            }
            index.push_back(lastIndex);
        }
    }

private:
    static constexpr std::size_t kSlots = 1024;          // a power of two, 4 × the most colours kept
    static constexpr std::uint32_t kFree = 0xffffffffu;  // no 0xRRGGBB colour
    std::vector<std::uint32_t> key;
    std::vector<std::uint8_t> value;
    std::vector<std::uint32_t> list;  // 0xRRGGBB
    Bytes index;                      // one per pixel
    std::uint32_t last = kFree;
    std::uint8_t lastIndex = 0;
    bool overflow = false;
};

// Rows filtered together, from the band's last row up, each in place of
// its own unfiltered bytes: the row above is still unfiltered when it is
// needed, and the band's first row takes a copy of the row above the band.
constexpr std::size_t kFilterBand = 32;

// The RGB scanlines, each led by its filter byte, with the palette
// gathered from them: the rows are asked for band by band (in order, on
// one thread, unless the source may be read at once), then filtered.
Scanlines rgbScanlines(const SRowSource& picture, CPalette* palette) {
    const std::size_t w = std::size_t(picture.width), n = 3 * w, h = std::size_t(picture.height);
    const std::size_t bands = (h + kFilterBand - 1) / kFilterBand;
    Scanlines lines((n + 1) * h);
    Bytes above(n * bands, 0);  // the unfiltered row above each band; zeros above the first
    std::vector<std::vector<std::uint32_t>> argbs(static_cast<std::size_t>(pelzo::lineWorkers()));
    pelzo::SLineLoop gather{int(bands)};
    gather.serial = !picture.concurrent;
    pelzo::forEachLine(gather, [&](const pelzo::SLines& group) {
        std::vector<std::uint32_t>& argb = argbs[std::size_t(group.worker)];
        argb.resize(w);
        const std::size_t first = std::size_t(group.begin) * kFilterBand;
        for (std::size_t y = first; y < std::min(h, std::size_t(group.end) * kFilterBand); ++y) {
            picture.row(int(y), argb.data());
            std::uint8_t* cur = lines.data() + y * (n + 1) + 1;
            for (std::size_t x = 0; x < w; ++x) {
                cur[3 * x] = std::uint8_t(argb[x] >> 16);
                cur[3 * x + 1] = std::uint8_t(argb[x] >> 8);
                cur[3 * x + 2] = std::uint8_t(argb[x]);
            }
            if (y % kFilterBand == kFilterBand - 1 && y + 1 < h)
                std::copy(cur, cur + n, above.data() + (y + 1) / kFilterBand * n);
        }
    });
    if (palette) {
        std::vector<std::uint32_t> rgb(w);
        for (std::size_t y = 0; y < h && palette->fits(); ++y) {
            const std::uint8_t* cur = lines.data() + y * (n + 1) + 1;
            for (std::size_t x = 0; x < w; ++x)
                rgb[x] = std::uint32_t(cur[3 * x]) << 16 | std::uint32_t(cur[3 * x + 1]) << 8 | cur[3 * x + 2];
            palette->add(rgb.data(), w);
        }
    }
    std::vector<std::vector<Bytes>> trials(static_cast<std::size_t>(pelzo::lineWorkers()));
    pelzo::forEachLine(pelzo::SLineLoop{int(bands)}, [&](const pelzo::SLines& group) {
        std::vector<Bytes>& trial = trials[std::size_t(group.worker)];
        if (trial.empty())
            trial.assign(kFilterCount, Bytes(n));
        for (std::size_t band = std::size_t(group.begin); band < std::size_t(group.end); ++band) {
            const std::size_t first = band * kFilterBand, last = std::min(h, first + kFilterBand);
            for (std::size_t y = last; y-- > first;) {
                std::uint8_t* out = lines.data() + y * (n + 1);
                const std::uint8_t* prev = y == first ? above.data() + band * n : out - n;
                filterRow(out + 1, prev, n, 3, trial, out);
            }
        }
    });
    return lines;
}

int bitsFor(std::size_t colours) {
    return colours <= 2 ? 1 : colours <= 4 ? 2 : colours <= 16 ? 4 : 8;
}

// Indices packed high bits first, unfiltered: filters rarely help indices.
Scanlines indexedScanlines(int width, int height, const CPalette& palette) {
    const int bits = bitsFor(palette.colours().size());
    const std::size_t w = std::size_t(width), n = (w * std::size_t(bits) + 7) / 8;
    Scanlines lines((n + 1) * std::size_t(height), 0);
    for (std::size_t y = 0; y < std::size_t(height); ++y) {
        std::uint8_t* out = lines.data() + y * (n + 1) + 1;
        const std::uint8_t* index = palette.indices(y * w);
        for (std::size_t x = 0; x < w; ++x) {
            const std::size_t bit = x * std::size_t(bits);
            out[bit / 8] |= std::uint8_t(index[x] << (8 - bits - int(bit % 8)));
        }
    }
    return lines;
}

struct SCompressorFree {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};
using CompressorPtr = std::unique_ptr<libdeflate_compressor, SCompressorFree>;

// A zlib stream in a buffer that may be longer.
struct SStream {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t size = 0;
    const std::uint8_t* data() const { return bytes.get(); }
};

// Both compressors code the data in pieces of a fixed size, each its own
// raw deflate stream ending on a byte, the pieces at once as the lines of a
// loop part: no byte depends on the thread count. join() makes the zlib
// stream: a header, the pieces in order, the data's Adler-32 (made from the
// pieces' sums, which one of the two compressors' parts takes along).
constexpr std::size_t kPiece = std::size_t(1) << 18;

class CPieces {
public:
    using Sums = std::vector<uLong>;

    CPieces(const std::uint8_t* from, std::size_t bytes, Sums* sumsToMake)
        : data(from), size(bytes), count(std::max<std::size_t>(1, (bytes + kPiece - 1) / kPiece)), sums(sumsToMake) {
        if (count > std::size_t(INT_MAX))
            throw SFormatError("the PNG image data could not be compressed");
        pieces.resize(count);
        if (sums)
            sums->assign(count, 0);
    }
    virtual ~CPieces() = default;

    pelzo::SLoopPart part() {
        pelzo::SLoopPart p;
        p.loop.count = int(count);
        p.body = [this](const pelzo::SLines& lines) {
            for (std::size_t i = std::size_t(lines.begin); i < std::size_t(lines.end); ++i) {
                const std::uint8_t* at = data + i * kPiece;
                if (sums)
                    (*sums)[i] = adler32(1, at, uInt(bytesOf(i)));
                pieces[i] = code(at, bytesOf(i), i + 1 == count, lines.worker);
            }
        };
        return p;
    }

    // The bytes join() would make; 0 where a piece could not be coded.
    std::size_t streamSize() const {
        std::size_t total = 2 + 4;
        for (const Bytes& piece : pieces) {
            if (piece.empty())
                return 0;
            total += piece.size();
        }
        return total;
    }

    // An empty stream where a piece could not be coded.
    SStream join(std::uint8_t levelFlag, const Sums& pieceSums) {
        const std::size_t total = streamSize();
        if (!total)
            return SStream{};
        uLong adler = pieceSums[0];
        for (std::size_t i = 1; i < count; ++i)
            adler = adler32_combine(adler, pieceSums[i], z_off_t(bytesOf(i)));
        SStream out{std::unique_ptr<std::uint8_t[]>(new std::uint8_t[total]), total};
        std::uint8_t* const bytes = out.bytes.get();
        bytes[0] = 0x78;  // deflate with a 32 KiB window
        const unsigned flags = unsigned(levelFlag) << 6;
        bytes[1] = std::uint8_t(flags + 31 - (0x78 * 256 + flags) % 31);
        std::vector<std::size_t> offsets(count);
        for (std::size_t i = 0, at = 2; i < count; at += pieces[i].size(), ++i)
            offsets[i] = at;
        pelzo::forEachLine(int(count), [&](int i, std::ostream&) {
            Bytes& piece = pieces[std::size_t(i)];
            std::copy(piece.begin(), piece.end(), bytes + offsets[std::size_t(i)]);
            piece = Bytes();
        });
        for (int k = 0; k < 4; ++k)
            bytes[total - 4 + std::size_t(k)] = std::uint8_t(adler >> (24 - 8 * k));
        return out;
    }

protected:
    // The raw deflate of one piece (its last block final where the kind of
    // coding cannot leave it open, else only in the last piece); empty on
    // failure.
    virtual Bytes code(const std::uint8_t* piece, std::size_t bytes, bool last, int worker) = 0;

    std::size_t bytesOf(std::size_t i) const { return size ? std::min(kPiece, size - i * kPiece) : 0; }

    const std::uint8_t* data;
    std::size_t size, count;
    std::vector<Bytes> pieces;

private:
    Sums* sums;
};

// zlib's streams stay with a worker from piece to piece (zlib keeps a
// pointer to them: they never move), reset for each.
struct SDeflater {
    z_stream z{};
    SDeflater() {
        if (deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_HUFFMAN_ONLY) != Z_OK)
            throw std::bad_alloc();
    }
    ~SDeflater() { deflateEnd(&z); }
    SDeflater(const SDeflater&) = delete;
    SDeflater& operator=(const SDeflater&) = delete;
};

struct SInflater {
    z_stream z{};
    SInflater() {
        if (inflateInit2(&z, -15) != Z_OK)
            throw std::bad_alloc();
    }
    ~SInflater() { inflateEnd(&z); }
    SInflater(const SInflater&) = delete;
    SInflater& operator=(const SInflater&) = delete;
};

// Huffman coding alone, without matches: on noisy photographs the matches
// a fast match finder takes cost more than they save. It keeps no window, so
// a piece's edge costs an early end of a block and a sync flush's 5 bytes.
class CHuffmanPieces : public CPieces {
public:
    CHuffmanPieces(const std::uint8_t* from, std::size_t bytes, Sums* sumsToMake)
        : CPieces(from, bytes, sumsToMake), workers(std::size_t(pelzo::lineWorkers())) {}

private:
    struct SWorker {
        SDeflater deflater;
        Bytes out;
    };

    Bytes code(const std::uint8_t* piece, std::size_t bytes, bool last, int worker) override {
        std::unique_ptr<SWorker>& w = workers[std::size_t(worker)];
        if (!w)
            w = std::make_unique<SWorker>();
        z_stream& z = w->deflater.z;
        if (deflateReset(&z) != Z_OK)
            return Bytes();
        w->out.resize(deflateBound(&z, uLong(bytes)) + 16);  // the bound leaves out the flush's empty block
        z.next_in = const_cast<Bytef*>(piece);
        z.avail_in = uInt(bytes);
        z.next_out = w->out.data();
        z.avail_out = uInt(w->out.size());
        const int rc = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
        const bool whole = z.avail_in == 0 && (last ? rc == Z_STREAM_END : rc == Z_OK && z.avail_out > 0);
        return whole ? Bytes(w->out.data(), z.next_out) : Bytes();
    }

    std::vector<std::unique_ptr<SWorker>> workers;
};

SStream huffmanOnly(const std::uint8_t* data, std::size_t size) {
    CPieces::Sums sums;
    CHuffmanPieces pieces(data, size, &sums);
    pelzo::forEachLine({pieces.part()});
    SStream out = pieces.join(0, sums);  // the fastest level's flag, as zlib marks Huffman coding
    if (!out.size)
        throw SFormatError("the PNG image data could not be compressed");
    return out;
}

// libdeflate codes a whole buffer into one stream whose last block is
// final. Where its pieces may make the smaller stream, close() joins them:
// zlib's inflate, stopping at each block's end, tells where a piece's last
// block starts (its final bit is cleared) and where the piece ends (an
// empty stored block follows, which brings the next piece to a byte's
// start). The decoding is also the check: a piece that does not come back
// as its bytes leaves libdeflate's stream out.
class CDeflatePieces : public CPieces {
public:
    CDeflatePieces(const std::uint8_t* from, std::size_t bytes, int compressionLevel)
        : CPieces(from, bytes, nullptr), level(compressionLevel), workers(std::size_t(pelzo::lineWorkers())) {}

    // The closed stream's size is the open one's and 4 or 5 bytes a joint.
    std::size_t leastClosedSize() const {
        const std::size_t open = streamSize();
        return open ? open + 4 * (count - 1) : 0;
    }
    std::size_t mostClosedSize() const {
        const std::size_t open = streamSize();
        return open ? open + 5 * (count - 1) : 0;
    }

    // Makes the pieces one stream; false, and nothing to join, where a
    // piece fails its check.
    bool close() {
        std::vector<char> sound(count, 0);
        pelzo::forEachLine(pelzo::SLineLoop{int(count)}, [&](const pelzo::SLines& lines) {
            for (std::size_t i = std::size_t(lines.begin); i < std::size_t(lines.end); ++i)
                sound[i] = closePiece(pieces[i], data + i * kPiece, bytesOf(i), i + 1 == count, worker(lines.worker));
        });
        if (std::find(sound.begin(), sound.end(), 0) == sound.end())
            return true;
        pieces.assign(count, Bytes());
        return false;
    }

private:
    struct SWorker {
        CompressorPtr compressor;
        SInflater inflater;
        Bytes out, decoded;
    };

    SWorker& worker(int index) {
        std::unique_ptr<SWorker>& w = workers[std::size_t(index)];
        if (!w) {
            w = std::make_unique<SWorker>();
            w->compressor.reset(libdeflate_alloc_compressor(level));
            if (!w->compressor)
                throw std::bad_alloc();
        }
        return *w;
    }

    Bytes code(const std::uint8_t* piece, std::size_t bytes, bool, int index) override {
        SWorker& w = worker(index);
        w.out.resize(libdeflate_deflate_compress_bound(w.compressor.get(), bytes));
        const std::size_t n = libdeflate_deflate_compress(w.compressor.get(), piece, bytes, w.out.data(), w.out.size());
        return Bytes(w.out.data(), w.out.data() + n);
    }

    static bool closePiece(Bytes& stream, const std::uint8_t* piece, std::size_t bytes, bool last, SWorker& w) {
        if (stream.empty())
            return false;
        z_stream& z = w.inflater.z;
        if (inflateReset(&z) != Z_OK)
            return false;
        w.decoded.resize(kPiece);
        z.next_in = stream.data();
        z.avail_in = uInt(stream.size());
        z.next_out = w.decoded.data();
        z.avail_out = uInt(bytes);
        auto bitsRead = [&] { return std::size_t(z.next_in - stream.data()) * 8 - std::size_t(z.data_type & 7); };
        // inflate stops after each block, the final one too (64: it was the
        // final one), before it drops the bits up to the byte's end.
        std::size_t lastBlock = 0, end = 0;
        bool ended = false;
        int rc;
        while ((rc = inflate(&z, Z_BLOCK)) == Z_OK)
            if (z.data_type & 128) {
                if (z.data_type & 64) {
                    end = bitsRead();
                    ended = true;
                } else {
                    lastBlock = bitsRead();
                }
            }
        const bool sound = rc == Z_STREAM_END && ended && z.avail_in == 0 && z.total_out == bytes &&
                           std::equal(piece, piece + bytes, w.decoded.data()) &&
                           (stream[lastBlock / 8] >> (lastBlock % 8) & 1);
        if (!sound)
            return false;
        if (last)
            return true;
        stream[lastBlock / 8] &= std::uint8_t(~(1u << (lastBlock % 8)));
        if (end % 8)
            stream.back() &= std::uint8_t((1u << (end % 8)) - 1);
        // The stored block's 3 header bits in what is left of the last byte,
        // or in one more; then its empty length and the length's complement.
        if (stream.size() * 8 - end < 3)
            stream.push_back(0);
        for (std::uint8_t b : {0x00, 0x00, 0xff, 0xff})
            stream.push_back(b);
        return true;
    }

    int level;
    std::vector<std::unique_ptr<SWorker>> workers;
};

// On large data, a sample decides whether libdeflate's pass (about half of
// the encoder's time) is worth making: every 16th slice of 64 KiB, coded by
// both, in pieces as the whole would be. Where libdeflate's sample comes out
// over 3 % larger, as on noisy photographs, the whole would not be the
// smaller either.
bool libdeflateMayWin(const Scanlines& data, int level) {
    constexpr std::size_t kSlice = 1 << 16, kEvery = 16;
    if (data.size() < 4 * kEvery * kSlice)
        return true;
    Bytes sample;
    for (std::size_t at = 0; at + kSlice <= data.size(); at += kEvery * kSlice)
        sample.insert(sample.end(), data.begin() + std::ptrdiff_t(at), data.begin() + std::ptrdiff_t(at + kSlice));
    CHuffmanPieces huffmanPieces(sample.data(), sample.size(), nullptr);
    CDeflatePieces deflatePieces(sample.data(), sample.size(), level);
    pelzo::forEachLine({deflatePieces.part(), huffmanPieces.part()});
    const std::size_t huffman = huffmanPieces.streamSize(), deflated = deflatePieces.mostClosedSize();
    if (huffman == 0)
        throw SFormatError("the PNG image data could not be compressed");
    return deflated != 0 && deflated <= huffman + huffman / 32;
}

// The smaller of libdeflate's stream and Huffman coding alone, libdeflate's
// where they are equal; both in one loop, libdeflate's pieces joined only
// where they could be the smaller.
SStream zlibStream(const Scanlines& data, int level) {
    if (!libdeflateMayWin(data, level))
        return huffmanOnly(data.data(), data.size());
    CPieces::Sums sums;
    CHuffmanPieces huffmanPieces(data.data(), data.size(), &sums);
    CDeflatePieces deflatePieces(data.data(), data.size(), level);
    pelzo::forEachLine({deflatePieces.part(), huffmanPieces.part()});
    SStream huffman = huffmanPieces.join(0, sums);
    if (!huffman.size)
        throw SFormatError("the PNG image data could not be compressed");
    const std::size_t least = deflatePieces.leastClosedSize();
    if (least == 0 || least > huffman.size || !deflatePieces.close())
        return huffman;
    // The header's level hint: fastest, fast, default, slowest.
    SStream deflated = deflatePieces.join(std::uint8_t(level < 2 ? 0 : level < 6 ? 1 : level < 8 ? 2 : 3), sums);
    return deflated.size == 0 || deflated.size > huffman.size ? std::move(huffman) : std::move(deflated);
}

bool ancillaryType(const std::array<char, 4>& t) {
    for (char c : t)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
            return false;
    return t[0] >= 'a' && t[0] <= 'z';
}

// One IDAT per megabyte keeps every chunk far below the format's limit.
constexpr std::size_t kIdat = 1 << 20;

std::size_t idatBytes(const SStream& image) {
    return image.size + (image.size + kIdat - 1) / kIdat * kChunkFrame;
}

void writeFile(const ByteSink& sink, int width, int height, const SPngOptions& options, EColourType type, int bits,
               const CPalette* palette, const SStream& image) {
    sink(kSignature, sizeof kSignature);
    Bytes header;
    put32(header, std::uint32_t(width));
    put32(header, std::uint32_t(height));
    header.push_back(std::uint8_t(bits));
    header.push_back(type);
    header.push_back(0);  // deflate
    header.push_back(0);  // adaptive filtering
    header.push_back(0);  // not interlaced
    chunk(sink, "IHDR", header.data(), header.size());
    for (const SPngChunk& c : options.chunks)
        chunk(sink, c.type.data(), c.data.data(), c.data.size());
    if (palette) {
        Bytes plte;
        for (std::uint32_t c : palette->colours()) {
            plte.push_back(std::uint8_t(c >> 16));
            plte.push_back(std::uint8_t(c >> 8));
            plte.push_back(std::uint8_t(c));
        }
        chunk(sink, "PLTE", plte.data(), plte.size());
    }
    for (std::size_t at = 0; at < image.size; at += kIdat)
        chunk(sink, "IDAT", image.data() + at, std::min(kIdat, image.size - at));
    chunk(sink, "IEND", nullptr, 0);
}

}  // namespace

std::vector<std::uint8_t> encodePng(const SPixels& picture, const SPngOptions& options) {
    if (picture.argb.size() != std::size_t(std::max(picture.width, 0)) * std::size_t(std::max(picture.height, 0)))
        throw SFormatError("the picture's pixels do not match its size");
    const std::size_t w = std::size_t(picture.width);
    SRowSource rows;
    rows.width = picture.width;
    rows.height = picture.height;
    rows.concurrent = true;
    rows.row = [&](int y, std::uint32_t* argb) {
        const std::uint32_t* from = picture.argb.data() + std::size_t(y) * w;
        std::copy(from, from + w, argb);
    };
    Bytes out;
    encodePng(rows, options,
              [&](const std::uint8_t* bytes, std::size_t n) { out.insert(out.end(), bytes, bytes + n); });
    return out;
}

void encodePng(const SRowSource& picture, const SPngOptions& options, const ByteSink& sink) {
    const int width = picture.width, height = picture.height;
    if (width <= 0 || height <= 0)
        fail("the picture is empty (" + std::to_string(width) + " x " + std::to_string(height) + " pixels)");
    if (std::size_t(width) * std::size_t(height) > kMaxPixels)
        fail("too large to write: " + std::to_string(width) + " x " + std::to_string(height));
    if (options.level < 1 || options.level > 12)
        fail("the PNG compression level must be from 1 to 12");
    for (const SPngChunk& c : options.chunks)
        if (!ancillaryType(c.type))
            fail("'" + std::string(c.type.data(), 4) + "' is not an ancillary PNG chunk");
    std::unique_ptr<CPalette> palette;
    if (options.allowPalette)
        palette = std::make_unique<CPalette>(std::size_t(width) * std::size_t(height));
    const SStream rgb = zlibStream(rgbScanlines(picture, palette.get()), options.level);
    if (palette && palette->fits()) {
        const SStream indexed = zlibStream(indexedScanlines(width, height, *palette), options.level);
        const std::size_t plte = kChunkFrame + 3 * palette->colours().size();
        if (plte + idatBytes(indexed) < idatBytes(rgb)) {
            writeFile(sink, width, height, options, kIndexed, bitsFor(palette->colours().size()), palette.get(),
                      indexed);
            return;
        }
    }
    writeFile(sink, width, height, options, kRgb, 8, nullptr, rgb);
}

// The format table's writer: the defaults, and the source's colour chunks.
void encodePng(const SRowSource& picture, const ByteSink& sink) {
    SPngOptions options;
    if (picture.colour)
        options.chunks = colourChunks(*picture.colour);
    encodePng(picture, options, sink);
}

std::vector<SPngChunk> colourChunks(const SColourInfo& colour) {
    // Bodies of the length the format gives them; iCCP: a name of 1 to 79
    // bytes, its NUL, compression method 0, then the compressed profile.
    auto iccp = [](const std::vector<std::uint8_t>& b) {
        const std::size_t nul = std::size_t(std::find(b.begin(), b.end(), 0) - b.begin());
        return nul >= 1 && nul <= 79 && nul + 2 < b.size() && b[nul + 1] == 0;
    };
    const struct {
        const char* type;
        const std::vector<std::uint8_t>& body;
        bool sound;
    } kept[] = {
        {"cHRM", colour.cHRM, colour.cHRM.size() == 32},
        {"gAMA", colour.gAMA, colour.gAMA.size() == 4},
        {"iCCP", colour.iCCP, iccp(colour.iCCP)},
        {"sRGB", colour.sRGB, colour.sRGB.size() == 1},
    };
    std::vector<SPngChunk> chunks;
    for (const auto& k : kept)
        if (k.sound)
            chunks.push_back({{k.type[0], k.type[1], k.type[2], k.type[3]}, k.body});
    return chunks;
}

}  // namespace picture
