// PNG writing: our own filtering and chunks; the image data is coded in
// pieces of a fixed size, each by zlib's Huffman coding alone and, where a
// sample of the picture says it may pay, by libdeflate too, the smaller
// kept. libdeflate compresses a whole buffer at once, faster and smaller
// than zlib at the same level; Huffman coding alone beats every match
// finder on noisy photographs. The pieces are coded at once on the line
// runner's threads and written in order as soon as their turn comes, a few
// pieces ahead at most: the scanlines and the compressed stream are never
// held whole. No byte depends on the thread count.

#include "picture/png_write.h"

#include <libdeflate.h>
#include <sys/mman.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <utility>

#include "picture/bytes.h"
#include "picture/png_filter.h"
#include "schedule/lines.h"

namespace picture {

namespace {

using Bytes = std::vector<std::uint8_t>;

// The pieces' buffers: bytes that start unset, as each is written before
// it is read (zeroing it first would be one more pass over it), and large
// ones straight from the kernel and back to it when freed, so that what a
// pass gives back is not kept by the allocator while the next one takes
// fresh memory: the writer's peak is what it holds at once.
template <class T>
struct SPages : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = SPages<U>;
    };
    SPages() = default;
    template <class U>
    explicit SPages(const SPages<U>&) {}

    static constexpr std::size_t kLarge = 64 << 10;  // bytes

    T* allocate(std::size_t n) {
        if (n * sizeof(T) < kLarge)
            return std::allocator<T>::allocate(n);
        void* p = mmap(nullptr, n * sizeof(T), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t n) {
        if (n * sizeof(T) < kLarge)
            std::allocator<T>::deallocate(p, n);
        else
            munmap(p, n * sizeof(T));
    }

    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... A>
    void construct(U* p, A&&... a) {
        ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
    }
};
template <class T, class U>
bool operator==(const SPages<T>&, const SPages<U>&) {
    return true;
}
template <class T, class U>
bool operator!=(const SPages<T>&, const SPages<U>&) {
    return false;
}
using Buffer = std::vector<std::uint8_t, SPages<std::uint8_t>>;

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

[[noreturn]] void uncompressible() {
    throw SFormatError("the PNG image data could not be compressed");
}

// ---- the palette

// Colours (0xRRGGBB) in order of first appearance, at most 256.
class CPalette {
public:
    CPalette() : key(kSlots, kFree), value(kSlots, 0) {}

    const std::vector<std::uint32_t>& colours() const { return list; }

    // False, and nothing added, for a 257th colour.
    bool add(std::uint32_t c) {
        std::size_t slot = slotOf(c);
        if (key[slot] == c)
            return true;
        if (list.size() == 256)
            return false;
        key[slot] = c;
        value[slot] = std::uint8_t(list.size());
        list.push_back(c);
        return true;
    }

    // The index of a colour added.
    std::uint8_t indexOf(std::uint32_t c) const { return value[slotOf(c)]; }

    void clear() {
        std::fill(key.begin(), key.end(), kFree);
        list.clear();
    }

private:
    static constexpr std::size_t kSlots = 1024;          // a power of two, 4 × the most colours kept
    static constexpr std::uint32_t kFree = 0xffffffffu;  // no 0xRRGGBB colour

    // The colour's slot, or the free one where it would go.
    std::size_t slotOf(std::uint32_t c) const {
        std::size_t slot = (c * 2654435761u) >> 22 & (kSlots - 1);
        while (key[slot] != c && key[slot] != kFree)
            slot = (slot + 1) & (kSlots - 1);
        return slot;
    }

