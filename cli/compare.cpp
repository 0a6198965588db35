// pelzo compare: its table, and the run from the options to the written
// table and sheet. The rows, the writers and the sheet are pieces of their own.

#include "cli/compare.h"

#include <allegro.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <stdexcept>

#include "base/log.h"
#include "cli/checks.h"
#include "cli/commands.h"
#include "cli/compare_parts.h"
#include "cli/interrupt.h"
#include "cli/progress.h"
#include "cli/usage.h"
#include "compareview/compareview.h"
#include "methods/neural/seed.h"
#include "picture/picture.h"
#include "run/pipeline.h"
#include "schedule/lines.h"

namespace {

// Declares the compare command, turns its parsed options into a compare::SOptions and runs the
// comparison. The small checks judge single option values, returning an error text, or an empty
// string to accept. Both entry points go through compareCommandLine, which parses, answers help
// and usage errors itself, and otherwise hands the result of optionsOf to compareRun. There the
// order matters: pictures are loaded and their sizes checked before a method runs, figures are
// added to the finished rows, the table is printed, and the sheet and the viewer come last. The
// log streams are shared state, redirected during a run, and must not be left pointing at a stream
// that is gone.
const char* const kCompareFooter =
    "The reference:\n"
    "  With --reference REF, every result is compared with REF, which must have\n"
    "  the results' size. Without one and F a whole number, the area-average\n"
    "  protocol runs: INPUT is shrunk by F with an area average (its right and\n"
    "  bottom surplus left out), each method zooms the small picture back by F,\n"
    "  and the result is compared with INPUT, leaving out a border of F pixels.\n"
    "  Otherwise there is no reference and no figures.\n"
    "\n"
    "The figures: PSNR in dB with 255 as peak (inf for identical planes); SSIM\n"
    "with an 11 x 11 Gaussian window, sigma 1.5, K1 0.01, K2 0.03, averaged over\n"
    "the positions where the whole window fits. Each on luma (BT.601 on the\n"
    "16..235 scale) and on R, G and B.\n"
    "\n"
    "A method that gives no result is listed as failed and the run goes on; one\n"
    "that leaves a plane it exports untouched, while the input has content there,\n"
    "is noted as empty in that plane.\n"
    "\n"
    "The contact sheet (PNG): the reference, the original or the input first,\n"
    "then each result, each tile labelled with its name and its luma figures,\n"
    "small tiles enlarged by pixel repetition. --crop X,Y,W,H shows only that\n"
    "part of each result; without it, results larger than 256 pixels a side\n"
    "are shown in the 128 x 128 window where they differ most. The sheet's\n"
    "header says which part it shows.\n"
    "\n"
    "--view opens the same pictures in one window of pelzo view, to flip between\n"
    "them at one spot and magnification, each named by its method with its luma\n"
    "PSNR and SSIM; pelzo waits until the window closes. They are written to a\n"
    "temporary folder that is removed then, or to --keep DIR.\n"
    "\n"
    "Output goes to standard output, diagnostics to standard error; on a\n"
    "terminal the methods' own lines show only with --verbose. A failed row has\n"
    "no size. In JSON an infinite or undefined figure is null; in CSV and the\n"
    "table it is inf or nan. Ctrl-C prints the rows done and writes no sheet.\n"
    "Exit codes: 0 done (failed methods included), 1 a file could not be read\n"
    "or written, 2 usage error, 130 interrupted by Ctrl-C.";

// Lower-cases the text in place before judging it, so "CSV" is accepted as "csv"; compareRun later
// compares the format with the exact lower-case words.
std::string checkFormat(std::string& text) {
    // The cast matters: std::tolower is defined only for unsigned char values and EOF, and a plain
    // char may be negative.
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text == "table" || text == "csv" || text == "json"
               ? ""
               : "the format must be table, csv or json, not '" + text + "'";
}

std::string checkSheet(std::string& path) {
    return picture::extensionOf(path) == "png" ? ""
                                               : "the contact sheet is a PNG file: '" + path + "' does not end in .png";
}

// Splits at the first '=' just as optionsOf does, so the two must change together. "a=b=c" is the
// name "a" with the file "b=c"; "=f", "a=" and "a" are refused.
std::string checkResult(std::string& text) {
    const std::size_t eq = text.find('=');
    return eq == 0 || eq == std::string::npos || eq + 1 == text.size() ? "--result needs NAME=FILE, not '" + text + "'"
                                                                       : "";
}

// Judges the form only: four comma-separated runs of digits. Whether the window has an area and
// lies within the results is checked in compareRun, once their size is known, so "0,0,0,0" passes
// here.
std::string checkCrop(std::string& text) {
    int n = 0;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        const std::string part = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        // Nine digits at most keep a part at 999999999 or below, which fits a 32-bit int, so the
        // std::atoi in optionsOf cannot overflow. Signs and blanks are refused as non-digits.
        if (part.empty() || part.size() > 9 || part.find_first_not_of("0123456789") != std::string::npos)
            break;
        ++n;
        // The last part has no comma after it, and only here is the count judged: "1,2,3" arrives
        // with n at 3 and "1,2,3,4,5" with n at 5, and both get the error.
        if (comma == std::string::npos)
            return n == 4 ? "" : "--crop needs X,Y,W,H, four whole numbers, not '" + text + "'";
        // After a trailing comma start equals the text's length, where substr still returns an
        // empty string instead of throwing; the empty part then ends the loop, so "1,2,3," is
        // refused.
        start = comma + 1;
    }
    return "--crop needs X,Y,W,H, four whole numbers, not '" + text + "'";
}

}  // namespace

