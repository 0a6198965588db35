/*
 * Turns a command's table row into a CLI11 app, runs it over the arguments and hands back plain
 * data, so callers see neither CLI11 types nor its exceptions. Both parse and help build a fresh
 * SParser, whose constructor registers the operands and options and binds them to maps the parser
 * owns. A run then either copies those maps into CArgs under dash-free keys, or turns CLI11's
 * exception into a help, version or usage ending. Error wording is settled here too, by looking
 * through the words CLI11 could not place.
 */
#include "cli/options.h"

#include <CLI/CLI.hpp>
#include <memory>
#include <sstream>

namespace cli {
namespace {

// A lone "-" and an empty string count as operands; "-x", "--" and "-5" all pass as options, so a
// caller must deal with "--" first.
bool looksLikeOption(const std::string& a) {
    return a.size() > 1 && a[0] == '-';
}

}  // namespace

// The result has at least one item: "" gives one empty item, and "a," gives "a" and "".
std::vector<std::string> splitAtCommas(const std::string& text) {
    std::vector<std::string> items;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        items.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos)
            return items;
        start = comma + 1;
    }
}

namespace {

// The one layout of every help page: the usage lines and the description
// (the app's description, made from the table), the operands, the options,
// the footer.
class CHelpFormatter : public CLI::Formatter {
public:
    // The first column, with the names, is 26 wide.
    CHelpFormatter() {
        column_width(26);
        label("Positionals", "Operands");
    }

    // CLI11's own usage line is left out, because the description passed to the app already starts
    // with the usage lines from usageText. The name argument is ignored for the same reason.
    std::string make_help(const CLI::App* app, std::string, CLI::AppFormatMode mode) const override {
        std::string text = app->get_description() + make_positionals(app) + make_groups(app, mode);
        if (!app->get_footer().empty())
            text += "\n" + app->get_footer() + "\n";
        return text;
    }

    // Only the first short and first long name are shown. Four blanks stand in for a missing "-m,
    // ", so long names line up: "-m, --method" above "    --out-dir".
    std::string make_option_name(const CLI::Option* option, bool positional) const override {
        if (positional)
            return option->get_name(true);
        const std::vector<std::string>& shorts = option->get_snames();
        const std::vector<std::string>& longs = option->get_lnames();
        std::string name = shorts.empty() ? "    " : "-" + shorts.front() + (longs.empty() ? "" : ", ");
        if (!longs.empty())
            name += "--" + longs.front();
        return name;
    }

    // Replaces CLI11's notes on type, default and required state with just the value's name, as in
    // " METHOD". Flags and operands have no such text and get nothing.
    std::string make_option_opts(const CLI::Option* option) const override {
        return option->get_option_text().empty() ? "" : " " + option->get_option_text();
    }
};

// The formatter holds no state of a single command, so all parsers share one.
std::shared_ptr<CHelpFormatter> formatter() {
    static const std::shared_ptr<CHelpFormatter> one = std::make_shared<CHelpFormatter>();
    return one;
}

// The first long name wins, else the first short one: "-m,--method" is stored under "method". An
// option needs at least one of the two, since front() on an empty list is undefined.
std::string keyOf(const CLI::Option& option) {
    return option.get_lnames().empty() ? option.get_snames().front() : option.get_lnames().front();
}

// The seven blanks are as wide as "Usage: ", so further forms align under the first.
std::string usageText(const SCommand& command) {
    const std::string name = fullName(command);
    std::string text;
    for (std::size_t i = 0; i < command.usage.size(); ++i)
        text += (i ? "       " : "Usage: ") + name + " " + command.usage[i] + "\n";
    return text + "\n" + command.description + "\n";
}

// The message after CLI11's "NAME: ", which our checks word whole.
std::string afterName(const std::string& what) {
    // Only the first ": " is cut at, so a colon later in a check's own message survives.
    const std::size_t colon = what.find(": ");
    return colon == std::string::npos ? what : what.substr(colon + 2);
}

// For "--method: ..." this gives "--method"; without a colon the whole text comes back.
std::string beforeName(const std::string& what) {
    return what.substr(0, what.find(':'));
}

}  // namespace

// The table turned into a CLI11 app; the bound values live here.
struct SParser {
    // Held by reference, so the command must outlive the parser.
    const SCommand& command;
    CLI::App app;
    // CLI11 writes through references to the entries of these maps. Map nodes keep their addresses
    // as more are inserted, which a vector's elements would not. The keys here are the table's
    // full names, such as "-m,--method", not the keys of CArgs.
    std::map<std::string, std::vector<std::string>> values;
    std::map<std::string, std::string> single;  // operands of one word
    std::map<std::string, bool> flags;
    std::vector<std::pair<std::string, CLI::Option*>> options;  // by key, in table order
    std::vector<std::pair<std::string, CLI::Option*>> operands;

