// The list file: pictures, their names and figures, one a line.

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "compareview/model.h"
#include "quality/metrics.h"

namespace compareview {

namespace {

// Tabs and line ends would break the line into other fields.
std::string field(std::string text) {
    for (char& c : text)
        if (c == '\t' || c == '\n' || c == '\r')
            c = ' ';
    return text;
}

std::string figure(const std::optional<double>& value) {
    if (!value)
        return "-";
    // Infinity and NaN are left to figureText, in place of printf's own spelling. A picture equal
    // to the reference has an infinite PSNR, so this is an ordinary case.
    if (std::isinf(*value) || std::isnan(*value))
        return quality::figureText(*value, 0);
    char text[64];
    // 17 significant digits are enough for a double to come back from strtod unchanged.
    std::snprintf(text, sizeof text, "%.17g", *value);
    return text;
}

std::optional<double> readFigure(const std::string& text, const std::string& where) {
    if (text.empty() || text == "-")
        return std::nullopt;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // The whole field must be a number: "12.5" passes, while "12.5x" and "abc" are refused with
    // the place in the list.
    if (end == text.c_str() || *end != '\0')
        throw std::runtime_error(where + ": '" + text + "' is not a figure");
    return v;
}

}  // namespace

void writeList(const std::string& path, const std::vector<SEntry>& entries) {
    std::ofstream out(path);
    out << "# pelzo view --list: FILE <TAB> NAME <TAB> PSNR-Y dB <TAB> SSIM-Y\n";
    for (const SEntry& e : entries)
        out << field(e.path) << '\t' << field(e.name) << '\t' << figure(e.psnr) << '\t' << figure(e.ssim) << '\n';
    // Flushing first brings out errors still waiting in the buffer. A file that could not be
    // opened is caught here too, as writes to a failed stream do nothing.
    out.flush();
    if (!out)
        throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
}

std::vector<SEntry> readList(const std::string& path) {
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error("cannot read the list " + path + ": " + std::strerror(errno));
    const std::size_t slash = path.find_last_of('/');
    // The folder keeps its slash, so "out/view.txt" with the entry "00-a.png" gives
    // "out/00-a.png". A list path without a slash gives an empty folder and leaves the entry as it
    // is.
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    std::vector<SEntry> entries;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        // Lists with CR LF line ends are read as well.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Skipped lines still count in number, so error messages match the line an editor shows.
        if (line.empty() || line[0] == '#')
            continue;
        std::vector<std::string> fields;
        std::istringstream split(line);
        for (std::string f; std::getline(split, f, '\t');)
            fields.push_back(f);
        const std::string where = path + ":" + std::to_string(number);
        // Three fields are allowed and give a PSNR without an SSIM. A tab at the very end adds no
        // field, because getline then finds nothing left to read.
        if (fields.size() < 2 || fields.size() > 4 || fields[0].empty() || fields[1].empty())
            throw std::runtime_error(where + ": a line is FILE <TAB> NAME [<TAB> PSNR <TAB> SSIM]");
        SEntry e;
        e.path = fields[0][0] == '/' ? fields[0] : folder + fields[0];
        e.name = fields[1];
        if (fields.size() > 2)
            e.psnr = readFigure(fields[2], where);
        if (fields.size() > 3)
            e.ssim = readFigure(fields[3], where);
        entries.push_back(std::move(e));
    }
    return entries;
}

}  // namespace compareview
