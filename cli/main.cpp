// pelzo: the workbench's methods without a window, for batch zooming.

#include <allegro.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/usage.h"
#include "methods/registry.h"
#include "numeric/simd.h"

namespace {

cli::SCommand makeToolCommand() {
    cli::SCommand c;
    c.usage = {"COMMAND [OPTIONS] [OPERANDS]", "COMMAND --help", "--version"};
    c.description = "Zooms pictures with the workbench's methods, without a window.\n\nCommands:\n";
    for (const cli::SCommand& command : commands()) {
        const std::string name = "  pelzo " + command.name;
        c.description += name + std::string(name.size() < 18 ? 18 - name.size() : 1, ' ') + command.summary + "\n";
    }
    c.description.pop_back();
    c.footer = "Exit codes: 0 success, 1 failure, 2 usage error, 130 interrupted by Ctrl-C.";
    c.version = true;
    c.dispatch = true;
    return c;
}

cli::SCommand makeListCommand() {
    cli::SCommand c;
    c.name = "list";
    c.summary = "the methods: index, display name and alias";
    c.usage = {"[OPTIONS]"};
    c.description =
        "Prints every method, one per line: its index, its display name and its\n"
        "alias, tab-separated, in the order of the workbench's Methods menu. Any\n"
        "of the three names the method in zoom and compare.";
    return c;
}

// Standard output must have taken everything: a full disk is a failure.
int flushed(int code) {
    std::cout.flush();
    if (std::fflush(stdout) != 0 || !std::cout) {
        std::cerr << "pelzo: cannot write to standard output: " << std::strerror(errno) << "\n";
        return kFailure;
    }
    return code;
}

}  // namespace

const cli::SCommand& toolCommand() {
    static const cli::SCommand command = makeToolCommand();
    return command;
}

const cli::SCommand& listCommand() {
    static const cli::SCommand command = makeListCommand();
    return command;
}

std::vector<cli::SCommand> commands() {
    return {listCommand(), zoomCommand(), compareCommand(methodTable()), viewCommand()};
}

int answered(const cli::SCommand& command, const cli::SParsed& parsed) {
    switch (parsed.end) {
    case cli::EEnd::kHelp:
        std::cout << cli::help(command);
        return flushed(kOk);
    case cli::EEnd::kVersion:
        std::cout << "pelzo " PELZO_VERSION "\n";
        return flushed(kOk);
    case cli::EEnd::kUsage:
        std::cerr << cli::usageError(command, parsed.error);
        return kUsage;
    case cli::EEnd::kRun:
        break;
    }
    return -1;
}

int cmdList(const std::vector<std::string>& args) {
    const cli::SCommand& command = listCommand();
    if (const int rc = answered(command, cli::parse(command, args)); rc >= 0)
        return rc;
    const auto& table = methodTable();
    for (std::size_t i = 0; i < table.size(); ++i)
        std::cout << i << '\t' << table[i].name << '\t' << table[i].alias << '\n';
    return flushed(kOk);
}

int main(int argc, char** argv) {
    // A vector path that cannot be taken is refused before anything runs.
    if (const std::string problem = pelzo::simd::environmentProblem(); !problem.empty()) {
        std::cerr << "pelzo: " << problem << "\n";
        return kUsage;
    }
    // The command's arguments go to it as typed: its own table reads them.
    const cli::SCommand& tool = toolCommand();
    const cli::SParsed parsed = cli::parse(tool, std::vector<std::string>(argv + 1, argv + argc));
    if (const int rc = answered(tool, parsed); rc >= 0)
        return rc;
    if (parsed.passed.empty())
        return answered(tool, {cli::EEnd::kUsage, "a command is needed", {}, {}});
    const std::string& command = parsed.passed.front();
    const std::vector<std::string> args(parsed.passed.begin() + 1, parsed.passed.end());
    if (command == "list")
        return cmdList(args);
    if (command == "zoom")
        return cmdZoom(args);
    if (command == "compare")
        return cmdCompare(args);
    if (command == "view")
        return cmdView(args);
    return answered(tool, {cli::EEnd::kUsage, "unknown command '" + command + "'", {}, {}});
}
END_OF_MAIN()
