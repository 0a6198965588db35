// pelzo zoom: its table, and its arguments turned into a request.

#include <string>
#include <vector>

#include "cli/batch.h"
#include "cli/checks.h"
#include "cli/commands.h"
#include "picture/codec.h"

namespace {

// A format name as its extension, in any case, a dot first allowed.
std::string checkFormat(std::string& text) {
    const picture::SFormat* format =
        picture::formatOf("x." + (!text.empty() && text[0] == '.' ? text.substr(1) : text));
    if (!format)
        return "unknown format '" + text + "'; the formats are " + cli::formatList(", ");
    text = format->ext;
    return "";
}

cli::SCommand makeZoomCommand() {
    cli::SCommand c;
    c.name = "zoom";
    c.summary = "zoom INPUT by F with METHOD into OUTPUT, or many INPUTs into DIR";
    c.usage = {"--method METHOD --scale F [OPTIONS] INPUT OUTPUT",
               "--method METHOD --scale F [OPTIONS] INPUT... --out-dir DIR"};
    c.description =
        "Zooms INPUT by F with one method into OUTPUT, or each INPUT into DIR under\n"
        "its own name, one after the other.";
    c.operands = {{"INPUT", "the picture to zoom; with --out-dir, every\noperand is one", true, false},
                  {"OUTPUT", "the file to write", false, true}};
    cli::SOption method = cli::option("-m,--method", "METHOD",
                                      "an alias, an index or a display name as 'pelzo list'\n"
                                      "prints them, in any case, or a unique beginning of\n"
                                      "an alias or name (e.g. dda, 0, \"Edge scale\", xc)",
                                      cli::methodCheck(methodTable()));
    method.required = true;
    const cli::SOption verbose = cli::flag("-v,--verbose", "the method's lines also under the progress bar");
    const cli::SOption outDir = cli::option(
        "--out-dir", "DIR", "many files: write each INPUT into DIR under its own\nname (DIR is made if missing)",
        [](std::string& dir) { return dir.empty() ? std::string("--out-dir needs a folder") : ""; });
    cli::SOption format = cli::option(
        "--format", "EXT", "with --out-dir: write EXT files instead of each\ninput's own format", checkFormat);
    format.needs = "--out-dir";
    c.options = {
        method, cli::scaleOption(), cli::quietOption(), verbose, cli::threadsOption(), cli::seedOption(), outDir,
        format};
    c.footer = "INPUT and OUTPUT are " + cli::formatList(" or ") +
               " files; the extension\n"
               "names the format, and INPUT must be a regular file. OUTPUT is written\n"
               "only when the method gave a result that the format can hold, and\n"
               "appears only once complete, with the mode of the file it replaces.\n"
               "On a terminal a progress bar shows on standard error; elsewhere the\n"
               "method's lines do. Ctrl-C stops at once and writes nothing for the file\n"
               "in progress. With --out-dir a failing file is reported and the others go\n"
               "on; no output may overwrite an input.\n"
               "Exit codes: 0 written, 1 failure (nothing written, or with --out-dir: some\n"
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
    if (a.has("out-dir")) {
        request.inputs = a.operands("INPUT");
        request.inputs.insert(request.inputs.end(), outputs.begin(), outputs.end());
    } else {
        if (outputs.size() != 1)
            return answered(command, {cli::EEnd::kUsage, "zoom needs an INPUT and an OUTPUT file", {}, {}});
        request.inputs = a.operands("INPUT");
        request.output = outputs.front();
        if (!picture::formatOf(request.output))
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
    return runZoom(request);
}
