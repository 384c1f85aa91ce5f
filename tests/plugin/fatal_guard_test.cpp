// A hardware fault inside a plug-in function ends the host's process after reporting it; a
// fault anywhere else is the host's own business. Every case runs in a child process.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <fenv.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "plugin_harness.h"

namespace {

using namespace plugin_test;
using BNB_PLUGIN::dyn_argsfunctor;
using BNB_PLUGIN::host_ptr;
using BNB_PLUGIN::ivalue;

struct ChildOutcome {
    bool exited = false;
    int status = -1;  // exit status, or the signal that ended the child
    std::string errors;
};

// Runs `body` in a forked child with its standard error captured; the child ends with status
// 0 if `body` returns.
ChildOutcome RunInChild(const std::function<void()>& body) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return {};
    const pid_t child = fork();
    if (child == 0) {
        const rlimit noCore = {0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        dup2(pipeEnds[1], STDERR_FILENO);
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        body();
        _exit(0);
    }
    close(pipeEnds[1]);
    ChildOutcome outcome;
    char chunk[4096];
    for (ssize_t got; (got = read(pipeEnds[0], chunk, sizeof chunk)) != 0;) {
        if (got < 0) {
            if (errno == EINTR) continue;
            break;
        }
        outcome.errors.append(chunk, static_cast<std::size_t>(got));
    }
    close(pipeEnds[0]);
    int wait = 0;
    if (child < 0 || waitpid(child, &wait, 0) != child) return outcome;
    outcome.exited = WIFEXITED(wait);
    outcome.status = outcome.exited ? WEXITSTATUS(wait) : WIFSIGNALED(wait) ? WTERMSIG(wait) : -1;
    return outcome;
}

std::size_t Occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

// The faults themselves, written so that neither the optimiser nor a sanitizer can see them
// coming: the processor raises each one.
volatile bool g_keepRecursing = true;
int* volatile g_nowhere = nullptr;
volatile int g_zero = 0;

__attribute__((noinline)) void WriteThroughNull() {
    asm volatile("movl $1, (%0)" : : "r"(g_nowhere) : "memory");
}

__attribute__((noinline)) void DivideByZero() {
    int dividend = 1;
    int remainder = 0;
    asm volatile("cltd\n\tidivl %2" : "+a"(dividend), "=&d"(remainder) : "r"(g_zero));
}

__attribute__((noinline, no_sanitize_address, no_sanitize_undefined)) int Recurse(volatile char* caller) {
    volatile char frame[4096];
    frame[0] = caller ? static_cast<char>(caller[0] + 1) : 0;
    return g_keepRecursing ? Recurse(frame) + frame[1] : 0;
}

void OverflowTheStack() { Recurse(nullptr); }

__attribute__((noinline)) void TrapOnFloatingDivision() {
    feenableexcept(FE_DIVBYZERO);
    volatile double zero = 0.0;
    volatile double quotient = 1.0 / zero;
    (void)quotient;
}

// Binds a fault to a registered name, as a plug-in function would fault.
struct FaultingFunction {
    void (*fault)();
    void Run(host_ptr<ivalue>*, host_ptr<ivalue>*) { fault(); }
};

// A plug-in whose "reset" is `fault`: registered first, it is the one the name keeps.
void CallFaultingReset(void (*fault)(), const char16_t* contextVersion, bool showErrorMessages, bool onWorkerThread) {
    static FaultingFunction function;
    function.fault = fault;
    PluginHarness harness;
    harness.session->contextVersion = contextVersion;
    harness.session->tree = nlohmann::json{{"ROOT", {{"CATALOG", {{"BRISSCRIPT", {{"SHOW_ERROR_MESSAGES", showErrorMessages}}}}}}}};
    harness.Start();
    harness.plugin->registerBaseFunctions();
    harness.plugin->addFunction("reset", 0, new dyn_argsfunctor<FaultingFunction>(&FaultingFunction::Run, &function));
    harness.plugin->registerFunctions();
    harness.plugin->init();
    if (onWorkerThread) {
        std::thread([&] { harness.Call("reset"); }).join();
    } else {
        harness.Call("reset");
    }
}

constexpr const char* kCaption = "Dyn. Plugin Function Call Exception";

struct FaultCase {
    const char* name;
    void (*fault)();
    const char16_t* contextVersion;
    bool showErrorMessages;
    bool onWorkerThread;
    const char* message;
};

const FaultCase kFaultCases[] = {
    {"SilentWithAnOldContext", WriteThroughNull, u"1.0", false, false, "EXCEPTION_ACCESS_VIOLATION!\r\n\r\nFunction: reset"},
    {"ReportedToANewerContext", WriteThroughNull, u"1.01", false, false,
     "EXCEPTION_ACCESS_VIOLATION!\r\n\r\nFunction: reset"},
    {"MessageBoxOnly", WriteThroughNull, u"1.0", true, false, "EXCEPTION_ACCESS_VIOLATION!\r\n\r\nFunction: reset"},
    {"ReportedAndShown", WriteThroughNull, u"2.0", true, false, "EXCEPTION_ACCESS_VIOLATION!\r\n\r\nFunction: reset"},
    {"IntegerDivisionByZero", DivideByZero, u"1.01", true, false,
     "EXCEPTION_INT_DIVIDE_BY_ZERO!\r\n\r\nFunction: reset"},
    {"StackOverflow", OverflowTheStack, u"1.01", true, false, "EXCEPTION_STACK_OVERFLOW!\r\n\r\nFunction: reset"},
    {"StackOverflowOnAWorkerThread", OverflowTheStack, u"1.01", true, true,
     "EXCEPTION_STACK_OVERFLOW!\r\n\r\nFunction: reset"},
    {"AccessViolationOnAWorkerThread", WriteThroughNull, u"1.01", true, true,
     "EXCEPTION_ACCESS_VIOLATION!\r\n\r\nFunction: reset"},
};

class FatalFaultTest : public testing::TestWithParam<FaultCase> {};

TEST_P(FatalFaultTest, IsReportedAsConfiguredAndEndsTheProcessWithAFailure) {
    const FaultCase& c = GetParam();
    const ChildOutcome outcome = RunInChild(
        [&] { CallFaultingReset(c.fault, c.contextVersion, c.showErrorMessages, c.onWorkerThread); });
    ASSERT_TRUE(outcome.exited) << "ended by signal " << outcome.status << "\n" << outcome.errors;
    EXPECT_NE(outcome.status, 0);

    const bool reported = std::u16string(c.contextVersion) != u"1.0";
    // The host prints what it receives, so each channel leaves its own copy of the message.
    EXPECT_EQ(Occurrences(outcome.errors, c.message), (reported ? 1u : 0u) + (c.showErrorMessages ? 1u : 0u))
        << outcome.errors;
    EXPECT_EQ(Occurrences(outcome.errors, kCaption), c.showErrorMessages ? 1u : 0u) << outcome.errors;
    EXPECT_EQ(outcome.errors.find("fatal error") != std::string::npos, reported) << outcome.errors;
    if (!reported && !c.showErrorMessages) {
        EXPECT_EQ(outcome.errors, "");
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, FatalFaultTest, testing::ValuesIn(kFaultCases),
                         [](const testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

// The host's own handler: says which signal reached it and ends the process with status 42.
void HostHandler(int signal) {
    char text[] = "host handler: signal 00\n";
    text[21] = static_cast<char>('0' + signal / 10);
    text[22] = static_cast<char>('0' + signal % 10);
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, text, sizeof text - 1);
    _exit(42);
}

std::string HostHandlerLine(int signal) {
    char line[32];
    std::snprintf(line, sizeof line, "host handler: signal %02d\n", signal);
    return line;
}

// A plug-in that has served one call (so its handlers are in place), then `fault` outside it.
void FaultAfterACall(void (*fault)(), bool onWorkerThread, bool hostHasHandler) {
    if (hostHasHandler) {
        struct sigaction host = {};
        host.sa_handler = HostHandler;
        sigemptyset(&host.sa_mask);
        for (int signal : {SIGSEGV, SIGBUS, SIGFPE}) sigaction(signal, &host, nullptr);
    }
    PluginHarness harness;
    harness.StartAll();
    if (!harness.Call("getVersionInfo").ran) _exit(5);
    if (onWorkerThread) {
        std::thread(fault).join();
    } else {
        fault();
    }
}

struct ForeignFaultCase {
    const char* name;
    void (*fault)();
    bool onWorkerThread;
    bool hostHasHandler;
    int signal;
};

const ForeignFaultCase kForeignFaultCases[] = {
    {"AccessViolationOnTheCallingThread", WriteThroughNull, false, true, SIGSEGV},
    {"AccessViolationOnAnotherThread", WriteThroughNull, true, true, SIGSEGV},
    {"IntegerDivisionOnAnotherThread", DivideByZero, true, true, SIGFPE},
    {"DefaultDisposition", WriteThroughNull, false, false, SIGSEGV},
};

class ForeignFaultTest : public testing::TestWithParam<ForeignFaultCase> {};

TEST_P(ForeignFaultTest, ReachesTheHostsPreviousHandlerUnchanged) {
    const ForeignFaultCase& c = GetParam();
    const ChildOutcome outcome = RunInChild([&] { FaultAfterACall(c.fault, c.onWorkerThread, c.hostHasHandler); });
    if (c.hostHasHandler) {
        ASSERT_TRUE(outcome.exited) << outcome.errors;
        EXPECT_EQ(outcome.status, 42);
        EXPECT_EQ(outcome.errors, HostHandlerLine(c.signal));
    } else {
        EXPECT_FALSE(outcome.exited) << outcome.errors;
        EXPECT_EQ(outcome.status, c.signal);
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, ForeignFaultTest, testing::ValuesIn(kForeignFaultCases),
                         [](const testing::TestParamInfo<ForeignFaultCase>& info) {
                             return std::string(info.param.name);
                         });

// Only the three faults are the guard's: a floating-point trap inside a call is not one of them.
TEST(FatalGuard, OtherFaultsInsideACallGoToTheHost) {
    const ChildOutcome outcome = RunInChild([] {
        struct sigaction host = {};
        host.sa_handler = HostHandler;
        sigemptyset(&host.sa_mask);
        sigaction(SIGFPE, &host, nullptr);
        CallFaultingReset(TrapOnFloatingDivision, u"1.01", true, false);
    });
    ASSERT_TRUE(outcome.exited) << outcome.errors;
    EXPECT_EQ(outcome.status, 42);
    EXPECT_EQ(outcome.errors, HostHandlerLine(SIGFPE));
}

}  // namespace
