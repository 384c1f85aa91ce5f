// What the C interface stands on: one plug-in object of the module, started once, and one
// request after another on the same host session.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "host/document.h"
#include "host/plugin_loader.h"
#include "host/read_recorder.h"
#include "host/running_plugin.h"

namespace tulvar_capi {

struct RenderOutcome {
    int status = 0;                     // a tulvar_status
    std::optional<std::string> path;    // the written file
    std::optional<std::string> tree;    // the tree after the request, as tulvar-plot --tree-out writes it
    std::vector<std::string> messages;  // diagnostics, in the order they arose
};

class Renderer {
public:
    // The error names the module and what went wrong.
    static std::variant<std::unique_ptr<Renderer>, std::string> Open(const std::string& pluginPath);

    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;
    ~Renderer() = default;

    // Not for two threads at once.
    RenderOutcome Render(std::string_view description, const std::string& outputBase,
                         const std::optional<std::string>& format);

private:
    Renderer(tulvar_host::PluginModule module, std::shared_ptr<tulvar_host::HostSession> session,
             std::shared_ptr<tulvar_host::ReadRecorder> recorder)
        : m_module(std::move(module)), m_session(std::move(session)), m_recorder(std::move(recorder)) {}

    // What tulvar-plot would say about the request: warnings, and why no file was written.
    void Explain(RenderOutcome& outcome, const std::string& failure, bool formatGiven) const;

    // Declared in this order so that the plug-in object goes before its module.
    tulvar_host::PluginModule m_module;
    std::shared_ptr<tulvar_host::HostSession> m_session;
    std::shared_ptr<tulvar_host::ReadRecorder> m_recorder;  // emptied before each request
    std::unique_ptr<tulvar_host::RunningPlugin> m_plugin;
};

}  // namespace tulvar_capi