// Builds the description afresh on each call. The check for --methods is made from the table,
// which is why the table has to outlive the command.
cli::SCommand compareCommand(const std::vector<SMethodRow>& table) {
    cli::SCommand c;
    c.name = "compare";
    c.summary = "every method side by side, with PSNR and SSIM";
    c.usage = {"INPUT --scale F [OPTIONS]"};
    c.description =
        "Runs each chosen method on INPUT and prints, per method, its time, its\n"
        "result's size and, with a reference, PSNR and SSIM against it on luma and\n"
        "on each RGB channel.";
    c.operands = {{"INPUT", "the picture to zoom, in any format zoom reads", true, false}};
    using cli::option;
    cli::SOption sheet = option("--sheet", "FILE", "write the contact sheet to this PNG file", checkSheet);
    cli::SOption crop = option("--crop", "X,Y,W,H",
                               "the part of each result the sheet shows; by\ndefault the window where results over 256 "
                               "pixels\na side differ most",
                               checkCrop);
    crop.needs = "--sheet";
    const cli::SOption view =
        cli::flag("--view", "open the original (or the reference) and every\nresult in pelzo view");
    cli::SOption keep = option("--keep", "DIR", "the pictures shown stay in DIR (made if missing)");
    keep.needs = "--view";
    const cli::SOption verbose = cli::flag("-v,--verbose", "the methods' lines also under the progress bar");
    c.options = {
        cli::scaleOption(),
        option("-m,--methods", "LIST",
               "methods by alias, index or name (as for zoom),\ncomma-separated, or given again; all by default",
               cli::methodCheck(table), cli::EArity::kList),
        option("-r,--reference", "REF", "compare with this picture, of the results' size"),
        option("--result", "NAME=FILE",
               "another zoom of the same picture, compared and\nshown too; given again for more", checkResult,
               cli::EArity::kRepeated),
        sheet,
        crop,
        option("-f,--format", "FORMAT", "{table,csv,json}: an aligned table (the default),\nCSV or JSON", checkFormat),
        cli::seedOption(),
        cli::threadsOption(),
        view,
        keep,
        cli::quietOption(),
        verbose,
    };
    c.footer = kCompareFooter;
    return c;
}

