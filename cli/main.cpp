// pelzo: the workbench's methods without a window, for batch zooming.

#include <allegro.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "base/log.h"
#include "cli/batch.h"
#include "cli/command_line.h"
#include "cli/compare.h"
#include "cli/usage.h"
#include "compareview/compareview.h"
#include "image/bitmap.h"
#include "methods/neural/seed.h"
#include "methods/registry.h"
#include "numeric/simd.h"
#include "picture/picture.h"
#include "run/pipeline.h"
#include "schedule/lines.h"

namespace {

// Goes to standard output when asked for, and to standard error after the message when the command
// line is wrong.
const char* const kToolHelp =
    "pelzo: zoom pictures with the workbench's methods, without a window.\n"
    "\n"
    "Usage:\n"
    "  pelzo list                          the methods, index and name\n"
    "  pelzo zoom -m METHOD -s F IN OUT    zoom IN by F with METHOD into OUT\n"
    "  pelzo zoom -m METHOD -s F IN... --out-dir DIR\n"
    "                                      zoom each IN into DIR under its own name\n"
    "  pelzo compare IN -s F [options]     every method side by side, with PSNR and SSIM\n"
    "  pelzo view FILE...                  pictures of one scene in one window, to flip\n"
    "  pelzo COMMAND --help                help on one command\n"
    "  pelzo --version\n"
    "\n"
    "Exit codes: 0 success, 1 failure, 2 usage error.\n";

const char* const kListHelp =
    "Usage: pelzo list\n"
    "\n"
    "Prints every method, one per line: its index, a tab and its display name,\n"
    "in the order of the workbench's Methods menu.\n";

// Joins the format names with commas and puts `last` before the final one: A, B and C with " or "
// give "A, B or C". The test for the first name comes first, so a single name gets no separator.
std::string formatList(const char* last) {
    std::string names;
    const auto& table = picture::formats();
    for (std::size_t i = 0; i < table.size(); ++i)
        names += std::string(i == 0 ? "" : i + 1 == table.size() ? last : ", ") + table[i].name;
    return names;
}

// The words of `text` in lines of at most 76 columns, each ended.
std::string wrapped(const std::string& text) {
    // Reading word by word turns any run of blanks or line ends into one space, so the text can be
    // written without care for its layout.
    std::string out, line, word;
    std::istringstream words(text);
    while (words >> word) {
        // The 1 is the space before the word. A word longer than 76 columns isn't split but gets a
        // line of its own.
        if (!line.empty() && line.size() + 1 + word.size() > 76) {
            out += line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
    }
    return out + line + "\n";
}

// Every extension, lower case: "pcx .bmp ... .webp" for " .".
std::string extensionsOf(const char* separator) {
    std::string list = picture::extensionList(separator);
    // The separator is lowered along with the extensions. The cast matters because tolower is
    // undefined for a negative char.
    for (char& c : list)
        c = char(std::tolower((unsigned char)c));
    return list;
}

// Built on each call, since the default quality and the format names come from the picture code.
// Callers that pass its c_str() use it within one statement, as the string is gone after that.
std::string zoomHelp() {
    return "Usage: pelzo zoom --method METHOD --scale F [OPTIONS] INPUT OUTPUT\n"
           "       pelzo zoom --method METHOD --scale F [OPTIONS] INPUT... --out-dir DIR\n"
           "\n"
           "  -m, --method METHOD  a display name exactly as 'pelzo list' prints it\n"
           "                       (e.g. \"DDA\"), or its index\n"
           "  -s, --scale F        the scale factor, a positive decimal number: digits\n"
           "                       with at most one point (e.g. 2, 1.5 or .25); no\n"
           "                       sign, spaces, exponent or hexadecimal\n"
           "  -q, --quiet          no diagnostic lines on standard error\n"
           "  -v, --verbose        the method's lines also under the progress bar\n"
           "  -t, --threads N      threads to compute with (default: every core)\n"
           "      --seed N         random numbers from seed N (0 to 2^64 - 1), so that a\n"
           "                       method that draws them gives the same bytes again;\n"
           "                       without it they start from the clock\n"
           "      --out-dir DIR    many files: write each INPUT into DIR under its own\n"
           "                       name, one after the other (DIR is made if missing)\n"
           "      --format EXT     write EXT files whatever OUTPUT's extension (needed\n"
           "                       for OUTPUT -); with --out-dir, instead of each\n"
           "                       input's own format\n"
           "      --view           one file: show the result beside INPUT in pelzo view,\n"
           "                       until its window closes\n"
           "      --quality N      JPG and WEBP: 1 (smallest) to 100 (best); default " +
           std::to_string(picture::kDefaultQuality) +
           "\n"
           "      --lossless       WEBP: lossless instead of lossy (--quality unused)\n"
           "      --compression C  TIFF: none, lzw or deflate; default none\n"
           "\n" +
           wrapped("INPUT and OUTPUT are " + formatList(" or ") + " files; the extension names the format (." +
                   extensionsOf(" .") +
                   ", any case), and INPUT must be a regular file. An INPUT of - reads standard input, whose "
                   "first bytes tell the format; an OUTPUT of - writes standard output, in the format --format "
                   "names. OUTPUT is written only when the method gave a result that the format can hold, and "
                   "appears only once complete, with the mode of the file it replaces. On a terminal a progress "
                   "bar shows on standard error; elsewhere the method's lines do. Ctrl-C stops at once and writes "
                   "nothing for the file in progress. With --out-dir a failing file is reported and the others go "
                   "on; no output may overwrite an input.") +
           "Exit codes: 0 written, 1 failure (nothing written, or with --out-dir: some\n"
           "file failed), 2 usage error, 130 interrupted by Ctrl-C.\n";
}

// Returns the exit code so that a caller can report and leave in one statement. With an empty help
// only the message is shown.
int usage(const std::string& message, const char* help) {
    std::cerr << "pelzo: " << message << "\n" << help;
    return kUsage;
}

// Standard output must have taken everything: a full disk is a failure.
int flushed(int code) {
    // The stream goes first, as it hands its text to stdout, whose own buffer is then written by
    // fflush. An error can show in either, so both are asked. On failure the caller's code is
    // replaced, so a command can't report success for output that was lost.
    std::cout.flush();
    if (std::fflush(stdout) != 0 || !std::cout) {
        std::cerr << "pelzo: cannot write to standard output: " << std::strerror(errno) << "\n";
        return kFailure;
    }
    return code;
}

// Parses only to recognise a request for help; whatever else was typed is refused.
int cmdList(const std::vector<std::string>& args) {
    CCommandLine line("pelzo list");
    line.addHelp();
    const SParsed parsed = line.parseArguments(args);
    // Help counts only as the first argument; anything else is one too many.
    if (parsed.end == EParseEnd::kHelp && parsed.operands.empty()) {
        std::cout << kListHelp;
        return flushed(kOk);
    }
    // Asks the arguments as typed, not the parsed operands, so an unknown option is refused here
    // as well.
    if (!args.empty())
        return usage("list takes no arguments", kListHelp);
    const auto& table = methodTable();
    // The number printed is the method's position in the table, so it changes when the table's
    // order does.
    for (std::size_t i = 0; i < table.size(); ++i)
        std::cout << i << '\t' << table[i].name << '\n';
    return flushed(kOk);
}

// The values as typed; cmdZoom checks and converts them. The have flags tell an option that was
// given an empty value from one that was not given.
struct SZoomArgs {
    std::string method, scale, threads, outDir, format, seed, quality, compression;
    std::vector<std::string> positional;
    bool haveMethod = false, haveScale = false, haveThreads = false, haveOutDir = false, haveFormat = false;
    bool haveSeed = false, quiet = false, verbose = false, view = false, haveQuality = false;
    bool haveCompression = false, lossless = false;
};

// Returns -1 when parsing went through, else the exit code.
int parseZoom(const std::vector<std::string>& args, SZoomArgs& z) {
    // The options write into z while parsing, so z must outlive this object. The pointers returned
    // by addValue are used only while it exists.
    CCommandLine line("pelzo zoom");
    line.addHelp();
    const CLI::Option* method = line.addValue("-m,--method", z.method);
    const CLI::Option* scale = line.addValue("-s,--scale", z.scale);
    line.addFlag("-q,--quiet", z.quiet);
    line.addFlag("-v,--verbose", z.verbose);
    line.addFlag("--view", z.view);
    const CLI::Option* threads = line.addValue("-t,--threads", z.threads);
    const CLI::Option* seed = line.addValue("--seed", z.seed);
    const CLI::Option* outDir = line.addValue("--out-dir", z.outDir);
    const CLI::Option* format = line.addValue("--format", z.format);
    const CLI::Option* quality = line.addValue("--quality", z.quality);
    line.addFlag("--lossless", z.lossless);
    const CLI::Option* compression = line.addValue("--compression", z.compression);
    const SParsed parsed = line.parseArguments(args);
    switch (parsed.end) {
    // Help is answered before the required options are looked at, so it works without them. The
    // code returned is 0, which cmdZoom also takes as a reason to stop.
    case EParseEnd::kHelp:
        std::cout << zoomHelp();
        return flushed(kOk);
    case EParseEnd::kMissingValue:
        return usage(parsed.argument + " needs a value", zoomHelp().c_str());
    case EParseEnd::kDone:
        break;
    default:
        return usage("unknown option '" + parsed.argument + "'", zoomHelp().c_str());
    }
    z.positional = parsed.operands;
    // Taken from the count of uses, since the text alone doesn't tell whether the option was
    // there.
    z.haveMethod = method->count() > 0;
    z.haveScale = scale->count() > 0;
    z.haveThreads = threads->count() > 0;
    z.haveSeed = seed->count() > 0;
    z.haveOutDir = outDir->count() > 0;
    z.haveFormat = format->count() > 0;
    z.haveQuality = quality->count() > 0;
    z.haveCompression = compression->count() > 0;
    const std::vector<std::string>& positional = z.positional;
    if (!z.haveMethod)
        return usage("zoom needs --method", zoomHelp().c_str());
    if (!z.haveScale)
        return usage("zoom needs --scale", zoomHelp().c_str());
    // An empty folder name can come from an unset shell variable; it is refused here instead of
    // being used as a path.
    if (z.haveOutDir && z.outDir.empty())
        return usage("--out-dir needs a folder", zoomHelp().c_str());
    if (z.view && z.haveOutDir)
        return usage("--view shows one result: it does not go with --out-dir", zoomHelp().c_str());
    // With --out-dir all operands are inputs and one is enough; without it there must be exactly
    // two. Later code reads positional[0] and positional[1] relying on this.
    if (z.haveOutDir ? positional.empty() : positional.size() != 2)
        return usage(z.haveOutDir ? "zoom needs at least one INPUT file" : "zoom needs an INPUT and an OUTPUT file",
                     zoomHelp().c_str());
    // Exit codes are not negative, so -1 can't be taken for one.
    return -1;
}

// Standard input and output as INPUT and OUTPUT: one line each for what
// cannot work; empty when they can.
std::string streamProblem(const SZoomArgs& z) {
    // Without --out-dir the last operand is OUTPUT and is not searched. Needs the counts parseZoom
    // has checked: with no operands at all, this would step before the beginning.
    const auto inputsEnd = z.positional.end() - (z.haveOutDir ? 0 : 1);
    const bool inputIsStream = std::find(z.positional.begin(), inputsEnd, kStandardStream) != inputsEnd;
    if (inputIsStream && z.haveOutDir)
        return "standard input (-) has no name to write into --out-dir; give an OUTPUT file instead";
    // A terminal would leave pelzo waiting for somebody to type a picture.
    if (inputIsStream && isatty(STDIN_FILENO))
        return "standard input (-) is a terminal; pipe a picture into it";
    // The order of the two tests matters: with --out-dir there may be no second operand to read.
    const bool outputIsStream = !z.haveOutDir && z.positional[1] == kStandardStream;
    if (z.view && (inputIsStream || outputIsStream))
        return "--view shows files: it does not go with - for INPUT or OUTPUT";
    if (!outputIsStream)
        return "";
    // A stream has no extension to take the format from.
    if (!z.haveFormat)
        return "an OUTPUT of - (standard output) needs --format to name the format (" + picture::formatNames(", ") +
               ")";
    if (isatty(STDOUT_FILENO))
        return "standard output (-) is a terminal; redirect it to a file or a pipe";
    return "";
}

// 1..100, or 0 for anything else.
int qualityOf(const std::string& text) {
    // Three digits at most keep atoi within its range, and the digit test refuses signs, blanks
    // and points. "007" is 7, while "101" and "0" both give 0 and so count as wrong.
    if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    const int n = std::atoi(text.c_str());
    return n <= 100 ? n : 0;
}

// The TIFF compression named (any case); false for none we write.
bool compressionOf(std::string text, picture::ETiffCompression& into) {
    // Works on its own copy, so the caller can still show the name as it was typed.
    for (char& c : text)
        c = char(std::tolower((unsigned char)c));
    const struct {
        const char* name;
        picture::ETiffCompression value;
    } names[] = {{"none", picture::ETiffCompression::kNone},
                 {"lzw", picture::ETiffCompression::kLzw},
                 {"deflate", picture::ETiffCompression::kDeflate}};
    for (const auto& n : names)
        if (text == n.name) {
            // Written only on a match; otherwise the caller's value stays as it was.
            into = n.value;
            return true;
        }
    return false;
}

// 1..1024, or 0 for anything else.
int threadCount(const std::string& text) {
    // The same scheme with four digits: "0008" is 8, but "00008" is refused for its length, and
    // 2000 for its size.
    if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    const int n = std::atoi(text.c_str());
    return n <= 1024 ? n : 0;
}

// The extension of a format or extension name in lower case (a dot first
// is allowed): "tif" for "TIFF", "jpeg" for ".JPEG"; empty for none we write.
std::string formatExtension(std::string text) {
    const picture::SFormat* format = picture::formatNamed(text);
    if (!format)
        return "";
    // The dot goes only after formatNamed has seen the text, and before a file name is built from
    // it below.
    if (!text.empty() && text[0] == '.')
        text.erase(0, 1);
    for (char& c : text)
        c = char(std::tolower((unsigned char)c));
    // A made-up file name lets formatOf judge whether the text is itself an extension. If so it is
    // kept, so that ".JPEG" gives "jpeg" and not another spelling; if it is only a format's name,
    // the format's first extension is used.
    return picture::formatOf("x." + text) ? text : format->exts.front();
}

// Checks the arguments first and calls runZoom only when all of them hold, so a usage error leaves
// the files untouched. The seed and the thread count are settings of the whole process, not part
// of the request, and must be set before that call.
int cmdZoom(const std::vector<std::string>& args) {
    SZoomArgs z;
    // Zero or more is an exit code: help was shown or an error reported.
    if (const int rc = parseZoom(args, z); rc >= 0)
        return rc;
    const int index = findMethod(z.method);
    if (index < 0)
        return usage("unknown method '" + z.method + "'; the methods are " + methodList(methodTable()), "");
    if (!positiveNumber(z.scale))
        return usage(scaleError(z.scale), "");
    if (const std::string problem = streamProblem(z); !problem.empty())
        return usage(problem, "");
    // The extension counts only when nothing else names the format: --format overrides it, and
    // with --out-dir there is no OUTPUT.
    if (!z.haveOutDir && !z.haveFormat && !picture::formatOf(z.positional[1]))
        return usage("'" + z.positional[1] + "': unknown picture format (use " + kPictureFilter + ")", "");
    std::uint64_t seed = 0;
    // Asks haveSeed rather than the value, as 0 is a seed like any other.
    if (z.haveSeed && !parseSeed(z.seed, seed))
        return usage(seedError(z.seed), "");
    if (z.haveSeed)
        setFixedSeed(seed);

    SZoomRequest request;
    if (z.haveThreads) {
        const int threads = threadCount(z.threads);
        // threadCount gives 0 for what it can't accept, so this one test covers bad text and bad
        // range.
        if (threads < 1)
            return usage("the threads must be a whole number from 1 to 1024, not '" + z.threads + "'", "");
        pelzo::setLineThreads(threads);
    }
    if (z.haveFormat) {
        // Stays empty when --format is absent, so an unknown name must be refused here or it would
        // look like no option at all.
        request.format = formatExtension(z.format);
        if (request.format.empty())
            return usage("unknown format '" + z.format + "'; the formats are " + formatList(", "), "");
    }
    // Without the option the encoding keeps the quality it was created with.
    if (z.haveQuality) {
        request.encoding.quality = qualityOf(z.quality);
        if (request.encoding.quality < 1)
            return usage("the quality must be a whole number from 1 to 100, not '" + z.quality + "'", "");
    }
    request.encoding.lossless = z.lossless;
    // compressionOf does the storing too; it runs only when the option was given, so otherwise the
    // default stays.
    if (z.haveCompression && !compressionOf(z.compression, request.encoding.tiff))
        return usage("unknown compression '" + z.compression + "'; the compressions are none, lzw and deflate", "");
    request.method = index;
    request.scale = z.scale;
    request.quiet = z.quiet;
    request.verbose = z.verbose;
    request.outDir = z.outDir;
    // With --out-dir the output stays empty; without it outDir does. That difference tells the two
    // forms of the command apart.
    if (z.haveOutDir) {
        request.inputs = z.positional;
    } else {
        request.inputs = {z.positional[0]};
        request.output = z.positional[1];
    }
    const int rc = runZoom(request);
    // The viewer opens files, so it has to wait until the result is written, and there is nothing
    // to show after a failure.
    if (rc != kOk || !z.view)
        return rc;
    // The "--" ends the options, so a file name that begins with a dash is still taken as a file.
    // streamProblem has already refused standard input and output together with --view.
    return compareview::runView(compareview::selfPath(), {"--split", "--", request.inputs[0], request.output},
                                std::cerr);
}

}  // namespace

int main(int argc, char** argv) {
    // A vector path that cannot be taken is refused before anything runs.
    if (const std::string problem = pelzo::simd::environmentProblem(); !problem.empty()) {
        std::cerr << "pelzo: " << problem << "\n";
        return kUsage;
    }
    // The command's arguments go to it as typed: its own line reads them.
    CCommandLine line("pelzo");
    line.addHelp();
    line.addVersion();
    // Parsing stops at the first word that isn't an option of pelzo itself. In "pelzo zoom --help"
    // the help therefore belongs to zoom, whose own parser gets it.
    line.prefix_command();
    // Starts at argv + 1, past the program's name.
    const SParsed parsed = line.parseArguments(std::vector<std::string>(argv + 1, argv + argc));
    switch (parsed.end) {
    case EParseEnd::kHelp:
        std::cout << kToolHelp;
        return flushed(kOk);
    case EParseEnd::kVersion:
        // Joined by the compiler, so PELZO_VERSION must be defined as a string literal.
        std::cout << "pelzo " PELZO_VERSION "\n";
        return flushed(kOk);
    case EParseEnd::kDone:
        break;
    // Whatever else stopped the parser, such as an option unknown here, is reported like an
    // unknown command.
    default:
        return usage("unknown command '" + parsed.argument + "'", kToolHelp);
    }
    // pelzo without a command is a usage error; this also guards the front() below, which needs at
    // least one operand.
    if (parsed.operands.empty())
        return usage("a command is needed", kToolHelp);
    const std::string& command = parsed.operands.front();
    // Each command gets only what follows its name, so its operands start at index 0.
    const std::vector<std::string> args(parsed.operands.begin() + 1, parsed.operands.end());
    if (command == "list")
        return cmdList(args);
    if (command == "zoom")
        return cmdZoom(args);
    if (command == "compare")
        return cmdCompare(args);
    if (command == "view")
        return compareview::cmdView(args);
    return usage("unknown command '" + command + "'", kToolHelp);
}
// Allegro's macro, which must follow main: on some platforms it supplies the entry point that the
// system calls.
END_OF_MAIN()
