// compare_bench: `pelzo compare` on a 512 x 512 photograph (scikit-image's
// astronaut) at x2 with the simple methods, the table alone and with a
// contact sheet, against the same table made by hand (by_hand.sh).

#include <string>
#include <vector>

#include "bench/support/harness.h"

int main(int argc, char** argv) {
    const pelzo::bench::SOptions o = pelzo::bench::parseOptions(argc, argv, "", 5);
    if (!o.rest.empty())
        return 2;
    const std::string in = o.work + "/astronaut.png", sheet = o.work + "/sheet.png";
    // With -c, Python puts "-c" in sys.argv[0], so the picture's path arrives as sys.argv[1] and
    // needs no quoting inside the script text.
    const pelzo::bench::SRun photo = pelzo::bench::runChild(
        {"/usr/bin/python3", "-c",
         "import sys, skimage.data, skimage.io as io; io.imsave(sys.argv[1], skimage.data.astronaut())", in});
    // Negative seconds mark a failed run; without the photograph there is nothing to measure.
    if (photo.seconds < 0)
        return 1;
    const std::vector<std::string> methods = {
        "DDA", "Polynomial", "Advanced Polynomial", "Lagrange", "Linear (KTR)", "Sin (JW)", "Cub (JW)", "Xcub (JW)"};
    // pelzo takes the methods as one argument, "DDA,Polynomial,...", which works because no name
    // in the list contains a comma.
    std::string list;
    for (const std::string& m : methods)
        list += (list.empty() ? "" : ",") + m;
    const std::string script = std::string(PELZO_SOURCE_DIR) + "/bench/compare/by_hand.sh";
    std::vector<std::string> byHand = {"/bin/bash", script, o.pelzo, in, o.work};
    // The script gets each name as its own argument after the tool, the picture and the work
    // folder, so "Linear (KTR)" stays whole despite its blank.
    byHand.insert(byHand.end(), methods.begin(), methods.end());

    pelzo::bench::CReport report("compare", o);
    if (!report.compare("compare 512^2 x2, 8 simple methods, table",
                        {{"pelzo", {o.pelzo, "compare", "-q", "-m", list, "-s", "2", in}}, {"by hand", byHand}}))
        return 1;
    // The by-hand command is the same as in the first row, so the sheet's cost falls on pelzo's
    // side alone.
    if (!report.compare(
            "compare 512^2 x2, 8 simple methods, sheet",
            {{"pelzo", {o.pelzo, "compare", "-q", "-m", list, "-s", "2", in, "--sheet", sheet}}, {"by hand", byHand}}))
        return 1;
    report.note("by hand: the shrink, pelzo zoom per method and scikit-image's PSNR and SSIM");
    return 0;
}
