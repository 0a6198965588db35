#include "cli/compare.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <sstream>

#include "base/log.h"
#include "cli/command_line.h"
#include "cli/progress.h"
#include "cli/usage.h"
#include "compareview/compareview.h"
#include "methods/neural/seed.h"
#include "methods/registry.h"
#include "picture/picture.h"
#include "quality/metrics.h"
#include "run/pipeline.h"
#include "schedule/lines.h"

namespace {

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
    "part of each result.\n"
    "\n"
    "--view opens the same pictures in one window of pelzo view, to flip between\n"
    "them at one spot and magnification, each named by its method with its luma\n"
    "PSNR and SSIM; pelzo waits until the window closes. They are written to a\n"
    "temporary folder that is removed then, or to --keep DIR.\n"
    "\n"
    "Output goes to standard output, diagnostics to standard error. In JSON an\n"
    "infinite or undefined figure is null; in CSV and the table it is inf or nan.\n"
    "Exit codes: 0 done (failed methods included), 1 a file could not be read\n"
    "or written, 2 usage error.\n";

enum EProtocol {
    kProtocolNone,         // no reference, no figures
    kProtocolReference,    // --reference REF
    kProtocolAreaAverage,  // shrink, zoom back, compare with the input
};

const char* protocolKey(EProtocol p) {
    switch (p) {
    case kProtocolReference:
        return "reference";
    case kProtocolAreaAverage:
        return "area-average";
    default:
        return "none";
    }
}

struct SCompareOptions {
    std::string input, scale, reference, sheet, format = "table", seedText, keep;
    std::vector<std::string> methods, extra;
    std::vector<int> crop;
    std::optional<unsigned long long> seed;
    bool haveSeed = false, view = false, quiet = false;
};

// One row of the result: a method of the table, or a picture given by --result.
struct SRow {
    int index = -1;  // in the method table, -1 for a given picture
    std::string name;
    bool ok = false;
    std::string error;
    double milliseconds = -1;
    int width = 0, height = 0;
    std::vector<std::string> emptyPlanes;
    quality::SRgbPicture picture;
    bool haveFigures = false;
    quality::SFigures figures;
};

struct SUsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

quality::SRgbPicture toRgb(BITMAP* b) {
    quality::SRgbPicture p(b->w, b->h);
    for (int y = 0; y < b->h; ++y) {
        const auto* line = reinterpret_cast<const std::uint32_t*>(b->line[y]);
        for (int x = 0; x < b->w; ++x) {
            std::uint8_t* c = p.at(x, y);
            c[0] = std::uint8_t(line[x] >> _rgb_r_shift_32);
            c[1] = std::uint8_t(line[x] >> _rgb_g_shift_32);
            c[2] = std::uint8_t(line[x] >> _rgb_b_shift_32);
        }
    }
    return p;
}

BitmapPtr toBitmap(const quality::SRgbPicture& p) {
    BitmapPtr b(create_bitmap_ex(32, p.width, p.height));
    if (!b)
        throw std::bad_alloc();
    for (int y = 0; y < p.height; ++y) {
        auto* line = reinterpret_cast<std::uint32_t*>(b->line[y]);
        for (int x = 0; x < p.width; ++x) {
            const std::uint8_t* c = p.at(x, y);
            line[x] = std::uint32_t(c[0]) << _rgb_r_shift_32 | std::uint32_t(c[1]) << _rgb_g_shift_32 |
                      std::uint32_t(c[2]) << _rgb_b_shift_32;
        }
    }
    return b;
}

bool planeAllZero(const SLayer& plane) {
    for (int x = 0; x < plane.width; ++x)
        for (int y = 0; y < plane.height; ++y)
            if (plane[x][y] != 0)
                return false;
    return true;
}

// What the source holds in each plane a method may export: an all-zero plane
// is honest for a black picture, a grey one's saturation, a red one's hue.
struct SSourceContent {
    bool rgb[3] = {false, false, false};
    bool hue = false, saturation = false, value = false;
};

SSourceContent sourceContent(const quality::SRgbPicture& p) {
    SSourceContent s;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const std::uint8_t* c = p.at(x, y);
            for (int i = 0; i < 3; ++i)
                s.rgb[i] = s.rgb[i] || c[i] != 0;
            const int hi = std::max({c[0], c[1], c[2]}), lo = std::min({c[0], c[1], c[2]});
            s.value = s.value || hi != 0;
            s.saturation = s.saturation || hi != lo;
            s.hue = s.hue || (hi != lo && !(hi == c[0] && c[1] == c[2]));
        }
    return s;
}