    std::vector<std::uint32_t> key;
    std::vector<std::uint8_t> value;
    std::vector<std::uint32_t> list;
};

// Rows looked at together for the palette.
constexpr int kPaletteBand = 64;

// The picture's palette, when it has at most 256 colours. Bands of rows
// are looked at once, each keeping its colours in order of first
// appearance; taken band after band, they give the order of the whole.
// A photograph ends the look in its first row.
bool paletteOf(const SRowSource& picture, CPalette& palette) {
    const int bands = (picture.height + kPaletteBand - 1) / kPaletteBand;
    std::vector<std::vector<std::uint32_t>> found(static_cast<std::size_t>(bands));
    std::vector<CPalette> seen(static_cast<std::size_t>(pelzo::lineWorkers()));
    std::vector<std::vector<std::uint32_t>> argbs(seen.size());
    std::atomic<bool> tooMany{false};
    pelzo::SLineLoop loop{bands};
    loop.serial = !picture.concurrent;
    pelzo::forEachLine(loop, [&](const pelzo::SLines& lines) {
        CPalette& colours = seen[std::size_t(lines.worker)];
        std::vector<std::uint32_t>& argb = argbs[std::size_t(lines.worker)];
        argb.resize(std::size_t(picture.width));
        for (int band = lines.begin; band < lines.end && !tooMany.load(std::memory_order_relaxed); ++band) {
            colours.clear();
            std::uint32_t last = 0xffffffffu;
            for (int y = band * kPaletteBand; y < std::min(picture.height, (band + 1) * kPaletteBand); ++y) {
                picture.row(y, argb.data());
                for (std::uint32_t v : argb) {
                    const std::uint32_t c = v & 0xffffffu;
                    if (c != last && !colours.add(c)) {
                        tooMany = true;
                        return;
                    }
                    last = c;
                }
                if (tooMany.load(std::memory_order_relaxed))
                    return;
            }
            found[std::size_t(band)] = colours.colours();
        }
    });
    if (tooMany)
        return false;
    for (const std::vector<std::uint32_t>& band : found)
        for (std::uint32_t c : band)
            if (!palette.add(c))
                return false;
    return true;
}

int bitsFor(std::size_t colours) {
    return colours <= 2 ? 1 : colours <= 4 ? 2 : colours <= 16 ? 4 : 8;
}

// ---- the scanlines: what the image data inflates to, made on demand.

// Rows of rowBytes each, led by their filter byte; any range of their
// bytes, from any worker at once where the source allows.
class CScanlines {
public:
    CScanlines(const SRowSource& rows, std::size_t bytesPerRow)
        : source(rows), rowBytes(bytesPerRow), workers(std::size_t(pelzo::lineWorkers())) {}
    virtual ~CScanlines() = default;

    const SRowSource& picture() const { return source; }
    std::size_t size() const { return rowBytes * std::size_t(source.height); }

    // Bytes [at, at + n) handed to `take` a row's part at a time.
    template <class F>
    void each(std::size_t at, std::size_t n, int worker, F&& take) {
        for (std::size_t y = at / rowBytes; n; ++y) {
            const std::size_t from = at - y * rowBytes, k = std::min(n, rowBytes - from);
            take(row(y, std::size_t(worker)) + from, k);
            at += k;
            n -= k;
        }
    }

    // Bytes [at, at + n) into `out`.
    void fill(std::size_t at, std::size_t n, std::uint8_t* out, int worker) {
        each(at, n, worker, [&](const std::uint8_t* bytes, std::size_t k) { out = std::copy(bytes, bytes + k, out); });
    }

protected:
    // Row y whole, filter byte first, in the worker's own memory.
    virtual const std::uint8_t* row(std::size_t y, std::size_t worker) = 0;

