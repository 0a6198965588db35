// The viewer's checks and size rules: plain values, no window.

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "base/log.h"
#include "viewer/viewer.h"

const char* const kViewerVersion = "0.9.12-BETA";

namespace {

const std::size_t kLongestTitle = 31;
const int kSmallestWindow = 100;
const double kDesktopShare = 0.75;
const int kUnknownDesktopWidth = 640, kUnknownDesktopHeight = 480;
const int kLargestXSize = 32767;

}  // namespace

// The file is checked before the title, so with both wrong the result is kViewerNoFile. The
// content is not read: a file that is no picture passes here and fails only in rodyt.
int parse_args(const char* file, const char* title) {
    struct stat st;
    // A folder passes stat but can never be shown: the child would fail
    // while this stage reported success.
    if (stat(file, &st) != 0 || S_ISDIR(st.st_mode)) {
        pelzo::err() << "PelzoView: Cannot find or open file specified: " << file << std::endl;
        return kViewerNoFile;
    }
    // Counts bytes, so a UTF-8 title with accented letters reaches the limit before 31 characters.
    const std::size_t length = std::strlen(title);
    if (length == 0 || length > kLongestTitle) {
        pelzo::err() << "PelzoView: Invalid window title specified" << std::endl;
        return kViewerBadTitle;
    }
    return kViewerOk;
}

std::string commandLine(const std::vector<std::string>& argv) {
    std::string line;
    for (std::size_t i = 0; i < argv.size(); ++i)
        line += (i ? " " : "") + argv[i];
    return line;
}

// The cap comes after the minimum and wins over it: a desktop of 100 x 100 gives 75 x 75. Very
// small or negative desktops give sizes below 1, so callers check the result with
// windowSizeUsable.
void getDims(int& width, int& height, const SDesktop& desktop) {
    width = std::max(width, kSmallestWindow);
    height = std::max(height, kSmallestWindow);
    if (!desktop.known) {
        width = kUnknownDesktopWidth;
        height = kUnknownDesktopHeight;
        return;
    }
    width = std::min(width, static_cast<int>(desktop.width * kDesktopShare));
    height = std::min(height, static_cast<int>(desktop.height * kDesktopShare));
}

void getDims(int& width, int& height) {
    SDesktop desktop;
    desktop.known = get_desktop_resolution(&desktop.width, &desktop.height) == 0;
    getDims(width, height, desktop);
}

bool windowSizeUsable(int width, int height) {
    return width >= 1 && height >= 1 && width <= kLargestXSize && height <= kLargestXSize;
}

int moveOffset(int offset, int delta, int maxOffset) {
    if (maxOffset <= 0)
        return 0;
    // clamp needs its lower bound not above the upper one, which the early return ensures.
    return std::clamp(offset - delta, 0, maxOffset);
}
