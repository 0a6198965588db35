#pragma once
// pelzo's commands: each one's table of options and the function that runs
// it on its own arguments (those after its name), returning the exit code.

#include <string>
#include <vector>

#include "cli/options.h"
#include "methods/registry.h"

const cli::SCommand& toolCommand();  // pelzo itself
const cli::SCommand& listCommand();
const cli::SCommand& zoomCommand();
const cli::SCommand& viewCommand();
// On `table`, which must outlive the command.
cli::SCommand compareCommand(const std::vector<SMethodRow>& table);

// In the order pelzo --help lists them.
std::vector<cli::SCommand> commands();

int cmdList(const std::vector<std::string>& args);
int cmdZoom(const std::vector<std::string>& args);
int cmdCompare(const std::vector<std::string>& args);
int cmdView(const std::vector<std::string>& args);

// Writes what a parse that did not run asks for (help, version or a usage
// error) and returns its exit code; -1 when the command is to run.
int answered(const cli::SCommand& command, const cli::SParsed& parsed);
