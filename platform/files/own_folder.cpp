#include "platform/files/own_folder.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <string>

namespace platform {

std::filesystem::path ModuleFolder(const void* address) {
    Dl_info info{};
    std::string file;
    if (dladdr(address, &info) != 0 && info.dli_fname) file = info.dli_fname;
    // The main program may be named as it was started, without a folder.
    if (file.find('/') == std::string::npos) {
        char self[PATH_MAX];
        const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
        if (length <= 0) return {};
        file.assign(self, static_cast<size_t>(length));
    }
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(file, ec);
    if (ec) return {};
    return absolute.parent_path();
}

}  // namespace platform
