#include "platform/encoders/encoder_modules.h"

#include <dlfcn.h>

#include <array>
#include <filesystem>
#include <mutex>

#include "platform/encoders/encoder_module_abi.h"
#include "platform/files/own_folder.h"

namespace platform::encoders {

namespace {

class LoadedModule {
public:
    explicit constexpr LoadedModule(std::string_view fileName) : m_fileName(fileName) {}
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;
    ~LoadedModule() {
        if (m_handle != nullptr) dlclose(m_handle);
    }

    TulvarEncodePictureFunction Entry() {
        std::call_once(m_once, [this] { Load(); });
        return m_entry;
    }

private:
    void Load() {
        // Beside the platform library, which holds this object and lies beside the plug-in.
        const std::filesystem::path folder = ModuleFolder(this);
        if (folder.empty()) return;
        // The libraries' threads and caches (libimagequant's OpenMP pool) may outlive the last
        // call, so the module stays mapped until the process ends.
        m_handle = dlopen((folder / m_fileName).c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        if (m_handle == nullptr) return;
        m_entry = reinterpret_cast<TulvarEncodePictureFunction>(dlsym(m_handle, kEncodePictureSymbol));
    }

    std::string_view m_fileName;
    std::once_flag m_once;
    void* m_handle = nullptr;
    TulvarEncodePictureFunction m_entry = nullptr;
};

// In the order of EncoderModule.
constexpr std::array<std::string_view, 3> kFileNames{
    "tulvar_gif_encoder.so", "tulvar_jpeg_encoder.so", "tulvar_tiff_encoder.so"};

// Destroyed when the module holding this code is unloaded.
constinit std::array<LoadedModule, 3> g_modules{
    LoadedModule(kFileNames[0]), LoadedModule(kFileNames[1]), LoadedModule(kFileNames[2])};

}  // namespace

std::string_view ModuleFileName(EncoderModule module) {
    return kFileNames[static_cast<size_t>(module)];
}

bool EncodeThroughModule(EncoderModule module, const ImageView& image, const std::string& path) {
    const TulvarEncodePictureFunction entry = g_modules[static_cast<size_t>(module)].Entry();
    if (entry == nullptr) return false;
    const TulvarEncoderPicture picture{image.width, image.height, image.stride, image.pixels};
    return entry(&picture, path.c_str()) == 1;
}

}  // namespace platform::encoders
