/*
 * Loads the layout module once and hands out its table of calls, or null when a step of the load
 * fails.
 */
#include "platform/text_layout.h"

#include <dlfcn.h>

#include <filesystem>

#include "platform/files/own_folder.h"

namespace platform {

namespace {

const TulvarTextLayoutApi* Load() {
    const std::filesystem::path folder = ModuleFolder(reinterpret_cast<const void*>(&TextLayout));
    if (folder.empty()) return nullptr;
    // Pango's objects, GLib's types and fontconfig's configuration outlive any one call.
    void* handle = dlopen((folder / "tulvar_text_layout.so").c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (handle == nullptr) return nullptr;
    const auto* api = static_cast<const TulvarTextLayoutApi*>(dlsym(handle, TULVAR_TEXT_LAYOUT_API_SYMBOL));
    // A table of another size comes from a build with a different struct, whose entries could sit
    // elsewhere.
    return api && api->size == sizeof(TulvarTextLayoutApi) ? api : nullptr;
}

}  // namespace

const TulvarTextLayoutApi* TextLayout() {
    // A failed load is kept too and not tried again.
    static const TulvarTextLayoutApi* const api = Load();
    return api;
}

}  // namespace platform
