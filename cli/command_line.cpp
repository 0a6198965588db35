#include "cli/command_line.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace {

bool looksLikeOption(const std::string& a) {
    return a.size() > 1 && a[0] == '-';
}

}  // namespace

CCommandLine::CCommandLine(std::string name) : CLI::App("", std::move(name)) {
    // CLI11's own help acts only once the whole line is read; ours where it stands.
    set_help_flag();
    allow_extras();
}

void CCommandLine::addHelp() {
    add_flag_callback("-h,--help", [] { throw CLI::CallForHelp(); })->trigger_on_parse()->disable_flag_override();
}

void CCommandLine::addVersion() {
    add_flag_callback("--version", [] { throw CLI::CallForVersion(); })->trigger_on_parse()->disable_flag_override();
}

CLI::Option* CCommandLine::addValue(const std::string& names, std::string& into) {
    CLI::Option* option = add_option(names, into)->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    for (const std::string& name : option->get_lnames())
        emptyValueForms_.push_back("--" + name + "=");
    return option;
}

CLI::Option* CCommandLine::addFlag(const std::string& names, bool& into) {
    return add_flag(names, into)->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)->disable_flag_override();
}

SParsed CCommandLine::parseArguments(const std::vector<std::string>& given) {
    // CLI11 takes "--scale=" as "--scale" and the next argument as the
    // value; we take it as an empty value, which the command then refuses.
    std::vector<std::string> args;
    for (auto a = given.begin(); a != given.end(); ++a) {
        if (*a == "--") {
            args.insert(args.end(), a, given.end());
            break;
        }
        if (std::find(emptyValueForms_.begin(), emptyValueForms_.end(), *a) != emptyValueForms_.end()) {
            args.push_back(a->substr(0, a->size() - 1));
            args.emplace_back();
        } else {
            args.push_back(*a);
        }
    }

    // CLI11 reads from the back and removes what it has read: what is left
    // tells which argument it stopped at.
    std::vector<std::string> unread(args.rbegin(), args.rend());
    EParseEnd stop = EParseEnd::kDone;
    try {
        parse(unread);
    } catch (const CLI::CallForHelp&) {
        stop = EParseEnd::kHelp;
    } catch (const CLI::CallForVersion&) {
        stop = EParseEnd::kVersion;
    } catch (const CLI::ParseError&) {
        // A value missing at the end, or a value given to a flag (--quiet=x).
        stop = EParseEnd::kMissingValue;
    }

    SParsed parsed;
    std::string unknown;
    bool endOfOptions = false, inOperands = false;
    for (const auto& [kind, text] : missing_) {
        if (inOperands) {
            parsed.operands.push_back(text);
            continue;
        }
        if (kind == CLI::detail::Classifier::POSITIONAL_MARK && !get_prefix_command()) {
            endOfOptions = true;
            continue;
        }
        const bool option = kind == CLI::detail::Classifier::SHORT || kind == CLI::detail::Classifier::LONG ||
                            (kind == CLI::detail::Classifier::NONE && !endOfOptions && looksLikeOption(text));
        if (option) {
            if (unknown.empty())
                unknown = text;
            continue;
        }
        parsed.operands.push_back(text);
        inOperands = get_prefix_command();
    }
    // Whatever CLI11 kept aside came before the argument it stopped at.
    if (!unknown.empty()) {
        parsed.end = EParseEnd::kUnknown;
        parsed.argument = unknown;
        return parsed;
    }
    if (stop == EParseEnd::kDone)
        return parsed;

    const std::string& at = args[args.size() - 1 - unread.size()];
    parsed.end = stop;
    parsed.argument = at;
    if (stop == EParseEnd::kHelp && at != "-h" && at != "--help")
        parsed.end = EParseEnd::kUnknown;  // -qh, --help=...
    if (stop == EParseEnd::kVersion && at != "--version")
        parsed.end = EParseEnd::kUnknown;
    if (stop == EParseEnd::kMissingValue) {
        // The option is named by a long form, or by the last letter of a
        // short one or of a group of them (-qs).
        const std::string name = at.rfind("--", 0) == 0 ? at.substr(0, at.find('=')) : "-" + at.substr(at.size() - 1);
        const CLI::Option* option = get_option_no_throw(name);
        if (option && option->get_items_expected_min() > 0 && !option->get_lnames().empty())
            parsed.argument = "--" + option->get_lnames().front();
        else
            parsed.end = EParseEnd::kUnknown;
    }
    return parsed;
}

