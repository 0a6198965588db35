#pragma once
// Bounds-checked reading of a byte buffer and the checks every decoder
// shares. Internal to the picture library.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "picture/codec.h"

namespace picture {

class CBytes {
public:
    CBytes(const std::uint8_t* data, std::size_t size) : bytes(data), count(size) {}

    std::size_t size() const { return count; }

    // Throws "truncated: <what> ..." unless [at, at + n) lies inside.
    const std::uint8_t* need(std::size_t at, std::size_t n, const char* what) const;

    std::uint8_t u8(std::size_t at) const { return *need(at, 1, "a field"); }
    std::uint16_t le16(std::size_t at) const;
    std::uint32_t le32(std::size_t at) const;
    std::uint16_t be16(std::size_t at) const;
    std::uint32_t be32(std::size_t at) const;

private:
    const std::uint8_t* bytes;
    std::size_t count;
};

[[noreturn]] void fail(const std::string& reason);

// Throws for a size of zero or less, or of more than maxPixels.
void checkDimensions(long long width, long long height, std::size_t maxPixels);

// An empty picture of the checked size, every pixel opaque black.
SPixels makePixels(long long width, long long height);

inline std::uint32_t argb(unsigned r, unsigned g, unsigned b, unsigned a = 255) {
    return (std::uint32_t(a) << 24) | (std::uint32_t(r) << 16) | (std::uint32_t(g) << 8) | std::uint32_t(b);
}

// One packet of a run-length stream: `count` bytes, copied from the stream
// when literal, else `value` repeated.
struct SRunPacket {
    std::size_t count;
    bool literal;
    std::uint8_t value;
};

// The decoded bytes of a run-length stream, taken in pieces of any size, so
// that runs may cross rows. next(p, end) reads one packet's head.
template <class FNext>
class CRunStream {
public:
    CRunStream(const std::uint8_t* data, std::size_t size, FNext onNext) : p(data), end(data + size), next(onNext) {}

    void read(std::uint8_t* out, std::size_t n) {
        while (n) {
            if (!run.count) {
                if (p == end)
                    fail("truncated: the picture data ends early");
                run = next(p, end);
                continue;
            }
            const std::size_t k = std::min(run.count, n);
            if (run.literal) {
                if (std::size_t(end - p) < k)
                    fail("truncated: the picture data ends inside a run");
                std::copy(p, p + k, out);
                p += k;
            } else {
                std::fill(out, out + k, run.value);
            }
            out += k;
            run.count -= k;
            n -= k;
        }
    }

private:
    const std::uint8_t* p;
    const std::uint8_t* end;
    FNext next;
    SRunPacket run{0, false, 0};
};

// An uncoded stream: all that is left, as it stands.
inline SRunPacket plainPacket(const std::uint8_t*& p, const std::uint8_t* end) {
    return {std::size_t(end - p), true, 0};
}

template <class FNext>
CRunStream<FNext> runStream(const std::uint8_t* data, std::size_t size, FNext next) {
    return CRunStream<FNext>(data, size, next);
}

// A value of `bits` bits (1..32) as the nearest 8-bit value.
unsigned scaleToByte(std::uint32_t value, int bits);

}  // namespace picture