    const SRowSource& source;
    const std::size_t rowBytes;
    const std::size_t workers;
};

// RGB rows under the filter each chooses. A worker keeps the last two
// rows it read and the last it filtered: a piece starts in the row where
// the one before ended.
class CRgbScanlines : public CScanlines {
public:
    explicit CRgbScanlines(const SRowSource& rows)
        : CScanlines(rows, 3 * std::size_t(rows.width) + 1), zeros(rowBytes - 1, 0), scratch(workers) {}

protected:
    const std::uint8_t* row(std::size_t y, std::size_t worker) override {
        std::unique_ptr<SScratch>& s = scratch[worker];
        if (!s)
            s = std::make_unique<SScratch>(std::size_t(source.width));
        if (s->filtered != y) {
            const std::uint8_t* cur = unfiltered(*s, y, y ? y - 1 : kNone);
            const std::uint8_t* prev = y ? unfiltered(*s, y - 1, y) : zeros.data();
            filterRow(cur, prev, rowBytes - 1, 3, s->trial, s->out.data());
            s->filtered = y;
        }
        return s->out.data();
    }

private:
    static constexpr std::size_t kNone = ~std::size_t(0);

    struct SScratch {
        explicit SScratch(std::size_t width) : argb(width), trial(kFilterCount, Bytes(3 * width)), out(3 * width + 1) {
            for (Bytes& r : rgb)
                r.resize(3 * width);
        }
        std::vector<std::uint32_t> argb;
        Bytes rgb[2];
        std::size_t held[2] = {kNone, kNone};  // the rows in rgb
        std::vector<Bytes> trial;
        Bytes out;
        std::size_t filtered = kNone;  // the row in out
    };

    // Source row y as RGB bytes, read unless held; `keep` is not evicted.
    const std::uint8_t* unfiltered(SScratch& s, std::size_t y, std::size_t keep) {
        for (int k = 0; k < 2; ++k)
            if (s.held[k] == y)
                return s.rgb[k].data();
        const int k = s.held[0] == keep ? 1 : 0;
        source.row(int(y), s.argb.data());
        std::uint8_t* cur = s.rgb[k].data();
        for (std::size_t x = 0; x < s.argb.size(); ++x) {
            cur[3 * x] = std::uint8_t(s.argb[x] >> 16);
            cur[3 * x + 1] = std::uint8_t(s.argb[x] >> 8);
            cur[3 * x + 2] = std::uint8_t(s.argb[x]);
        }
        s.held[k] = y;
        return cur;
    }

    const Bytes zeros;  // the row above the first
    std::vector<std::unique_ptr<SScratch>> scratch;
};

// Indices packed high bits first, unfiltered: filters rarely help indices.
class CIndexedScanlines : public CScanlines {
public:
    CIndexedScanlines(const SRowSource& rows, const CPalette& colours)
        : CScanlines(rows, (std::size_t(rows.width) * std::size_t(bitsFor(colours.colours().size())) + 7) / 8 + 1),
          palette(colours),
          bits(bitsFor(colours.colours().size())),
          scratch(workers) {}

protected:
    const std::uint8_t* row(std::size_t y, std::size_t worker) override {
        std::unique_ptr<SScratch>& s = scratch[worker];
        if (!s)
            s = std::make_unique<SScratch>(std::size_t(source.width), rowBytes);
        if (s->made == y)
            return s->out.data();
        source.row(int(y), s->argb.data());
        std::fill(s->out.begin(), s->out.end(), 0);
        std::uint8_t* out = s->out.data() + 1;
        std::uint32_t last = 0xffffffffu;
        std::uint8_t index = 0;
        for (std::size_t x = 0; x < s->argb.size(); ++x) {
            const std::uint32_t c = s->argb[x] & 0xffffffu;
            if (c != last) {
                index = palette.indexOf(c);
                last = c;
            }
            const std::size_t bit = x * std::size_t(bits);
            out[bit / 8] |= std::uint8_t(index << (8 - bits - int(bit % 8)));
        }
        s->made = y;
        return s->out.data();
    }

private:
    struct SScratch {
        SScratch(std::size_t width, std::size_t bytes) : argb(width), out(bytes) {}
        std::vector<std::uint32_t> argb;
        Bytes out;
        std::size_t made = ~std::size_t(0);
    };
    const CPalette& palette;
    const int bits;
    std::vector<std::unique_ptr<SScratch>> scratch;
};

// ---- coding a piece

// Each piece of the scanlines is its own raw deflate stream ending on a
// byte, the last one final: the zlib stream is a header, the pieces in
// order and the data's Adler-32 (made from the pieces' sums).
constexpr std::size_t kPiece = std::size_t(1) << 18;

struct SCompressorFree {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};
using CompressorPtr = std::unique_ptr<libdeflate_compressor, SCompressorFree>;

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

// How the pieces are coded.
enum class ECoding {
    kHuffman,  // Huffman coding alone
    kBoth,     // the smaller of libdeflate's and Huffman coding's, libdeflate's where equal
};

// The zlib header's level hint: the fastest for Huffman coding alone, as
// zlib marks it; else fastest, fast, default, slowest for the level.
std::uint8_t levelFlag(ECoding coding, int level) {
    if (coding == ECoding::kHuffman)
        return 0;
    return std::uint8_t(level < 2 ? 0 : level < 6 ? 1 : level < 8 ? 2 : 3);
}

// One worker's coders and buffers, made as first needed.
class CCoder {
public:
    explicit CCoder(int compressionLevel) : level(compressionLevel) {}

