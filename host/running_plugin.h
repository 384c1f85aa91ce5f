// A plug-in object from start to release, and calls of its functions by name: the steps every
// host of the module takes, in the order the plug-in relies on.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/document.h"
#include "host/host_context.h"
#include "host/value.h"
#include "plugin/dynamic_interface.h"

namespace tulvar_host {

struct Released {
    template <class T>
    void operator()(T* object) const { object->release(1); }
};

// Started on construction, stopped and released on destruction; must go before its module.
class RunningPlugin {
public:
    RunningPlugin(BNB_PLUGIN::idyn_plugin* plugin, std::unique_ptr<HostContext, Released> context);
    RunningPlugin(const RunningPlugin&) = delete;
    RunningPlugin& operator=(const RunningPlugin&) = delete;
    ~RunningPlugin();
    BNB_PLUGIN::idyn_plugin& operator*() const { return *m_plugin; }

private:
    BNB_PLUGIN::idyn_plugin* m_plugin;
};

// Calls a function by name; nullopt when the plug-in refused the call.
std::optional<Value> CallByName(BNB_PLUGIN::idyn_plugin& plugin, HostSession& session, const char* name,
                                const Value& arguments);

bool IsRegistered(const HostSession& session, std::string_view name);
// Why a call was refused: the plug-in lacks the function, or turned the call down.
std::string Refusal(const HostSession& session, const char* name);

}  // namespace tulvar_host
