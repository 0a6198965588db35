// pelzo view: its table; the window is compareview's.

#include <string>
#include <vector>

#include "cli/checks.h"
#include "cli/commands.h"
#include "compareview/compareview.h"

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

cli::SCommand makeViewCommand() {
    cli::SCommand c;
    c.name = "view";
    c.summary = "pictures of one scene in one window, to flip";
    c.usage = {"[OPTIONS] FILE...", "--list FILE [OPTIONS] [FILE...]"};
    c.description = "Shows pictures of one scene in one window, flipped at the same spot and\nmagnification.";
    c.operands = {{"FILE", "pictures, in any format zoom reads, each named after\nits file", false, true}};
    c.options = {cli::option("--list", "FILE",
                             "a list file: FILE <TAB> NAME [<TAB> PSNR <TAB> SSIM]\n"
                             "a line, as pelzo compare --view writes it; its\n"
                             "pictures come first"),
                 cli::flag("--split", "open split: the first picture left of the divider,\nthe second right")};
    c.footer = kKeys;
    // kKeys ends with a line break and the footer must not, so the last character goes. This
    // relies on kKeys never being empty, since pop_back on an empty string is undefined.
    c.footer.pop_back();
    return c;
}

}  // namespace

// The table is built on the first call and kept until the program ends, so the reference stays
// valid for callers that hold on to it.
const cli::SCommand& viewCommand() {
    static const cli::SCommand command = makeViewCommand();
    return command;
}

int cmdView(const std::vector<std::string>& args) {
    const cli::SCommand& command = viewCommand();
    const cli::SParsed parsed = cli::parse(command, args);
    // answered gives a negative number when the command should go on; 0 or more is an exit code,
    // and the run ends with it.
    if (const int rc = answered(command, parsed); rc >= 0)
        return rc;
    const cli::CArgs& a = parsed.args;
    // FILE cannot be a required operand in the table, because --list alone is enough to name
    // pictures. The rule that one of the two must be there is therefore kept here, and breaking it
    // ends as a usage error.
    if (a.operands("FILE").empty() && !a.has("list"))
        return answered(command, {cli::EEnd::kUsage, "view needs at least one picture", {}, {}});
    // The order of the pictures is settled in showPictures: those of the list come first, then the
    // operands. An empty list path means that there is no list file to read.
    return compareview::showPictures(a.operands("FILE"), a.value("list"), a.has("split"));
}
