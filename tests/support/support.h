#pragma once
// Helpers for tests: a temporary folder, running a program, headless Allegro.

#include <sstream>
#include <string>
#include <vector>

namespace testing_support {

// A fresh folder, removed with its content on destruction.
class CTempDir {
public:
    CTempDir();
    ~CTempDir();
    CTempDir(const CTempDir&) = delete;
    CTempDir& operator=(const CTempDir&) = delete;
    const std::string& path() const { return dir; }
    std::string file(const std::string& name) const { return dir + "/" + name; }

private:
    std::string dir;
};

// Routes both log streams into strings for the life of the object.
class CLogCapture {
public:
    CLogCapture();
    ~CLogCapture();
    CLogCapture(const CLogCapture&) = delete;
    CLogCapture& operator=(const CLogCapture&) = delete;
    std::ostringstream out, err;
};

struct SRun {
    int exitCode = -1;  // 128 + signal when killed by a signal
    std::string out, err;
};

// Runs argv[0] (a path) without a shell, in `cwd` when given, and collects
// both output streams.
SRun runProgram(const std::vector<std::string>& argv, const std::string& cwd = "");

// Whether runOnTerminal works here: it needs script(1).
bool terminalAvailable();

// Runs argv[0] (a path) on a pseudo-terminal of its own, with `environment`
// ("NAME=VALUE") added. `out` is what the terminal showed, standard output
// and error together as drawn; `err` holds only script's own complaints.
SRun runOnTerminal(const std::vector<std::string>& argv, const std::vector<std::string>& environment = {});

// Starts Allegro without a display, once per process: bitmaps, pixel access
// and picture files work; the headless 32-bit layout has red at shift 0.
void initAllegroHeadless();

bool fileExists(const std::string& path);
std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);

// A field of /proc/self/status in kB ("VmRSS:", "VmHWM:"), or -1.
long statusKb(const char* field);

}  // namespace testing_support
