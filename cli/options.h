#pragma once
// Each command's options and operands, declared once in a table. The parser
// (CLI11), --help, the usage errors and the README's option lists all come
// from that table, so that none of them can drift from the others.

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace cli {

// A value's check: empty when the value is good, else the whole usage error
// ("the scale must be a positive number, not 'abc'"). It may rewrite the
// value into its canonical form (a format name in lower case): CLI11 runs it
// as a transform.
using Check = std::function<std::string(std::string& value)>;

enum class EArity {
    kFlag,      // no value
    kValue,     // one value; given again, the last counts
    kList,      // comma-separated values; given again, the lists join
    kRepeated,  // one value; given again, each counts
};

struct SOption {
    std::string names;  // as CLI11 takes them: "-m,--method"
    std::string value;  // the value's name in help ("METHOD"); empty for a flag
    std::string help;   // lines joined by '\n'
    EArity arity = EArity::kValue;
    Check check;  // null: any value
    bool required = false;
    std::string needs;     // "--out-dir": only together with that option
    std::string excludes;  // "--out-dir": never together with that option
};

// A row in one expression.
SOption option(const std::string& names, const std::string& value, const std::string& help, Check check = nullptr,
               EArity arity = EArity::kValue);
SOption flag(const std::string& names, const std::string& help);

struct SOperand {
    std::string name;  // "INPUT"
    std::string help;
    bool required = true;
    bool many = false;  // takes every operand left
};

struct SCommand {
    std::string name;                // "zoom"; empty for pelzo itself
    std::string summary;             // its line in pelzo --help
    std::vector<std::string> usage;  // the forms, each after "pelzo zoom "
    std::string description;         // after the usage lines
    std::vector<SOperand> operands;
    std::vector<SOption> options;  // -h, --help comes first by itself
    std::string footer;            // after the lists
    bool version = false;          // --version too
    bool dispatch = false;         // the first operand and all after it pass on as typed
};

// What a parse found, by the options' long names without the dashes.
class CArgs {
public:
    bool has(const std::string& name) const;           // given at least once
    std::string value(const std::string& name) const;  // the last given, checked; "" when none
    // Every item of every occurrence of a list, in order; empty items kept.
    std::vector<std::string> list(const std::string& name) const;
    // Every occurrence's value, in order.
    std::vector<std::string> all(const std::string& name) const;
    // The operands of `name`, in order.
    std::vector<std::string> operands(const std::string& name) const;

private:
    friend struct SParser;
    std::map<std::string, std::vector<std::string>> values;
    std::map<std::string, std::size_t> counts;
};

// "a,,b" is "a", "", "b".
std::vector<std::string> splitAtCommas(const std::string& text);

enum class EEnd { kRun, kHelp, kVersion, kUsage };

struct SParsed {
    EEnd end = EEnd::kRun;
    std::string error;  // kUsage: what is wrong, one line
    CArgs args;
    std::vector<std::string> passed;  // a dispatching command's: the first operand and all after it
};

// `args` without the program's or the command's name. Help acts where it
// stands: what follows it is not read, an unknown option before it is
// still an error.
SParsed parse(const SCommand& command, const std::vector<std::string>& args);

// The help page; every command's has the same layout.
std::string help(const SCommand& command);

// "pelzo" or "pelzo zoom".
std::string fullName(const SCommand& command);

// The one line of a usage error: what is wrong, and where help is.
std::string usageError(const SCommand& command, const std::string& message);

}  // namespace cli
