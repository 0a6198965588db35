// `pelzo view FILE...`: the command's arguments, then the window.

#include <iostream>

#include "base/log.h"
#include "compareview/model.h"
#include "compareview/window.h"
#include "picture/picture.h"

namespace compareview {

int showPictures(const std::vector<std::string>& files, const std::string& list, bool split) {
    std::vector<SEntry> entries;
    if (!list.empty()) {
        // A list that cannot be read ends the run, while a single picture that cannot be read is
        // only left out by loadPictures.
        try {
            entries = readList(list);
        } catch (const std::exception& e) {
            std::cerr << "pelzo view: " << e.what() << "\n";
            return 1;
        }
    }
    for (const std::string& f : files)
        entries.push_back({f, baseName(f), std::nullopt, std::nullopt});
    // Tested before Allegro starts, so that a request without pictures gets this message even
    // where there is no display.
    if (entries.empty()) {
        std::cerr << "pelzo view: no picture to show\n";
        return 1;
    }

    if (!startAllegro()) {
        const char* display = std::getenv("DISPLAY");
        if (display && *display)
            std::cerr << "pelzo view: cannot open a window: no display at DISPLAY=" << display << "\n";
        else
            std::cerr << "pelzo view: cannot open a window: no display (DISPLAY is not set)\n";
        return 1;
    }
    SPictureSet set = loadPictures(entries, std::cerr);
    // Entries can all drop out while loading, so the set is tested again; the window and the pixel
    // code read its first picture without asking.
    if (set.pictures.empty()) {
        std::cerr << "pelzo view: no picture left to show\n";
        return 1;
    }
    // The pictures are moved into the window, not copied, so set must not be used after this
    // point.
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
