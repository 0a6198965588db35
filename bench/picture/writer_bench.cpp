// writer_bench: each writer of the format table on pictures of several
// kinds, each case in a fresh child: the time of one encode (median of the
// repeats), the most it held besides its source picture (its peak resident
// set over the one it started from, per pixel), and the file's size and the CRC-32 of
// its bytes, so that a change to a writer shows whether its files
// stayed the same.
// Usage: writer_bench [--quick] [FORMAT...]   (FORMAT: a name or extension)
// A child: writer_bench --one FORMAT KIND SIDE THREADS REPEATS

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <libdeflate.h>

#include "bench/support/harness.h"
#include "bench/support/photo.h"
#include "picture/codec.h"
#include "schedule/lines.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

long statusKb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::size_t n = std::strlen(field);
    while (std::getline(status, line))
        if (line.compare(0, n, field) == 0)
            return std::stol(line.substr(n + 1));
    return -1;
}

// The peak resident set starts again from the current one.
bool resetPeak() {
    const int fd = open("/proc/self/clear_refs", O_WRONLY);
    const bool done = fd >= 0 && write(fd, "5", 1) == 1;
    if (fd >= 0)
        close(fd);
    return done;
}

struct SRandom {
    std::uint32_t s;
    std::uint32_t next() {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    }
};

// photo: the benchmarks' photograph; smooth: one half the side zoomed by
// linear interpolation; noise: every byte random; blocks: a photograph a
// quarter the side zoomed by pixel repetition, which matches compress;
// palette: blocks of 200 colours with noise among them.
std::vector<std::uint32_t> makePicture(const std::string& kind, int side) {
    const std::size_t s = std::size_t(side);
    std::vector<std::uint32_t> argb(s * s);
    SRandom r{2024};
    if (kind == "photo" || kind == "blocks") {
        const int factor = kind == "blocks" ? 4 : 1, small = (side + factor - 1) / factor;
        const Bytes rgb = pelzo::bench::photoRgb(small, small);
        for (std::size_t y = 0; y < s; ++y)
            for (std::size_t x = 0; x < s; ++x) {
                const std::uint8_t* p =
                    rgb.data() + 3 * ((y / std::size_t(factor)) * std::size_t(small) + x / std::size_t(factor));
                argb[y * s + x] = 0xff000000u | std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2];
            }
    } else if (kind == "smooth") {
        const int small = (side + 1) / 2;
        const Bytes rgb = pelzo::bench::photoRgb(small, small);
        auto at = [&](std::size_t x, std::size_t y, int c) {
            return int(rgb[3 * (std::min(y, std::size_t(small - 1)) * std::size_t(small) +
                                std::min(x, std::size_t(small - 1))) +
                           std::size_t(c)]);
        };
        for (std::size_t y = 0; y < s; ++y)
            for (std::size_t x = 0; x < s; ++x) {
                std::uint32_t v = 0xff000000u;
                for (int c = 0; c < 3; ++c) {
                    const std::size_t x0 = x / 2, y0 = y / 2, dx = x % 2, dy = y % 2;
                    const int sum = at(x0, y0, c) * int((2 - dx) * (2 - dy)) + at(x0 + 1, y0, c) * int(dx * (2 - dy)) +
                                    at(x0, y0 + 1, c) * int((2 - dx) * dy) + at(x0 + 1, y0 + 1, c) * int(dx * dy);
                    v |= std::uint32_t((sum + 2) / 4) << (16 - 8 * c);
                }
                argb[y * s + x] = v;
            }
    } else if (kind == "noise") {
        for (std::uint32_t& v : argb)
            v = 0xff000000u | (r.next() & 0xffffffu);
    } else if (kind == "palette") {
        for (std::size_t y = 0; y < s; ++y)
            for (std::size_t x = 0; x < s; ++x) {
                const std::uint32_t c =
                    (x / 16 + y / 16) % 7 ? std::uint32_t((x / 64 * 3 + y / 48) % 200) : r.next() % 200;
                argb[y * s + x] = 0xff000000u | (c * 37 % 256) << 16 | (c * 101 % 256) << 8 | c;
            }
    } else {
        std::fprintf(stderr, "writer_bench: no picture kind '%s'\n", kind.c_str());
        std::exit(2);
    }
    return argb;
}

struct SFormatCase {
    const char* format;
    picture::SEncoding encoding;
    const char* label;
};

picture::SEncoding encoding(picture::ETiffCompression tiff, bool lossless = false) {
    picture::SEncoding e;
    e.tiff = tiff;
    e.lossless = lossless;
    return e;
}

