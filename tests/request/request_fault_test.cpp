// A hardware fault inside the plot request is not recovered: it ends the process through the
// frame's fatal path, with its message and a failing exit status.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <string>

#include "request_harness.h"

namespace {

using namespace request_test;

int* volatile g_nowhere = nullptr;

void WriteThroughNull() { asm volatile("movl $1, (%0)" : : "r"(g_nowhere) : "memory"); }

bool EndedWithAFailingStatus(int status) { return WIFEXITED(status) && WEXITSTATUS(status) != 0; }

void PlotFaultingAt(const char* path) {
    RequestHarness harness;
    harness.tree() = {{"DATA", {{{"DATA", {{{"X", 0}, {"Y", 0}}, {{"X", 1}, {"Y", 1}}}}}}}};
    harness.hook = [&](const char* asked) {
        if (std::string(asked) == path) WriteThroughNull();
    };
    harness.Plot();
}

TEST(RequestFaultDeathTest, AGetterThatFaultsEndsTheProcessThroughTheFatalPath) {
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    for (const char* path : {"PIC_WIDTH", "DATA[0].DATA[1].X"}) {
        SCOPED_TRACE(path);
        EXPECT_EXIT(PlotFaultingAt(path), EndedWithAFailingStatus, "Function: plotImage");
    }
}

}  // namespace
