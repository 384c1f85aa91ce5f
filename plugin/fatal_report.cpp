/*
 * Builds the fault text in the caller's buffer without allocating: a heading picked by fault, then
 * the function name, both appended through one helper that cuts to fit.
 */
#include "plugin/fatal_report.h"

#include <cstring>

namespace BNB_PLUGIN {
namespace {

const char* FaultHeading(FatalFault fault) {
    switch (fault) {
        case FatalFault::IntDivideByZero: return "EXCEPTION_INT_DIVIDE_BY_ZERO!\r\n\r\nFunction: ";
        case FatalFault::StackOverflow: return "EXCEPTION_STACK_OVERFLOW!\r\n\r\nFunction: ";
        case FatalFault::AccessViolation:
        case FatalFault::None: break;
    }
    return "EXCEPTION_ACCESS_VIOLATION!\r\n\r\nFunction: ";
}

// Appends as much of `text` as fits, never splitting a UTF-8 sequence.
std::size_t AppendCut(char* buffer, std::size_t used, std::size_t size, const char* text) {
    // Needs `used` < `size`, or the subtraction below wraps; the returned count is at most `size`
    // - 1, so calls can be chained.
    std::size_t length = std::strlen(text);
    if (used + length + 1 > size) {
        // With 2 bytes left, "aé" (3 bytes) would be cut before its last byte, so the length drops
        // to 1 and only "a" is kept.
        length = size - 1 - used;
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
    }
    std::memcpy(buffer + used, text, length);
    buffer[used + length] = '\0';
    return used + length;
}

}  // namespace

void FormatFatalMessage(FatalFault fault, const char* function, char* buffer, std::size_t size) {
    if (!buffer || size == 0) return;
    buffer[0] = '\0';
    std::size_t used = AppendCut(buffer, 0, size, FaultHeading(fault));
    AppendCut(buffer, used, size, function ? function : "unknown");
}

}  // namespace BNB_PLUGIN
