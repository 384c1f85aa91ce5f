// One "plotImage" request on a fresh object of the plug-in module, started and called as a host
// does it.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "host/host_context.h"
#include "host/plugin_loader.h"
#include "host/running_plugin.h"
#include "host/value.h"

namespace test_support {

struct PlotRequestResult {
    std::string path;  // what the call returned; empty when it returned no name
    nlohmann::json tree;  // the data tree after the request
};

inline PlotRequestResult PlotOnce(tulvar_host::PluginModule& module, const nlohmann::json& description,
                                  const std::string& outputBase) {
    const auto session = std::make_shared<tulvar_host::HostSession>();
    session->tree = description;
    session->outputBase = outputBase;
    BNB_PLUGIN::idyn_plugin* object = module.Create();
    if (object == nullptr) return {};
    std::optional<tulvar_host::Value> result;
    {
        const tulvar_host::RunningPlugin plugin(
            object, std::unique_ptr<tulvar_host::HostContext, tulvar_host::Released>(new tulvar_host::HostContext(session)));
        tulvar_host::Value arguments, prefix;
        arguments.makeContainer(0);
        prefix.setString("", -1);
        arguments.setItem(0, &prefix);
        result = tulvar_host::CallByName(*plugin, *session, "plotImage", arguments);
    }
    const bool named = result && result->kind() == tulvar_host::Value::Kind::String;
    return {named ? result->text() : std::string(), session->tree.ToJson()};
}

}  // namespace test_support