namespace {

// How many values CLI11 finds in one argument for `option`.
int valuesIn(const CLI::Option& option, const std::string& text) {
    const char d = option.get_delimiter();
    return d == '\0' ? 1 : 1 + int(std::count(text.begin(), text.end(), d));
}

}  // namespace

std::vector<std::string> continueLists(const CLI::App& app, const std::vector<std::string>& args,
                                       const std::vector<const CLI::Option*>& lists) {
    // Walk the arguments as CLI11 will and note each word that is neither an
    // option nor a value, with the list whose value (or continuing word)
    // comes right before it.
    struct SWord {
        std::size_t at;
        const CLI::Option* list;
    };
    std::vector<SWord> words;
    const CLI::Option* open = nullptr;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--") {
            for (std::size_t j = i + 1; j < args.size(); ++j)
                words.push_back({j, nullptr});
            break;
        }
        if (!looksLikeOption(a)) {
            words.push_back({i, open});
            continue;
        }
        open = nullptr;
        const CLI::Option* option = nullptr;
        std::string value;
        bool hasValue = false;
        if (a.rfind("--", 0) == 0) {
            const std::size_t eq = a.find('=');
            option = app.get_option_no_throw(a.substr(0, eq));
            hasValue = eq != std::string::npos;
            if (hasValue)
                value = a.substr(eq + 1);
        } else {
            // A group of flags, then at most one option with a value, the
            // rest of the argument being that value (-qm DDA, -qs2).
            for (std::size_t k = 1; k < a.size(); ++k) {
                option = app.get_option_no_throw(std::string("-") + a[k]);
                if (!option || option->get_items_expected_max() > 0) {
                    hasValue = k + 1 < a.size();
                    value = a.substr(k + 1);
                    break;
                }
            }
        }
        if (!option || option->get_items_expected_max() == 0)
            continue;
        const int least = std::min(option->get_type_size_min(), option->get_items_expected_min());
        int most = option->get_items_expected_max();
        if (most >= CLI::detail::expected_max_vector_size / 16 && !option->get_allow_extra_args())
            most = option->get_type_size_max() * option->get_expected_min();
        // As in CLI11, "--methods=" takes the next argument as its value.
        int taken = hasValue && !value.empty() ? valuesIn(*option, value) : 0;
        while (taken < least && i + 1 < args.size())
            taken += valuesIn(*option, args[++i]);
        while ((taken < most || option->get_allow_extra_args()) && i + 1 < args.size() && args[i + 1] != "--" &&
               !looksLikeOption(args[i + 1]))
            taken += valuesIn(*option, args[++i]);
        if (std::find(lists.begin(), lists.end(), option) != lists.end())
            open = option;
    }

    // With no word of its own for the operand, the last continuing word is it.
    const bool operandGiven = std::any_of(words.begin(), words.end(), [](const SWord& w) { return w.list == nullptr; });
    if (!operandGiven && !words.empty())
        words.back().list = nullptr;

    std::vector<std::string> result = args;
    for (const SWord& w : words)
        if (w.list) {
            const std::string name = w.list->get_lnames().empty() ? "-" + w.list->get_snames().front()
                                                                  : "--" + w.list->get_lnames().front() + "=";
            result[w.at] = name + args[w.at];
        }
    return result;
}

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

std::string scaleError(const std::string& text) {
    return "the scale must be a positive number, not '" + text + "'";
}

std::string seedError(const std::string& text) {
    return "the seed must be a whole number from 0 to 18446744073709551615, not '" + text + "'";
}
