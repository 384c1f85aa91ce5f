// The base of every plug-in: start-up with the host's context, the registry of named functions,
// call dispatch and the two framework functions "getVersionInfo" and "getFunctionInfo".
#pragma once

#include <atomic>
#include <map>
#include <memory>

#include "plugin/dynamic_interface.h"
#include "plugin/fatal_guard.h"
#include "plugin/functor.h"
#include "plugin/host_ptr.h"

namespace BNB_PLUGIN {

// Whether a fatal fault is also shown in a message box; read from the host's setting by `start`.
extern std::atomic<bool> SHOW_ERROR_MESSAGES;

class dyn_plugin_base : public idyn_plugin {
public:
    const char* getInterfaceName() override;                                        // 0
    void init() override;                                                           // 2
    void exit() override;                                                           // 3
    void clear() override;                                                          // 4
    const char16_t* getInterfaceVersion() override;                                 // 5
    const char16_t* getPluginVersion(const char16_t* ignored) override;             // 6
    const char16_t* reserved7(const char16_t* ignored) override;                    // 7
    const char16_t* reserved8(const char16_t* a, const char16_t* b) override;       // 8
    void start(ihost_context* context) override;                                    // 9
    bool call(int id, ivalue_ref* result, ivalue_ref* arguments) override;          // 10
    void registerBaseFunctions() override;                                          // 11
    void registerFunctions() override;                                              // 12

    // Registers `function` under `name`: nothing without a value factory, a name or a function;
    // a name already registered keeps its first function object. Takes ownership in every case.
    // The description is kept by pointer, so it must be a text of static storage.
    void addFunction(const char* name, int minArguments, idyn_functor* function,
                     const char16_t* description = nullptr);

    void getVersionInfo(host_ptr<ivalue>* result, host_ptr<ivalue>* arguments);
    void getFunctionInfo(host_ptr<ivalue>* result, host_ptr<ivalue>* arguments);

protected:
    dyn_plugin_base() = default;
    // Never deletes itself: the most-derived class's `release` does.
    ~dyn_plugin_base();
    dyn_plugin_base(const dyn_plugin_base&) = delete;
    dyn_plugin_base& operator=(const dyn_plugin_base&) = delete;

    // A new value from the value factory (empty when there is none).
    host_ptr<ivalue> NewValue();
    // Sets `item` under `key` when `container` is a container; the host copies it.
    static void SetItem(ivalue* container, int key, host_ptr<ivalue>& item);

    host_ptr<ihost_context> m_context;
    host_ptr<idata_tree> m_dataTree;
    host_ptr<ivalue_factory> m_valueFactory;
    int m_nContextVersion = 0;
    int m_nDataTreeVersion = 0;
    int m_nValueFactoryVersion = 0;
    std::map<int, std::unique_ptr<idyn_functor>> m_functions;

private:
    // Reports a fault that ended `function` and ends the process; never returns.
    [[noreturn]] void EndAfterFatalFault(FatalFault fault, const char* function);
};

}  // namespace BNB_PLUGIN