    explicit SParser(const SCommand& c) : command(c), app(usageText(c), fullName(c)) {
        app.formatter(formatter());
        app.footer(command.footer);
        // Help and --version act where they stand, before the checks.
        app.set_help_flag();
        // CLI11's built-in help flag is removed just above, which frees the names. Throwing from
        // the callback ends the parse at once, so a missing required operand does not get in the
        // way of help.
        app.add_flag_callback(
               "-h,--help", [] { throw CLI::CallForHelp(); }, "show this help and exit")
            ->trigger_on_parse();
        if (command.version)
            app.add_flag_callback(
                   "--version", [] { throw CLI::CallForVersion(); }, "show the version and exit")
                ->trigger_on_parse();
        for (const SOperand& o : command.operands) {
            // CLI11 gives a positional bound to a list every word left.
            CLI::Option* option = o.many ? app.add_option(o.name, values[o.name], o.help)
                                         : app.add_option(o.name, single[o.name], o.help);
            if (o.required)
                option->required();
            operands.emplace_back(o.name, option);
        }
        for (const SOption& o : command.options)
            add(o);
        // Needs and excludes are looked up by name, so every option must be registered before
        // these loops; a row may then refer to one further down. The same index serves both lists
        // because add appends exactly one entry per row.
        for (std::size_t i = 0; i < command.options.size(); ++i)
            if (!command.options[i].needs.empty())
                options[i].second->needs(command.options[i].needs);
        for (std::size_t i = 0; i < command.options.size(); ++i)
            if (!command.options[i].excludes.empty())
                options[i].second->excludes(command.options[i].excludes);
        // The parse stops at the first word CLI11 doesn't recognise, and the rest is kept unread
        // for the subcommand.
        if (command.dispatch)
            app.prefix_command();
    }

    void add(const SOption& o) {
        CLI::Option* option;
        if (o.arity == EArity::kFlag) {
            // With TakeLast, "--quiet --quiet=false" ends up off.
            option =
                app.add_flag(o.names, flags[o.names], o.help)->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
        } else {
            // An option bound to a vector would otherwise take several words. Limited to one per
            // occurrence, "-m a b" gives "a" to -m and leaves "b" as an operand. The policy then
            // decides whether repeats replace each other or pile up.
            option = app.add_option(o.names, values[o.names], o.help)
                         ->option_text(o.value)
                         ->expected(1)
                         ->allow_extra_args(false)
                         ->multi_option_policy(o.arity == EArity::kValue ? CLI::MultiOptionPolicy::TakeLast
                                                                         : CLI::MultiOptionPolicy::TakeAll);
            if (o.check) {
                // Copied into the lambda, so the validator does not depend on the row.
                const Check check = o.check;
                const bool list = o.arity == EArity::kList;
                // A transform, as a check may put the value in its canonical form.
                option->transform(CLI::Validator(
                    [check, list](std::string& value) {
                        if (!list)
                            return check(value);
                        // Stops at the first item with a problem and reports that one; an empty
                        // result means the value is accepted.
                        for (std::string item : splitAtCommas(value))
                            if (std::string problem = check(item); !problem.empty())
                                return problem;
                        return std::string();
                    },
                    ""));
            }
        }
        if (o.required)
            option->required();
        options.emplace_back(keyOf(*option), option);
    }

    SParsed usage(const std::string& message) {
        SParsed p;
        p.end = EEnd::kUsage;
        p.error = message;
        return p;
    }

    // What CLI11 kept aside, as the first wrong argument: an unknown option
    // (before a "--") comes before an operand too many.
    std::string leftOverProblem() {
        std::string operand;
        bool afterMark = false;
        for (const std::string& left : app.remaining()) {
            if (left == "--" && !afterMark) {
                afterMark = true;
            } else if (!afterMark && looksLikeOption(left)) {
                return "unknown option '" + left + "'";
            } else if (operand.empty()) {
                operand = command.operands.empty() ? command.name + " takes no arguments"
                                                   : "unexpected argument '" + left + "'";
            }
        }
        return operand;
    }

    // A result still at kRun means no leftover was wrong.
    SParsed leftOver() {
        const std::string problem = leftOverProblem();
        return problem.empty() ? SParsed{} : usage(problem);
    }

