// pelzo zoom: its table, and its arguments turned into a request.

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/batch.h"
#include "cli/checks.h"
#include "cli/commands.h"
#include "cli/usage.h"
#include "compareview/compareview.h"
#include "picture/codec.h"
#include "picture/picture.h"

namespace {

// A format or extension name as the extension to write, in any case, a dot
// first allowed: "tif" for "TIFF", "jpeg" for ".JPEG".
std::string checkFormat(std::string& text) {
    // Like the other checks here, this one answers with the error text, or with an empty string
    // when the value is good, and may rewrite the value in place. Later code then sees only the
    // normalised form.
    const picture::SFormat* format = picture::formatNamed(text);
    if (!format)
        return "unknown format '" + text + "'; the formats are " + cli::formatList(", ");
    // extensionOf wants a file name, so the word gets a dot in front. A dot the user typed is
    // taken off first, so that "png" and ".png" both arrive as ".png" and not as "..png".
    const std::string ext = picture::extensionOf("." + (!text.empty() && text[0] == '.' ? text.substr(1) : text));
    // A word that is itself an extension of some format is kept as that extension; a format's name
    // that is no extension becomes the first one in the format's list.
    text = picture::formatOf("x." + ext) ? ext : format->exts.front();
    return "";
}

std::string checkQuality(std::string& text) {
    // The length is limited before atoi runs, so the number cannot overflow. "85" gives 85 and
    // "007" gives 7; "0" is all digits but falls below the range, and "1000", "-5" and the empty
    // text leave n at 0 and are refused.
    const bool digits = !text.empty() && text.size() <= 3 && text.find_first_not_of("0123456789") == std::string::npos;
    const int n = digits ? std::atoi(text.c_str()) : 0;
    return n >= 1 && n <= 100 ? "" : "the quality must be a whole number from 1 to 100, not '" + text + "'";
}

// One table serves both checkCompression, which accepts the names, and cmdZoom, which turns the
// accepted name into its value. A new compression also has to be added to the error text and to
// the help of the option.
const struct {
    const char* name;
    picture::ETiffCompression value;
} kCompressions[] = {{"none", picture::ETiffCompression::kNone},
                     {"lzw", picture::ETiffCompression::kLzw},
                     {"deflate", picture::ETiffCompression::kDeflate}};

std::string checkCompression(std::string& text) {
    // The dot makes the word look like an extension, so extensionOf brings it to the same case as
    // the names in the table.
    const std::string name = picture::extensionOf("." + text);
    for (const auto& c : kCompressions)
        if (name == c.name) {
            // The normalised name is stored back because cmdZoom compares the option's value with
            // the table exactly.
            text = name;
            return "";
        }
    return "unknown compression '" + text + "'; the compressions are none, lzw and deflate";
}

// The words of `text` in lines of at most 76 columns.
std::string wrapped(const std::string& text) {
    // Lines are filled greedily. Reading by words folds every run of spaces and line breaks into
    // one space, so breaks in the argument are not kept.
    std::string out, line, word;
    std::istringstream words(text);
    while (words >> word) {
        // The 1 is the space before the word: a line of 70 takes a word of 5, which makes 76, but
        // not one of 6. A word longer than 76 is not cut and gets a line of its own.
        if (!line.empty() && line.size() + 1 + word.size() > 76) {
            out += line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
    }
    return out + line;
}

// Standard input and output as INPUT and OUTPUT: one line for what cannot
// work; empty when they can.
std::string streamProblem(const SZoomRequest& r, bool haveFormat, bool view) {
    // The first problem found is the one reported, so the order of the tests decides the message.
    const bool inputIsStream = std::find(r.inputs.begin(), r.inputs.end(), kStandardStream) != r.inputs.end();
    if (inputIsStream && !r.outDir.empty())
        return "standard input (-) has no name to write into --out-dir; give an OUTPUT file instead";
    if (inputIsStream && isatty(STDIN_FILENO))
        return "standard input (-) is a terminal; pipe a picture into it";
    // With --out-dir there is no single OUTPUT, so output counts as a stream only without a
    // folder.
    const bool outputIsStream = r.outDir.empty() && r.output == kStandardStream;
    // This has to come before the return for an ordinary output, or a picture from standard input
    // would pass together with --view.
    if (view && (inputIsStream || outputIsStream))
        return "--view shows files: it does not go with - for INPUT or OUTPUT";
    if (!outputIsStream)
        return "";
    // Standard output has no extension to read the format from, so only --format can tell it.
    if (!haveFormat)
        return "an OUTPUT of - (standard output) needs --format to name the format (" + picture::formatNames(", ") +
               ")";
    if (isatty(STDOUT_FILENO))
        return "standard output (-) is a terminal; redirect it to a file or a pipe";
    return "";
}

cli::SCommand makeZoomCommand() {
    cli::SCommand c;
    c.name = "zoom";
    c.summary = "zoom INPUT by F into OUTPUT, or many INPUTs into DIR";
    c.usage = {"--method METHOD --scale F [OPTIONS] INPUT OUTPUT",
               "--method METHOD --scale F [OPTIONS] INPUT... --out-dir DIR"};
    c.description =
        "Zooms INPUT by F with one method into OUTPUT, or each INPUT into DIR under\n"
        "its own name, one after the other.";
    // OUTPUT takes the surplus operands: for a, b and c, INPUT holds a and OUTPUT holds b and c.
    // cmdZoom joins them again with --out-dir and otherwise insists on exactly one OUTPUT.
    c.operands = {{"INPUT", "the picture to zoom; with --out-dir, every\noperand is one", true, false},
                  {"OUTPUT", "the file to write", false, true}};
    cli::SOption method = cli::option("-m,--method", "METHOD",
                                      "an alias, an index or a display name as 'pelzo list'\n"
                                      "prints them, in any case, or a unique beginning of\n"
                                      "an alias or name (e.g. dda, 0, \"Edge scale\", xc)",
                                      cli::methodCheck(methodTable()));
    method.required = true;
    const cli::SOption verbose = cli::flag("-v,--verbose", "the method's lines also under the progress bar");
    // An empty folder must be refused here, because cmdZoom asks whether the option was given
    // while streamProblem asks whether the folder is empty; the two tests have to agree.
    const cli::SOption outDir = cli::option(
        "--out-dir", "DIR", "many files: write each INPUT into DIR under its own\nname (DIR is made if missing)",
        [](std::string& dir) { return dir.empty() ? std::string("--out-dir needs a folder") : ""; });
    const cli::SOption format = cli::option("--format", "EXT",
                                            "write EXT files whatever OUTPUT's extension (needed\n"
                                            "for OUTPUT -); with --out-dir, instead of each\n"
                                            "input's own format",
                                            checkFormat);
    cli::SOption view =
        cli::flag("--view", "one file: show the result beside INPUT in pelzo view,\nuntil its window closes");
    // The viewer is handed one INPUT and one OUTPUT, and with --out-dir the request has no OUTPUT.
    view.excludes = "--out-dir";
    const cli::SOption quality = cli::option(
        "--quality", "N",
        "JPG and WEBP: 1 (smallest) to 100 (best); default " + std::to_string(picture::kDefaultQuality), checkQuality);
    const cli::SOption lossless = cli::flag("--lossless", "WEBP: lossless instead of lossy (--quality unused)");
    const cli::SOption compression =
        cli::option("--compression", "C", "TIFF: none, lzw or deflate; default none", checkCompression);
    c.options = {method,
                 cli::scaleOption(),
                 cli::quietOption(),
                 verbose,
                 cli::threadsOption(),
                 cli::seedOption(),
                 outDir,
                 format,
                 view,
                 quality,
                 lossless,
                 compression};
    // The separator puts a dot before each extension but the first, whose dot stands in the footer
    // text below.
    std::string extensions = picture::extensionList(" .");
    // tolower is undefined for negative values other than EOF, hence the cast to unsigned char.
    for (char& ch : extensions)
        ch = char(std::tolower(static_cast<unsigned char>(ch)));
    // Only the paragraph goes through wrapped. The exit codes are broken by hand and appended
    // afterwards, since wrapped would fold their line break away.
    c.footer =
        wrapped("INPUT and OUTPUT are " + cli::formatList(" or ") + " files; the extension names the format (." +
                extensions +
                ", any case), and INPUT must be a regular file. An INPUT of - reads standard input, whose first "
                "bytes tell the format; an OUTPUT of - writes standard output, in the format --format names. OUTPUT "
                "is written only when the method gave a result that the format can hold, and appears only once "
                "complete, with the mode of the file it replaces. On a terminal a progress bar shows on standard "
                "error; elsewhere the method's lines do. Ctrl-C stops at once and writes nothing for the file in "
                "progress. With --out-dir a failing file is reported and the others go on; no output may overwrite "
                "an input.") +
        "\nExit codes: 0 written, 1 failure (nothing written, or with --out-dir: some\n"
        "file failed), 2 usage error, 130 interrupted by Ctrl-C.";
    return c;
}

}  // namespace

const cli::SCommand& zoomCommand() {
    static const cli::SCommand command = makeZoomCommand();
    return command;
}

int cmdZoom(const std::vector<std::string>& args) {
    const cli::SCommand& command = zoomCommand();
    const cli::SParsed parsed = cli::parse(command, args);
    if (const int rc = answered(command, parsed); rc >= 0)
        return rc;
    const cli::CArgs& a = parsed.args;
    SZoomRequest request;
    request.outDir = a.value("out-dir");
    const std::vector<std::string> outputs = a.operands("OUTPUT");
    // With --out-dir every operand is an input, kept in the order given, and request.output stays
    // empty.
    if (a.has("out-dir")) {
        request.inputs = a.operands("INPUT");
        request.inputs.insert(request.inputs.end(), outputs.begin(), outputs.end());
    } else {
        // This catches a missing OUTPUT as well as too many operands without --out-dir.
        if (outputs.size() != 1)
            return answered(command, {cli::EEnd::kUsage, "zoom needs an INPUT and an OUTPUT file", {}, {}});
        request.inputs = a.operands("INPUT");
        request.output = outputs.front();
        // The extension matters only when nothing else names the format. An OUTPUT of - is let
        // through here, as streamProblem has its own message for it.
        if (!a.has("format") && request.output != kStandardStream && !picture::formatOf(request.output))
            return answered(command,
                            {cli::EEnd::kUsage,
                             "'" + request.output + "': unknown picture format (use " + picture::formatNames(";") + ")",
                             {},
                             {}});
    }
    request.method = findMethod(a.value("method"));
    request.scale = a.value("scale");
    request.seed = cli::seedOf(a);
    request.threads = cli::threadsOf(a);
    request.format = a.value("format");
    request.quiet = a.has("quiet");
    request.verbose = a.has("verbose");
    // streamProblem reads inputs, outDir and output, so they must be set by now; it runs before
    // runZoom so that nothing is zoomed for a request that cannot work.
    if (const std::string problem = streamProblem(request, a.has("format"), a.has("view")); !problem.empty())
        return answered(command, {cli::EEnd::kUsage, problem, {}, {}});
    // Without --quality the encoding keeps the value it was created with. atoi needs no check of
    // its own, because checkQuality lets through only 1 to 100.
    if (a.has("quality"))
        request.encoding.quality = std::atoi(a.value("quality").c_str());
    request.encoding.lossless = a.has("lossless");
    // When no name matches, encoding.tiff keeps the value it was created with.
    for (const auto& c : kCompressions)
        if (a.value("compression") == c.name)
            request.encoding.tiff = c.value;
    const int rc = runZoom(request);
    // The viewer starts only after a successful zoom, when there is a result to show.
    if (rc != kOk || !a.has("view"))
        return rc;
    // INPUT goes first, so it stands left of the divider and is the picture differences are taken
    // from. The "--" ends the options, so a file name that begins with a dash is not read as one.
    // The viewer's exit code becomes that of the command.
    return compareview::runView(compareview::selfPath(), {"--split", "--", request.inputs[0], request.output},
                                std::cerr);
}
