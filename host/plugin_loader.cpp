#include "host/plugin_loader.h"

#include <dlfcn.h>

#include <utility>

namespace tulvar_host {

std::variant<PluginModule, std::string> PluginModule::Load(const std::string& path) {
    // A bare file name would make dlopen search the library path instead of the current folder.
    const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    dlerror();
    // The module stays once loaded: its font libraries register their types with GLib, which
    // outlives them, and loaded a second time they deadlock on the first text they lay out.
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (handle == nullptr) {
        const char* why = dlerror();
        return "cannot load the plug-in " + path + ": " + (why != nullptr ? why : "unknown error");
    }
    dlerror();
    void* symbol = dlsym(handle, "Createtulvar_plugin");
    if (symbol == nullptr) {
        dlclose(handle);
        return "the plug-in " + path + " has no function Createtulvar_plugin";
    }
    return PluginModule(handle, reinterpret_cast<CreatePluginFunction>(symbol), path);
}

PluginModule::PluginModule(PluginModule&& other) noexcept
    : m_handle(std::exchange(other.m_handle, nullptr)), m_factory(std::exchange(other.m_factory, nullptr)),
      m_path(std::move(other.m_path)) {}

PluginModule& PluginModule::operator=(PluginModule&& other) noexcept {
    if (this != &other) {
        if (m_handle != nullptr) dlclose(m_handle);
        m_handle = std::exchange(other.m_handle, nullptr);
        m_factory = std::exchange(other.m_factory, nullptr);
        m_path = std::move(other.m_path);
    }
    return *this;
}

PluginModule::~PluginModule() {
    if (m_handle != nullptr) dlclose(m_handle);
}

BNB_PLUGIN::idyn_plugin* PluginModule::Create() {
    if (m_factory == nullptr) return nullptr;
    PDL::DynamicClass* object = m_factory();
    return static_cast<BNB_PLUGIN::idyn_plugin*>(object);
}

}  // namespace tulvar_host
