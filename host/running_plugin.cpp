/*
 * Takes a plug-in object through its life, from start and registration to exit and release, and
 * calls its functions by name in between.
 */
#include "host/running_plugin.h"

#include "host/value_ref.h"

namespace tulvar_host {

RunningPlugin::RunningPlugin(BNB_PLUGIN::idyn_plugin* plugin, std::unique_ptr<HostContext, Released> context)
    : m_plugin(plugin) {
    m_plugin->start(context.release());  // the plug-in owns the context
    m_plugin->registerBaseFunctions();
    m_plugin->registerFunctions();
    m_plugin->init();
}

RunningPlugin::~RunningPlugin() {
    // The object must still exist for exit, so release comes last.
    m_plugin->exit();
    m_plugin->release(1);
}

std::optional<Value> CallByName(BNB_PLUGIN::idyn_plugin& plugin, HostSession& session, const char* name,
                                const Value& arguments) {
    // Both references are given back through release(1), not delete, on the refused path too.
    const std::unique_ptr<ValueRef, Released> result(new ValueRef());
    const std::unique_ptr<ValueRef, Released> argumentRef(new ValueRef(arguments));
    if (!plugin.call(session.keys.getKeyId(name), result.get(), argumentRef.get())) return std::nullopt;
    return result->value();
}

bool IsRegistered(const HostSession& session, std::string_view name) {
    for (const std::string& registered : session.registeredFunctions)
        if (registered == name) return true;
    return false;
}

std::string Refusal(const HostSession& session, const char* name) {
    // Registration is looked at after the failure, to tell a missing function from a refused call.
    if (!IsRegistered(session, name)) return std::string("the plug-in has no function ") + name;
    return std::string("the plug-in refused the call of ") + name;
}

}  // namespace tulvar_host
