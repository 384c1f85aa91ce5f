// The plug-in module, loaded with dlopen. Closing the last owner does not unload it: it stays
// in the process, so that a host can load it again.
#pragma once

#include <string>
#include <variant>

#include "plugin/dynamic_interface.h"

namespace tulvar_host {

class PluginModule {
public:
    // The error names the path: the module is missing, cannot be loaded, or lacks the factory.
    static std::variant<PluginModule, std::string> Load(const std::string& path);

    PluginModule(PluginModule&& other) noexcept;
    PluginModule& operator=(PluginModule&& other) noexcept;
    PluginModule(const PluginModule&) = delete;
    PluginModule& operator=(const PluginModule&) = delete;
    ~PluginModule();

    // A new plug-in object from the module's factory, or null when the factory made none.
    // Every object must be released before the module is unloaded.
    BNB_PLUGIN::idyn_plugin* Create();
    const std::string& path() const { return m_path; }

private:
    PluginModule(void* handle, CreatePluginFunction factory, std::string path)
        : m_handle(handle), m_factory(factory), m_path(std::move(path)) {}

    void* m_handle = nullptr;
    CreatePluginFunction m_factory = nullptr;
    std::string m_path;
};

}  // namespace tulvar_host
