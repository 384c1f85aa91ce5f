// The text that reports a fatal fault.
#include <gtest/gtest.h>

#include <string>

#include "plugin/fatal_report.h"

namespace {

using BNB_PLUGIN::FatalFault;
using BNB_PLUGIN::FormatFatalMessage;
using BNB_PLUGIN::kFatalMessageSize;

TEST(FatalMessage, NamesTheFaultAndTheFunctionAndFitsItsBuffer) {
    const std::string longName(2000, 'n');
    // The heading takes 41 bytes, leaving 982 for the name: a two-byte character that starts
    // at the last of them is left out whole.
    const std::string splitName = std::string(981, 'a') + "\xC3\xA9";
    struct MessageCase {
        FatalFault fault;
        const char* function;
        std::string expected;
    };
    const MessageCase cases[] = {
        {FatalFault::AccessViolation, "reset", "EXCEPTION_ACCESS_VIOLATION!\r\n\r\nFunction: reset"},
        {FatalFault::IntDivideByZero, "getVersionInfo", "EXCEPTION_INT_DIVIDE_BY_ZERO!\r\n\r\nFunction: getVersionInfo"},
        {FatalFault::StackOverflow, nullptr, "EXCEPTION_STACK_OVERFLOW!\r\n\r\nFunction: unknown"},
        {FatalFault::AccessViolation, longName.c_str(),
         "EXCEPTION_ACCESS_VIOLATION!\r\n\r\nFunction: " + std::string(982, 'n')},
        {FatalFault::AccessViolation, splitName.c_str(),
         "EXCEPTION_ACCESS_VIOLATION!\r\n\r\nFunction: " + std::string(981, 'a')},
    };
    for (const MessageCase& c : cases) {
        char buffer[kFatalMessageSize];
        FormatFatalMessage(c.fault, c.function, buffer, sizeof buffer);
        EXPECT_EQ(std::string(buffer), c.expected);
    }
}

}  // namespace
