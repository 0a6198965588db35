#pragma once
// The command line of pelzo and of each command, read by CLI11 and judged by
// us: CLI11 finds the options and their values, and keeps what it does not
// know in order, so that each command words its own errors and keeps the
// precedence of its checks (the first wrong argument is the one reported).

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

// How a parse ended.
enum class EParseEnd {
    kDone,          // every argument was an option of ours or an operand
    kHelp,          // -h or --help, nothing unknown before it; what follows is not read
    kVersion,       // --version, likewise
    kUnknown,       // `argument` is not an option of this command (the first such, as typed)
    kMissingValue,  // `argument` is the long name (--scale) of an option that came last, without its value
};

struct SParsed {
    EParseEnd end = EParseEnd::kDone;
    std::string argument;
    // In order. After "--" anything is an operand; before it, an argument
    // that starts with '-' (other than "-" itself) is an unknown option.
    // For a prefix command, everything from the first operand on, as typed.
    std::vector<std::string> operands;
};

class CCommandLine : public CLI::App {
public:
    explicit CCommandLine(std::string name);

    // -h and --help, acted on where they stand.
    void addHelp();
    // --version, likewise.
    void addVersion();
    // An option with one value, taken as typed (checked by the command); the
    // last one given counts. `count()` on the result says whether it was given.
    CLI::Option* addValue(const std::string& names, std::string& into);
    // An option without a value.
    CLI::Option* addFlag(const std::string& names, bool& into);

    // `args` without the program's or the command's name.
    SParsed parseArguments(const std::vector<std::string>& args);

private:
    std::vector<std::string> emptyValueForms_;  // "--scale=" and the like
};

// CLI11 lets an option of many values take every word after it, the input
// too: "-m A,B IN -s 2" leaves no INPUT. Give each option of `lists` one
// value an occurrence (`allow_extra_args(false)`) and pass the arguments
// through this first: a word that follows a list's value still continues
// the list, as before, unless it is the last such word and no other word
// is left for the single operand. Returns the arguments with every
// continuing word given to its list by name ("--methods=B").
std::vector<std::string> continueLists(const CLI::App& app, const std::vector<std::string>& args,
                                       const std::vector<const CLI::Option*>& lists);

// A scale factor as typed: digits with at most one point, at least one
// digit, above zero. What the C library would also read as hexadecimal,
// with an exponent or after spaces is refused.
bool positiveNumber(const std::string& text);

// The usage errors of a refused --scale or --seed value (see parseSeed).
std::string scaleError(const std::string& text);
std::string seedError(const std::string& text);
