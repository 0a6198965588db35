#include <sched.h>
#include <stdlib.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/support.h"

namespace {

// The environment and the processors of the children, for one case.
class CChildSetting {
public:
    CChildSetting(const char* name, const char* value, bool oneProcessor) : name_(name) {
        sched_getaffinity(0, sizeof saved_, &saved_);
        if (name_)
            setenv(name_, value, 1);
        if (oneProcessor) {
            cpu_set_t one;
            CPU_ZERO(&one);
            for (int c = 0; c < CPU_SETSIZE; ++c)
                if (CPU_ISSET(c, &saved_)) {
                    CPU_SET(c, &one);
                    break;
                }
            sched_setaffinity(0, sizeof one, &one);
        }
    }
    ~CChildSetting() {
        if (name_)
            unsetenv(name_);
        sched_setaffinity(0, sizeof saved_, &saved_);
    }
    CChildSetting(const CChildSetting&) = delete;
    CChildSetting& operator=(const CChildSetting&) = delete;

private:
    const char* name_;
    cpu_set_t saved_;
};

struct SPolicyCase {
    std::vector<std::string> args;
    const char* variable;  // set in the child's environment, or null
    const char* value;
    bool oneProcessor;
    const char* policy;  // what the program ends up with (see the probe); "-" for none
};

// A program restarts itself with a bounded spin unless it will run one
// thread or its environment already chose; a second start it does not need
// costs it the whole loading again.
TEST(WaitPolicy, RestartsOnlyWhereThreadsCouldSpin) {
    cpu_set_t all;
    CPU_ZERO(&all);
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    if (CPU_COUNT(&all) < 2)
        GTEST_SKIP() << "needs two processors";
    const SPolicyCase cases[] = {
        {{}, nullptr, nullptr, false, "3000"},
        {{"zoom", "-m", "Linear (KTR)", "-s", "2", "a.png", "b.png"}, nullptr, nullptr, false, "3000"},
        {{"zoom", "--threads", "1", "a.png"}, nullptr, nullptr, false, "-"},
        {{"zoom", "-t", "1"}, nullptr, nullptr, false, "-"},
        {{"zoom", "-t1"}, nullptr, nullptr, false, "-"},
        {{"zoom", "--threads=1"}, nullptr, nullptr, false, "-"},
        {{"zoom", "--threads", "0001"}, nullptr, nullptr, false, "-"},
        {{"zoom", "--threads", "2"}, nullptr, nullptr, false, "3000"},
        {{"zoom", "--threads=10"}, nullptr, nullptr, false, "3000"},
        {{"zoom", "--threads", "x"}, nullptr, nullptr, false, "3000"},
        {{"zoom", "--threads"}, nullptr, nullptr, false, "3000"},
        {{"zoom", "--threads="}, nullptr, nullptr, false, "3000"},
        // The last one counts, as on the command line.
        {{"zoom", "-t", "1", "--threads", "3"}, nullptr, nullptr, false, "3000"},
        {{"zoom", "-t", "3", "--threads", "1"}, nullptr, nullptr, false, "-"},
        // Short options run together are not read: a restart is the safe side.
        {{"zoom", "-qt", "1"}, nullptr, nullptr, false, "3000"},
        {{"zoom", "-t", "1", "-qt2"}, nullptr, nullptr, false, "3000"},
        {{"zoom", "--", "-t", "1"}, nullptr, nullptr, false, "3000"},
        // The environment's own choice stays.
        {{"zoom", "-t", "4"}, "OMP_WAIT_POLICY", "active", false, "active"},
        {{"zoom", "-t", "4"}, "GOMP_SPINCOUNT", "1000", false, "1000"},
        // One processor: one thread, unless a count is asked for.
        {{"zoom"}, nullptr, nullptr, true, "-"},
        {{"zoom", "--threads", "4"}, nullptr, nullptr, true, "3000"},
        {{"zoom"}, "OMP_NUM_THREADS", "4", true, "3000"},
        {{"zoom"}, "OMP_NUM_THREADS", "1", false, "3000"},
    };
    for (const SPolicyCase& c : cases) {
        std::vector<std::string> argv{PROBE_BIN};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        std::string shown;
        for (const std::string& a : c.args)
            shown += " '" + a + "'";
        testing_support::SRun run;
        {
            const CChildSetting setting(c.variable, c.value, c.oneProcessor);
            run = testing_support::runProgram(argv);
        }
        EXPECT_EQ(run.exitCode, 0) << shown;
        EXPECT_EQ(run.out, std::string(c.policy) + "\n")
            << shown << (c.variable ? std::string(" with ") + c.variable + "=" + c.value : std::string())
            << (c.oneProcessor ? " on one processor" : "");
    }
}

}  // namespace
