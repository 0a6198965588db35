#include "bench/support/harness.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using pelzo::bench::SSample;

TEST(BenchHarness, MedianIsTheMiddleOrTheMeanOfTheMiddleTwo) {
    const struct {
        std::vector<double> values;
        double median;
    } cases[] = {{{}, 0}, {{3}, 3}, {{5, 1, 3}, 3}, {{4, 1, 3, 2}, 2.5}, {{1, 1, 9, 9}, 5}};
    for (const auto& c : cases)
        EXPECT_EQ(pelzo::bench::median(c.values), c.median) << c.values.size() << " values";
    SSample s;
    for (double v : {4.0, 1.0, 3.0, 2.0})
        s.add(v, long(v) * 10);
    EXPECT_EQ(s.median(), 2.5);
    EXPECT_EQ(s.min(), 1);
    EXPECT_EQ(s.peakKb, 40);
    EXPECT_DOUBLE_EQ(s.spread(), (4.0 - 1.0) / (2 * 2.5));
}

// A child started after this process has grown reports its own peak, not
// ours: posix_spawn's child shares our memory until exec, and exec keeps
// the larger peak, unless the harness starts it from its small launcher.
TEST(BenchHarness, ChildPeakIsItsOwnAfterWeGrew) {
    char program[] = "bench_harness_tests";
    char* argv[] = {program, nullptr};
    const pelzo::bench::SOptions o = pelzo::bench::parseOptions(1, argv, "");
    const long before = pelzo::bench::runChild({"/bin/true"}).peakKb;
    std::vector<char> big(256 << 20, 1);
    const pelzo::bench::SRun after = pelzo::bench::runChild({"/bin/true"});
    EXPECT_EQ(after.exitCode, 0);
    EXPECT_GE(after.seconds, 0);
    EXPECT_LT(after.peakKb, before + 16 * 1024) << "our " << (big.size() >> 20) << " MiB counted in the child's peak";
    const pelzo::bench::SRun failed = pelzo::bench::runChild({"/bin/false"});
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_LT(failed.seconds, 0);
    EXPECT_FALSE(o.work.empty());
}

// Rows written for scripts/bench come back as the same table lines: ours
// with subject and case, each peer under it with ours over its figures.
TEST(BenchHarness, ReportRowsCarryTheRatiosToEachPeer) {
    char path[] = "/tmp/bench_rows_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    pelzo::bench::SOptions o;
    o.rows = path;
    SSample ours, peer;
    ours.add(1.0, 2048);
    peer.add(4.0, 1024);
    {
        pelzo::bench::CReport report("zoom", o);
        testing::internal::CaptureStdout();
        report.row("a case", {{"pelzo", ours}, {"convert", peer}});
        report.note("a note");
        testing::internal::GetCapturedStdout();
    }
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> fields;
        std::istringstream s(line);
        for (std::string f; std::getline(s, f, '\t');)
            fields.push_back(f);
        lines.push_back(pelzo::bench::tableLine(fields));
    }
    std::remove(path);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find("zoom"), std::string::npos);
    EXPECT_NE(lines[0].find("a case"), std::string::npos);
    EXPECT_NE(lines[0].find("1.000 s"), std::string::npos);
    EXPECT_EQ(lines[1].find("a case"), std::string::npos);
    EXPECT_NE(lines[1].find("4.000 s"), std::string::npos);
    // time: 1 s over 4 s; memory: 2 MiB over 1 MiB
    EXPECT_NE(lines[1].find("   0.25    2.00"), std::string::npos) << lines[1];
    EXPECT_EQ(lines[2], "  zoom: a note");
}

}  // namespace
