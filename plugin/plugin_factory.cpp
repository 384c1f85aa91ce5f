// The module's one exported symbol.
#include <new>

#include "plugin/tulvar_plugin.h"

// `release` destroys the object, whose destructor is private; null comes back when memory runs
// out.
extern "C" __attribute__((visibility("default"))) PDL::DynamicClass* Createtulvar_plugin() {
    try {
        return new (std::nothrow) BNB_PLUGIN::tulvar_plugin();
    } catch (...) {
        return nullptr;
    }
}
