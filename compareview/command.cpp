// `pelzo view FILE...`: the command's arguments, then the window.

#include <CLI/CLI.hpp>
#include <iostream>

#include "compareview/model.h"
#include "compareview/window.h"
#include "base/log.h"
#include "picture/picture.h"

namespace compareview {

namespace {

const char* const kKeys =
    "Keys:\n"
    "  Tab, Right, Space     the next picture        Shift+Tab, Left  the previous one\n"
    "  1 .. 9, 0             picture 1 .. 10\n"
    "  wheel, + and -        magnify 1x .. 32x about the pointer (pixel repetition)\n"
    "  f                     fit the picture to the window     =  back to 1:1\n"
    "  left button           drag the pictures, or the divider of a split\n"
    "  s                     split: this picture left of a divider, the next right\n"
    "  [ and ]               move the divider\n"
    "  d                     the difference from the first picture, |a - b| per channel\n"
    "  D                     its gain: x4, x16, x1\n"
    "  h                     hide or show the line of names and figures\n"
    "  Esc, q                close\n"
    "\n"
    "Every picture is shown in the coordinates of the largest; a smaller one\n"
    "(the original of a zoom) is enlarged by pixel repetition. A file that\n"
    "cannot be read, or whose shape differs from the first picture's, is left\n"
    "out. Exit codes: 0 closed, 1 no display or no picture to show, 2 usage error.\n";

}  // namespace

int cmdView(const std::vector<std::string>& args) {
    std::vector<std::string> files;
    std::string list;
    bool split = false;
    CLI::App app{"Shows pictures of one scene in one window, flipped at the same spot and magnification.",
                 "pelzo view"};
    app.footer(kKeys);
    app.add_option("--list", list,
                   "a list file: FILE <TAB> NAME [<TAB> PSNR <TAB> SSIM] a line, as pelzo compare --view "
                   "writes it; its pictures come first");
    app.add_flag("--split", split, "open split: the first picture left of the divider, the second right");
    app.add_option("FILE", files, "pictures (PCX, BMP, TGA, LBM, PNG or JPG), each named after its file");
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        std::cout << app.help();
        return 0;
    } catch (const CLI::ParseError& e) {
        std::cerr << "pelzo: " << e.what() << "\n" << app.help();
        return 2;
    }
    std::vector<SEntry> entries;
    if (!list.empty()) {
        try {
            entries = readList(list);
        } catch (const std::exception& e) {
            std::cerr << "pelzo view: " << e.what() << "\n";
            return 1;
        }
    }
    for (const std::string& f : files)
        entries.push_back({f, baseName(f), std::nullopt, std::nullopt});
    if (entries.empty()) {
        std::cerr << "pelzo: view needs at least one picture\n" << app.help();
        return 2;
    }

    if (!startAllegro()) {
        const char* display = std::getenv("DISPLAY");
        if (display && *display)
            std::cerr << "pelzo view: cannot open a window: no display at DISPLAY=" << display << "\n";
        else
            std::cerr << "pelzo view: cannot open a window: no display (DISPLAY is not set)\n";
        return 1;
    }
    registerPictureFormats();
    SPictureSet set = loadPictures(entries, std::cerr);
    if (set.pictures.empty()) {
        std::cerr << "pelzo view: no picture left to show\n";
        return 1;
    }
    try {
        CViewWindow window(std::move(set));
        if (split)
            window.view().toggleSplit();
        return window.run();
    } catch (const std::exception& e) {
        std::cerr << "pelzo view: " << e.what() << "\n";
        return 1;
    }
}

}  // namespace compareview