std::vector<std::string> emptyPlanes(const SImage& d, bool rgb, const SSourceContent& s) {
    std::vector<std::string> empty;
    if (d.width == 0 || d.height == 0)
        return empty;
    const char* names[kPlaneCount] = {"red", "green", "blue", "hue", "saturation", "value"};
    const bool content[kPlaneCount] = {s.rgb[0], s.rgb[1], s.rgb[2], s.hue, s.saturation, s.value};
    for (int i = rgb ? kRed : kHue, end = i + 3; i < end; ++i)
        if (content[i] && planeAllZero(d.planes[i]))
            empty.push_back(names[i]);
    return empty;
}

// Methods that draw random numbers read the seed when they are made.
std::unique_ptr<IMethod> makeComparedMethod(const SMethodRow& row, const std::optional<unsigned long long>& seed) {
    setFixedSeed(seed ? std::optional<std::uint64_t>(*seed) : std::nullopt);
    return makeMethod(row);
}

SRow runMethod(const SMethodRow& table, int index, BITMAP* source, const SSourceContent& content,
               const SCompareOptions& o, CProgress& progress, const std::string& label) {
    SRow row;
    row.index = index;
    row.name = table.name;
    const auto start = std::chrono::steady_clock::now();
    BitmapPtr result;
    SRunIo io;
    io.importSource = [&] { return imageFromSource(source); };
    io.exportResult = [&](const SImage& d, bool rgb) {
        row.width = d.width;
        row.height = d.height;
        row.emptyPlanes = emptyPlanes(d, rgb, content);
        result = exportResult(d, rgb);
    };
    io.scratch = [&](SSize s, SSize d) { return scratchBytes(table, s, d); };
    std::string error;
    try {
        std::unique_ptr<IMethod> method = makeComparedMethod(table, o.seed);
        pelzo::CRunControl control;
        pelzo::CRunScope scope(control);
        progress.show(label, table.name, &control);
        row.ok = runPipeline(*method, o.scale.c_str(), io, &error);
    } catch (const std::exception& e) {
        error = e.what();
    }
    row.milliseconds = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (row.ok && result) {
        row.picture = toRgb(result.get());
    } else {
        row.ok = false;
        row.error = error.empty() ? "no result for this picture and scale" : error;
        row.emptyPlanes.clear();
    }
    return row;
}

std::vector<int> chosenMethods(const std::vector<SMethodRow>& table, const std::vector<std::string>& names) {
    std::vector<int> chosen;
    if (names.empty()) {
        for (std::size_t i = 0; i < table.size(); ++i)
            chosen.push_back(int(i));
        return chosen;
    }
    for (const std::string& n : names) {
        const int i = findMethod(table, n);
        if (i < 0)
            throw SUsageError("unknown method '" + n + "'; the methods are " + methodList(table));
        if (std::find(chosen.begin(), chosen.end(), i) == chosen.end())
            chosen.push_back(i);
    }
    return chosen;
}

// --- Formatting ---

std::string fixed(double v, int decimals) {
    if (std::isnan(v))
        return "nan";
    if (std::isinf(v))
        return v > 0 ? "inf" : "-inf";
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    return text;
}

std::string jsonNumber(double v, int decimals) {
    return std::isfinite(v) ? fixed(v, decimals) : "null";
}

