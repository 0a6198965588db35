// decode_bench: reading a 4096 x 4096 photo-like picture, PNG (as we write
// it and as libvips does) and JPG, against libvips and ImageMagick in the
// same run, wall time and peak memory of each process. Ours is a process
// that reads the file into a bitmap and exits; vips copies it to its own
// raw format (the decode and a plain write), and its `avg` decodes alone;
// convert decodes to nothing.
// Usage: decode_bench [--quick]
// A child: decode_bench --decode FILE

#include <cstdio>
#include <string>
#include <vector>

#include "base/log.h"
#include "bench/support/bench_support.h"
#include "picture/picture.h"

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--decode") {
        if (!pelzo::bench::startPictures("decode_bench"))
            return 2;
        try {
            BitmapPtr b = loadPicture(argv[2]);
            return b && b->w > 0 ? 0 : 1;
        } catch (const SPictureError& e) {
            std::fprintf(stderr, "decode_bench: %s\n", e.what());
            return 1;
        }
    }
    const std::string self = argv[0];
    const pelzo::bench::SOptions o = pelzo::bench::parseOptions(argc, argv, "", 5);
    if (!o.rest.empty() || !pelzo::bench::startPictures("decode_bench"))
        return 2;
    pelzo::setLogStreams(nullptr, nullptr);
    pelzo::bench::CReport report("decode", o);
    const int side = o.quick ? 512 : 4096;
    const std::string where = std::to_string(side) + "^2";
    const std::string ppm = o.work + "/photo.ppm", ours = o.work + "/photo.png", theirs = o.work + "/vips.png",
                      jpg = o.work + "/photo.jpg";
    pelzo::bench::savePhoto(ppm, side, side);
    pelzo::bench::savePhoto(ours, side, side);
    pelzo::bench::savePhoto(jpg, side, side);
    if (pelzo::bench::runChild({o.vips, "copy", ppm, theirs}).seconds < 0) {
        std::fprintf(stderr, "decode_bench: vips could not write %s\n", theirs.c_str());
        return 1;
    }
    const struct {
        const char* name;
        const std::string& file;
    } inputs[] = {{"PNG (ours)", ours}, {"PNG (vips')", theirs}, {"JPG", jpg}};
    for (const auto& in : inputs) {
        const std::string v = o.work + "/out.v";
        if (!report.compare("decode " + where + " " + in.name,
                            {{"pelzo", {self, "--decode", in.file}},
                             {"vips copy", {o.vips, "copy", in.file, v}},
                             {"vips avg", {o.vips, "avg", in.file}, {"/dev/null", "/dev/null"}},
                             {"convert", {o.convert, in.file, "null:"}}}))
            return 1;
    }
    report.note("pelzo: a process that reads the file into its 32-bit bitmap; vips copy: into its raw .v file");
    return 0;
}
END_OF_MAIN()