    // Room for a piece's bytes, for the codings that need them at once.
    std::uint8_t* input() {
        in.resize(kPiece);
        return in.data();
    }

    // Huffman coding into `out` of bytes handed over as they come; false
    // from finish when zlib fails.
    void startHuffman(std::size_t n, Buffer& out) {
        if (!deflater)
            deflater = std::make_unique<SDeflater>();
        z_stream& z = deflater->z;
        sound = deflateReset(&z) == Z_OK;
        out.resize(deflateBound(&z, uLong(n)) + 16);  // the bound leaves out the sync flush's empty block
        z.next_out = out.data();
        z.avail_out = uInt(out.size());
    }
    void addHuffman(const std::uint8_t* bytes, std::size_t n) {
        z_stream& z = deflater->z;
        z.next_in = const_cast<Bytef*>(bytes);
        z.avail_in = uInt(n);
        sound = sound && ::deflate(&z, Z_NO_FLUSH) == Z_OK && z.avail_in == 0;
    }
    bool finishHuffman(bool last, Buffer& out) {
        z_stream& z = deflater->z;
        z.next_in = nullptr;
        z.avail_in = 0;
        // Without a window kept, a piece's edge costs an early end of a
        // block and a sync flush's 5 bytes.
        const int rc = ::deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
        out.resize(std::size_t(z.next_out - out.data()));
        return sound && (last ? rc == Z_STREAM_END : rc == Z_OK && z.avail_out > 0);
    }
    bool huffman(std::size_t n, bool last, Buffer& out) {
        startHuffman(n, out);
        addHuffman(in.data(), n);
        return finishHuffman(last, out);
    }
    // The size alone, in the buffer libdeflate's coding takes next.
    std::size_t huffmanSize(std::size_t n, bool last) {
        if (!huffman(n, last, deflated))
            uncompressible();
        return deflated.size();
    }

    // libdeflate's stream of the first n input bytes, its last block
    // final; 0 when it does not fit its bound.
    std::size_t deflate(std::size_t n) {
        if (!compressor) {
            compressor.reset(libdeflate_alloc_compressor(level));
            if (!compressor)
                throw std::bad_alloc();
        }
        deflated.resize(libdeflate_deflate_compress_bound(compressor.get(), n));
        deflated.resize(libdeflate_deflate_compress(compressor.get(), in.data(), n, deflated.data(), deflated.size()));
        return deflated.size();
    }

    // The piece of n input bytes coded by both, the smaller into `out`.
    // Huffman coding alone gives each byte a bit at least: below an eighth
    // of the bytes libdeflate's piece is the smaller without it.
    void codeBoth(std::size_t n, bool last, Buffer& out) {
        const bool closed = deflate(n) && close(n, last);
        if (closed && deflated.size() * 8 <= n) {
            out.assign(deflated.begin(), deflated.end());
            return;
        }
        if (!huffman(n, last, out))
            uncompressible();
        if (closed && deflated.size() <= out.size())
            out.assign(deflated.begin(), deflated.end());
    }

