// A plug-in object driven by the real host, as tulvar-plot drives it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/document.h"
#include "host/host_context.h"
#include "host/value.h"
#include "host/value_ref.h"
#include "plugin/tulvar_plugin.h"

namespace plugin_test {

using BNB_PLUGIN::tulvar_plugin;
using tulvar_host::HostSession;
using tulvar_host::Value;
using tulvar_host::ValueRef;

// Host objects and plug-ins end through `release(1)`, never through a C++ delete.
template <class T>
struct ReleaseDeleter {
    void operator()(T* object) const { object->release(1); }
};
template <class T>
using Owned = std::unique_ptr<T, ReleaseDeleter<T>>;

inline Value IntValue(int number) {
    Value value;
    value.setInt(number);
    return value;
}

inline Value TextValue(const char* text) {
    Value value;
    value.setString(text, -1);
    return value;
}

// The argument container of a call: item i is argument i.
inline Value ArgumentList(const std::vector<Value>& arguments) {
    Value list;
    list.makeContainer(0);
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        Value item = arguments[i];
        list.setItem(static_cast<int>(i), &item);
    }
    return list;
}

struct CallOutcome {
    bool ran = false;
    Value result;
};

class PluginHarness {
public:
    PluginHarness() : session(std::make_shared<HostSession>()), plugin(new tulvar_plugin()) {}

    // start, both registrations and init, in the host's order.
    void StartAll() {
        Start();
        plugin->registerBaseFunctions();
        plugin->registerFunctions();
        plugin->init();
    }

    void Start() { plugin->start(new tulvar_host::HostContext(session)); }

    int Id(const char* name) { return session->keys.getKeyId(name); }

    CallOutcome Call(int id, const Value& arguments, const Value& initialResult = Value()) {
        ValueRef result(initialResult);
        ValueRef argumentRef(arguments);
        CallOutcome outcome;
        outcome.ran = plugin->call(id, &result, &argumentRef);
        outcome.result = result.value();
        return outcome;
    }

    CallOutcome Call(const char* name, const std::vector<Value>& arguments = {}) {
        return Call(Id(name), ArgumentList(arguments));
    }

    std::shared_ptr<HostSession> session;
    Owned<tulvar_plugin> plugin;
};

}  // namespace plugin_test