std::string jsonString(const std::string& s) {
    std::string out = "\"";
    for (const unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

std::string csvField(const std::string& s) {
    if (s.find_first_of(",\"\r\n") == std::string::npos)
        return s;
    std::string out = "\"";
    for (const char c : s)
        out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

std::string joined(const std::vector<std::string>& items, const char* separator) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i)
        out += (i ? separator : "") + items[i];
    return out;
}

std::string note(const SRow& r) {
    if (!r.ok)
        return r.error;
    if (!r.emptyPlanes.empty())
        return "nothing written to " + joined(r.emptyPlanes, ", ");
    return "";
}

// What the protocol decided: what the methods zoom and what they are held against.
struct SRunInfo {
    EProtocol protocol = kProtocolNone;
    int border = 0;  // pixels left out on every side
    std::string protocolText;
    quality::SRgbPicture source;     // what the methods zoom
    quality::SRgbPicture reference;  // empty without a protocol
    std::string firstName;           // the sheet's first tile
};

void printTable(std::ostream& os, const SCompareOptions& o, const SRunInfo& info, const std::vector<SRow>& rows) {
    os << "pelzo compare: " << o.input << ", scale " << o.scale;
    if (o.seed)
        os << ", seed " << *o.seed;
    os << "\nprotocol: " << info.protocolText << "\n\n";
    const bool figures = info.protocol != kProtocolNone;
    std::vector<std::string> head = {"#", "method", "status", "time ms", "size"};
    if (figures)
        for (const char* h : {"PSNR-Y", "SSIM-Y", "PSNR-R", "PSNR-G", "PSNR-B", "SSIM-R", "SSIM-G", "SSIM-B"})
            head.push_back(h);
    head.push_back("note");
    std::vector<std::vector<std::string>> cells = {head};
    for (const SRow& r : rows) {
        std::vector<std::string> c = {r.index < 0 ? "-" : std::to_string(r.index), r.name, r.ok ? "ok" : "FAILED",
                                      r.milliseconds < 0 ? "-" : fixed(r.milliseconds, 1),
                                      std::to_string(r.width) + "x" + std::to_string(r.height)};
        if (figures) {
            const quality::SFigures& f = r.figures;
            const bool h = r.haveFigures;
            c.push_back(h ? fixed(f.psnrY, 2) : "-");
            c.push_back(h ? fixed(f.ssimY, 4) : "-");
            for (int k = 0; k < 3; ++k)
                c.push_back(h ? fixed(f.psnrRgb[k], 2) : "-");
            for (int k = 0; k < 3; ++k)
                c.push_back(h ? fixed(f.ssimRgb[k], 4) : "-");
        }
        c.push_back(note(r));
        cells.push_back(c);
    }
    std::vector<std::size_t> width(head.size(), 0);
    for (const auto& c : cells)
        for (std::size_t i = 0; i < c.size(); ++i)
            width[i] = std::max(width[i], c[i].size());
    for (const auto& c : cells) {
        std::string line;
        for (std::size_t i = 0; i < c.size(); ++i) {
            const bool left = i == 1 || i == 2 || i + 1 == c.size();
            const std::string pad(width[i] - c[i].size(), ' ');
            line += (i ? "  " : "") + (left ? c[i] + pad : pad + c[i]);
        }
        line.erase(line.find_last_not_of(' ') + 1);
        os << line << "\n";
    }
}

void printCsv(std::ostream& os, const SRunInfo& info, const std::vector<SRow>& rows) {
    os << "index,method,status,time_ms,width,height,psnr_y,ssim_y,psnr_r,psnr_g,psnr_b,ssim_r,ssim_g,ssim_b,"
          "empty_planes,error,protocol\n";
    for (const SRow& r : rows) {
        os << (r.index < 0 ? "" : std::to_string(r.index)) << ',' << csvField(r.name) << ',' << (r.ok ? "ok" : "failed")
           << ',' << (r.milliseconds < 0 ? "" : fixed(r.milliseconds, 3)) << ',' << r.width << ',' << r.height;
        const quality::SFigures& f = r.figures;
        const double values[8] = {f.psnrY,      f.ssimY,      f.psnrRgb[0], f.psnrRgb[1],
                                  f.psnrRgb[2], f.ssimRgb[0], f.ssimRgb[1], f.ssimRgb[2]};
        for (int k = 0; k < 8; ++k)
            os << ',' << (r.haveFigures ? fixed(values[k], k == 0 || (k >= 2 && k < 5) ? 4 : 6) : "");
        os << ',' << joined(r.emptyPlanes, ";") << ',' << csvField(r.ok ? "" : r.error) << ','
           << protocolKey(info.protocol) << "\n";
    }
}

void printJson(std::ostream& os, const SCompareOptions& o, const SRunInfo& info, const std::vector<SRow>& rows) {
    os << "{\n  \"input\": " << jsonString(o.input) << ",\n  \"scale\": " << jsonString(o.scale)
       << ",\n  \"protocol\": " << jsonString(protocolKey(info.protocol))
       << ",\n  \"reference\": " << (o.reference.empty() ? "null" : jsonString(o.reference))
       << ",\n  \"border\": " << info.border << ",\n  \"seed\": " << (o.seed ? std::to_string(*o.seed) : "null")
       << ",\n  \"results\": [";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const SRow& r = rows[i];
        const quality::SFigures& f = r.figures;
        os << (i ? "," : "") << "\n    {\"index\": " << (r.index < 0 ? "null" : std::to_string(r.index))
           << ", \"name\": " << jsonString(r.name) << ", \"status\": \"" << (r.ok ? "ok" : "failed")
           << "\", \"time_ms\": " << (r.milliseconds < 0 ? "null" : fixed(r.milliseconds, 3))
           << ", \"width\": " << r.width << ", \"height\": " << r.height;
        if (r.haveFigures) {
            os << ", \"psnr\": {\"y\": " << jsonNumber(f.psnrY, 4) << ", \"r\": " << jsonNumber(f.psnrRgb[0], 4)
               << ", \"g\": " << jsonNumber(f.psnrRgb[1], 4) << ", \"b\": " << jsonNumber(f.psnrRgb[2], 4)
               << "}, \"ssim\": {\"y\": " << jsonNumber(f.ssimY, 6) << ", \"r\": " << jsonNumber(f.ssimRgb[0], 6)
               << ", \"g\": " << jsonNumber(f.ssimRgb[1], 6) << ", \"b\": " << jsonNumber(f.ssimRgb[2], 6) << "}";
        } else {
            os << ", \"psnr\": null, \"ssim\": null";
        }
        os << ", \"empty_planes\": [";
        for (std::size_t k = 0; k < r.emptyPlanes.size(); ++k)
            os << (k ? ", " : "") << jsonString(r.emptyPlanes[k]);
        os << "], \"error\": " << (r.ok ? "null" : jsonString(r.error)) << "}";
    }
    os << "\n  ]\n}\n";
}

