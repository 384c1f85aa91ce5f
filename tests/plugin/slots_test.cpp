// The plug-in object's virtual table, called by slot number as a separately compiled host does.
#include <gtest/gtest.h>

#include <string>

#include "plugin_harness.h"

namespace {

using namespace plugin_test;

// Calls a virtual function by its position. The object's first word points to the table, and the
// entry is called as a plain function with the object as its first argument, which relies on an
// ABI that passes `this` that way. `Args` is deduced from what the caller writes, so each argument
// must already have the exact parameter type; no conversion to the real signature takes place.
template <class R, class... Args>
R CallSlot(void* object, int slot, Args... args) {
    void** table = *reinterpret_cast<void***>(object);
    return reinterpret_cast<R (*)(void*, Args...)>(table[slot])(object, args...);
}

// `slot` and `what` only label a failure. The number actually called is the one written inside
// `run`, so the two must be changed together.
struct SlotStep {
    int slot;
    const char* what;
    void (*run)(PluginHarness& harness, void* object);
};

// In the order a host calls them; each step checks the effect of its slot.
const SlotStep kLifecycle[] = {
    {0, "getInterfaceName", [](PluginHarness&, void* object) {
         EXPECT_STREQ(CallSlot<const char*>(object, 0), "dynamic_interface");
     }},
    {9, "start", [](PluginHarness& harness, void* object) {
         // The cast matters: without it the slot would receive a `HostContext*` where it expects
         // the interface pointer, and nothing would adjust it.
         CallSlot<void>(object, 9, static_cast<BNB_PLUGIN::ihost_context*>(new tulvar_host::HostContext(harness.session)));
         // The harness itself holds one reference to the session, so any count above 1 comes from
         // the host objects.
         EXPECT_GT(harness.session.use_count(), 1);  // context, tree and factory are held
     }},
    {11, "registerBaseFunctions", [](PluginHarness& harness, void* object) {
         CallSlot<void>(object, 11);
         EXPECT_EQ(harness.session->registeredFunctions, (std::vector<std::string>{"getVersionInfo", "getFunctionInfo"}));
     }},
    {12, "registerFunctions", [](PluginHarness& harness, void* object) {
         CallSlot<void>(object, 12);
         // The list still begins with the two base functions, because slot 12 appends to what slot
         // 11 registered.
         EXPECT_EQ(harness.session->registeredFunctions,
                   (std::vector<std::string>{"getVersionInfo", "getFunctionInfo", "reset", "plotImage"}));
     }},
    {2, "init", [](PluginHarness& harness, void* object) {
         CallSlot<void>(object, 2);
         EXPECT_NE(harness.plugin->m_pTextBuffer, nullptr);
         EXPECT_EQ(harness.plugin->m_nTextBufferSize, 2047);
     }},
    {5, "getInterfaceVersion", [](PluginHarness&, void* object) {
         EXPECT_EQ(std::u16string(CallSlot<const char16_t*>(object, 5)), u"1.0");
     }},
    {6, "getPluginVersion", [](PluginHarness&, void* object) {
         EXPECT_EQ(std::u16string(CallSlot<const char16_t*>(object, 6, u"ignored")), u"2.0 - QM Plotting Plugin");
     }},
    {7, "placeholder with one argument", [](PluginHarness&, void* object) {
         EXPECT_EQ(std::u16string(CallSlot<const char16_t*>(object, 7, u"a")), u"");
     }},
    {8, "placeholder with two arguments", [](PluginHarness&, void* object) {
         EXPECT_EQ(std::u16string(CallSlot<const char16_t*>(object, 8, u"a", u"b")), u"");
     }},
    {10, "call", [](PluginHarness& harness, void* object) {
         ValueRef result;
         ValueRef arguments(ArgumentList({}));
         // The two references are cast to the interface type for the same reason as the context in
         // slot 9. The id comes from the session's key table, which is also where the harness
         // looks up names.
         EXPECT_TRUE(CallSlot<bool>(object, 10, harness.Id("getVersionInfo"),
                                    static_cast<BNB_PLUGIN::ivalue_ref*>(&result),
                                    static_cast<BNB_PLUGIN::ivalue_ref*>(&arguments)));
         EXPECT_EQ(result.value().count(), 3);
     }},
    {4, "clear", [](PluginHarness& harness, void* object) {
         // Has to follow the `init` step, which made the buffer that is dropped here.
         CallSlot<void>(object, 4);
         EXPECT_EQ(harness.plugin->m_pTextBuffer, nullptr);
         EXPECT_EQ(harness.plugin->m_nTextBufferSize, 0);
     }},
    {3, "exit", [](PluginHarness& harness, void* object) {
         // The step before has already dropped the buffer, so it is made again to give `exit`
         // something to remove.
         harness.plugin->init();
         CallSlot<void>(object, 3);
         EXPECT_EQ(harness.plugin->m_pTextBuffer, nullptr);
         EXPECT_TRUE(harness.Call("getFunctionInfo").ran);  // the registry stays
     }},
    {1, "release", [](PluginHarness& harness, void* object) {
         // This is `unique_ptr::release`, which gives up ownership without ending the object.
         // Otherwise the harness would release the plug-in a second time when it is destroyed. The
         // step must stay last, because the object is gone after the slot call.
         harness.plugin.release();
         CallSlot<void>(object, 1, 1);
         // Back to the harness's own reference, so the plug-in has let go of its context, tree and
         // factory.
         EXPECT_EQ(harness.session.use_count(), 1);  // every host object was released with it
     }},
};

TEST(PluginSlots, EverySlotDoesItsJobWhenCalledByNumber) {
    PluginHarness harness;
    void* object = static_cast<PDL::DynamicClass*>(harness.plugin.get());
    // `CallSlot` reads the table from the start of the object, so the base class must lie at
    // offset 0.
    ASSERT_EQ(object, static_cast<void*>(harness.plugin.get()));  // the host's pointer is the object's
    // The steps share one harness and build on each other, so a step cannot be moved or run alone.
    for (const SlotStep& step : kLifecycle) {
        SCOPED_TRACE(testing::Message() << "slot " << step.slot << " " << step.what);
        step.run(harness, object);
    }
}

}  // namespace
