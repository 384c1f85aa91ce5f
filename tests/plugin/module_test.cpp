// The built module as a host meets it: loaded with dlopen, one factory, a working object.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>

#include "plugin/dynamic_interface.h"

namespace {

struct ModuleCloser {
    void operator()(void* module) const { dlclose(module); }
};

TEST(PluginModule, LoadsAndItsFactoryMakesAWorkingObject) {
    std::unique_ptr<void, ModuleCloser> module(dlopen(TULVAR_PLUGIN_MODULE, RTLD_NOW | RTLD_LOCAL));
    ASSERT_NE(module, nullptr) << dlerror();
    auto factory = reinterpret_cast<CreatePluginFunction>(dlsym(module.get(), "Createtulvar_plugin"));
    ASSERT_NE(factory, nullptr) << dlerror();
    PDL::DynamicClass* object = factory();
    ASSERT_NE(object, nullptr);
    EXPECT_STREQ(object->getInterfaceName(), "dynamic_interface");
    auto* plugin = static_cast<BNB_PLUGIN::idyn_plugin*>(object);
    EXPECT_EQ(std::u16string(plugin->getPluginVersion(u"")), u"2.0 - QM Plotting Plugin");
    plugin->init();
    plugin->exit();
    object->release(1);

    // Nothing of the frame is visible from outside.
    EXPECT_EQ(dlsym(module.get(), "_ZN10BNB_PLUGIN17CurrentThreadDataEv"), nullptr);
}

}  // namespace