    // What only libdeflate's coding and a whole piece need, given back.
    void dropWhole() {
        Buffer().swap(in);
        Buffer().swap(deflated);
        Bytes().swap(check);
        compressor.reset();
        inflater.reset();
    }

private:
    // Makes libdeflate's piece one that others may follow: zlib's inflate,
    // stopping at each block's end, tells where its last block starts (its
    // final bit is cleared) and where the piece ends (an empty stored block
    // follows, which brings the next piece to a byte's start). The decoding
    // is also the check: false where it does not come back as its bytes.
    bool close(std::size_t n, bool last) {
        if (!inflater)
            inflater = std::make_unique<SInflater>();
        z_stream& z = inflater->z;
        if (inflateReset(&z) != Z_OK)
            return false;
        // The decoded bytes are compared a little at a time.
        constexpr std::size_t kCheck = 1 << 15;
        check.resize(kCheck);
        z.next_in = deflated.data();
        z.avail_in = uInt(deflated.size());
        std::size_t compared = 0;
        bool same = true;
        auto compare = [&] {
            const std::size_t k = std::size_t(z.next_out - check.data());
            same = same && std::equal(check.data(), check.data() + k, in.data() + compared);
            compared += k;
            z.next_out = check.data();
            z.avail_out = uInt(std::min(kCheck, n - compared));
        };
        z.next_out = check.data();
        z.avail_out = uInt(std::min(kCheck, n));
        auto bitsRead = [&] { return std::size_t(z.next_in - deflated.data()) * 8 - std::size_t(z.data_type & 7); };
        // inflate stops after each block, the final one too (64: it was the
        // final one), before it drops the bits up to the byte's end.
        std::size_t lastBlock = 0, end = 0;
        bool ended = false;
        int rc;
        while ((rc = inflate(&z, Z_BLOCK)) == Z_OK) {
            if (z.data_type & 128) {
                if (z.data_type & 64) {
                    end = bitsRead();
                    ended = true;
                } else {
                    lastBlock = bitsRead();
                }
            }
            if (z.avail_out == 0)
                compare();
        }
        compare();
        const bool closed = rc == Z_STREAM_END && ended && z.avail_in == 0 && z.total_out == n && same &&
                            compared == n && (deflated[lastBlock / 8] >> (lastBlock % 8) & 1);
        if (!closed)
            return false;
        if (last)
            return true;
        deflated[lastBlock / 8] &= std::uint8_t(~(1u << (lastBlock % 8)));
        if (end % 8)
            deflated.back() &= std::uint8_t((1u << (end % 8)) - 1);
        // The stored block's 3 header bits in what is left of the last byte,
        // or in one more; then its empty length and the length's complement.
        if (deflated.size() * 8 - end < 3)
            deflated.push_back(0);
        for (std::uint8_t b : {0x00, 0x00, 0xff, 0xff})
            deflated.push_back(b);
        return true;
    }

    int level;
    bool sound = false;  // the Huffman coding so far
    Buffer in, deflated;
    Bytes check;
    std::unique_ptr<SDeflater> deflater;
    std::unique_ptr<SInflater> inflater;
    CompressorPtr compressor;
};

// The workers' coders of one picture, kept from pass to pass.
class CCoders {
public:
    explicit CCoders(int compressionLevel) : level(compressionLevel), coders(std::size_t(pelzo::lineWorkers())) {}

    int compressionLevel() const { return level; }

    CCoder& operator[](int worker) {
        std::unique_ptr<CCoder>& c = coders[std::size_t(worker)];
        if (!c)
            c = std::make_unique<CCoder>(level);
        return *c;
    }

