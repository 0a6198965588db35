// pelzo: the workbench's methods without a window, for batch zooming.

#include <allegro.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "cli/compare.h"
#include "image/bitmap.h"
#include "image/log.h"
#include "image/pipeline.h"
#include "methods/neural/seed.h"
#include "methods/registry.h"
#include "picture/picture.h"

namespace {

enum EExit { kOk = 0, kFailure = 1, kUsage = 2 };

const char* const kToolHelp =
    "pelzo: zoom pictures with the workbench's methods, without a window.\n"
    "\n"
    "Usage:\n"
    "  pelzo list                          the methods, index and name\n"
    "  pelzo zoom -m METHOD -s F IN OUT    zoom IN by F with METHOD into OUT\n"
    "  pelzo compare IN -s F [options]     every method side by side, with PSNR and SSIM\n"
    "  pelzo COMMAND --help                help on one command\n"
    "  pelzo --version\n"
    "\n"
    "Exit codes: 0 success, 1 failure, 2 usage error.\n";

const char* const kListHelp =
    "Usage: pelzo list\n"
    "\n"
    "Prints every method, one per line: its index, a tab and its display name,\n"
    "in the order of the workbench's Methods menu.\n";

std::string zoomHelp() {
    std::string formats;
    const auto& table = picture::formats();
    for (std::size_t i = 0; i < table.size(); ++i)
        formats += std::string(i == 0 ? "" : i + 1 == table.size() ? " or " : ", ") + table[i].name;
    return "Usage: pelzo zoom --method METHOD --scale F [--quiet] [--seed N] INPUT OUTPUT\n"
           "\n"
           "  -m, --method METHOD  a display name exactly as 'pelzo list' prints it\n"
           "                       (e.g. \"DDA\"), or its index\n"
           "  -s, --scale F        the scale factor, a positive decimal number: digits\n"
           "                       with at most one point (e.g. 2, 1.5 or .25); no\n"
           "                       sign, spaces, exponent or hexadecimal\n"
           "  -q, --quiet          no diagnostic lines on standard error\n"
           "  --seed N             random numbers from seed N (0 to 2^64 - 1), so that a\n"
           "                       method that draws them gives the same bytes again;\n"
           "                       without it they start from the clock\n"
           "\n"
           "INPUT and OUTPUT are " +
           formats +
           " files; the extension\n"
           "names the format, and INPUT must be a regular file. OUTPUT is written\n"
           "only when the method gave a result that the format can hold, and\n"
           "appears only once complete, with the mode of the file it replaces.\n"
           "Exit codes: 0 written, 1 failure (nothing written), 2 usage error.\n";
}

int usage(const std::string& message, const char* help) {
    std::cerr << "pelzo: " << message << "\n" << help;
    return kUsage;
}

// Standard output must have taken everything: a full disk is a failure.
int flushed(int code) {
    std::cout.flush();
    if (std::fflush(stdout) != 0 || !std::cout) {
        std::cerr << "pelzo: cannot write to standard output: " << std::strerror(errno) << "\n";
        return kFailure;
    }
    return code;
}

bool isHelp(const std::string& a) {
    return a == "-h" || a == "--help";
}

std::string methodList() {
    std::string text;
    const auto& table = methodTable();
    for (std::size_t i = 0; i < table.size(); ++i)
        text += (i ? ", " : "") + std::to_string(i) + " \"" + table[i].name + "\"";
    return text;
}

int cmdList(const std::vector<std::string>& args) {
    for (const std::string& a : args) {
        if (isHelp(a)) {
            std::cout << kListHelp;
            return flushed(kOk);
        }
        return usage("list takes no arguments", kListHelp);
    }
    const auto& table = methodTable();
    for (std::size_t i = 0; i < table.size(); ++i)
        std::cout << i << '\t' << table[i].name << '\n';
    return flushed(kOk);
}

// Digits with at most one point, at least one digit, above zero: what the
// C library's readers would also take as hexadecimal, with an exponent or
// after spaces is refused.
bool positiveNumber(const std::string& text) {
    std::size_t digits = 0, points = 0;
    for (char c : text) {
        if (c >= '0' && c <= '9')
            ++digits;
        else if (c == '.')
            ++points;
        else
            return false;
    }
    if (digits == 0 || points > 1)
        return false;
    const double v = std::strtod(text.c_str(), nullptr);
    return std::isfinite(v) && v > 0;
}

struct SZoomArgs {
    std::string method, scale, input, output, seed;
    bool haveMethod = false, haveScale = false, quiet = false, haveSeed = false;
};

// Returns -1 when parsing went through, else the exit code.
int parseZoom(const std::vector<std::string>& args, SZoomArgs& z) {
    std::vector<std::string> positional;
    bool options = true;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](const char* longName, std::string& into, bool& have) -> int {
            const std::string prefix = std::string(longName) + "=";
            if (a.compare(0, prefix.size(), prefix) == 0) {
                into = a.substr(prefix.size());
            } else if (i + 1 < args.size()) {
                into = args[++i];
            } else {
                return usage(std::string(longName) + " needs a value", zoomHelp().c_str());
            }
            have = true;
            return -1;
        };
        int rc = -1;
        if (!options || a.empty() || a[0] != '-' || a == "-") {
            positional.push_back(a);
        } else if (a == "--") {
            options = false;
        } else if (isHelp(a)) {
            std::cout << zoomHelp();
            return flushed(kOk);
        } else if (a == "-q" || a == "--quiet") {
            z.quiet = true;
        } else if (a == "-m" || a == "--method" || a.rfind("--method=", 0) == 0) {
            rc = value("--method", z.method, z.haveMethod);
        } else if (a == "-s" || a == "--scale" || a.rfind("--scale=", 0) == 0) {
            rc = value("--scale", z.scale, z.haveScale);
        } else if (a == "--seed" || a.rfind("--seed=", 0) == 0) {
            rc = value("--seed", z.seed, z.haveSeed);
        } else {
            return usage("unknown option '" + a + "'", zoomHelp().c_str());
        }
        if (rc >= 0)
            return rc;
    }
    if (!z.haveMethod)
        return usage("zoom needs --method", zoomHelp().c_str());
    if (!z.haveScale)
        return usage("zoom needs --scale", zoomHelp().c_str());
    if (positional.size() != 2)
        return usage("zoom needs an INPUT and an OUTPUT file", zoomHelp().c_str());
    z.input = positional[0];
    z.output = positional[1];
    return -1;
}