    // The one line of a parse error. An unknown option is told before what
    // CLI11 found wrong after it.
    SParsed failure(const CLI::ParseError& e) {
        // Only an unknown option takes precedence here; a surplus operand does not hide the error
        // CLI11 threw.
        const std::string problem = leftOverProblem();
        if (problem.rfind("unknown option", 0) == 0)
            return usage(problem);
        if (dynamic_cast<const CLI::ArgumentMismatch*>(&e))
            return usage(beforeName(e.what()) + " needs a value");
        if (dynamic_cast<const CLI::ValidationError*>(&e))
            return usage(afterName(e.what()));
        // The remaining kinds, such as a missing required operand, keep CLI11's own wording.
        return usage(e.what());
    }

    SParsed run(const std::vector<std::string>& args) {
        // CLI11's vector overload of parse takes the words from the back, so they must be handed
        // over in reverse.
        std::vector<std::string> reversed(args.rbegin(), args.rend());
        try {
            // The specific exceptions are caught before ParseError, their common base, which would
            // otherwise swallow them.
            app.parse(reversed);
        } catch (const CLI::CallForHelp&) {
            // A wrong word before --help wins over the help page.
            SParsed p = leftOver();
            if (p.end == EEnd::kRun)
                p.end = EEnd::kHelp;
            return p;
        } catch (const CLI::CallForVersion&) {
            SParsed p;
            p.end = EEnd::kVersion;
            return p;
        } catch (const CLI::ExtrasError&) {
            return leftOver();
        } catch (const CLI::ParseError& e) {
            return failure(e);
        }
        SParsed p;
        for (std::size_t i = 0; i < command.options.size(); ++i) {
            const SOption& o = command.options[i];
            // Results move from the table's names to the short keys here; options runs parallel to
            // command.options.
            const auto& [key, option] = options[i];
            if (o.arity == EArity::kFlag) {
                // --quiet=false is given, and off.
                p.args.counts[key] = flags[o.names] ? option->count() : 0;
            } else {
                p.args.counts[key] = option->count();
                p.args.values[key] = values[o.names];
            }
        }
        // An entry in single marks a one-word operand. When it was not given, the list is left
        // empty rather than holding one empty string, so callers can tell the two apart.
        for (const auto& [name, option] : operands) {
            p.args.counts[name] = option->count();
            if (single.count(name))
                p.args.values[name] =
                    option->count() ? std::vector<std::string>{single[name]} : std::vector<std::string>{};
            else
                p.args.values[name] = values[name];
        }
        // A dispatcher's rest: CLI11 keeps it aside, in order.
        if (command.dispatch)
            p.passed = app.remaining();
        return p;
    }
};

SOption option(const std::string& names, const std::string& value, const std::string& help, Check check, EArity arity) {
    SOption o;
    o.names = names;
    o.value = value;
    o.help = help;
    o.check = std::move(check);
    o.arity = arity;
    return o;
}

SOption flag(const std::string& names, const std::string& help) {
    return option(names, "", help, nullptr, EArity::kFlag);
}

// An option that was not given has a stored count of 0, so finding the key is not enough.
bool CArgs::has(const std::string& name) const {
    const auto c = counts.find(name);
    return c != counts.end() && c->second > 0;
}

// An option given as "" looks the same as one not given; has tells them apart. Flags store no
// values and yield "".
std::string CArgs::value(const std::string& name) const {
    const auto v = values.find(name);
    return v == values.end() || v->second.empty() ? "" : v->second.back();
}

// Occurrences "a,b" and "c" give "a", "b", "c". No occurrence gives an empty list, but an empty
// occurrence gives one empty item.
std::vector<std::string> CArgs::list(const std::string& name) const {
    std::vector<std::string> items;
    const auto v = values.find(name);
    if (v != values.end())
        for (const std::string& occurrence : v->second)
            for (std::string& item : splitAtCommas(occurrence))
                items.push_back(std::move(item));
    return items;
}

std::vector<std::string> CArgs::all(const std::string& name) const {
    const auto v = values.find(name);
    return v == values.end() ? std::vector<std::string>{} : v->second;
}

std::vector<std::string> CArgs::operands(const std::string& name) const {
    const auto v = values.find(name);
    return v == values.end() ? std::vector<std::string>{} : v->second;
}

// A new parser for each call, so no counts or values carry over from an earlier parse.
SParsed parse(const SCommand& command, const std::vector<std::string>& args) {
    SParser parser(command);
    return parser.run(args);
}

// Nothing is parsed; the same registration that drives parsing also feeds the page.
std::string help(const SCommand& command) {
    SParser parser(command);
    return parser.app.help();
}

std::string fullName(const SCommand& command) {
    return command.name.empty() ? "pelzo" : "pelzo " + command.name;
}

// The text ends in a newline, so it can be written as it is.
std::string usageError(const SCommand& command, const std::string& message) {
    return "pelzo: " + message + "; try '" + fullName(command) + " --help'\n";
}

}  // namespace cli
