#include "plugin/message_box.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace BNB_PLUGIN {
namespace {

// Unbuffered, so that nothing is lost when the process ends right afterwards.
void WriteAll(const char* text) {
    std::size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t written = ::write(STDERR_FILENO, text, left);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        text += written;
        left -= static_cast<std::size_t>(written);
    }
}

}  // namespace

void ShowMessageBox(const char* text, const char* caption) {
    WriteAll(caption ? caption : "");
    WriteAll("\n");
    WriteAll(text ? text : "");
    WriteAll("\n");
}

}  // namespace BNB_PLUGIN
