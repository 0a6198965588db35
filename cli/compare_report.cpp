// The rows of `pelzo compare` as an aligned table, CSV or JSON.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "cli/compare_parts.h"

namespace compare {

namespace {

// Writes the finished rows of a comparison in one of three forms and supplies the small text
// helpers they share. The writers only read the rows and agree on their marks: a negative index or
// time means there is none, the size counts only when ok is set, and the figures only when
// haveFigures is set. Numbers pass through fixed, in JSON by way of figure, which turns what JSON
// cannot express into null. A new figure has to be added to the heading and the values of each
// form in the same order.
std::string csvField(const std::string& s) {
    // Quotes are added only where a comma, a quote or a line break would otherwise split the
    // field; a quote inside is doubled, so a"b becomes "a""b".
    if (s.find_first_of(",\"\r\n") == std::string::npos)
        return s;
    std::string out = "\"";
    for (const char c : s)
        out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

// The error of a failed row comes before its empty planes, so the column holds one or the other.
std::string note(const SRow& r) {
    if (!r.ok)
        return r.error;
    if (!r.emptyPlanes.empty())
        return "nothing written to " + joined(r.emptyPlanes, ", ");
    return "";
}

// A figure rounded to `decimals`, as the table shows it; null when infinite
// or undefined.
nlohmann::ordered_json figure(double v, int decimals) {
    // Must come before the conversion below: JSON has no infinity or NaN, and std::stod would read
    // "inf" and "nan" back as such values.
    if (!std::isfinite(v))
        return nullptr;
    // Rounds by going through the decimal text, so that the JSON number prints with the short
    // digits, 31.2346 rather than the full tail of the double.
    return std::stod(fixed(v, decimals));
}

}  // namespace

// These words are part of the CSV and JSON output, so changing one changes what scripts read.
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

std::string fixed(double v, int decimals) {
    return quality::figureText(v, decimals);
}

// The separator goes before each item but the first, so one item stands alone and an empty list
// gives an empty string.
std::string joined(const std::vector<std::string>& items, const char* separator) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i)
        out += (i ? separator : "") + items[i];
    return out;
}

// Collects every cell as text first, since a column's width is known only when its longest cell
// is, and prints in a second pass.
void printTable(std::ostream& os, const SOptions& o, const SRunInfo& info, const std::vector<SRow>& rows) {
    os << "pelzo compare: " << o.input << ", scale " << o.scale;
    // Tests whether a seed was given, not its value, so a seed of 0 is printed too.
    if (o.seed)
        os << ", seed " << *o.seed;
    os << "\nprotocol: " << info.protocolText << "\n\n";
    const bool figures = info.protocol != kProtocolNone;
    // Each row below must have as many cells as this heading, in the same order: 5 fixed ones, 8
    // figures when there is a protocol, and the note, so 14 or 6. The widths are indexed by it.
    std::vector<std::string> head = {"#", "method", "status", "time ms", "size"};
    if (figures)
        for (const char* h : {"PSNR-Y", "SSIM-Y", "PSNR-R", "PSNR-G", "PSNR-B", "SSIM-R", "SSIM-G", "SSIM-B"})
            head.push_back(h);
    head.push_back("note");
    std::vector<std::vector<std::string>> cells = {head};
    for (const SRow& r : rows) {
        std::vector<std::string> c = {r.index < 0 ? "-" : std::to_string(r.index), r.name, r.ok ? "ok" : "FAILED",
                                      r.milliseconds < 0 ? "-" : fixed(r.milliseconds, 1),
                                      r.ok ? std::to_string(r.width) + "x" + std::to_string(r.height) : "-"};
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
            // The method, the status and the note are aligned left, the numbers right.
            const bool left = i == 1 || i == 2 || i + 1 == c.size();
            // The width is the column's maximum, so this difference cannot go below zero.
            const std::string pad(width[i] - c[i].size(), ' ');
            line += (i ? "  " : "") + (left ? c[i] + pad : pad + c[i]);
        }
        // Removes the padding after the last column, which would leave blanks at the end of each
        // line with a short or empty note.
        line.erase(line.find_last_not_of(' ') + 1);
        os << line << "\n";
    }
}

