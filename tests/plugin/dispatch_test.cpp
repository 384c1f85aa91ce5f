// The registry of named functions, call dispatch, the framework functions and the plug-in's
// own state, all through the real host.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>

#include "plugin_harness.h"

namespace {

using namespace plugin_test;
using BNB_PLUGIN::dyn_argsfunctor;
using BNB_PLUGIN::host_ptr;
using BNB_PLUGIN::ivalue;

// GoogleTest builds a new fixture for each test, so names registered and fields overwritten in one
// test do not carry over to the next. Each test body starts with the plug-in already started, its
// functions registered and its state initialised.
class DispatchTest : public testing::Test {
protected:
    void SetUp() override {
        // Pictures below 16 pixels end a plot request before any chart work: dispatch is what
        // these tests look at, so "plotImage" must leave its result and write no file.
        harness.session->tree = nlohmann::json{{"P", {{"PIC_WIDTH", 15}}}, {"PLOT", {{"PIC_WIDTH", 15}}}};
        // The tree has to be in place before this call, because starting the plug-in already reads
        // settings from it. Both "P" and "PLOT" are configured because the tests below pass either
        // name to "plotImage".
        harness.StartAll();
    }
    PluginHarness harness;
};

// The 7 passed in is a marker: a refused call must hand back the same kind and value, so an
// accidental write or a replaced result would show.
TEST_F(DispatchTest, AnUnregisteredIdIsRefusedWithoutTouchingTheResult) {
    const CallOutcome outcome = harness.Call(harness.Id("noSuchFunction"), ArgumentList({}), IntValue(7));
    EXPECT_FALSE(outcome.ran);
    EXPECT_EQ(outcome.result.kind(), Value::Kind::Int);
    EXPECT_EQ(outcome.result.intValue(), 7);
}

// One call to make: the function's name, the value handed over as its argument list, and whether
// dispatch is expected to run it.
struct ArgumentCase {
    const char* function;
    Value arguments;
    bool runs;
};

// The registered minimum is compared with the number of items in the container, and a value that
// is not a container counts as zero. So "plotImage" with a minimum of 1 refuses a bare text, while
// "reset" with a minimum of 0 accepts the same kind of value. Surplus arguments do not stop a
// call, as the three given to "reset" show.
TEST_F(DispatchTest, TheMinimumArgumentCountDecidesWhetherAFunctionRuns) {
    const ArgumentCase cases[] = {
        {"plotImage", ArgumentList({}), false},
        {"plotImage", TextValue("PLOT"), false},  // not a container: no arguments
        {"plotImage", Value(), false},
        {"plotImage", ArgumentList({TextValue("PLOT")}), true},
        {"reset", ArgumentList({}), true},
        {"reset", TextValue("x"), true},
        {"reset", ArgumentList({IntValue(1), IntValue(2), TextValue("3")}), true},
        {"getVersionInfo", Value(), true},
        {"getFunctionInfo", ArgumentList({IntValue(1)}), true},
    };
    for (const ArgumentCase& c : cases) {
        const CallOutcome outcome = harness.Call(harness.Id(c.function), c.arguments, IntValue(7));
        EXPECT_EQ(outcome.ran, c.runs) << c.function << " with " << c.arguments.count() << " arguments";
        // Only refused calls are checked for the marker, since the two information functions
        // replace the result with a container when they run.
        if (!c.runs) {
            EXPECT_EQ(outcome.result.intValue(), 7) << c.function;
        }
    }
}

// Running and producing a result are separate things: both calls report that they ran, yet the 7
// stays. The single argument is there to meet the minimum of "plotImage"; "reset" runs with or
// without it.
TEST_F(DispatchTest, ResetAndPlotImageLeaveTheResultAsItWas) {
    for (const char* function : {"reset", "plotImage"}) {
        const CallOutcome outcome = harness.Call(harness.Id(function), ArgumentList({TextValue("P")}), IntValue(7));
        EXPECT_TRUE(outcome.ran) << function;
        EXPECT_EQ(outcome.result.intValue(), 7) << function;
    }
}

TEST_F(DispatchTest, GetFunctionInfoListsEveryFunctionByIdWithItsMinimumAndDescription) {
    // A minimum of -1 is reported exactly as it was registered, not raised to 0.
    const std::map<std::string, int> minimum = {
        {"getVersionInfo", -1}, {"getFunctionInfo", -1}, {"reset", 0}, {"plotImage", 1}};
    const CallOutcome outcome = harness.Call("getFunctionInfo");
    ASSERT_TRUE(outcome.ran);
    ASSERT_EQ(outcome.result.kind(), Value::Kind::Container);
    // The count catches a function that is registered but absent from the map above; the loop
    // catches one that is in the map but not registered.
    EXPECT_EQ(outcome.result.count(), 4);
    for (const auto& [name, count] : minimum) {
        SCOPED_TRACE(name);
        // Records are found by the id of the function's name, and their fields by the ids of the
        // field names, so the test does not depend on the order of the entries.
        const Value* record = outcome.result.item(harness.Id(name.c_str()));
        ASSERT_NE(record, nullptr);
        const Value* minArguments = record->item(harness.Id("minArguments"));
        const Value* internalType = record->item(harness.Id("internalType"));
        const Value* description = record->item(harness.Id("description"));
        // The assertion leaves the test before the pointers are used; an expectation would carry
        // on and dereference null.
        ASSERT_TRUE(minArguments && internalType && description);
        EXPECT_EQ(minArguments->kind(), Value::Kind::Int);
        EXPECT_EQ(minArguments->intValue(), count);
        EXPECT_EQ(internalType->wideText(), u"dyn_argsfunctor");
        EXPECT_EQ(description->kind(), Value::Kind::WString);
        EXPECT_FALSE(description->wideText().empty()) << "what --function-info shows a user";
    }
}

// The compiler's form "Mar 12 2013"; a day below 10 is padded with a space ("Mar  2 2013").
bool IsBuildDate(const std::string& text) {
    static const std::string months = "JanFebMarAprMayJunJulAugSepOctNovDec";
    // The length is tested first, which keeps the fixed positions used here and below inside the
    // string.
    if (text.size() != 11 || text[3] != ' ' || text[6] != ' ') return false;
    // Every month name starts at a multiple of three in the joined string. "Mar" is found at 6 and
    // passes, while "anF" is found at 1 and is turned down by the remainder test.
    const std::size_t month = months.find(text.substr(0, 3));
    if (month == std::string::npos || month % 3 != 0) return false;
    // The day takes positions 4 and 5: a space and 1 to 9, or a first digit of 1 to 3 and a second
    // digit. For "Mar 12 2013" these are '1' and '2', and the year begins at position 7.
    const bool dayOk = (text[4] == ' ' && text[5] >= '1' && text[5] <= '9') ||
                       (text[4] >= '1' && text[4] <= '3' && std::isdigit(static_cast<unsigned char>(text[5])));
    // The cast matters because isdigit is undefined for negative values, which a plain char can
    // hold.
    return dayOk && std::all_of(text.begin() + 7, text.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

TEST_F(DispatchTest, GetVersionInfoGivesTheVersionsAndTheBuildDate) {
    const CallOutcome outcome = harness.Call("getVersionInfo");
    ASSERT_TRUE(outcome.ran);
    const Value* interfaceVersion = outcome.result.item(harness.Id("interfaceVersion"));
    const Value* pluginVersion = outcome.result.item(harness.Id("pluginVersion"));
    const Value* date = outcome.result.item(harness.Id("compilationDate"));
    ASSERT_TRUE(interfaceVersion && pluginVersion && date);
    EXPECT_EQ(interfaceVersion->wideText(), u"1.0");
    EXPECT_EQ(pluginVersion->wideText(), u"2.0 - QM Plotting Plugin");
    // The date is a narrow string while the two versions are wide ones, hence text() here and
    // wideText() above.
    EXPECT_EQ(date->kind(), Value::Kind::String);
    EXPECT_TRUE(IsBuildDate(date->text())) << date->text();
}

TEST_F(DispatchTest, ACallFromAnotherThreadCreatesItsValuesThere) {
    CallOutcome outcome;
    // The join comes before any reading of the outcome, which the thread fills through a
    // reference. The values made on the worker must remain readable on this thread after the
    // worker has ended.
    std::thread([&] { outcome = harness.Call("getVersionInfo"); }).join();
    ASSERT_TRUE(outcome.ran);
    EXPECT_EQ(outcome.result.count(), 3);
}

// A function of the test's own, registered through the plug-in's registry.
struct TestFunctions {
    // It writes 99 before throwing, so a test can tell whether a half-finished result reaches the
    // caller.
    void Throw(host_ptr<ivalue>* result, host_ptr<ivalue>*) {
        result->value()->setInt(99);
        throw std::runtime_error("thrown inside a function");
    }
};

// Counts its calls and its own destruction, to see who owns it.
class CountedFunctor final : public BNB_PLUGIN::idyn_functor {
public:
    // The counters are held by reference and the destructor writes to one of them, so the functor
    // must be destroyed before they go out of scope. The fixture's harness outlives the locals of
    // a test body, so a test that leaves the functor registered has to delete the plug-in itself.
    CountedFunctor(int& calls, int& destroyed) : m_calls(calls), m_destroyed(destroyed) {}
    ~CountedFunctor() override { ++m_destroyed; }
    void setMinArguments(int count) override { m_minArguments = count; }
    int getMinArguments() override { return m_minArguments; }
    void setDescription(const char16_t*) override {}
    const char16_t* getDescription() override { return nullptr; }
    const char16_t* getInternalType() override { return u"counted"; }
    void invoke(host_ptr<ivalue>*, host_ptr<ivalue>*) override { ++m_calls; }

private:
    int& m_calls;
    int& m_destroyed;
    int m_minArguments = -1;
};

TEST_F(DispatchTest, ANameRegisteredTwiceKeepsItsFirstFunction) {
    int calls = 0, destroyed = 0;
    // Ownership passes to the plug-in even when the name is already taken: the refused functor is
    // deleted during this call, and the test must not delete it again.
    harness.plugin->addFunction("reset", 5, new CountedFunctor(calls, destroyed));
    EXPECT_EQ(destroyed, 1);  // the second function object is not kept
    EXPECT_TRUE(harness.Call("reset").ran);
    // The call above ran, but not through the new functor, so the first function still answers to
    // the name.
    EXPECT_EQ(calls, 0);

    const CallOutcome info = harness.Call("getFunctionInfo");
    // The minimum is still the 0 of the first registration; the 5 offered with the second was
    // dropped along with its functor.
    EXPECT_EQ(info.result.item(harness.Id("reset"))->item(harness.Id("minArguments"))->intValue(), 0);
}

TEST_F(DispatchTest, ExitKeepsTheRegistryAndDeletionEmptiesIt) {
    int calls = 0, destroyed = 0;
    harness.plugin->addFunction("count", -1, new CountedFunctor(calls, destroyed));
    // After exit the plug-in still dispatches: the call below reaches the functor, which has not
    // been destroyed.
    harness.plugin->exit();
    EXPECT_TRUE(harness.Call("count").ran);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(destroyed, 0);
    // This is the smart pointer's reset, which deletes the plug-in, and not the registered
    // function of that name. It must happen while both counters are still in scope.
    harness.plugin.reset();
    EXPECT_EQ(destroyed, 1);
}

// The exception stops inside dispatch and turns into a call that did not run. The caller keeps its
// 7, although the function had already set 99 on the result it was given.
TEST_F(DispatchTest, AnExceptionInAFunctionFailsTheCallWithoutHandingOverItsResult) {
    TestFunctions functions;
    harness.plugin->addFunction("throws", -1, new dyn_argsfunctor<TestFunctions>(&TestFunctions::Throw, &functions));
    const CallOutcome outcome = harness.Call(harness.Id("throws"), ArgumentList({}), IntValue(7));
    EXPECT_FALSE(outcome.ran);
    EXPECT_EQ(outcome.result.intValue(), 7);
}

// This test builds its own harness because the fixture would already have started the plug-in with
// a context. Each later step must cope with the null one, leaving nothing registered with the host
// and "reset" refused.
TEST(Registration, WithoutAContextNothingIsRegistered) {
    PluginHarness harness;
    harness.plugin->start(nullptr);
    harness.plugin->registerBaseFunctions();
    harness.plugin->registerFunctions();
    harness.plugin->init();
    EXPECT_TRUE(harness.session->registeredFunctions.empty());
    EXPECT_FALSE(harness.Call("reset").ran);
}

// Only a JSON boolean changes the flag. An empty tree keeps whatever value was there, which is why
// that case is tried from both true and false, and the number 1 also leaves the flag alone.
TEST(ShowErrorMessages, StartReadsTheHostSettingAndKeepsTheFlagWhenItIsAbsent) {
    struct FlagCase {
        const char* tree;
        bool before;
        bool after;
    };
    const FlagCase cases[] = {
        {R"({})", true, true},
        {R"({})", false, false},
        {R"({"ROOT":{"CATALOG":{"BRISSCRIPT":{"SHOW_ERROR_MESSAGES":false}}}})", true, false},
        {R"({"ROOT":{"CATALOG":{"BRISSCRIPT":{"SHOW_ERROR_MESSAGES":true}}}})", false, true},
        {R"({"ROOT":{"CATALOG":{"BRISSCRIPT":{"SHOW_ERROR_MESSAGES":1}}}})", true, true},  // not a bool
    };
    for (const FlagCase& c : cases) {
        // The flag is set before Start, which is the step that may overwrite it.
        BNB_PLUGIN::SHOW_ERROR_MESSAGES = c.before;
        PluginHarness harness;
        harness.session->tree = nlohmann::json::parse(c.tree);
        harness.Start();
        EXPECT_EQ(BNB_PLUGIN::SHOW_ERROR_MESSAGES.load(), c.after) << c.tree << " from " << c.before;
    }
    // The flag is global and outlives each harness, so it is put back to true for the tests that
    // run afterwards in the same process.
    BNB_PLUGIN::SHOW_ERROR_MESSAGES = true;
}

// The defaults that `clear` restores, and the state `init` and "reset" prepare.
void ExpectPreparedDefaults(const tulvar_plugin& plugin) {
    EXPECT_EQ(plugin.m_pChart, nullptr);
    EXPECT_EQ(plugin.m_dXUnitKorrFactor, 0.0);
    EXPECT_EQ(plugin.m_dYUnitKorrFactor, 0.0);
    EXPECT_EQ(plugin.m_dXScaleFactor, 0.0);
    EXPECT_EQ(plugin.m_dYScaleFactor, 0.0);
    EXPECT_EQ(plugin.m_nScaleType, 1);
    EXPECT_FALSE(plugin.m_bGridHidden);
    EXPECT_TRUE(plugin.m_bGridOnTop);
    EXPECT_EQ(plugin.m_nPicWidth, 800);
    EXPECT_EQ(plugin.m_nPicHeight, 600);
    EXPECT_EQ(plugin.m_nLeftMargin, 5);
    EXPECT_EQ(plugin.m_nRightMargin, 34);
    EXPECT_EQ(plugin.m_nTopMargin, 20);
    EXPECT_EQ(plugin.m_nBottomMargin, 30);
    EXPECT_EQ(plugin.m_dChartMinX, 0.0);
    EXPECT_EQ(plugin.m_dChartMaxX, 0.0);
    EXPECT_EQ(plugin.m_dChartMinY, 0.0);
    EXPECT_EQ(plugin.m_dChartMaxY, 0.0);
    EXPECT_EQ(plugin.m_dLineWidthFactor, 1.0);
    EXPECT_EQ(plugin.m_dLineWidthMin, 1.0);
    EXPECT_EQ(plugin.m_dFontSizeFactor, 1.0);
    EXPECT_EQ(plugin.m_nFontSizeText, 0);
    EXPECT_EQ(plugin.m_strFontNameText, "");
    EXPECT_EQ(plugin.m_pSpline, nullptr);
    EXPECT_EQ(plugin.m_pAccel, nullptr);
    EXPECT_EQ(plugin.m_pSplineX, nullptr);
    EXPECT_EQ(plugin.m_pSplineY, nullptr);
    EXPECT_EQ(plugin.m_nSplinePoints, 0u);

    // A failed assertion returns from this helper only, not from the test that called it. It is
    // still needed here, as the loop below reads through the pointer.
    ASSERT_NE(plugin.m_pTextBuffer, nullptr);
    EXPECT_EQ(plugin.m_nTextBufferSize, 2047);
    for (std::size_t i = 0; i < tulvar_plugin::kTextBufferChars; ++i) ASSERT_EQ(plugin.m_pTextBuffer[i], '\0') << i;

    struct StyleCase {
        const char* what;
        const CCurveStyle* style;
        platform::COLORREF line, fill;
        int penStyle, width;
        float floatWidth;
    };
    const StyleCase styles[] = {
        {"line style", plugin.m_pLineStyle.get(), 0x0000FF, 0x000000, 0, 2, 2.0f},
        {"marker style", plugin.m_pMarkerStyle.get(), 0x000000, 0x000000, 21, 8, 8.0f},
    };
    for (const StyleCase& s : styles) {
        SCOPED_TRACE(s.what);
        ASSERT_NE(s.style, nullptr);
        EXPECT_EQ(s.style->m_crLine, s.line);
        EXPECT_EQ(s.style->m_crFill, s.fill);
        EXPECT_EQ(s.style->m_nStyle, s.penStyle);
        EXPECT_EQ(s.style->m_nWidth, s.width);
        EXPECT_EQ(s.style->m_fWidth, s.floatWidth);
    }
}

// Leaves a mark in every field, so that whatever is not reset shows.
void Scribble(tulvar_plugin& plugin) {
    // The value 9 differs from each numeric default checked above, and the two grid flags are
    // inverted. A field added to the plug-in needs a line here and one in the check of the
    // defaults, with a mark unlike its default.
    plugin.m_dXUnitKorrFactor = plugin.m_dYUnitKorrFactor = plugin.m_dXScaleFactor = plugin.m_dYScaleFactor = 9.0;
    plugin.m_nScaleType = 9;
    plugin.m_bGridHidden = true;
    plugin.m_bGridOnTop = false;
    plugin.m_nPicWidth = plugin.m_nPicHeight = 9;
    plugin.m_nLeftMargin = plugin.m_nRightMargin = plugin.m_nTopMargin = plugin.m_nBottomMargin = 9;
    plugin.m_dChartMinX = plugin.m_dChartMaxX = plugin.m_dChartMinY = plugin.m_dChartMaxY = 9.0;
    plugin.m_dLineWidthFactor = plugin.m_dLineWidthMin = plugin.m_dFontSizeFactor = 9.0;
    plugin.m_nFontSizeText = 9;
    plugin.m_strFontNameText = "Courier New";
    // The buffer and the styles are null after clear, so these guards let the function run on a
    // cleared plug-in too.
    if (plugin.m_pTextBuffer) plugin.m_pTextBuffer[0] = 'x';
    if (plugin.m_pLineStyle) tulvar_plugin::SetStyle(*plugin.m_pLineStyle, 1, 2, 3, 4, 5.0f);
    if (plugin.m_pMarkerStyle) tulvar_plugin::SetStyle(*plugin.m_pMarkerStyle, 1, 2, 3, 4, 5.0f);
    static const double xs[] = {0.0, 1.0, 2.0};
    static const double ys[] = {0.0, 1.0, 4.0};
    plugin.m_pInterpType = gsl_interp_linear;
    plugin.m_nSplinePoints = 3;
    // The arrays are allocated with new[] because the plug-in's smart pointers take ownership of
    // them; the static arrays could not be handed over.
    plugin.m_pSplineX.reset(new double[3]{xs[0], xs[1], xs[2]});
    plugin.m_pSplineY.reset(new double[3]{ys[0], ys[1], ys[2]});
    plugin.m_pAccel.reset(gsl_interp_accel_alloc());
    plugin.m_pSpline.reset(gsl_spline_alloc(gsl_interp_linear, 3));
    // GSL wants the same point count here as in the allocation, and strictly increasing x values.
    // It returns 0 on success and copies the points into the spline.
    ASSERT_EQ(gsl_spline_init(plugin.m_pSpline.get(), xs, ys, 3), 0);
}

// The first check covers the state left by the fixture's start. The fields are then overwritten
// before "reset" and again before init, so each of the two has to restore everything by itself.
TEST_F(DispatchTest, InitAndResetPrepareTheDefaults) {
    ExpectPreparedDefaults(*harness.plugin);
    Scribble(*harness.plugin);
    ASSERT_TRUE(harness.Call("reset").ran);
    ExpectPreparedDefaults(*harness.plugin);
    Scribble(*harness.plugin);
    harness.plugin->init();
    ExpectPreparedDefaults(*harness.plugin);
}

// Clearing goes further than "reset" for owned objects and leaves them null, where "reset" leaves
// a fresh buffer and fresh styles. Plain settings return to their defaults, so the width goes from
// 9 back to 800.
TEST_F(DispatchTest, ClearEmptiesWhatThePluginOwns) {
    Scribble(*harness.plugin);
    harness.plugin->clear();
    EXPECT_EQ(harness.plugin->m_pTextBuffer, nullptr);
    EXPECT_EQ(harness.plugin->m_nTextBufferSize, 0);
    EXPECT_EQ(harness.plugin->m_pLineStyle, nullptr);
    EXPECT_EQ(harness.plugin->m_pMarkerStyle, nullptr);
    EXPECT_EQ(harness.plugin->m_pSpline, nullptr);
    EXPECT_EQ(harness.plugin->m_nPicWidth, 800);
}

TEST(SetStyle, ANegativeFloatWidthStoresTheIntegerWidth) {
    struct WidthCase {
        int width;
        float floatWidth;
        float stored;
    };
    // Zero is a width in its own right and is stored as given; only a value below zero falls back.
    // The last case, -2 with -0.5, stores -2.0, so the integer is taken over even when it is
    // negative itself.
    const WidthCase cases[] = {{3, 1.5f, 1.5f}, {3, 0.0f, 0.0f}, {3, -1.0f, 3.0f}, {-2, -0.5f, -2.0f}};
    for (const WidthCase& c : cases) {
        CCurveStyle style;
        tulvar_plugin::SetStyle(style, 0x123456, 0x654321, 2, c.width, c.floatWidth);
        EXPECT_EQ(style.m_crLine, 0x123456u);
        EXPECT_EQ(style.m_crFill, 0x654321u);
        EXPECT_EQ(style.m_nStyle, 2);
        // The integer width is stored as passed in, whichever value the float width ends up with.
        EXPECT_EQ(style.m_nWidth, c.width);
        EXPECT_EQ(style.m_fWidth, c.stored) << c.width << ", " << c.floatWidth;
    }
}

}  // namespace
