// The workbench's shell without a window: the working-directory rule, the
// method registry, and start-up with no display.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/application.h"
#include "app/method_registry.h"
#include "app/working_directory.h"
#include "base/log.h"
#include "tests/support/support.h"

using testing_support::CTempDir;

namespace {

using testing_support::CLogCapture;

// Gives "" if getcwd fails, for instance because the path does not fit the buffer.
std::string currentDir() {
    char buffer[4096];
    return getcwd(buffer, sizeof buffer) ? buffer : "";
}

// Runs the body inside `dir` and comes back afterwards.
class CInDir {
public:
    // The working directory belongs to the whole process, so the old one is noted before the
    // change and the destructor returns to it; otherwise later tests would start in the wrong
    // folder.
    explicit CInDir(const std::string& dir) : back(currentDir()) { EXPECT_EQ(chdir(dir.c_str()), 0); }
    ~CInDir() { EXPECT_EQ(chdir(back.c_str()), 0); }

private:
    std::string back;
};

// Creates one level for each part between slashes: "sub/dir" makes sub, then sub/dir. The result
// of mkdir is not looked at, so a level that exists is passed over. A backslash is an ordinary
// character here, so "tools\\" makes one folder whose name ends in it.
void makeDirs(const std::string& root, const std::string& relative) {
    std::string path = root;
    std::size_t start = 0;
    while (start < relative.size()) {
        const std::size_t slash = relative.find('/', start);
        path += "/" + relative.substr(start, slash - start);
        mkdir(path.c_str(), 0700);
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
}

struct SFolderCase {
    const char* label;
    std::string argv0;
    std::string folder;  // "" = nothing logged, working directory unchanged
};

// 402 characters in all, yet each name has only 200, because common Linux file systems allow a
// single name no more than 255 bytes.
const std::string kLongFolder = std::string(200, 'a') + "/" + std::string(200, 'b') + "/";

TEST(SetWorkingDirectory, FollowsTheFolderPartOfTheProgramPath) {
    const std::vector<SFolderCase> cases = {
        {"bare name", "zoom", ""},
        {"backslash folder, kept with its separator", "tools\\zoom.exe", "tools\\"},
        {"only separator at position 0", "/zoom", ""},
        {"one character", "z", ""},
        {"one separator", "/", ""},
        {"empty", "", ""},
        {"nested folders, the last separator wins", "sub/dir/zoom", "sub/dir/"},
        {"trailing separator", "sub/", "sub/"},
        {"folder part beyond 255 characters", kLongFolder + "zoom", kLongFolder},
    };
    for (const SFolderCase& c : cases) {
        SCOPED_TRACE(c.label);
        CTempDir dir;
        makeDirs(dir.path(), "tools\\");
        makeDirs(dir.path(), "sub/dir");
        makeDirs(dir.path(), kLongFolder.substr(0, kLongFolder.size() - 1));
        // Declared after dir and so destroyed before it: the process has left the folder by the
        // time the CTempDir goes.
        CInDir in(dir.path());
        // Asked of the system, not taken from dir.path(): getcwd resolves symbolic links, which
        // the temporary path may contain.
        const std::string start = currentDir();
        CLogCapture log;
        // argv holds pointers to writable characters, so the case's constant text is copied. For
        // the empty case &arg[0] points at the terminating zero, which makes a valid empty
        // argument.
        std::string arg = c.argv0;
        char* argv[] = {&arg[0], nullptr};
        setWorkingDirectory(1, argv);
        if (c.folder.empty()) {
            EXPECT_EQ(log.out.str(), "");
            EXPECT_EQ(currentDir(), start);
        } else {
            EXPECT_EQ(log.out.str(), "Path from cwd to executable: " + c.folder + "\n");
            std::string entered = c.folder;
            // getcwd reports no trailing slash, so "sub/dir/" is compared as "sub/dir". The
            // backslash of "tools\\" stays, being part of the folder's name.
            if (entered.back() == '/')
                entered.pop_back();
            EXPECT_EQ(currentDir(), (std::filesystem::path(start) / entered).string());
        }
    }
}

TEST(SetWorkingDirectory, NoArgumentsChangeNothing) {
    CLogCapture log;
    const std::string start = currentDir();
    // With a count of 0 the null argv must not be read.
    setWorkingDirectory(0, nullptr);
    EXPECT_EQ(currentDir(), start);
    EXPECT_EQ(log.out.str(), "");
}

TEST(CurrentDirectory, FillsTheBuffer) {
    CTempDir dir;
    CInDir in(dir.path());
    // Starts with other text, so a call that writes nothing cannot pass.
    char buffer[1024] = "junk";
    currentDirectory(buffer);
    EXPECT_EQ(std::string(buffer), currentDir());
}

// A method that records its construction and deletion.
class CProbeMethod : public IMethod {
public:
    // The list is held by reference and written by the destructor, so it must outlive the probe.
    // The tests declare it before the registry for this reason.
    CProbeMethod(int probeId, std::vector<int>& deletions, const char* shownName = "Probe")
        : id(probeId), deleted(deletions), name(shownName) {}
    ~CProbeMethod() override { deleted.push_back(id); }
    bool process(SImage&, const SImage&) override { return true; }
    const char* getName() override { return name; }
    // Even ids work with RGB and odd ones do not; the expected log shows 1 for id 0 and 0 for id
    // 1.
    bool worksWithRGB() override { return id % 2 == 0; }

private:
    int id;
    std::vector<int>& deleted;
    const char* name;
};

TEST(MethodRegistry, LogsEachRegistrationAsTheWorkbenchShowsIt) {
    std::vector<int> deleted;
    CLogCapture log;
    CMethodRegistry registry;
    registry.add(std::make_unique<CProbeMethod>(0, deleted, "DDA"));
    registry.add(std::make_unique<CProbeMethod>(1, deleted, "Other"));
    EXPECT_EQ(log.out.str(),
              "CApplication::registerMethod:\nregistering method \"DDA\".\nworks with RGB: 1.\n\n\n"
              "CApplication::registerMethod:\nregistering method \"Other\".\nworks with RGB: 0.\n\n\n");
    EXPECT_EQ(log.err.str(), "");
    EXPECT_EQ(registry.count(), 2);
}

// Ids 0 to 14 fill the registry and id 15 is one too many. Its id in the list right after add
// shows that the refused method is deleted then, not kept until the registry goes.
TEST(MethodRegistry, RefusesTheSixteenthAndDeletesIt) {
    std::vector<int> deleted;
    CLogCapture log;
    {
        CMethodRegistry registry;
        for (int i = 0; i < CMethodRegistry::kLimit; ++i)
            registry.add(std::make_unique<CProbeMethod>(i, deleted));
        EXPECT_EQ(log.err.str(), "");
        registry.add(std::make_unique<CProbeMethod>(15, deleted));
        EXPECT_EQ(registry.count(), 15);
        EXPECT_EQ(deleted, std::vector<int>{15});
        EXPECT_EQ(log.err.str(), "Error!\nCan't register more that 15 methods\nSorry :)\n");
        EXPECT_EQ(registry.at(15), nullptr);
        // Drops the refused id, so that the list then holds only what the registry's destructor
        // deletes at the closing brace.
        deleted.clear();
    }
    // The registry deletes its methods in list order.
    std::vector<int> inOrder;
    inOrder.reserve(CMethodRegistry::kLimit);
    for (int i = 0; i < CMethodRegistry::kLimit; ++i)
        inOrder.push_back(i);
    EXPECT_EQ(deleted, inOrder);
}

// A name that is found is logged; a position out of range gives null and logs nothing.
TEST(MethodRegistry, NamesByPositionAndNothingOutOfRange) {
    std::vector<int> deleted;
    CMethodRegistry registry;
    registry.add(std::make_unique<CProbeMethod>(0, deleted, "DDA"));
    registry.add(std::make_unique<CProbeMethod>(1, deleted, "Xcub (JW)"));
    // Begins after the two add calls, to keep their registration messages out of the compared
    // text.
    CLogCapture log;
    EXPECT_STREQ(registry.name(0), "DDA");
    EXPECT_STREQ(registry.name(1), "Xcub (JW)");
    EXPECT_EQ(log.out.str(),
              "Retrieving name of the method[0] = DDA.\nRetrieving name of the method[1] = Xcub (JW).\n");
    log.out.str("");
    EXPECT_EQ(registry.name(2), nullptr);
    EXPECT_EQ(registry.name(-1), nullptr);
    EXPECT_EQ(log.out.str(), "");
    EXPECT_NE(registry.at(1), nullptr);
    EXPECT_EQ(registry.at(2), nullptr);
    EXPECT_EQ(registry.at(unsigned(-1)), nullptr);  // a negative index taken as unsigned
}

TEST(Application, InstanceBeforeInitStopsTheProgram) {
    // This style starts the test program anew for the death test instead of going on in a forked
    // copy, where threads of the parent would be missing.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(CApplication::instance(), "Must be initialized first");
}

// Without a display the workbench ends at once with exit code 1 and its
// messages on the error stream; nothing waits for a user.
TEST(Application, NoDisplayEndsWithExitCodeOne) {
    const char* saved = std::getenv("DISPLAY");
    // A copy, because the pointer from getenv may no longer be good once the variable is changed.
    // Afterwards saved only tells whether it was set.
    const std::string keep = saved ? saved : "";
    // One run without the variable, one with a display number that nothing is expected to serve.
    // The cast gives both elements one type; a bare nullptr would leave the list's type undeduced.
    for (const char* display : {static_cast<const char*>(nullptr), ":4097"}) {
        SCOPED_TRACE(display ? display : "unset");
        if (display)
            setenv("DISPLAY", display, 1);
        else
            unsetenv("DISPLAY");
        CTempDir dir;
        const testing_support::SRun run = testing_support::runProgram({PELZO_ZOOM_BINARY}, dir.path());
        EXPECT_EQ(run.exitCode, 1);
        // The exit runs the static destructors: the Fourier maker still says goodbye last.
        EXPECT_EQ(run.out, "CFurje2dMaker\nCApplicaiton::init ()\nCAllegroInitialiser() start\n~CFurje2dMaker\n");
        // Searched for, not compared whole, so the reason after "Error: " may vary.
        EXPECT_NE(run.err.find("Unable to set any video mode, exiting...\nError: "), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("Error initialising Allegro!\n"), std::string::npos) << run.err;
    }
    // An unset variable is removed again, not left empty, which would be a different setting.
    if (saved)
        setenv("DISPLAY", keep.c_str(), 1);
    else
        unsetenv("DISPLAY");
}

}  // namespace
