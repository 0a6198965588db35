#pragma once
// PelzoView shows one picture file in a window sized to it and lets the user
// drag the picture when it is larger than the window. It runs in two stages:
// the first checks its arguments, starts a detached second stage and ends at
// once (the workbench waits for it); the second opens the window and stays.

#include <allegro.h>
#include <sys/types.h>

#include <string>
#include <vector>

extern const char* const kViewerVersion;  // "0.9.12-BETA"

enum EViewerExit {
    kViewerOk = 0,              // first stage: child started; second: window closed normally
    kViewerNoChild = 1,         // first stage: the child process cannot be created
    kViewerNoFile = 2,          // the picture file is missing, cannot be examined, or is a folder
    kViewerBadTitle = 3,        // the title is empty or longer than 31 characters
    kViewerNoPicture = 64,      // second stage: the picture cannot be loaded
    kViewerNoWindow = 65,       // second stage: no display, or no window of the size needed
    kViewerBadArguments = 254,  // not two or three arguments
};

// First stage: 0 when both arguments are acceptable, else kViewerNoFile or
// kViewerBadTitle after writing the reason to standard error.
int parse_args(const char* file, const char* title);

// First stage: starts the second stage, this program with `file`, `title` and
// "STA" as they are, detached. kViewerOk or kViewerNoChild.
int pv_fork(const char* file, const char* title);

// Second stage: shows `file` in a window titled `title` until the right button
// or the close button ends it. kViewerOk, kViewerNoPicture or kViewerNoWindow.
int rodyt(const char* file, const char* title);

// --- Pieces of the stages, public so that tests reach them headless. ---

// The command line shown for the second stage: the arguments joined with
// single blanks.
std::string commandLine(const std::vector<std::string>& argv);

// Runs argv[0] (a path, no shell) with `argv` in a session of its own, stdio on
// /dev/null, no other inherited descriptors, no blocked signals and the usual
// ones at their defaults; nobody waits for it. 0 and the child's pid, or the
// errno of the failure.
int spawnDetached(const std::vector<std::string>& argv, pid_t& pid);

// The desktop as get_desktop_resolution reports it.
struct SDesktop {
    bool known = false;
    int width = 0;
    int height = 0;
};

// Turns a picture size into a window size: at least 100 × 100, at most
// trunc(0.75 × desktop) each way, 640 × 480 when the desktop is unknown.
void getDims(int& width, int& height, const SDesktop& desktop);
void getDims(int& width, int& height);  // asks Allegro for the desktop

// Whether the window system can take a window of that size. X sizes and
// coordinates are 16-bit; beyond them the server aborts the process.
bool windowSizeUsable(int width, int height);

// One axis of a drag: the view offset after the mouse moved by `delta`. The
// picture follows the mouse, so a move to the right shows columns further
// left; the offset stays within 0..maxOffset, and at 0 when maxOffset is 0.
int moveOffset(int offset, int delta, int maxOffset);

// Where the colour components of a true-colour pixel sit.
struct SPixelLayout {
    int r = 0, g = 0, b = 0, a = 0;
    bool operator==(const SPixelLayout& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
    bool operator!=(const SPixelLayout& o) const { return !(*this == o); }
};

// Allegro's current layout for 24- or 32-bit pixels. Setting a graphics mode
// changes it, so a picture loaded before the mode needs repacking.
SPixelLayout currentPixelLayout(int depth);

// Rewrites every pixel of a 24- or 32-bit bitmap from one layout into another,
// alpha kept at 32 bits. Other depths are left alone.
void repackPixels(BITMAP* bitmap, const SPixelLayout& from, const SPixelLayout& to);
