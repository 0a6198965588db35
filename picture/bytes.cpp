/*
 * Reads numbers from a byte buffer with bounds checks, and holds the size, blank-picture and
 * channel-scaling steps that decoders share. The 16- and 32-bit readers get their bytes through
 * need, so a read past the end throws by way of fail and touches no memory. checkDimensions has to
 * pass before makePixels, which narrows and multiplies the sizes unchecked.
 */
#include "picture/bytes.h"

namespace picture {

const std::uint8_t* CBytes::need(std::size_t at, std::size_t n, const char* what) const {
    // Comparing n with what is left, once `at` is known to be inside, avoids the sum at + n, which
    // could wrap.
    if (at > count || n > count - at)
        fail(std::string("truncated: ") + what + " needs " + std::to_string(at) + " + " + std::to_string(n) +
             " bytes, the file has " + std::to_string(count));
    return bytes + at;
}

std::uint16_t CBytes::le16(std::size_t at) const {
    const std::uint8_t* p = need(at, 2, "a field");
    return std::uint16_t(p[0] | p[1] << 8);
}

std::uint32_t CBytes::le32(std::size_t at) const {
    const std::uint8_t* p = need(at, 4, "a field");
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

std::uint16_t CBytes::be16(std::size_t at) const {
    const std::uint8_t* p = need(at, 2, "a field");
    return std::uint16_t(p[0] << 8 | p[1]);
}

std::uint32_t CBytes::be32(std::size_t at) const {
    const std::uint8_t* p = need(at, 4, "a field");
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | std::uint32_t(p[3]);
}

void fail(const std::string& reason) {
    throw SFormatError(reason);
}

void checkDimensions(long long width, long long height, std::size_t maxPixels) {
    const std::string size = std::to_string(width) + " x " + std::to_string(height);
    if (width <= 0 || height <= 0)
        fail("absurd size " + size);
    // Both factors are below 2^32 here, so the product fits.
    if ((unsigned long long)width * (unsigned long long)height > maxPixels)
        fail("too large: " + size + " pixels, at most " + std::to_string(maxPixels) + " are allowed");
}

SPixels makePixels(long long width, long long height) {
    SPixels p;
    p.width = int(width);
    p.height = int(height);
    p.argb.assign(std::size_t(width) * std::size_t(height), argb(0, 0, 0));
    return p;
}

unsigned scaleToByte(std::uint32_t value, int bits) {
    if (bits == 8)
        return value;
    // The 64-bit 1 allows a shift by 32. Adding max / 2 rounds to nearest: 16 in 5 bits gives
    // (4080 + 15) / 31 = 132.
    const unsigned long long max = (1ull << bits) - 1;
    return unsigned((value * 255ull + max / 2) / max);
}

}  // namespace picture

namespace picture {

std::size_t targetBytes(long long width, long long height) {
    constexpr std::size_t kBitmapHeader = 256;  // the bitmap's own record
    return std::size_t(width) * std::size_t(height) * 4 + std::size_t(height) * sizeof(void*) + kBitmapHeader;
}

}  // namespace picture
