// One plug-in object of the real module on a host session of its own, as a host drives it:
// started once, then one "plotImage" per request.
#pragma once

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "host/document.h"
#include "host/plugin_loader.h"
#include "plugin/dynamic_interface.h"

namespace tulvar_test {

class PluginSession {
public:
    // The module must outlive the session.
    explicit PluginSession(tulvar_host::PluginModule& module);
    PluginSession(const PluginSession&) = delete;
    PluginSession& operator=(const PluginSession&) = delete;
    ~PluginSession();

    bool started() const { return m_plugin != nullptr; }

    // Renders `description` in `format` to `outputBase` and the format's extension. The path the
    // plug-in returned, or empty when it returned none. Not for two threads at once.
    std::string Render(const nlohmann::json& description, const std::string& format, const std::string& outputBase);

private:
    std::shared_ptr<tulvar_host::HostSession> m_session;
    BNB_PLUGIN::idyn_plugin* m_plugin = nullptr;
};

// A file's bytes; empty when it cannot be read.
std::string ReadBytes(const std::string& path);

// A bundled example as a JSON object.
nlohmann::json ReadExample(const std::string& name);

}  // namespace tulvar_test