    void dropWhole() {
        for (std::unique_ptr<CCoder>& c : coders)
            if (c)
                c->dropWhole();
    }

private:
    int level;
    std::vector<std::unique_ptr<CCoder>> coders;
};

// The line loop over `count` things, `grain` together, one worker's coder
// each; in order on one thread unless the source may be read at once.
void forEachPiece(const CScanlines& lines, std::size_t count, CCoders& coders, int grain,
                  const std::function<void(std::size_t i, CCoder& coder, int worker)>& body) {
    if (count > std::size_t(INT_MAX))
        uncompressible();
    pelzo::SLineLoop loop{int(count), grain};
    loop.serial = !lines.picture().concurrent;
    pelzo::forEachLine(loop, [&](const pelzo::SLines& group) {
        for (int i = group.begin; i < group.end; ++i)
            body(std::size_t(i), coders[group.worker], group.worker);
    });
}

// On large data, a sample decides whether libdeflate's pass (about half of
// the encoder's time) is worth making: every 16th slice of 64 KiB, coded by
// both, in pieces as the whole would be. Where libdeflate's sample comes out
// over 3 % larger, as on noisy photographs, the whole would not be the
// smaller either. A few threads code it: each holds both coders and a
// piece, and the sample is short.
ECoding codingFor(CScanlines& lines, CCoders& coders) {
    constexpr std::size_t kSlice = 1 << 16, kEvery = 16, kPerPiece = kPiece / kSlice;
    constexpr std::size_t kSampleThreads = 4;
    const std::size_t size = lines.size();
    if (size < 4 * kEvery * kSlice)
        return ECoding::kBoth;
    const std::size_t slices = (size - kSlice) / (kEvery * kSlice) + 1;
    const std::size_t count = (slices + kPerPiece - 1) / kPerPiece;
    std::vector<std::size_t> huffman(count), deflated(count);
    const int grain = int((count + kSampleThreads - 1) / kSampleThreads);
    forEachPiece(lines, count, coders, grain, [&](std::size_t i, CCoder& coder, int worker) {
        const std::size_t first = i * kPerPiece, n = std::min(slices, first + kPerPiece) - first;
        std::uint8_t* in = coder.input();
        for (std::size_t k = 0; k < n; ++k)
            lines.fill((first + k) * kEvery * kSlice, kSlice, in + k * kSlice, worker);
        huffman[i] = coder.huffmanSize(n * kSlice, i + 1 == count);
        deflated[i] = coder.deflate(n * kSlice);
    });
    std::size_t huffmanSize = 2 + 4, deflatedSize = 2 + 4 + 5 * (count - 1);
    for (std::size_t i = 0; i < count; ++i) {
        huffmanSize += huffman[i];
        deflatedSize = deflated[i] && deflatedSize ? deflatedSize + deflated[i] : 0;
    }
    if (deflatedSize != 0 && deflatedSize <= huffmanSize + huffmanSize / 32)
        return ECoding::kBoth;
    coders.dropWhole();
    return ECoding::kHuffman;
}

// What codePieces hands on, piece after piece in order: its raw deflate
// bytes and the Adler-32 of its scanline bytes. False ends the coding.
using PieceTaker = std::function<bool(const Buffer& piece, uLong sum)>;

// Codes the scanlines piece by piece on the line runner's threads, each
// piece at most a window's length ahead of the first not yet taken, and
// hands each to `take` in order, on whichever thread finished it, one at a
// time. What a piece or `take` throws ends the coding and comes out here.
void codePieces(CScanlines& lines, ECoding coding, CCoders& coders, const PieceTaker& take) {
    const std::size_t size = lines.size(), count = std::max<std::size_t>(1, (size + kPiece - 1) / kPiece);
    // Two a worker: on a busy machine a worker may stall on the first piece
    // while the others go on.
    const std::size_t window = 2 * std::size_t(pelzo::lineWorkers()) + 2;
    struct SSlot {
        Buffer bytes;
        uLong sum = 0;
        bool ready = false;
    };
    std::vector<SSlot> slots(std::min(window, count));
    std::mutex mutex;
    std::condition_variable freed;
    std::size_t taken = 0;  // pieces handed to `take`
    bool taking = false;    // a thread hands pieces on
    bool stop = false;      // a failure, or `take` had enough
    auto waitForRoom = [&](std::size_t i) {
        std::unique_lock<std::mutex> lock(mutex);
        while (!stop && i >= taken + slots.size()) {
            // A cancel comes without a notification.
            freed.wait_for(lock, std::chrono::milliseconds(5));
            pelzo::throwIfCancelled();
        }
        return !stop;
    };
    // Hands on the ready pieces from the first not taken, unless another
    // thread does already; with the lock held, released while `take` runs.
    auto handOn = [&](std::unique_lock<std::mutex>& lock) {
        if (taking)
            return;
        taking = true;
        while (!stop && taken < count && slots[taken % slots.size()].ready) {
            SSlot& slot = slots[taken % slots.size()];
            lock.unlock();
            bool more = false;
            try {
                more = take(slot.bytes, slot.sum);
            } catch (...) {
                lock.lock();
                taking = false;
                throw;
            }
            lock.lock();
            slot.ready = false;
            ++taken;
            stop = stop || !more;
            freed.notify_all();
        }
        taking = false;
    };
    forEachPiece(lines, count, coders, 1, [&](std::size_t i, CCoder& coder, int worker) {
        try {
            if (!waitForRoom(i))
                return;
            const std::size_t at = i * kPiece, n = std::min(kPiece, size - at);
            const bool last = i + 1 == count;
            SSlot& slot = slots[i % slots.size()];
            if (coding == ECoding::kHuffman) {
                // The bytes go to zlib as they are made, never held whole.
                uLong sum = adler32(0, nullptr, 0);
                coder.startHuffman(n, slot.bytes);
                lines.each(at, n, worker, [&](const std::uint8_t* bytes, std::size_t k) {
                    sum = adler32(sum, bytes, uInt(k));
                    coder.addHuffman(bytes, k);
                });
                if (!coder.finishHuffman(last, slot.bytes))
                    uncompressible();
                slot.sum = sum;
            } else {
                std::uint8_t* in = coder.input();
                lines.fill(at, n, in, worker);
                slot.sum = adler32(1, in, uInt(n));
                coder.codeBoth(n, last, slot.bytes);
            }
            std::unique_lock<std::mutex> lock(mutex);
            slot.ready = true;
            handOn(lock);
        } catch (...) {
            std::lock_guard<std::mutex> lock(mutex);
            stop = true;
            freed.notify_all();
            throw;
        }
    });
}

// ---- the file

// One IDAT per megabyte keeps every chunk far below the format's limit.
constexpr std::size_t kIdat = 1 << 20;

std::size_t idatBytes(std::size_t stream) {
    return stream + (stream + kIdat - 1) / kIdat * kChunkFrame;
}

// The zlib stream cut into IDAT chunks as its bytes come.
class CImageData {
public:
    CImageData(const ByteSink& to, std::uint8_t levelFlag) : sink(to) {
        pending.reserve(kIdat);
        const unsigned flags = unsigned(levelFlag) << 6;
        add({0x78, std::uint8_t(flags + 31 - (0x78 * 256 + flags) % 31)});  // deflate with a 32 KiB window
    }

