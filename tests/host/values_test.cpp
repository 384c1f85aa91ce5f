// Values, key names and the context's file names, beyond what the slot test proves.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/document.h"
#include "host/host_context.h"
#include "host/value.h"

namespace tulvar_host {
namespace {

// Checks text conversion and deep copying of values, the stability of key ids, and how file names
// are cut to a buffer. The classes are called directly here, not through table slots. The
// conversion and file name tests run tables of cases, with the row's label or expected name as the
// trace. The copy and key tests instead change things after the fact, by editing the originals,
// adding thousands of names or racing threads, and then check that earlier results still hold.
TEST(Value, TextsConvertBetweenUtf8AndUtf16) {
    const struct {
        const char* what;
        bool wide;
        std::u16string wideIn;
        std::string narrowIn;
        // Counts units of the input, UTF-16 units for wide text and bytes for narrow text; -1
        // reads up to the NUL.
        int length;
        std::string text;
        std::u16string wideText;
    } cases[] = {
        {"wide, NUL-terminated", true, u"Q m\u00B3/h", "", -1, "Q m\u00B3/h", u"Q m\u00B3/h"},
        {"wide, counted", true, u"abcdef", "", 3, "abc", u"abc"},
        {"wide, surrogate pair", true, u"\U0001F600", "", -1, "\xF0\x9F\x98\x80", u"\U0001F600"},
        {"wide, lone surrogate", true, std::u16string(1, char16_t(0xD800)) + u"x", "", -1, "\xEF\xBF\xBDx",
         std::u16string(1, char16_t(0xD800)) + u"x"},
        {"narrow, counted", false, u"", "abcdef", 2, "ab", u"ab"},
        {"narrow, not UTF-8", false, u"", "\xB0" "C", -1, "\xB0" "C", u"\uFFFDC"},
        {"narrow, overlong", false, u"", "\xC0\xAF", -1, "\xC0\xAF", u"\uFFFD\uFFFD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Value value;
        if (c.wide) {
            value.setWString(c.wideIn.c_str(), c.length);
            EXPECT_EQ(value.kind(), Value::Kind::WString);
        } else {
            value.setString(c.narrowIn.c_str(), c.length);
            EXPECT_EQ(value.kind(), Value::Kind::String);
        }
        // Text comes back unchanged in the form it was set in, even when malformed; only the
        // conversion to the other form substitutes U+FFFD. A lone 0xD800 stays in wideText() but
        // becomes EF BF BD in text(), and the two bytes C0 AF become two U+FFFD.
        EXPECT_EQ(value.text(), c.text);
        EXPECT_EQ(value.wideText(), c.wideText);
        EXPECT_STREQ(value.getString(), c.text.c_str());
    }
    Value none;
    // Null text makes an empty string, which is a different kind from an Empty value.
    none.setString(nullptr, -1);
    EXPECT_EQ(none.kind(), Value::Kind::String);
    EXPECT_STREQ(none.getString(), "");
}

TEST(Value, CopiesAreDeep) {
    Value inner;
    inner.makeContainer(0);
    Value leaf;
    leaf.setInt(1);
    inner.setItem(5, &leaf);
    Value outer;
    outer.makeContainer(0);
    outer.setItem(1, &inner);
    outer.setItem(2, &outer);  // a container may take a copy of itself

    const Value copy(outer);
    // Containers store copies, so changing leaf alone would reach nothing: the new value is put
    // back level by level. Setting a key that exists replaces its item.
    leaf.setInt(2);
    inner.setItem(5, &leaf);
    outer.setItem(1, &inner);
    ASSERT_EQ(copy.count(), 2);
    EXPECT_EQ(copy.item(1)->item(5)->intValue(), 1);
    // The self-copy was taken while outer held only key 1, so it counts 1 item although copy
    // itself counts 2.
    EXPECT_EQ(copy.item(2)->count(), 1);
    EXPECT_EQ(outer.item(1)->item(5)->intValue(), 2);

    Value text;
    text.setString("x", -1);
    // Setting an item on a string is ignored and does not turn it into a container.
    text.setItem(1, &leaf);  // only containers hold items
    EXPECT_EQ(text.count(), 0);
    EXPECT_EQ(text.getItem(1), nullptr);
}

TEST(KeyRegistry, IdsAreStableAndNamesStayValid) {
    KeyRegistry keys;
    EXPECT_EQ(keys.getKeyId("plotImage"), 1);
    EXPECT_EQ(keys.getKeyId("reset"), 2);
    const char* first = keys.getKeyName(1);
    // Enough names to make the registry's storage grow. The pointer taken before must still be the
    // same address and still read "plotImage" afterwards.
    for (int i = 0; i < 5000; ++i) keys.getKeyId("key" + std::to_string(i));
    EXPECT_EQ(keys.getKeyId("plotImage"), 1);
    EXPECT_EQ(keys.getKeyName(1), first);
    EXPECT_STREQ(first, "plotImage");
    EXPECT_EQ(keys.getKeyName(0), nullptr);
    // Two names plus 5000 more use ids 1 to 5002, so 5003 is the first one not given out.
    EXPECT_EQ(keys.getKeyName(5003), nullptr);
    EXPECT_EQ(keys.getKeyName(-1), nullptr);
}

TEST(KeyRegistry, ThreadsAgreeOnIds) {
    KeyRegistry keys;
    // One result vector per thread, created before the threads start so that the captured
    // references stay valid and no two threads write to the same vector.
    std::vector<std::vector<int>> seen(4);
    std::vector<std::thread> threads;
    for (auto& ids : seen)
        threads.emplace_back([&keys, &ids] {
            for (int i = 0; i < 500; ++i) ids.push_back(keys.getKeyId("name" + std::to_string(i)));
        });
    for (auto& thread : threads) thread.join();
    for (const auto& ids : seen) EXPECT_EQ(ids, seen[0]);
    // The four threads make 2000 requests for the same 500 names, so ids must end at 500; a name
    // registered twice in a race would push them further.
    EXPECT_EQ(keys.getKeyName(501), nullptr);
}

TEST(HostContext, MakeFileNameFitsTheBuffer) {
    const struct {
        const char* base;
        const char* extension;
        // Counts bytes without the NUL: "out/chart.png" has 13, so 13 fits it whole and 11 cuts it
        // to "out/chart.p". In "dir/" plus two umlauts, 4 bytes and one 2-byte letter fill 6
        // exactly.
        int size;
        const char* expected;  // null: nothing written
    } cases[] = {
        {"out/chart", "png", 100, "out/chart.png"},
        {"out/chart", "png", 13, "out/chart.png"},
        {"out/chart", "png", 11, "out/chart.p"},
        {"out/chart", nullptr, 100, "out/chart"},
        {"out/chart", "", 100, "out/chart"},
        {"dir/\u00E4\u00F6", "emf", 6, "dir/\u00E4"},
        {"out/chart", "png", 0, nullptr},
        {"out/chart", "png", -5, nullptr},
    };
    auto session = std::make_shared<HostSession>();
    const std::unique_ptr<HostContext> context(new HostContext(session));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected ? c.expected : "nothing");
        // The context was built before this assignment, so makeFileName has to read the base from
        // the session at each call.
        session->outputBase = c.base;
        char buffer[128];
        // The filler shows when nothing was written and, in the 8 bytes after the NUL, when too
        // much was.
        std::memset(buffer, 'Z', sizeof buffer);
        context->makeFileName(buffer, c.size, c.extension, 0);
        if (c.expected == nullptr) {
            EXPECT_EQ(buffer[0], 'Z');
        } else {
            EXPECT_STREQ(buffer, c.expected);
            EXPECT_EQ(std::string(buffer + std::strlen(buffer) + 1, 8), "ZZZZZZZZ") << "wrote past the NUL";
        }
    }
    context->makeFileName(nullptr, 10, "png", 0);  // no buffer: nothing happens
}

}  // namespace
}  // namespace tulvar_host
