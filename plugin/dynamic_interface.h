// The plug-in object as the host sees it: the root class of every loadable class and the
// operations of a dynamic plug-in, in virtual-table slot order. Slot numbers are a contract with
// separately compiled hosts; see host_interfaces.h for why slot 1 is `release`.
#pragma once

#include "plugin/host_interfaces.h"

namespace PDL {

class DynamicClass {
public:
    virtual const char* getInterfaceName() = 0;                                 // 0
    virtual void release(int flags) = 0;                                        // 1

protected:
    ~DynamicClass() = default;
};

}  // namespace PDL

namespace BNB_PLUGIN {

// What a host calls on a plug-in created by its factory.
class idyn_plugin : public PDL::DynamicClass {
public:
    virtual void init() = 0;                                                    // 2
    virtual void exit() = 0;                                                    // 3
    virtual void clear() = 0;                                                   // 4
    virtual const char16_t* getInterfaceVersion() = 0;                          // 5
    virtual const char16_t* getPluginVersion(const char16_t* ignored) = 0;      // 6
    virtual const char16_t* reserved7(const char16_t* ignored) = 0;             // 7
    virtual const char16_t* reserved8(const char16_t* a, const char16_t* b) = 0;  // 8
    virtual void start(ihost_context* context) = 0;                             // 9
    virtual bool call(int id, ivalue_ref* result, ivalue_ref* arguments) = 0;   // 10
    virtual void registerBaseFunctions() = 0;                                   // 11
    virtual void registerFunctions() = 0;                                       // 12

protected:
    ~idyn_plugin() = default;
};

}  // namespace BNB_PLUGIN

// The factory the module exports; null when the object cannot be made.
extern "C" PDL::DynamicClass* Createtulvar_plugin();
using CreatePluginFunction = PDL::DynamicClass* (*)();