// Has the same 17 columns whatever the protocol; a missing value is an empty field, where the
// table shows "-".
void printCsv(std::ostream& os, const SRunInfo& info, const std::vector<SRow>& rows) {
    os << "index,method,status,time_ms,width,height,psnr_y,ssim_y,psnr_r,psnr_g,psnr_b,ssim_r,ssim_g,ssim_b,"
          "empty_planes,error,protocol\n";
    for (const SRow& r : rows) {
        os << (r.index < 0 ? "" : std::to_string(r.index)) << ',' << csvField(r.name) << ',' << (r.ok ? "ok" : "failed")
           << ',' << (r.milliseconds < 0 ? "" : fixed(r.milliseconds, 3)) << ','
           << (r.ok ? std::to_string(r.width) : "") << ',' << (r.ok ? std::to_string(r.height) : "");
        const quality::SFigures& f = r.figures;
        const double values[8] = {f.psnrY,      f.ssimY,      f.psnrRgb[0], f.psnrRgb[1],
                                  f.psnrRgb[2], f.ssimRgb[0], f.ssimRgb[1], f.ssimRgb[2]};
        // PSNR sits at places 0 and 2 to 4 of the array and gets 4 decimals, SSIM at the rest with
        // 6; reordering the array means changing this test.
        for (int k = 0; k < 8; ++k)
            os << ',' << (r.haveFigures ? fixed(values[k], k == 0 || (k >= 2 && k < 5) ? 4 : 6) : "");
        // The planes are joined with ';' because a comma would spread them over several columns.
        os << ',' << joined(r.emptyPlanes, ";") << ',' << csvField(r.ok ? "" : r.error) << ','
           << protocolKey(info.protocol) << "\n";
    }
}

// Uses the ordered kind of JSON, which keeps the keys as inserted here instead of sorting them.
void printJson(std::ostream& os, const SOptions& o, const SRunInfo& info, const std::vector<SRow>& rows) {
    using json = nlohmann::ordered_json;
    // Made an array explicitly, so that no rows print as [] and not as null.
    json results = json::array();
    for (const SRow& r : rows) {
        const quality::SFigures& f = r.figures;
        json row = {
            {"index", r.index < 0 ? json(nullptr) : json(r.index)},
            {"name", r.name},
            {"status", r.ok ? "ok" : "failed"},
            {"time_ms", r.milliseconds < 0 ? json(nullptr) : figure(r.milliseconds, 3)},
            {"width", r.ok ? json(r.width) : json(nullptr)},
            {"height", r.ok ? json(r.height) : json(nullptr)},
            {"psnr", nullptr},
            {"ssim", nullptr},
            {"empty_planes", r.emptyPlanes},
            {"error", r.ok ? json(nullptr) : json(r.error)},
        };
        // The keys already exist as null, so filling them keeps their place in the row, and a row
        // without figures has the same keys as the others.
        if (r.haveFigures) {
            row["psnr"] = {{"y", figure(f.psnrY, 4)},
                           {"r", figure(f.psnrRgb[0], 4)},
                           {"g", figure(f.psnrRgb[1], 4)},
                           {"b", figure(f.psnrRgb[2], 4)}};
            row["ssim"] = {{"y", figure(f.ssimY, 6)},
                           {"r", figure(f.ssimRgb[0], 6)},
                           {"g", figure(f.ssimRgb[1], 6)},
                           {"b", figure(f.ssimRgb[2], 6)}};
        }
        results.push_back(std::move(row));
    }
    const json document = {
        {"input", o.input},
        {"scale", o.scale},
        {"protocol", protocolKey(info.protocol)},
        {"reference", o.reference.empty() ? json(nullptr) : json(o.reference)},
        {"border", info.border},
        {"seed", o.seed ? json(*o.seed) : json(nullptr)},
        {"results", std::move(results)},
    };
    // Bytes that are not UTF-8 (a file name) are replaced rather than refused.
    os << document.dump(2, ' ', false, json::error_handler_t::replace) << "\n";
}

}  // namespace compare