int cmdZoom(const std::vector<std::string>& args) {
    SZoomArgs z;
    if (const int rc = parseZoom(args, z); rc >= 0)
        return rc;
    const int index = findMethod(z.method);
    if (index < 0)
        return usage("unknown method '" + z.method + "'; the methods are " + methodList(), "");
    if (!positiveNumber(z.scale))
        return usage("the scale must be a positive number, not '" + z.scale + "'", "");
    const picture::SFormat* format = picture::formatOf(z.output);
    if (!format)
        return usage("'" + z.output + "': unknown picture format (use " + kPictureFilter + ")", "");
    std::uint64_t seed = 0;
    if (z.haveSeed && !parseSeed(z.seed, seed))
        return usage("the seed must be a whole number from 0 to 18446744073709551615, not '" + z.seed + "'", "");
    if (z.haveSeed)
        setFixedSeed(seed);

    if (z.quiet)
        pelzo::setLogStreams(nullptr, nullptr);
    else
        pelzo::setLogStreams(&std::cerr, &std::cerr);

    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) {
        std::cerr << "pelzo: cannot start the picture library\n";
        return kFailure;
    }
    registerPictureFormats();

    const SMethodRow& row = methodTable()[std::size_t(index)];
    try {
        // What can be known before the input is read: a read-only output, a missing folder.
        checkOutput(z.output, 1, 1);
        SColourInfo colour;  // a PNG source's, for a PNG result to look the same
        BitmapPtr input = loadPicture(z.input, &colour);
        const SSize source{input->w, input->h};
        const SSize size = destinationSize(parseScale(z.scale.c_str()), source.width, source.height);
        if (size.width <= 0 || size.height <= 0) {
            std::cerr << "pelzo: " << row.name << " gave no result: at scale " << z.scale << " the " << source.width
                      << " x " << source.height << " picture becomes " << size.width << " x " << size.height
                      << " pixels; nothing written\n";
            return kFailure;
        }
        const std::string problem = picture::sizeProblem(*format, size.width, size.height);
        if (!problem.empty())
            return usage("'" + z.output + "': " + problem, "");
        const SRunMemory need = estimateRun(source, size, format->heldBytes);
        const SMemoryBudget budget = memoryBudget();
        if (!runFits(need, budget)) {
            auto mb = [](std::size_t bytes) { return std::to_string(bytes >> 20) + " MB"; };
            std::cerr << "pelzo: not enough memory: zooming " << source.width << " x " << source.height << " to "
                      << size.width << " x " << size.height << " needs about " << mb(need.resident)
                      << (need.address > need.resident ? " (" + mb(need.address) + " mapped)" : "")
                      << ", this process may use " << mb(std::min(budget.resident, budget.address))
                      << "; nothing written\n";
            return kFailure;
        }
        std::unique_ptr<IMethod> method = makeMethod(row);
        BitmapPtr result;
        SRunIo io;
        io.importSource = [&] { return imageFromSource(input.get()); };
        io.exportResult = [&](const SImage& d, bool rgb) { result = exportResult(d, rgb); };
        std::string error;
        const bool ok = runPipeline(*method, z.scale.c_str(), io, &error);
        input.reset();
        if (!ok) {
            std::cerr << "pelzo: " << row.name << " gave no result"
                      << (error.empty() ? " for this picture and scale" : ": " + error) << "; nothing written\n";
            return kFailure;
        }
        savePicture(z.output, result.get(), &colour);
    } catch (const SPictureError& e) {
        std::cerr << "pelzo: " << e.what() << "\n";
        return kFailure;
    } catch (const std::exception& e) {
        std::cerr << "pelzo: " << e.what() << "\n";
        return kFailure;
    }
    return kOk;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty())
        return usage("a command is needed", kToolHelp);
    const std::string command = args[0];
    args.erase(args.begin());
    if (isHelp(command)) {
        std::cout << kToolHelp;
        return flushed(kOk);
    }
    if (command == "--version") {
        std::cout << "pelzo " PELZO_VERSION "\n";
        return flushed(kOk);
    }
    if (command == "list")
        return cmdList(args);
    if (command == "zoom")
        return cmdZoom(args);
    if (command == "compare")
        return cmdCompare(args);
    return usage("unknown command '" + command + "'", kToolHelp);
}
END_OF_MAIN()
