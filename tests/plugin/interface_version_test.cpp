// Interface version texts become the value times 100, truncated, whatever locale the host set.
#include <gtest/gtest.h>

#include <langinfo.h>

#include <clocale>
#include <cstdlib>
#include <locale.h>
#include <string>

#include "plugin/dyn_plugin_base.h"
#include "plugin/interface_version.h"
#include "plugin_harness.h"

// glibc's newlocale never frees the search list it makes from LOCPATH.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() { return "leak:__argz_add_sep\n"; }

namespace {

using BNB_PLUGIN::ParseInterfaceVersion;

struct VersionCase {
    const char16_t* text;
    int expected;
};

// Values beyond the range of int end at its limits, and nan gives 0. The lowest int is written as
// -2147483647 - 1 because 2147483648 does not fit in an int.
const VersionCase kVersionCases[] = {
    {u"1.0", 100},
    {u"1.01", 101},
    {u"2.5", 250},
    {u"1.15", 114},   // 114.99999999999999 truncated
    {u" 3", 300},     // "%lf" skips leading blanks
    {u"1.5beta", 150},
    {u"v1.0", 0},     // not a number
    {u"", 0},
    {u"\u00e91.0", 0},  // a non-ASCII character ends the number
    {u"1e300", 2147483647},
    {u"-1e300", -2147483647 - 1},
    {u"nan", 0},
};

// A locale whose decimal separator is a comma: the CTest set-up builds one under LOCPATH when
// the system has none.
const char* FindCommaLocale() {
    // Tries the names in turn and returns the first one that can be loaded and really uses a
    // comma; null means that none does.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "de_DE", "fr_FR"}) {
        locale_t candidate = newlocale(LC_ALL_MASK, name, static_cast<locale_t>(nullptr));
        if (!candidate) continue;
        // Copied into a string because the text belongs to the locale, which is freed on the next
        // line.
        const std::string separator = nl_langinfo_l(RADIXCHAR, candidate);
        freelocale(candidate);
        if (separator == ",") return name;
    }
    return nullptr;
}

// `setlocale` changes the locale of the whole process, while `uselocale` sets one for the calling
// thread that takes precedence over it. A parser that withstands only one of the two would fail in
// the other case.
enum class HostLocale { C, CommaProcessWide, CommaThisThread };

class InterfaceVersionTest : public testing::TestWithParam<HostLocale> {
protected:
    void SetUp() override {
        if (GetParam() == HostLocale::C) return;
        const char* comma = FindCommaLocale();
        // A skip in `SetUp` keeps the test body from running, but `TearDown` still runs and finds
        // `m_threadLocale` null.
        if (!comma) GTEST_SKIP() << "no locale with a decimal comma is installed or could be built";
        if (GetParam() == HostLocale::CommaProcessWide) {
            ASSERT_NE(std::setlocale(LC_ALL, comma), nullptr);
        } else {
            // Kept in a member because the locale has to exist for as long as the thread uses it.
            m_threadLocale = newlocale(LC_ALL_MASK, comma, static_cast<locale_t>(nullptr));
            ASSERT_NE(m_threadLocale, static_cast<locale_t>(nullptr));
            uselocale(m_threadLocale);
        }
        // Makes sure that the comma is in force in this thread. Without it the parsing tests could
        // pass under a point locale and prove nothing.
        ASSERT_EQ(std::string(nl_langinfo(RADIXCHAR)), ",");
    }

    void TearDown() override {
        // The thread goes back to the global locale first, since a locale must not be freed while
        // a thread still uses it. Then the global one returns to "C", the locale every C program
        // starts in, so later tests are not affected.
        uselocale(LC_GLOBAL_LOCALE);
        if (m_threadLocale) freelocale(m_threadLocale);
        std::setlocale(LC_ALL, "C");
    }

    locale_t m_threadLocale = static_cast<locale_t>(nullptr);
};

TEST_P(InterfaceVersionTest, ParsesThePointSeparatedText) {
    for (const VersionCase& versionCase : kVersionCases) {
        // On failure the text is shown with each UTF-16 unit narrowed to one char, which is exact
        // for the ASCII cases only.
        EXPECT_EQ(ParseInterfaceVersion(versionCase.text), versionCase.expected)
            << std::string(versionCase.text, versionCase.text + std::char_traits<char16_t>::length(versionCase.text));
    }
    // A null text counts as version 0, as an empty one does.
    EXPECT_EQ(ParseInterfaceVersion(nullptr), 0);
}

// The three version fields come from the three host objects' own texts.
class VersionProbe final : public BNB_PLUGIN::dyn_plugin_base {
public:
    // `Owned` ends the probe through `release(1)`, so the probe has to delete itself here and must
    // be made with `new`.
    void release(int) override { delete this; }
    using dyn_plugin_base::m_nContextVersion;
    using dyn_plugin_base::m_nDataTreeVersion;
    using dyn_plugin_base::m_nValueFactoryVersion;
};

TEST_P(InterfaceVersionTest, StartStoresTheVersionOfEachHostObject) {
    auto session = std::make_shared<tulvar_host::HostSession>();
    // Three different texts, so that a version stored in the wrong field shows up. "1.15" also
    // gives 114 rather than 115, which shows that the fields are truncated like the parser's own
    // results.
    session->contextVersion = u"1.15";
    session->dataTreeVersion = u"2.5";
    session->valueFactoryVersion = u"1.01";
    plugin_test::Owned<VersionProbe> probe(new VersionProbe());
    probe->start(new tulvar_host::HostContext(session));
    EXPECT_EQ(probe->m_nContextVersion, 114);
    EXPECT_EQ(probe->m_nDataTreeVersion, 250);
    EXPECT_EQ(probe->m_nValueFactoryVersion, 101);
}

TEST(InterfaceVersion, StartWithoutAContextLeavesEverythingEmpty) {
    plugin_test::Owned<VersionProbe> probe(new VersionProbe());
    // A null context is accepted: the call returns normally and the three fields stay 0.
    probe->start(nullptr);
    EXPECT_EQ(probe->m_nContextVersion, 0);
    EXPECT_EQ(probe->m_nDataTreeVersion, 0);
    EXPECT_EQ(probe->m_nValueFactoryVersion, 0);
}

INSTANTIATE_TEST_SUITE_P(HostLocales, InterfaceVersionTest,
                         testing::Values(HostLocale::C, HostLocale::CommaProcessWide, HostLocale::CommaThisThread),
                         [](const testing::TestParamInfo<HostLocale>& info) {
                             switch (info.param) {
                                 case HostLocale::C: return "C";
                                 case HostLocale::CommaProcessWide: return "CommaProcessWide";
                                 case HostLocale::CommaThisThread: return "CommaThisThread";
                             }
                             // Reached for no listed locale; it gives the function a value on
                             // every path.
                             return "unknown";
                         });

}  // namespace
