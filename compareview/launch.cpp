// Handing pictures to `pelzo view` in a process of its own: the caller has
// set Allegro up without a display, the viewer needs one.

#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "compareview/model.h"
#include "picture/picture.h"
#include "process/spawn.h"

namespace compareview {

namespace {

std::atomic<pid_t> viewerPid{0};

// SIGTERM and SIGHUP meant for us end the viewer, whose end then ends the
// wait; Ctrl-C reaches it from the terminal by itself.
void forward(int signal) {
    const pid_t pid = viewerPid.load();
    if (pid > 0 && signal != SIGINT)
        kill(pid, signal);
}

class CForwarding {
public:
    CForwarding() {
        struct sigaction a = {};
        a.sa_handler = forward;
        sigemptyset(&a.sa_mask);
        for (int i = 0; i < kSignals; ++i)
            sigaction(kSignal[i], &a, &previous_[i]);
    }
    ~CForwarding() {
        for (int i = 0; i < kSignals; ++i)
            sigaction(kSignal[i], &previous_[i], nullptr);
        viewerPid = 0;
    }
    CForwarding(const CForwarding&) = delete;
    CForwarding& operator=(const CForwarding&) = delete;

private:
    static constexpr int kSignals = 3;
    static constexpr int kSignal[kSignals] = {SIGINT, SIGTERM, SIGHUP};
    struct sigaction previous_[kSignals];
};

// A file name from a picture's name: letters, digits and a few safe marks.
std::string fileName(int index, const std::string& name) {
    char number[16];
    std::snprintf(number, sizeof number, "%02d-", index);
    std::string safe;
    for (const unsigned char c : name)
        safe += std::isalnum(c) || c == '-' || c == '_' || c == '.' ? char(c) : '_';
    return number + safe.substr(0, 64) + ".png";
}

}  // namespace

std::string selfPath() {
    char self[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return "pelzo";
    self[n] = '\0';
    return self;
}

int runView(const std::string& program, const std::vector<std::string>& args, std::ostream& err) {
    std::vector<std::string> argv = {program, "view"};
    argv.insert(argv.end(), args.begin(), args.end());
    CForwarding forwarding;
    pelzo::SSpawnOptions options;
    // Started from a background shell we ignore SIGINT; Allegro crashes on
    // a signal it inherited as ignored.
    options.defaultInterrupt = true;
    pid_t pid = 0;
    if (const int rc = pelzo::spawn(argv, options, pid); rc != 0) {
        err << "pelzo: cannot start " << program << " view: " << std::strerror(rc) << "\n";
        return 1;
    }
    viewerPid = pid;
    const int rc = pelzo::waitExit(pid);
    return rc < 0 ? 1 : rc;
}

CHandOver::CHandOver(const std::string& keep) {
    if (!keep.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(keep, ec);
        if (ec)
            throw std::runtime_error("cannot make the folder " + keep + ": " + ec.message());
        folder_ = keep;
        return;
    }
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/pelzo-view-XXXXXX";
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a temporary folder in " + pattern.substr(0, pattern.rfind('/')) + ": " +
                                 std::strerror(errno));
    folder_ = pattern;
    temporary_ = true;
}

CHandOver::~CHandOver() {
    if (temporary_) {
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }
}

std::string CHandOver::file(const std::string& name) const {
    return folder_ + (folder_.back() == '/' ? "" : "/") + name;
}

void CHandOver::add(const std::string& name, BITMAP* picture, std::optional<double> psnr, std::optional<double> ssim) {
    const std::string path = fileName(int(entries_.size()), name);
    savePicture(file(path), picture);
    entries_.push_back({path, name, psnr, ssim});
}

int CHandOver::show(const std::string& program, std::ostream& err) {
    const std::string list = file("view.txt");
    try {
        writeList(list, entries_);
    } catch (const std::exception& e) {
        err << "pelzo: " << e.what() << "\n";
        return 1;
    }
    return runView(program, {"--list", list}, err);
}

}  // namespace compareview
