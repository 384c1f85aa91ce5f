// Every listed operation of the five host interfaces, called by its slot number through the raw
// virtual table as a separately compiled plug-in calls it.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "host/data_tree.h"
#include "host/host_context.h"
#include "host/tree_path.h"
#include "host/value.h"
#include "host/value_factory.h"
#include "host/value_ref.h"

namespace tulvar_host {
namespace {

// Calls virtual functions by table index, so a method added, dropped or moved in an interface
// makes a test fail even when the code still compiles. Slot loads the table pointer from the
// object's first word, casts the chosen entry to a plain function whose first parameter is the
// object, and forwards the arguments. Nothing checks that signature: Result and the deduced
// argument types must match the real method, because no conversion takes place. The tests hold
// their objects as interface pointers, read state back through slots or the concrete class, and
// finish by passing 1 to slot 1 to release the object.
template <class Result, class... Arguments>
Result Slot(void* object, int slot, Arguments... arguments) {
    using Function = Result (*)(void*, Arguments...);
    void** table = *reinterpret_cast<void***>(object);
    return reinterpret_cast<Function>(table[slot])(object, arguments...);
}

using BNB_PLUGIN::idata_tree;
using BNB_PLUGIN::ihost_context;
using BNB_PLUGIN::ivalue;
using BNB_PLUGIN::ivalue_factory;
using BNB_PLUGIN::ivalue_ref;

TEST(HostSlots, Value) {
    ivalue* value = new Value();
    // Reads the same object through its concrete class, so a setter slot is checked without
    // relying on a getter slot. It dangles once slot 1 has released value.
    auto& seen = *static_cast<Value*>(value);
    Slot<void>(value, 13, 42);
    EXPECT_EQ(seen.kind(), Value::Kind::Int);
    EXPECT_EQ(seen.intValue(), 42);
    // A length of -1 reads up to the NUL. U+00B3 is one UTF-16 unit but two bytes in UTF-8, so
    // slot 19 must convert the text, not just narrow each unit.
    Slot<void>(value, 14, u"m\u00B3", -1);
    EXPECT_EQ(seen.kind(), Value::Kind::WString);
    EXPECT_STREQ(Slot<const char*>(value, 19), "m\u00B3");
    // The count stops the copy after 6 bytes, so "prefix.rest" is kept as "prefix" and the stored
    // text gets its own NUL.
    Slot<void>(value, 15, "prefix.rest", 6);
    EXPECT_EQ(seen.kind(), Value::Kind::String);
    EXPECT_STREQ(Slot<const char*>(value, 19), "prefix");
    EXPECT_FALSE(Slot<bool>(value, 55));

    // Turning the value into a container discards the string it held and starts with no items.
    Slot<void>(value, 37, 0);
    EXPECT_TRUE(Slot<bool>(value, 55));
    EXPECT_EQ(Slot<int>(value, 42), 0);
    ivalue* item = new Value();
    Slot<void>(item, 13, 7);
    // 3 is a key, not a position: the count becomes 1, not 4, and looking up key 4 gives null.
    Slot<void>(value, 40, 3, item);
    Slot<void>(item, 13, 8);  // the container holds a copy
    EXPECT_EQ(Slot<int>(value, 42), 1);
    ivalue* got = Slot<ivalue*>(value, 41, 3);
    ASSERT_NE(got, nullptr);
    EXPECT_NE(got, item);
    EXPECT_EQ(static_cast<Value*>(got)->intValue(), 7);
    EXPECT_EQ(Slot<ivalue*>(value, 41, 4), nullptr);

    // Clearing drops the items and leaves a count of 0. The item fetched earlier is a separate
    // object owned by the caller, so it is still released on its own below.
    Slot<void>(value, 33);
    EXPECT_EQ(seen.kind(), Value::Kind::Empty);
    EXPECT_FALSE(Slot<bool>(value, 55));
    EXPECT_EQ(Slot<int>(value, 42), 0);
    for (ivalue* owned : {got, item, value}) Slot<void>(owned, 1, 1);  // LeakSanitizer checks these
}

TEST(HostSlots, ValueRef) {
    ivalue_ref* ref = new ValueRef();
    Value value;
    value.setString("result", -1);
    // The cast matters because Slot deduces its parameter types: a bare &value would be passed as
    // Value*, not as the ivalue* the method takes.
    Slot<void>(ref, 16, static_cast<ivalue*>(&value));
    value.setInt(1);  // the reference holds a copy
    EXPECT_EQ(static_cast<ValueRef*>(ref)->value().text(), "result");
    ivalue* got = Slot<ivalue*>(ref, 17);
    ASSERT_NE(got, nullptr);
    EXPECT_STREQ(got->getString(), "result");
    got->setInt(2);  // and hands out copies
    EXPECT_EQ(static_cast<ValueRef*>(ref)->value().kind(), Value::Kind::String);
    Slot<void>(got, 1, 1);
    // Null empties the reference; it does not keep the old text. The null is typed because a bare
    // nullptr would deduce std::nullptr_t as the parameter.
    Slot<void>(ref, 16, static_cast<ivalue*>(nullptr));
    EXPECT_EQ(static_cast<ValueRef*>(ref)->value().kind(), Value::Kind::Empty);
    Slot<void>(ref, 1, 1);
}

TEST(HostSlots, ValueFactory) {
    auto session = std::make_shared<HostSession>();
    session->valueFactoryVersion = u"1.5";
    ivalue_factory* factory = new ValueFactory(session);
    EXPECT_EQ(std::u16string(Slot<const char16_t*>(factory, 5)), u"1.5");
    ivalue* created = Slot<ivalue*>(factory, 8);
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(static_cast<Value*>(created)->kind(), Value::Kind::Empty);
    Slot<void>(created, 1, 1);
    const int id = Slot<int>(factory, 10, "plotImage");
    // Ids start at 1, which leaves 0 free as the answer for a null name, as checked below.
    EXPECT_GE(id, 1);
    EXPECT_EQ(Slot<int>(factory, 10, "plotImage"), id);
    EXPECT_NE(Slot<int>(factory, 10, "reset"), id);
    EXPECT_EQ(session->keys.getKeyId("plotImage"), id) << "the factory names keys in the session";
    EXPECT_STREQ(Slot<const char*>(factory, 11, id), "plotImage");
    // Only two names are registered here, so 999 belongs to no key and gives null, not an empty
    // string.
    EXPECT_EQ(Slot<const char*>(factory, 11, 999), nullptr);
    EXPECT_EQ(Slot<int>(factory, 10, static_cast<const char*>(nullptr)), 0);
    Slot<void>(factory, 1, 1);
}

TEST(HostSlots, DataTree) {
    auto session = std::make_shared<HostSession>();
    session->tree = nlohmann::json::parse(R"({"A": [1, 2], "S": "text"})");
    idata_tree* tree = new DataTree(session);
    EXPECT_EQ(std::u16string(Slot<const char16_t*>(tree, 5)), u"1.0");

    // P is not in the document yet, so the setters also create the parent object. The literal
    // types count: true, 2.5 and -3 must deduce bool, double and int, as a double travels
    // differently from an int in common calling conventions.
    EXPECT_TRUE(Slot<bool>(tree, 12, "P.B", true));
    EXPECT_TRUE(Slot<bool>(tree, 13, "P.D", 2.5));
    EXPECT_TRUE(Slot<bool>(tree, 14, "P.I", -3));
    EXPECT_TRUE(Slot<bool>(tree, 15, "P.S", "s"));
    EXPECT_EQ(session->tree.ToJson()["P"], nlohmann::json::parse(R"({"B": true, "D": 2.5, "I": -3, "S": "s"})"));

    bool flag = false;
    double number = 0;
    int integer = 0;
    char text[8];
    EXPECT_TRUE(Slot<bool>(tree, 8, "P.B", &flag));
    EXPECT_TRUE(flag);
    EXPECT_TRUE(Slot<bool>(tree, 9, "P.D", &number));
    EXPECT_EQ(number, 2.5);
    EXPECT_TRUE(Slot<bool>(tree, 10, "P.I", &integer));
    EXPECT_EQ(integer, -3);
    // Passing 7 for an 8-byte array keeps one byte spare for the terminating NUL.
    EXPECT_TRUE(Slot<bool>(tree, 11, "S", text, 7));
    EXPECT_STREQ(text, "text");

    EXPECT_TRUE(Slot<bool>(tree, 19, "A[1]"));
    EXPECT_EQ(Slot<int>(tree, 21, "A"), 2);
    // Removing the first element shifts the rest down: [1, 2] becomes [2], so the count falls to 1
    // and A[1] no longer exists.
    EXPECT_TRUE(Slot<bool>(tree, 18, "A[0]"));
    EXPECT_EQ(Slot<int>(tree, 21, "A"), 1);
    EXPECT_FALSE(Slot<bool>(tree, 19, "A[1]"));
    Slot<void>(tree, 1, 1);
}

TEST(HostSlots, HostContext) {
    auto session = std::make_shared<HostSession>();
    session->outputBase = "out/chart";
    ihost_context* context = new HostContext(session);
    EXPECT_EQ(std::u16string(Slot<const char16_t*>(context, 5)), u"1.01");

    auto* tree = Slot<idata_tree*>(context, 8);
    ASSERT_NE(tree, nullptr);
    EXPECT_TRUE(tree->setInt("X", 1));
    EXPECT_EQ(session->tree.ToJson()["X"], 1) << "the tree works on the session's document";
    // The caller releases what the context hands out. The document itself lives in the session and
    // outlasts this tree object.
    tree->release(1);
    auto* factory = Slot<ivalue_factory*>(context, 9);
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(factory->getKeyId("k"), session->keys.getKeyId("k"));
    factory->release(1);

    Slot<void>(context, 11, "plotImage", -1);
    Slot<void>(context, 11, "reset", -1);
    EXPECT_EQ(session->registeredFunctions, (std::vector<std::string>{"plotImage", "reset"}));

    char name[32];
    // The size does not count the NUL, so a 32-byte array is announced as 31.
    Slot<void>(context, 18, name, 31, "png", 0);
    EXPECT_STREQ(name, "out/chart.png");

    // Capture has to begin before both notifications, since their output goes to stderr. The
    // session must keep the message unchanged, line breaks included, while the printed text is
    // only searched for fragments.
    testing::internal::CaptureStderr();
    Slot<void>(context, 19, "EXCEPTION_ACCESS_VIOLATION!\r\n\r\nFunction: reset", 1);
    Slot<void>(context, 20);
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(session->messages, (std::vector<std::string>{"EXCEPTION_ACCESS_VIOLATION!\r\n\r\nFunction: reset"}));
    EXPECT_TRUE(session->fatalNotified);
    EXPECT_NE(printed.find("Function: reset"), std::string::npos);
    EXPECT_NE(printed.find("fatal"), std::string::npos);
    Slot<void>(context, 1, 1);
}

}  // namespace
}  // namespace tulvar_host