const std::vector<SFormatCase>& formatCases() {
    static const std::vector<SFormatCase> cases = {
        {"PNG", {}, "PNG"},
        {"BMP", {}, "BMP"},
        {"JPG", {}, "JPG"},
        {"TIFF", {}, "TIFF"},
        {"TIFF", encoding(picture::ETiffCompression::kLzw), "TIFF LZW"},
        {"TIFF", encoding(picture::ETiffCompression::kDeflate), "TIFF deflate"},
        {"WEBP", {}, "WEBP"},
        {"WEBP", encoding(picture::ETiffCompression::kNone, true), "WEBP lossless"},
        {"PCX", {}, "PCX"},
        {"TGA", {}, "TGA"},
        {"LBM", {}, "LBM"},
    };
    return cases;
}

// One case, in this process: prints the median and the least seconds, the
// bytes held a pixel, the file's size and its CRC-32.
int runOne(const std::string& label, const std::string& kind, int side, int threads, int repeats) {
    const SFormatCase* chosen = nullptr;
    for (const SFormatCase& c : formatCases())
        if (label == c.label)
            chosen = &c;
    const picture::SFormat* format = chosen ? picture::formatNamed(chosen->format) : nullptr;
    if (!format) {
        std::fprintf(stderr, "writer_bench: no format '%s'\n", label.c_str());
        return 2;
    }
    pelzo::setLineThreads(threads);
    const std::vector<std::uint32_t> argb = makePicture(kind, side);
    picture::SRowSource rows;
    rows.width = rows.height = side;
    rows.concurrent = true;
    rows.encoding = chosen->encoding;
    rows.row = [&](int y, std::uint32_t* out) {
        const std::uint32_t* from = argb.data() + std::size_t(y) * std::size_t(side);
        std::copy(from, from + side, out);
    };
    std::size_t size = 0;
    std::uint32_t hash = 0;
    const picture::ByteSink sink = [&](const std::uint8_t* b, std::size_t n) {
        size += n;
        hash = libdeflate_crc32(hash, b, n);
    };
    // The threads are there before: in a run they are the zoom's already.
    pelzo::forEachLine(threads, [](int, std::ostream&) {});
    std::vector<double> times;
    long heldKb = 0;
    for (int r = 0; r < repeats; ++r) {
        size = 0;
        hash = 0;
        // The first encode's peak is the one that counts: later ones reuse
        // what the allocator kept.
        const long before = statusKb("VmRSS:");
        if (r == 0 && !resetPeak()) {
            std::fprintf(stderr, "writer_bench: cannot reset the peak resident set\n");
            return 1;
        }
        times.push_back(pelzo::bench::timed([&] { format->encode(rows, sink); }));
        if (r == 0)
            heldKb = statusKb("VmHWM:") - before;
    }
    std::printf("%.6f %.6f %.3f %zu %08x\n", pelzo::bench::median(times), *std::min_element(times.begin(), times.end()),
                double(heldKb) * 1024.0 / (double(side) * double(side)), size, unsigned(hash));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 7 && std::string(argv[1]) == "--one")
        return runOne(argv[2], argv[3], std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6]));
    const std::string self = argv[0];
    const pelzo::bench::SOptions o = pelzo::bench::parseOptions(argc, argv, "[FORMAT...]", 3);
    pelzo::bench::CReport report("writers", o);
    std::vector<std::string> wanted = o.rest;
    const std::vector<int> sides = o.quick ? std::vector<int>{512} : std::vector<int>{2048, 4096};
    const std::vector<int> threadCounts = {1, 15};
    for (const SFormatCase& f : formatCases()) {
        bool asked = wanted.empty();
        for (const std::string& w : wanted)
            asked = asked || picture::formatNamed(w) == picture::formatNamed(f.format);
        if (!asked)
            continue;
        const bool png = std::string(f.format) == "PNG";
        for (const char* kind : {"photo", "smooth", "noise", "blocks", "palette"})
            for (int side : sides) {
                if (!png && side > 2048)
                    continue;
                for (int threads : threadCounts) {
                    const std::string out = o.work + "/one.txt";
                    const pelzo::bench::SRun run =
                        pelzo::bench::runChild({self, "--one", f.label, kind, std::to_string(side),
                                                std::to_string(threads), std::to_string(o.repeats)},
                                               {out, "/dev/null"});
                    std::ifstream in(out);
                    double seconds = 0, least = 0, held = 0;
                    std::size_t size = 0;
                    std::string hash;
                    if (run.seconds < 0 || !(in >> seconds >> least >> held >> size >> hash)) {
                        std::fprintf(stderr, "writer_bench: %s %s %d failed\n", f.label, kind, side);
                        return 1;
                    }
                    pelzo::bench::SSample s;
                    s.add(seconds, run.peakKb);
                    const std::string name = std::string(f.label) + " write " + std::to_string(side) + "^2 " + kind +
                                             ", " + std::to_string(threads) + " thread" + (threads > 1 ? "s" : "");
                    report.row(name, {{"pelzo", s}});
                    char line[256];
                    std::snprintf(line, sizeof line, "%s: held %.2f B/px (table %u), %zu bytes, hash %s", name.c_str(),
                                  held, picture::formatNamed(f.format)->heldBytes, size, hash.c_str());
                    report.note(line);
                }
            }
    }
    return 0;
}