    // A piece, and the Adler-32 of the scanline bytes it codes.
    void add(const Buffer& piece, uLong sum, std::size_t bytes) {
        add(piece);
        adler = pieces++ ? adler32_combine(adler, sum, z_off_t(bytes)) : sum;
    }

    void finish() {
        add({std::uint8_t(adler >> 24), std::uint8_t(adler >> 16), std::uint8_t(adler >> 8), std::uint8_t(adler)});
        if (!pending.empty())
            chunk(sink, "IDAT", pending.data(), pending.size());
    }

private:
    template <class B>
    void add(const B& bytes) {
        for (std::size_t at = 0; at < bytes.size();) {
            const std::size_t k = std::min(bytes.size() - at, kIdat - pending.size());
            pending.insert(pending.end(), bytes.begin() + std::ptrdiff_t(at), bytes.begin() + std::ptrdiff_t(at + k));
            at += k;
            if (pending.size() == kIdat) {
                chunk(sink, "IDAT", pending.data(), pending.size());
                pending.clear();
            }
        }
    }
    void add(std::initializer_list<std::uint8_t> bytes) { add(std::vector<std::uint8_t>(bytes)); }

    const ByteSink& sink;
    Buffer pending;
    uLong adler = 1;
    std::size_t pieces = 0;
};

// The scanlines' zlib stream into IDAT chunks.
void streamImageData(CScanlines& lines, CCoders& coders, const ByteSink& sink) {
    const ECoding coding = codingFor(lines, coders);
    CImageData data(sink, levelFlag(coding, coders.compressionLevel()));
    const std::size_t size = lines.size();
    std::size_t at = 0;
    codePieces(lines, coding, coders, [&](const Buffer& piece, uLong sum) {
        data.add(piece, sum, std::min(kPiece, size - at));
        at += kPiece;
        return true;
    });
    data.finish();
}

// A zlib stream kept whole, for a file that may not be the one written.
struct SHeldStream {
    ECoding coding = ECoding::kHuffman;
    std::vector<Buffer> pieces;
    std::vector<uLong> sums;
    std::size_t size = 2 + 4;  // the stream's bytes
};

SHeldStream holdImageData(CScanlines& lines, CCoders& coders) {
    SHeldStream held;
    held.coding = codingFor(lines, coders);
    codePieces(lines, held.coding, coders, [&](const Buffer& piece, uLong sum) {
        held.pieces.push_back(piece);
        held.sums.push_back(sum);
        held.size += piece.size();
        return true;
    });
    return held;
}

void writeHeld(const SHeldStream& held, std::size_t size, int level, const ByteSink& sink) {
    CImageData data(sink, levelFlag(held.coding, level));
    for (std::size_t i = 0; i < held.pieces.size(); ++i)
        data.add(held.pieces[i], held.sums[i], std::min(kPiece, size - i * kPiece));
    data.finish();
}

// Whether the scanlines' stream takes at most `most` bytes in IDAT chunks;
// the coding stops as soon as it takes more.
bool fitsIn(CScanlines& lines, CCoders& coders, std::size_t most) {
    std::size_t stream = 2 + 4;
    codePieces(lines, codingFor(lines, coders), coders, [&](const Buffer& piece, uLong) {
        stream += piece.size();
        return idatBytes(stream) <= most;
    });
    return idatBytes(stream) <= most;
}

bool ancillaryType(const std::array<char, 4>& t) {
    for (char c : t)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
            return false;
    return t[0] >= 'a' && t[0] <= 'z';
}

// The signature and the chunks before the image data.
void writeHead(const ByteSink& sink, int width, int height, const SPngOptions& options, EColourType type, int bits,
               const CPalette* palette) {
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
    CRgbScanlines rgb(picture);
    CCoders coders(options.level);
    CPalette palette;
    if (options.allowPalette && paletteOf(picture, palette)) {
        // The indexed stream is kept, the RGB one only measured against it:
        // the file is the smaller, and the RGB one is coded again to write it.
        CIndexedScanlines indexed(picture, palette);
        const SHeldStream held = holdImageData(indexed, coders);
        const std::size_t plte = kChunkFrame + 3 * palette.colours().size();
        if (!fitsIn(rgb, coders, plte + idatBytes(held.size))) {
            writeHead(sink, width, height, options, kIndexed, bitsFor(palette.colours().size()), &palette);
            writeHeld(held, indexed.size(), options.level, sink);
            chunk(sink, "IEND", nullptr, 0);
            return;
        }
    }
    writeHead(sink, width, height, options, kRgb, 8, nullptr);
    streamImageData(rgb, coders, sink);
    chunk(sink, "IEND", nullptr, 0);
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
