#include "cli/command_line.h"

#include <algorithm>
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