namespace {

// Expects arguments that already passed the parse: it takes the first INPUT without looking
// whether there is one, and splits --result and --crop without checking their form again.
compare::SOptions optionsOf(const cli::CArgs& a, const std::vector<SMethodRow>& table) {
    compare::SOptions o;
    o.input = a.operands("INPUT").front();
    // Kept as typed, because the reports print the scale in the user's own words; compareRun
    // derives the number from it.
    o.scale = a.value("scale");
    o.reference = a.value("reference");
    o.sheet = a.value("sheet");
    if (a.has("format"))
        o.format = a.value("format");
    o.seed = cli::seedOf(a);
    o.threads = cli::threadsOf(a);
    o.view = a.has("view");
    o.keep = a.value("keep");
    o.quiet = a.has("quiet");
    o.verbose = a.has("verbose");
    for (const std::string& name : a.list("methods")) {
        const int i = findMethod(table, name);
        // A method named twice, perhaps once by alias and once by index, runs once, at the place
        // where it was first named.
        if (std::find(o.chosen.begin(), o.chosen.end(), i) == o.chosen.end())
            o.chosen.push_back(i);
    }
    // Without --methods the whole table is chosen, in table order. The test is on the option's
    // presence, not on an empty list.
    if (!a.has("methods"))
        for (std::size_t i = 0; i < table.size(); ++i)
            o.chosen.push_back(int(i));
    for (const std::string& e : a.all("result")) {
        const std::size_t eq = e.find('=');
        o.extra.emplace_back(e.substr(0, eq), e.substr(eq + 1));
    }
    if (a.has("crop"))
        for (const std::string& n : cli::splitAtCommas(a.value("crop")))
            o.crop.push_back(std::atoi(n.c_str()));
    return o;
}

// The run once the options are read; `quiet` tells whether they asked for it.
int compareRun(const compare::SOptions& o, const std::vector<SMethodRow>& table, std::ostream& out, std::ostream& err) {
    using namespace compare;
    // Whatever fails below by a standard exception or a CError becomes a message on err and an
    // exit code, so callers see no such exception from the run.
    try {
        const double factor = parseScale(o.scale.c_str());
        if (o.quiet)
            pelzo::setLogStreams(nullptr, nullptr);
        else
            pelzo::setLogStreams(&err, &err);
        // system_driver is set once Allegro has been started, so a second run in the same process
        // skips the installation. SYSTEM_NONE starts it without a window system, which is enough
        // to work with bitmaps in memory.
        if (!system_driver && install_allegro(SYSTEM_NONE, &errno, atexit) != 0) {
            err << "pelzo: cannot start the picture library\n";
            return kFailure;
        }
        pelzo::setLineThreads(o.threads);

        // The temporary that loadPicture returns lives until the end of this full expression, so
        // the pointer from get() stays valid while toRgb reads it.
        const quality::SRgbPicture input = toRgb(loadPicture(o.input).get());
        const SRunInfo info = chooseProtocol(o, factor, input);
        const quality::SRgbPicture& reference = info.reference;
        // Computed from the protocol's source, not from the input: under the area-average protocol
        // the methods zoom the shrunk picture. This size is what the reference, the crop and the
        // --result pictures are held against.
        const SSize size = destinationSize(factor, info.source.width, info.source.height);
        if (info.protocol == kProtocolReference && (reference.width != size.width || reference.height != size.height))
            throw pelzo::CError(pelzo::EError::kFile,
                                "the reference " + o.reference + " is " + std::to_string(reference.width) + "x" +
                                    std::to_string(reference.height) + ", the results are " +
                                    std::to_string(size.width) + "x" + std::to_string(size.height));
        if (o.crop.size() == 4) {
            const std::vector<int>& c = o.crop;
            // The sizes are tested first, then the corner against the room left: with results 100
            // wide and a crop 30 wide, x may be at most 70. A crop wider than the results makes
            // the difference negative, so x, which is never below 0, is refused.
            if (c[2] <= 0 || c[3] <= 0 || c[0] > size.width - c[2] || c[1] > size.height - c[3])
                throw pelzo::CError(pelzo::EError::kUsage, "the crop must lie within the results' " +
                                                               std::to_string(size.width) + "x" +
                                                               std::to_string(size.height) + " pixels");
        }

        // Read and measured before the methods start, so that an unreadable or wrongly sized file
        // ends the command before the long work rather than after it.
        std::vector<std::pair<std::string, quality::SRgbPicture>> given;
        for (const auto& [name, path] : o.extra) {
            quality::SRgbPicture p = toRgb(loadPicture(path).get());
            if (p.width != size.width || p.height != size.height)
                throw pelzo::CError(pelzo::EError::kFile, path + " is " + std::to_string(p.width) + "x" +
                                                              std::to_string(p.height) + ", the results are " +
                                                              std::to_string(size.width) + "x" +
                                                              std::to_string(size.height));
            given.emplace_back(name, std::move(p));
        }

        std::vector<SRow> rows;
        CInterrupts interrupts;
        // On a terminal a bar shows which method runs and how far it is; the
        // methods' own lines, their errors too, then show only with
        // --verbose: a failure is a row of the table, its cause in the note.
        const bool bar = !o.quiet && &err == &std::cerr && isatty(STDERR_FILENO);
        // Decides between three cases: quiet gives no lines; without a bar the lines keep going to
        // err as set above; with a bar they show only with --verbose, and then through the bar's
        // own stream.
        const bool chatter = !o.quiet && (!bar || o.verbose);
        {
            // The inner block ends the progress display before the table is printed.
            CProgress progress(bar);
            if (bar)
                pelzo::setLogStreams(chatter ? &progress.lines() : nullptr, chatter ? &progress.lines() : nullptr);
            rows = runRows(table, o, info, progress, interrupts);
            // The log may still point into progress.lines(), so it has to go back to err before
            // progress is destroyed at the end of this block.
            if (bar)
                pelzo::setLogStreams(&err, &err);
        }
        // Taken before the given pictures are appended. It serves below to cut the rows back after
        // a signal and as the number of methods reported as run.
        const std::size_t methodsDone = rows.size();
        for (auto& [name, picture] : given) {
            // The index and the time keep their defaults of -1, by which the writers recognise a
            // picture that was given and not made by a method.
            SRow r;
            r.name = name;
            r.ok = true;
            r.width = picture.width;
            r.height = picture.height;
            r.picture = std::move(picture);
            rows.push_back(std::move(r));
        }
        // Method rows and given pictures are measured alike. A failed row, or a result whose size
        // differs from the reference, keeps haveFigures false and is printed without figures.
        if (info.protocol != kProtocolNone)
            for (SRow& r : rows)
                if (r.ok && r.width == reference.width && r.height == reference.height) {
                    r.figures = quality::figures(r.picture, reference, info.border);
                    r.haveFigures = true;
                }

        // After a signal the table holds only what the methods finished: with 3 rows done and 2
        // pictures given, the last 2 of the 5 are dropped.
        if (interrupts.received())
            rows.resize(methodsDone);
        if (o.format == "csv")
            printCsv(out, info, rows);
        else if (o.format == "json")
            printJson(out, o, info, rows);
        else
            printTable(out, o, info, rows);
        // Pushes the table out before the interruption message, the sheet and the viewer, so it is
        // already delivered if one of those takes long or fails.
        out.flush();
        if (const int sig = interrupts.received()) {
            err << "pelzo: interrupted; " << methodsDone << " of " << o.chosen.size() << " methods run"
                << (o.sheet.empty() ? "" : ", no contact sheet written") << "\n";
            // The shell's convention for a process ended by a signal: SIGINT is 2, so Ctrl-C gives
            // 130.
            return 128 + sig;
        }

        // The table is already out at this point, so a failure of the sheet changes the exit code
        // but does not cost the user the figures.
        if (!o.sheet.empty()) {
            if (size.width == 0 || size.height == 0)
                throw pelzo::CError(pelzo::EError::kNoResult,
                                    "the results are empty at this scale; no contact sheet written");
            // A signal while the sheet is written ends pelzo there, and no
            // half sheet is renamed into place.
            CInterrupts::CDefaultAction uninterruptible;
            writeSheet(o, info, rows, input, size.width, size.height);
        }
        // The viewer's return value becomes the exit code of the whole command.
        if (o.view)
            return viewResults(o, info, rows, input, err);
    } catch (const pelzo::CError& e) {
        // Only a usage error is worded through the command's description; other errors are a plain
        // line with the program's name.
        err << (e.code() == pelzo::EError::kUsage ? cli::usageError(compareCommand(table), e.what())
                                                  : "pelzo: " + std::string(e.what()) + "\n");
        return exitCode(e);
    } catch (const std::exception& e) {
        err << "pelzo: " << e.what() << "\n";
        return kFailure;
    }
    // Failed methods are rows of the table and do not change the exit code.
    return kOk;
}

// runCompare, telling whether the options asked for quiet.
int compareCommandLine(const std::vector<std::string>& args, const std::vector<SMethodRow>& table, std::ostream& out,
                       std::ostream& err, bool& quiet) {
    // The log streams may point at `err`, which need not outlive the call.
    struct SLogRestore {
        // Runs on every way out of compareCommandLine, after the return value has been computed,
        // and puts the log back on the two standard streams, which outlive the call.
        ~SLogRestore() { pelzo::setLogStreams(&std::cout, &std::cerr); }
    } restore;
    const cli::SCommand command = compareCommand(table);
    const cli::SParsed parsed = cli::parse(command, args);
    // Stored before the switch, so the caller learns it on the help and usage paths too.
    quiet = parsed.args.has("quiet");
    switch (parsed.end) {
    case cli::EEnd::kHelp:
        out << cli::help(command);
        return kOk;
    case cli::EEnd::kUsage:
        err << cli::usageError(command, parsed.error);
        return kUsage;
    default:
        break;
    }
    return compareRun(optionsOf(parsed.args, table), table, out, err);
}

}  // namespace

