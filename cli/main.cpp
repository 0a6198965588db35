// pelzo: the workbench's methods without a window, for batch zooming.

#include <allegro.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "cli/batch.h"
#include "cli/compare.h"
#include "methods/registry.h"
#include "schedule/lines.h"

namespace {

enum EExit { kOk = 0, kFailure = 1, kUsage = 2 };

const char* const kToolHelp =
    "pelzo: zoom pictures with the workbench's methods, without a window.\n"
    "\n"
    "Usage:\n"
    "  pelzo list                          the methods, index and name\n"
    "  pelzo zoom -m METHOD -s F IN OUT    zoom IN by F with METHOD into OUT\n"
    "  pelzo zoom -m METHOD -s F IN... --out-dir DIR\n"
    "                                      zoom each IN into DIR under its own name\n"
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

const char* const kZoomHelp =
    "Usage: pelzo zoom --method METHOD --scale F [OPTIONS] INPUT OUTPUT\n"
    "       pelzo zoom --method METHOD --scale F [OPTIONS] INPUT... --out-dir DIR\n"
    "\n"
    "  -m, --method METHOD  a display name exactly as 'pelzo list' prints it\n"
    "                       (e.g. \"DDA\"), or its index\n"
    "  -s, --scale F        the scale factor, a positive number (e.g. 2 or 1.5)\n"
    "  -q, --quiet          no diagnostic lines on standard error\n"
    "  -v, --verbose        the method's lines also under the progress bar\n"
    "  -t, --threads N      threads to compute with (default: every core)\n"
    "      --out-dir DIR    many files: write each INPUT into DIR under its own\n"
    "                       name, one after the other (DIR is made if missing)\n"
    "      --format EXT     with --out-dir: write EXT files (png, bmp, pcx, tga,\n"
    "                       lbm, jpg) instead of each input's own format\n"
    "\n"
    "INPUT and OUTPUT are PCX, BMP, TGA, LBM, PNG or JPG files; the extension\n"
    "names the format. OUTPUT is written only when the method gave a result,\n"
    "and appears only once complete. On a terminal a progress bar shows on\n"
    "standard error; elsewhere the method's lines do. Ctrl-C stops at once and\n"
    "writes nothing for the file in progress. With --out-dir a failing file is\n"
    "reported and the others go on; no output may overwrite an input.\n"
    "Exit codes: 0 written, 1 failure (nothing written, or with --out-dir: some\n"
    "file failed), 2 usage error, 130 interrupted by Ctrl-C.\n";

int usage(const std::string& message, const char* help) {
    std::cerr << "pelzo: " << message << "\n" << help;
    return kUsage;
}

bool isHelp(const std::string& a) { return a == "-h" || a == "--help"; }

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
            return kOk;
        }
        return usage("list takes no arguments", kListHelp);
    }
    const auto& table = methodTable();
    for (std::size_t i = 0; i < table.size(); ++i)
        std::cout << i << '\t' << table[i].name << '\n';
    return kOk;
}

bool positiveNumber(const std::string& text) {
    if (text.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(text.c_str(), &end);
    return *end == '\0' && errno == 0 && std::isfinite(v) && v > 0;
}

struct SZoomArgs {
    std::string method, scale, threads, outDir, format;
    std::vector<std::string> positional;
    bool haveMethod = false, haveScale = false, haveThreads = false, haveOutDir = false, haveFormat = false;
    bool quiet = false, verbose = false;
};

// Returns -1 when parsing went through, else the exit code.
int parseZoom(const std::vector<std::string>& args, SZoomArgs& z) {
    std::vector<std::string>& positional = z.positional;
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
                return usage(std::string(longName) + " needs a value", kZoomHelp);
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
            std::cout << kZoomHelp;
            return kOk;
        } else if (a == "-q" || a == "--quiet") {
            z.quiet = true;
        } else if (a == "-v" || a == "--verbose") {
            z.verbose = true;
        } else if (a == "-t" || a == "--threads" || a.rfind("--threads=", 0) == 0) {
            rc = value("--threads", z.threads, z.haveThreads);
        } else if (a == "--out-dir" || a.rfind("--out-dir=", 0) == 0) {
            rc = value("--out-dir", z.outDir, z.haveOutDir);
        } else if (a == "--format" || a.rfind("--format=", 0) == 0) {
            rc = value("--format", z.format, z.haveFormat);
        } else if (a == "-m" || a == "--method" || a.rfind("--method=", 0) == 0) {
            rc = value("--method", z.method, z.haveMethod);
        } else if (a == "-s" || a == "--scale" || a.rfind("--scale=", 0) == 0) {
            rc = value("--scale", z.scale, z.haveScale);
        } else {
            return usage("unknown option '" + a + "'", kZoomHelp);
        }
        if (rc >= 0)
            return rc;
    }
    if (!z.haveMethod)
        return usage("zoom needs --method", kZoomHelp);
    if (!z.haveScale)
        return usage("zoom needs --scale", kZoomHelp);
    if (z.haveOutDir && z.outDir.empty())
        return usage("--out-dir needs a folder", kZoomHelp);
    if (z.haveFormat && !z.haveOutDir)
        return usage("--format goes with --out-dir", kZoomHelp);
    if (z.haveOutDir ? positional.empty() : positional.size() != 2)
        return usage(z.haveOutDir ? "zoom needs at least one INPUT file" : "zoom needs an INPUT and an OUTPUT file",
                     kZoomHelp);
    return -1;
}

// 1..1024, or 0 for anything else.
int threadCount(const std::string& text) {
    if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    const int n = std::atoi(text.c_str());
    return n <= 1024 ? n : 0;
}

// The extension of a format name in lower case (a dot first is allowed);
// empty for none we write.
std::string formatExtension(std::string text) {
    if (!text.empty() && text[0] == '.')
        text.erase(0, 1);
    for (char& c : text)
        c = char(std::tolower((unsigned char)c));
    for (const char* f : {"png", "bmp", "pcx", "tga", "lbm", "jpg"})
        if (text == f)
            return text;
    return "";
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

    SZoomRequest request;
    if (z.haveThreads) {
        const int threads = threadCount(z.threads);
        if (threads < 1)
            return usage("the threads must be a whole number from 1 to 1024, not '" + z.threads + "'", "");
        pelzo::setLineThreads(threads);
    }
    if (z.haveFormat) {
        request.format = formatExtension(z.format);
        if (request.format.empty())
            return usage("unknown format '" + z.format + "'; the formats are png, bmp, pcx, tga, lbm, jpg", "");
    }
    request.method = index;
    request.scale = z.scale;
    request.quiet = z.quiet;
    request.verbose = z.verbose;
    request.outDir = z.outDir;
    if (z.haveOutDir) {
        request.inputs = z.positional;
    } else {
        request.inputs = {z.positional[0]};
        request.output = z.positional[1];
    }
    return runZoom(request);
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
        return kOk;
    }
    if (command == "--version") {
        std::cout << "pelzo " PELZO_VERSION "\n";
        return kOk;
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
