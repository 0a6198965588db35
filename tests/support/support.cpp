/*
 * Implements the test helpers on POSIX calls, Allegro and the program's own spawn and log modules.
 * Program runs build on each other: runOnTerminal wraps its command in script(1) and hands it to
 * runProgram, which sends both output streams to files in a temporary folder and reads them back
 * after the exit.
 */
#include "tests/support/support.h"

#include <allegro.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>

#include "base/log.h"
#include "process/spawn.h"

namespace testing_support {

CTempDir::CTempDir() {
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp overwrites the six X in place, so it needs a
    // writable string.
    std::string templ = std::string(base && *base ? base : "/tmp") + "/pelzo-test-XXXXXX";
    if (!mkdtemp(&templ[0]))
        throw std::runtime_error("mkdtemp failed");
    dir = templ;
}

CTempDir::~CTempDir() {
    std::error_code ignored;  // a folder that cannot be removed must not fail the test
    std::filesystem::remove_all(dir, ignored);
}

CLogCapture::CLogCapture() {
    pelzo::setLogStreams(&out, &err);
}
// Restores the standard streams and not the ones in force before, so captures must not be nested.
CLogCapture::~CLogCapture() {
    pelzo::setLogStreams(&std::cout, &std::cerr);
}

SRun runProgram(const std::vector<std::string>& argv, const std::string& cwd) {
    CTempDir io;
    pelzo::SSpawnOptions o;
    o.input = "/dev/null";
    // Files, unlike pipes, cannot fill up and block a child whose output is read only after it
    // exits.
    o.output = io.file("out");
    o.error = io.file("err");
    o.directory = cwd;
    SRun run;
    pid_t pid;
    if (pelzo::spawn(argv, o, pid) != 0) {
        run.err = "spawn failed";
        return run;
    }
    run.exitCode = pelzo::waitExit(pid);
    run.out = readFile(o.output);
    run.err = readFile(o.error);
    return run;
}

namespace {

const char* const kScript = "/usr/bin/script";

std::string shellWord(const std::string& word) {
    std::string quoted = "'";
    // A quote inside the word closes the quoting, adds an escaped quote and opens it again: it's
    // becomes 'it'\''s'.
    for (const char c : word)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

}  // namespace

bool terminalAvailable() {
    return fileExists(kScript);
}

SRun runOnTerminal(const std::vector<std::string>& argv, const std::vector<std::string>& environment) {
    std::string command = "env";
    for (const std::string& e : environment)
        command += " " + shellWord(e);
    for (const std::string& a : argv)
        command += " " + shellWord(a);
    // -c takes one string for a shell, hence the quoting above; -e hands on the command's exit
    // code.
    return runProgram({kScript, "-q", "-e", "-c", command, "/dev/null"});
}

void initAllegroHeadless() {
    static bool done = false;
    if (done)
        return;
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0)
        throw std::runtime_error("install_allegro failed");
    // Set only after success, so that a failed start is tried again on the next call.
    done = true;
}

bool fileExists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// `field` includes the colon, and n + 1 skips the tab after it. std::stol then passes over the
// padding and stops before "kB".
long statusKb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::size_t n = std::strlen(field);
    while (std::getline(status, line))
        if (line.compare(0, n, field) == 0)
            return std::stol(line.substr(n + 1));
    return -1;
}

}  // namespace testing_support
