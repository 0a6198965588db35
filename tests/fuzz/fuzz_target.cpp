// A libFuzzer target for one reader, chosen with -DPELZO_FUZZ_DECODER=name.
// Any input must give a well-formed picture or SFormatError: never a crash,
// a hang or an overrun. A decoded picture must also survive the LBM writer.

#include <cstdint>
#include <cstdlib>

#include "picture/codec.h"

namespace {

// Small enough that a fuzzer's worst case stays within its memory limit.
constexpr std::size_t kFuzzMaxPixels = std::size_t(1) << 18;

void check(bool ok) {
    if (!ok)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    picture::SPixels p;
    try {
        p = picture::PELZO_FUZZ_DECODER(data, size, kFuzzMaxPixels);
    } catch (const picture::SFormatError&) {
        return 0;
    }
    check(p.width > 0 && p.height > 0);
    check(p.argb.size() == std::size_t(p.width) * std::size_t(p.height));
    if (p.width > 0xffff || p.height > 0xffff)
        return 0;
    const std::vector<std::uint8_t> lbm = picture::encodeLbm(p);
    const picture::SPixels back = picture::decodeLbm(lbm.data(), lbm.size(), kFuzzMaxPixels);
    check(back.width == p.width && back.height == p.height);
    for (std::size_t i = 0; i < p.argb.size(); ++i)
        check((back.argb[i] & 0xffffff) == (p.argb[i] & 0xffffff));
    return 0;
}
