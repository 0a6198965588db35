// pelzo view on big pictures: the time of one redraw (a flip, a pan at 1:1
// and at 32x, a pan of a split difference, a flip when fitted) in a real
// window, against PelzoView's pan (a blit of the window's part of one
// picture) in the same run; and the peak memory of `pelzo view` holding 13
// results of 2048 x 2048 zoomed by 2, against PelzoView holding one.
// Needs a display (run.sh starts Xvfb).
// Usage: view_bench PELZO PELZOVIEW WORKDIR [RUNS]

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <thread>

#include "bench/support/bench_support.h"
#include "compareview/model.h"
#include "compareview/window.h"
#include "picture/picture.h"
#include "process/spawn.h"

using namespace compareview;
using pelzo::bench::Clock;
using pelzo::bench::secondsSince;
using pelzo::bench::STimes;

namespace {

constexpr int kSide = 4096;  // 2048 zoomed by 2
constexpr int kResults = 13;

STimes timeRedraws(int runs, const std::function<void(int)>& change, const std::function<void()>& draw) {
    STimes t;
    for (int i = 0; i < runs; ++i) {
        change(i);
        const Clock::time_point start = Clock::now();
        draw();
        CViewWindow::sync();
        t.runs.push_back(secondsSince(start) * 1000);
    }
    return t;
}

void row(const char* what, const STimes& t) {
    std::printf("  %-34s %8.2f %8.2f %8.2f\n", what, t.min(), t.median(), t.max());
}

struct SOpened {
    double seconds = -1;  // until the first frame was drawn
    long peakKb = 0;
};

bool fileHas(const std::string& path, const std::string& text) {
    std::ifstream in(path);
    std::stringstream all;
    all << in.rdbuf();
    return all.str().find(text) != std::string::npos;
}

// Runs a viewer until its trace shows `line`, then stops it: the time
// until then and the peak resident memory.
SOpened openAndStop(std::vector<std::string> argv, const std::string& work, const std::string& line) {
    argv.insert(argv.begin(), {"/usr/bin/env", "PELZO_TRACE=1"});
    const std::string log = work + "/viewer.log";
    pelzo::SSpawnOptions o;
    o.output = "/dev/null";
    o.error = log;
    SOpened r;
    pid_t pid = 0;
    if (pelzo::spawn(argv, o, pid) != 0)
        return r;
    const Clock::time_point start = Clock::now();
    while (!fileHas(log, line) && secondsSince(start) < 600)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const double seconds = secondsSince(start);
    kill(pid, SIGTERM);
    struct rusage usage = {};
    pelzo::waitExit(pid, &usage);
    if (!fileHas(log, line)) {
        std::cerr << "view_bench: " << argv[2] << " did not draw:\n" << std::ifstream(log).rdbuf();
        return r;
    }
    r.seconds = seconds;
    r.peakKb = usage.ru_maxrss;
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::cerr << "Usage: view_bench PELZO PELZOVIEW WORKDIR [RUNS]\n";
        return 2;
    }
    const std::string pelzo = argv[1], pelzoView = argv[2], work = argv[3];
    const int runs = argc > 4 ? std::max(3, std::atoi(argv[4])) : 30;
    if (!startAllegro()) {
        std::cerr << "view_bench: needs a display\n";
        return 1;
    }

    // 13 distinct results as PNG files, as compare --view writes them.
    std::vector<std::string> files;
    std::vector<SPicture> held;
    const Clock::time_point made = Clock::now();
    for (int i = 0; i < kResults; ++i) {
        pelzo::bench::SPictureRecipe recipe;
        recipe.xFrequency = 0.02 + 0.001 * i;
        recipe.textured = false;  // the files stay small and quick to write
        const BitmapPtr b = pelzo::bench::makePicture(kSide, recipe);
        files.push_back(work + "/result" + std::to_string(i) + ".png");
        savePicture(files.back(), b.get());
        if (i < 3)
            held.push_back(pictureFromBitmap(b.get(), {files.back(), "result " + std::to_string(i), 30.0 + i, 0.9}));
    }
    std::printf("%d pictures of %d x %d written in %.1f s\n\n", kResults, kSide, kSide, secondsSince(made));

    std::vector<std::string> viewArgs = {pelzo, "view"};
    viewArgs.insert(viewArgs.end(), files.begin(), files.end());
    const SOpened ours = openAndStop(viewArgs, work, "trace: view ");
    const SOpened one = openAndStop({pelzoView, files[0], "one", "STA"}, work, "trace: window ");
    if (ours.seconds < 0 || one.seconds < 0)
        return 1;
    std::printf("Memory                                  peak MiB  per picture  opened in s\n");
    std::printf("  pelzo view, %d pictures               %8.0f     %8.1f     %8.2f\n", kResults, ours.peakKb / 1024.0,
                ours.peakKb / 1024.0 / kResults, ours.seconds);
    std::printf("  PelzoView, 1 picture                  %8.0f     %8.1f     %8.2f\n", one.peakKb / 1024.0,
                one.peakKb / 1024.0, one.seconds);
    std::printf("  the limit for %d                      %8d\n\n", kResults, 1024);

    SPictureSet set;
    for (SPicture& p : held)
        addPicture(set, std::move(p), std::cerr);
    CViewWindow window(std::move(set));
    CView& view = window.view();
    const SSize w = view.window();
    auto draw = [&] { window.redraw(); };
    std::printf("Redraw of a %d x %d window over %d x %d pictures, ms  min   median      max\n", w.width, w.height,
                kSide, kSide);
    view.pan(-1500, -1500);
    window.redraw();
    const STimes flip = timeRedraws(
        runs, [&](int) { view.flip(1); }, draw);
    row("flip", flip);
    const STimes pan = timeRedraws(
        runs, [&](int i) { view.pan(i % 2 ? 7 : -7, i % 2 ? 5 : -5); }, draw);
    row("pan, 1:1", pan);
    for (int i = 0; i < 5; ++i)
        view.magnify(1, w.width / 2, w.height / 2);
    const STimes pan32 = timeRedraws(
        runs, [&](int i) { view.pan(i % 2 ? 7 : -7, i % 2 ? 5 : -5); }, draw);
    row("pan, 32x", pan32);
    view.actualSize(w.width / 2, w.height / 2);
    view.toggleSplit();
    view.toggleDifference();
    const STimes split = timeRedraws(
        runs, [&](int i) { view.pan(i % 2 ? 7 : -7, i % 2 ? 5 : -5); }, draw);
    row("pan, split difference", split);
    view.toggleSplit();
    view.toggleDifference();
    view.fit();
    const STimes fitted = timeRedraws(
        runs, [&](int) { view.flip(1); }, draw);
    row("flip, fitted (1/5)", fitted);

    // PelzoView's pan: the window's part of one 32-bit picture blitted.
    const BitmapPtr picture = pelzo::bench::makePicture(kSide);
    int x = 1500;
    const STimes peer = timeRedraws(
        runs, [&](int i) { x += i % 2 ? 7 : -7; },
        [&] {
            scare_mouse();
            blit(picture.get(), screen, x, x, 0, 0, w.width, w.height);
            unscare_mouse();
        });
    row("PelzoView's pan (a blit)", peer);
    std::printf("\n  median against PelzoView's pan: flip %.2f, pan %.2f, pan 32x %.2f, split difference %.2f\n",
                flip.median() / peer.median(), pan.median() / peer.median(), pan32.median() / peer.median(),
                split.median() / peer.median());
    return 0;
}
END_OF_MAIN()
