#include "chart/pdf_library.h"

#include <dlfcn.h>

#include <filesystem>
#include <mutex>
#include <string>

#include "platform/files/own_folder.h"

namespace pdf_library {

namespace {

template <typename Function>
bool Resolve(void* module, const char* name, Function& function) {
    function = reinterpret_cast<Function>(dlsym(module, name));
    return function != nullptr;
}

class LoadedLibrary {
public:
    const Library* Get() {
        std::call_once(m_once, [this] { Load(); });
        return m_ready ? &m_library : nullptr;
    }

    ~LoadedLibrary() {
        if (m_ready && m_library.instance > 0) m_library.dpl.DPLReleaseLibrary(m_library.instance);
        if (m_module) dlclose(m_module);
    }

private:
    void Load() {
        // Beside the plug-in, which holds this object.
        const std::filesystem::path folder = platform::ModuleFolder(this);
        if (folder.empty()) return;
        // A path with a slash is opened as it stands; no search path is consulted. The module stays
        // mapped after its release: the font and drawing libraries it shares with the process keep
        // caches that can point into it until exit.
        m_module = dlopen((folder / kModuleName).c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        if (!m_module) return;
        EntryPoints& e = m_library.dpl;
        const bool complete = Resolve(m_module, "DPLCreateLibrary", e.DPLCreateLibrary) &&
                              Resolve(m_module, "DPLSetGDIPlusOptions", e.DPLSetGDIPlusOptions) &&
                              Resolve(m_module, "DPLImportEMFFromFile", e.DPLImportEMFFromFile) &&
                              Resolve(m_module, "DPLSelectImage", e.DPLSelectImage) &&
                              Resolve(m_module, "DPLImageWidth", e.DPLImageWidth) &&
                              Resolve(m_module, "DPLImageHeight", e.DPLImageHeight) &&
                              Resolve(m_module, "DPLSetPageDimensions", e.DPLSetPageDimensions) &&
                              Resolve(m_module, "DPLDrawImage", e.DPLDrawImage) &&
                              Resolve(m_module, "DPLSetInformation", e.DPLSetInformation) &&
                              Resolve(m_module, "DPLSaveToFile", e.DPLSaveToFile) &&
                              Resolve(m_module, "DPLReleaseLibrary", e.DPLReleaseLibrary);
        if (!complete) return;
        m_library.instance = e.DPLCreateLibrary();
        m_ready = m_library.instance > 0;
    }

    std::once_flag m_once;
    void* m_module = nullptr;
    Library m_library{};
    bool m_ready = false;
};

// Destroyed when the module holding this code is unloaded, which releases the library.
constinit LoadedLibrary g_library;

}  // namespace

const Library* Get() { return g_library.Get(); }

}  // namespace pdf_library