int cmdCompare(const std::vector<std::string>& args) {
    bool quiet = false;
    // On return the log is back on standard output and standard error; the lines at the end of
    // this function therefore have to come after this call.
    int rc = compareCommandLine(args, methodTable(), std::cout, std::cerr, quiet);
    // The table must have reached standard output: a full disk is a failure.
    std::cout.flush();
    // Checks both layers, the C buffer through fflush and the C++ stream through its state. Only a
    // success is turned into a failure, so an earlier error or an interruption keeps its own exit
    // code.
    if (rc == kOk && (std::fflush(stdout) != 0 || !std::cout)) {
        std::cerr << "pelzo: cannot write to standard output: " << std::strerror(errno) << "\n";
        rc = kFailure;
    }
    // What is logged after the run (the Fourier maker's farewell at exit) is
    // a diagnostic: never on standard output, where the table is.
    if (quiet)
        pelzo::setLogStreams(nullptr, nullptr);
    else
        pelzo::setLogStreams(&std::cerr, &std::cerr);
    return rc;
}

// Drops the quiet flag, since nothing is logged here after the run, and leaves standard output
// unflushed and unchecked, as the table goes to the caller's stream.
int runCompare(const std::vector<std::string>& args, const std::vector<SMethodRow>& table, std::ostream& out,
               std::ostream& err) {
    bool quiet = false;
    return compareCommandLine(args, table, out, err, quiet);
}