// --- The sheet ---

quality::SRgbPicture cut(const quality::SRgbPicture& p, int x0, int y0, int w, int h) {
    quality::SRgbPicture c(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            std::memcpy(c.at(x, y), p.at(x0 + x, y0 + y), 3);
    return c;
}

// The input repeated to the results' size, the nearest pixel to each.
quality::SRgbPicture repeated(const quality::SRgbPicture& p, int w, int h) {
    quality::SRgbPicture r(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            std::memcpy(r.at(x, y), p.at(int(long(x) * p.width / w), int(long(y) * p.height / h)), 3);
    return r;
}

std::vector<std::string> tileLines(const SRow& r, bool figures) {
    std::vector<std::string> lines = {r.name};
    if (!r.ok) {
        lines.push_back("FAILED");
        lines.push_back(r.error);
        return lines;
    }
    if (figures && r.haveFigures) {
        lines.push_back("PSNR " + fixed(r.figures.psnrY, 2) + " dB");
        lines.push_back("SSIM " + fixed(r.figures.ssimY, 4));
    } else {
        lines.push_back(std::to_string(r.width) + " x " + std::to_string(r.height));
    }
    if (!r.emptyPlanes.empty())
        lines.push_back("empty: " + joined(r.emptyPlanes, ","));
    return lines;
}

// The reference (or the original, or the input, which the viewer enlarges)
// first, then every result with its luma figures, in `pelzo view`.
int viewResults(const SCompareOptions& o, const SRunInfo& info, const std::vector<SRow>& rows,
                const quality::SRgbPicture& input, std::ostream& err) {
    compareview::CHandOver handOver(o.keep);
    handOver.add(info.firstName, toBitmap(info.protocol == kProtocolNone ? input : info.reference).get());
    for (const SRow& r : rows) {
        if (!r.ok)
            continue;
        std::optional<double> psnr, ssim;
        if (r.haveFigures) {
            psnr = r.figures.psnrY;
            ssim = r.figures.ssimY;
        }
        handOver.add(r.name, toBitmap(r.picture).get(), psnr, ssim);
    }
    return handOver.show(compareview::selfPath(), err);
}

int parseArguments(const std::vector<std::string>& args, SCompareOptions& o, std::ostream& out, std::ostream& err) {
    CLI::App app{
        "Runs each chosen method on INPUT and prints, per method, its time, its result's size and,\n"
        "with a reference, PSNR and SSIM against it on luma and on each RGB channel.",
        "pelzo compare"};
    app.footer(kCompareFooter);
    app.add_option("INPUT", o.input, "the picture to zoom (PCX, BMP, TGA, LBM, PNG or JPG)")->required();
    app.add_option("-s,--scale", o.scale,
                   "the scale factor F, above 0: digits with at most one point (e.g. 2, 1.5 or .25)")
        ->required();
    // One value an occurrence: a list goes on in the words after it (see continueLists).
    const CLI::Option* methods =
        app.add_option("-m,--methods", o.methods, "methods by name or index, comma-separated; all by default")
            ->delimiter(',')
            ->allow_extra_args(false);
    app.add_option("-r,--reference", o.reference, "compare with this picture, of the results' size");
    const CLI::Option* results =
        app.add_option("--result", o.extra, "NAME=FILE: another zoom of the same picture, compared and shown too")
            ->type_name("NAME=FILE")
            ->allow_extra_args(false);
    CLI::Option* sheet = app.add_option("--sheet", o.sheet, "write the contact sheet to this PNG file");
    app.add_option("--crop", o.crop, "X,Y,W,H: the part of each result the sheet shows")
        ->delimiter(',')
        ->expected(4)
        ->allow_extra_args(false)
        ->needs(sheet);
    app.add_option("-f,--format", o.format, "table (aligned, the default), csv or json")
        ->check(CLI::IsMember({"table", "csv", "json"}));
    const CLI::Option* seed =
        app.add_option("--seed", o.seedText, "the seed for methods that draw random numbers (0 to 2^64 - 1)")
            ->type_name("UINT");
    CLI::Option* view =
        app.add_flag("--view", o.view, "open the original (or the reference) and every result in pelzo view");
    app.add_option("--keep", o.keep, "the pictures shown stay in DIR (made if missing)")->type_name("DIR")->needs(view);
    app.add_flag("-q,--quiet", o.quiet, "no diagnostic lines on standard error");
    const std::vector<std::string> continued = continueLists(app, args, {methods, results});
    std::vector<std::string> reversed(continued.rbegin(), continued.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        out << app.help();
        return kOk;
    } catch (const CLI::ParseError& e) {
        err << "pelzo: " << e.what() << "\n" << app.help();
        return kUsage;
    }
    o.haveSeed = seed->count() > 0;
    return -1;
}

// Writes the sheet: the reference or the input first, then every row.
void writeSheet(const SCompareOptions& o, const SRunInfo& info, const std::vector<SRow>& rows,
                const quality::SRgbPicture& input, const SSize& size) {
    const int cx = o.crop.size() == 4 ? o.crop[0] : 0, cy = o.crop.size() == 4 ? o.crop[1] : 0;
    const int cw = o.crop.size() == 4 ? o.crop[2] : size.width, ch = o.crop.size() == 4 ? o.crop[3] : size.height;
    std::vector<BitmapPtr> pictures;
    std::vector<SSheetTile> tiles;
    const quality::SRgbPicture& first =
        info.protocol == kProtocolNone ? repeated(input, size.width, size.height) : info.reference;
    pictures.push_back(toBitmap(cut(first, cx, cy, cw, ch)));
    tiles.push_back(SSheetTile{{info.firstName, std::to_string(size.width) + " x " + std::to_string(size.height)},
                               false,
                               pictures.back().get()});
    for (const SRow& r : rows) {
        SSheetTile t{tileLines(r, info.protocol != kProtocolNone), !r.ok, nullptr};
        if (r.ok) {
            pictures.push_back(toBitmap(cut(r.picture, cx, cy, cw, ch)));
            t.picture = pictures.back().get();
        }
        tiles.push_back(std::move(t));
    }
    const BitmapPtr sheet = drawSheet(tiles, sheetLayout(int(tiles.size()), cw, ch));
    savePicture(o.sheet, sheet.get());
}

SRunInfo chooseProtocol(const SCompareOptions& o, double factor, const quality::SRgbPicture& input) {
    SRunInfo info;
    info.source = input;
    info.firstName = "Input";
    if (!o.reference.empty()) {
        info.protocol = kProtocolReference;
        info.protocolText = "results compared with the reference " + o.reference;
        info.reference = toRgb(loadPicture(o.reference).get());
        info.firstName = "Reference";
    } else if (factor == std::floor(factor) && factor <= double(INT_MAX)) {
        const int f = int(factor);
        if (input.width < f || input.height < f)
            throw std::runtime_error("the input is smaller than the scale; nothing to shrink");
        info.protocol = kProtocolAreaAverage;
        info.border = f;
        info.source = quality::areaShrink(input, f);
        info.reference = quality::topLeft(input, info.source.width * f, info.source.height * f);
        info.protocolText = "area average: INPUT shrunk by " + o.scale + ", zoomed back by " + o.scale +
                            " and compared with INPUT (" + std::to_string(info.reference.width) + "x" +
                            std::to_string(info.reference.height) + "); luma BT.601 16-235; border of " +
                            std::to_string(f) + " pixels left out";
        info.firstName = "Original";
    } else {
        info.protocolText = "none: no reference and the scale is not a whole number, so no figures";
    }
    return info;
}

int compare(const std::vector<std::string>& args, const std::vector<SMethodRow>& table, std::ostream& out,
            std::ostream& err, bool& quiet);

}  // namespace

SSheetLayout sheetLayout(int tiles, int tileWidth, int tileHeight) {
    SSheetLayout l;
    l.tiles = tiles;
    l.tileWidth = tileWidth;
    l.tileHeight = tileHeight;
    const int side = std::max({tileWidth, tileHeight, 1});
    l.zoom = std::max(1, std::min(8, 256 / side));
    l.columns = std::max(1, int(std::ceil(std::sqrt(double(std::max(tiles, 1))))));
    l.rows = (std::max(tiles, 1) + l.columns - 1) / l.columns;
    l.cellWidth = std::max(SSheetLayout::kMinCellWidth, tileWidth * l.zoom);
    l.cellHeight = SSheetLayout::kLabelHeight + tileHeight * l.zoom;
    l.sheetWidth = SSheetLayout::kMargin + l.columns * (l.cellWidth + SSheetLayout::kMargin);
    l.sheetHeight = SSheetLayout::kMargin + l.rows * (l.cellHeight + SSheetLayout::kMargin);
    return l;
}

BitmapPtr drawSheet(const std::vector<SSheetTile>& tiles, const SSheetLayout& l) {
    if (long(l.sheetWidth) * l.sheetHeight > INT_MAX / 4)
        throw std::length_error("the contact sheet would be too large; choose a smaller --crop");
    BitmapPtr sheet(create_bitmap_ex(32, l.sheetWidth, l.sheetHeight));
    if (!sheet)
        throw std::bad_alloc();
    auto colour = [](const int(&c)[3]) { return makecol32(c[0], c[1], c[2]); };
    clear_to_color(sheet.get(), colour(kSheetBackground));
    const int maxChars = l.cellWidth / 8;
    for (int t = 0; t < int(tiles.size()); ++t) {
        const SSheetTile& tile = tiles[std::size_t(t)];
        for (int i = 0; i < int(tile.lines.size()) && i < SSheetLayout::kLabelLines; ++i) {
            const std::string text = tile.lines[std::size_t(i)].substr(0, std::size_t(maxChars));
            const int c = tile.failed && i > 0 ? colour(kSheetFailedText) : colour(kSheetText);
            textout_ex(sheet.get(), font, text.c_str(), l.cellX(t), l.lineY(t, i), c, -1);
        }
        const int x0 = l.pictureX(t), y0 = l.pictureY(t);
        const int w = l.tileWidth * l.zoom, h = l.tileHeight * l.zoom;
        if (!tile.picture) {
            rectfill(sheet.get(), x0, y0, x0 + w - 1, y0 + h - 1, colour(kSheetFailedTile));
            line(sheet.get(), x0, y0, x0 + w - 1, y0 + h - 1, colour(kSheetFailedText));
            line(sheet.get(), x0 + w - 1, y0, x0, y0 + h - 1, colour(kSheetFailedText));
            continue;
        }
        stretch_blit(tile.picture, sheet.get(), 0, 0, tile.picture->w, tile.picture->h, x0, y0, w, h);
    }
    return sheet;
}

int cmdCompare(const std::vector<std::string>& args) {
    bool quiet = false;
    int rc = compare(args, methodTable(), std::cout, std::cerr, quiet);
    // The table must have reached standard output: a full disk is a failure.
    std::cout.flush();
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

int runCompare(const std::vector<std::string>& args, const std::vector<SMethodRow>& table, std::ostream& out,
               std::ostream& err) {
    bool quiet = false;
    return compare(args, table, out, err, quiet);
}

namespace {

// runCompare, telling whether the options asked for quiet.
int compare(const std::vector<std::string>& args, const std::vector<SMethodRow>& table, std::ostream& out,
            std::ostream& err, bool& quiet) {
    // The log streams may point at `err`, which need not outlive the call.
    struct SLogRestore {
        ~SLogRestore() { pelzo::setLogStreams(&std::cout, &std::cerr); }
    } restore;
    SCompareOptions o;
    const int parsed = parseArguments(args, o, out, err);
    quiet = o.quiet;
    if (parsed >= 0)
        return parsed;
    try {
        if (!positiveNumber(o.scale))
            throw SUsageError(scaleError(o.scale));
        const double factor = parseScale(o.scale.c_str());
        std::uint64_t seed = 0;
        if (o.haveSeed && !parseSeed(o.seedText, seed))
            throw SUsageError(seedError(o.seedText));
        if (o.haveSeed)
            o.seed = seed;
        const std::vector<int> chosen = chosenMethods(table, o.methods);
        if (!o.sheet.empty()) {
            std::string ext = o.sheet.substr(
                o.sheet.find_last_of('.') == std::string::npos ? o.sheet.size() : o.sheet.find_last_of('.'));
            std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
            if (ext != ".png")
                throw SUsageError("the contact sheet is a PNG file: '" + o.sheet + "' does not end in .png");
        }
        std::vector<std::pair<std::string, std::string>> extra;
        for (const std::string& e : o.extra) {
            const std::size_t eq = e.find('=');
            if (eq == 0 || eq == std::string::npos || eq + 1 == e.size())
                throw SUsageError("--result needs NAME=FILE, not '" + e + "'");
            extra.emplace_back(e.substr(0, eq), e.substr(eq + 1));
        }

        if (o.quiet)
            pelzo::setLogStreams(nullptr, nullptr);
        else
            pelzo::setLogStreams(&err, &err);
        if (!system_driver && install_allegro(SYSTEM_NONE, &errno, atexit) != 0) {
            err << "pelzo: cannot start the picture library\n";
            return kFailure;
        }
        registerPictureFormats();

        const quality::SRgbPicture input = toRgb(loadPicture(o.input).get());
        const SRunInfo info = chooseProtocol(o, factor, input);
        const quality::SRgbPicture& reference = info.reference;
        const SSize size = destinationSize(parseScale(o.scale.c_str()), info.source.width, info.source.height);
        if (info.protocol == kProtocolReference && (reference.width != size.width || reference.height != size.height))
            throw std::runtime_error("the reference " + o.reference + " is " + std::to_string(reference.width) + "x" +
                                     std::to_string(reference.height) + ", the results are " +
                                     std::to_string(size.width) + "x" + std::to_string(size.height));
        if (o.crop.size() == 4) {
            const std::vector<int>& c = o.crop;
            if (c[0] < 0 || c[1] < 0 || c[2] <= 0 || c[3] <= 0 || c[0] > size.width - c[2] || c[1] > size.height - c[3])
                throw SUsageError("the crop must lie within the results' " + std::to_string(size.width) + "x" +
                                  std::to_string(size.height) + " pixels");
        }

        std::vector<SRow> rows;
        std::vector<std::pair<std::string, quality::SRgbPicture>> given;
        for (const auto& [name, path] : extra) {
            quality::SRgbPicture p = toRgb(loadPicture(path).get());
            if (p.width != size.width || p.height != size.height)
                throw std::runtime_error(path + " is " + std::to_string(p.width) + "x" + std::to_string(p.height) +
                                         ", the results are " + std::to_string(size.width) + "x" +
                                         std::to_string(size.height));
            given.emplace_back(name, std::move(p));
        }

        const BitmapPtr sourceBitmap = toBitmap(info.source);
        const SSourceContent content = sourceContent(info.source);
        rows.reserve(chosen.size() + given.size());
        {
            // On a terminal a bar shows which method runs and how far it is;
            // the methods' own lines are then left out, as in zoom.
            const bool bar = !o.quiet && &err == &std::cerr && isatty(STDERR_FILENO);
            CProgress progress(bar);
            if (bar)
                pelzo::setLogStreams(nullptr, &progress.lines());
            for (std::size_t i = 0; i < chosen.size(); ++i) {
                const int index = chosen[i];
                const std::string label = "[" + std::to_string(i + 1) + "/" + std::to_string(chosen.size()) + "]";
                rows.push_back(
                    runMethod(table[std::size_t(index)], index, sourceBitmap.get(), content, o, progress, label));
            }
            progress.clear();
            if (bar)
                pelzo::setLogStreams(&err, &err);
        }
        for (auto& [name, picture] : given) {
            SRow r;
            r.name = name;
            r.ok = true;
            r.width = picture.width;
            r.height = picture.height;
            r.picture = std::move(picture);
            rows.push_back(std::move(r));
        }
        if (info.protocol != kProtocolNone)
            for (SRow& r : rows)
                if (r.ok && r.width == reference.width && r.height == reference.height) {
                    r.figures = quality::figures(r.picture, reference, info.border);
                    r.haveFigures = true;
                }

        if (o.format == "csv")
            printCsv(out, info, rows);
        else if (o.format == "json")
            printJson(out, o, info, rows);
        else
            printTable(out, o, info, rows);
        out.flush();

        if (!o.sheet.empty()) {
            if (size.width == 0 || size.height == 0)
                throw std::runtime_error("the results are empty at this scale; no contact sheet written");
            writeSheet(o, info, rows, input, size);
        }
        if (o.view)
            return viewResults(o, info, rows, input, err);
    } catch (const SUsageError& e) {
        err << "pelzo: " << e.what() << "\n";
        return kUsage;
    } catch (const std::exception& e) {
        err << "pelzo: " << e.what() << "\n";
        return kFailure;
    }
    return kOk;
}

}  // namespace
