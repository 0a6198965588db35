#pragma once
// `pelzo view`: several pictures of one scene in one window, flipped at the
// same spot and magnification, split by a divider or shown as a difference
// from the first, each with its name and, when known, its figures.

#include <allegro.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace compareview {

// One picture to show.
struct SEntry {
    std::string path;
    std::string name;            // NAME in the title and the overlay
    std::optional<double> psnr;  // luma PSNR in dB against the reference, when known
    std::optional<double> ssim;  // luma SSIM against it, likewise
};

// The list file: how `pelzo compare --view` names its pictures and hands
// over their figures (`pelzo view --list FILE`). UTF-8 text, one picture a
// line, fields apart by tabs:
//
//     FILE <TAB> NAME [<TAB> PSNR <TAB> SSIM]
//
// FILE is taken from the list's own folder unless it is absolute; PSNR is
// in dB ("inf" for a picture equal to the reference), SSIM as a number;
// "-" or a missing field for a figure that is not known. Empty lines and
// lines that start with '#' are skipped. Both throw std::runtime_error,
// reading with the line number of a malformed line.
void writeList(const std::string& path, const std::vector<SEntry>& entries);
std::vector<SEntry> readList(const std::string& path);

// `pelzo view` once its arguments are read (cli/view.cpp): the pictures of
// the list file, when given, then `files`; split opens the split view. 0
// when the window was closed, 1 when there is no display or no picture
// left to show.
int showPictures(const std::vector<std::string>& files, const std::string& list, bool split);

// Pictures another command hands to `pelzo view`: each is written as a PNG
// file at once (so that only one is held twice at a time), named in a list
// file, and the viewer shown them all runs in a process of its own.
class CHandOver {
public:
    // Into `keepDir` (made when missing), or into a new temporary folder
    // when it is empty. Throws std::runtime_error.
    explicit CHandOver(const std::string& keepDir);
    // A temporary folder goes, with everything in it.
    ~CHandOver();
    CHandOver(const CHandOver&) = delete;
    CHandOver& operator=(const CHandOver&) = delete;

    // Writes a 32-bit picture; throws SPictureError.
    void add(const std::string& name, BITMAP* picture, std::optional<double> psnr = std::nullopt,
             std::optional<double> ssim = std::nullopt);

    // Writes the list, runs `program view --list` and waits until the window
    // closes: the viewer's exit code, 1 when it cannot be started (the
    // reason on `err`).
    int show(const std::string& program, std::ostream& err);

    const std::string& folder() const { return folder_; }

private:
    std::string file(const std::string& name) const;

    std::string folder_;
    bool temporary_ = false;
    std::vector<SEntry> entries_;
};

// Runs `program view ARGS...` in the foreground and waits for it. Ctrl-C and
// SIGTERM end the viewer, not us: its exit code is returned (128 + signal).
int runView(const std::string& program, const std::vector<std::string>& args, std::ostream& err);

// The running program's own path, for the two above; "pelzo" when unknown.
std::string selfPath();

}  // namespace compareview
