/*
 * Checks the text of command-line options and builds the option rows that carry those checks. A
 * check returns an empty string to accept the text, or else the whole error message. The scale,
 * seed and thread rows each hold their check, while seedOf and threadsOf later convert the
 * accepted text again, since the checks keep no parsed value.
 */
#include "cli/checks.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "methods/neural/seed.h"
#include "picture/codec.h"

namespace cli {

// The scan settles the form and strtod the value: ".25" passes both, "1.2.3" fails the count of
// points, and "0.0" passes the scan but is not above zero.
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
    // Digits alone can still overflow to infinity or underflow to zero when there are hundreds of
    // them; both are refused.
    return std::isfinite(v) && v > 0;
}

std::string checkScale(std::string& text) {
    return positiveNumber(text) ? "" : "the scale must be a positive number, not '" + text + "'";
}

std::string checkSeed(std::string& text) {
    std::uint64_t seed;
    return parseSeed(text, seed) ? ""
                                 : "the seed must be a whole number from 0 to 18446744073709551615, not '" + text + "'";
}

std::string checkThreads(std::string& text) {
    // At most four characters keeps atoi within range: "1024" passes, "1025" fails the comparison,
    // and "00001" is refused for its length.
    const bool digits = !text.empty() && text.size() <= 4 && text.find_first_not_of("0123456789") == std::string::npos;
    return digits && std::atoi(text.c_str()) <= 1024
               ? ""
               : "the threads must be a whole number from 0 (every core) to 1024, not '" + text + "'";
}

// The check keeps a reference to the table, so the table must outlive it.
Check methodCheck(const std::vector<SMethodRow>& table) {
    return [&table](std::string& text) -> std::string {
        const std::vector<int> rows = methodMatches(table, text);
        if (rows.size() == 1)
            return "";
        if (rows.empty())
            return "unknown method '" + text + "'; the methods are " + methodList(table);
        std::string names;
        // Several rows match, so each is listed by its alias, or by its name when it has none.
        for (int r : rows)
            names +=
                (names.empty() ? "" : ", ") +
                std::string(table[std::size_t(r)].alias ? table[std::size_t(r)].alias : table[std::size_t(r)].name);
        return "the method '" + text + "' could be any of " + names;
    };
}

std::string methodList(const std::vector<SMethodRow>& table) {
    std::string text;
    for (std::size_t i = 0; i < table.size(); ++i) {
        text += (i ? ", " : "") + std::to_string(i) + " \"" + table[i].name + "\"";
        if (table[i].alias)
            text += std::string(" (") + table[i].alias + ")";
    }
    return text;
}

std::string formatList(const char* last) {
    std::string names;
    const auto& table = picture::formats();
    // The first name gets no separator and the last one gets `last`: with " or " the list ends
    // "PNG or JPG". A table of one name never uses it.
    for (std::size_t i = 0; i < table.size(); ++i)
        names += std::string(i == 0 ? "" : i + 1 == table.size() ? last : ", ") + table[i].name;
    return names;
}

SOption scaleOption() {
    SOption o = option("-s,--scale", "F",
                       "the scale factor, a positive decimal number: digits\n"
                       "with at most one point (e.g. 2, 1.5 or .25); no sign,\n"
                       "spaces, exponent or hexadecimal",
                       checkScale);
    o.required = true;
    return o;
}

SOption seedOption() {
    return option("--seed", "N",
                  "random numbers from seed N (0 to 2^64 - 1), so that a\n"
                  "method that draws them gives the same bytes again;\n"
                  "without it they start from the clock",
                  checkSeed);
}

SOption threadsOption() {
    return option("-t,--threads", "N", "threads to compute with, 1 to 1024 (default and 0:\nevery core)", checkThreads);
}

SOption quietOption() {
    return flag("-q,--quiet", "no diagnostic lines on standard error, only errors");
}

std::optional<std::uint64_t> seedOf(const CArgs& args) {
    std::uint64_t seed = 0;
    // Text that does not parse is treated like a seed not given.
    if (!args.has("seed") || !parseSeed(args.value("seed"), seed))
        return std::nullopt;
    return seed;
}

int threadsOf(const CArgs& args) {
    // atoi reports no errors, so this relies on checkThreads having accepted the text.
    return args.has("threads") ? std::atoi(args.value("threads").c_str()) : 0;
}

}  // namespace cli
