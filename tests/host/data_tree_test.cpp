// The data tree as the plug-in sees it: paths, kinds, absent keys, growth rules, text cuts.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <string>

#include <unistd.h>

#include "host/data_tree.h"
#include "host/json_io.h"
#include "host/tree_path.h"

namespace tulvar_host {
namespace {

using nlohmann::json;

// Drives a DataTree over a HostSession whose tree is filled from parsed JSON, and compares what
// getters, setters and removeItem return with what the session's tree then holds. The fixture
// gives each test the sample below; tables that write start every row from a fresh copy, so one
// row's changes cannot reach the next. Outputs are preset to marker values, because a refused read
// must leave the caller's variable as it was. The last tests go past the sample, with very long
// and very deep paths and a trip through a file.
constexpr const char* kSample = R"({
  "B": true, "I": 42, "NEG": -2147483648, "BELOW": -2147483649, "BIG": 4294967296,
  "UMAX": 18446744073709551615, "D": 2.5, "WHOLE": 3.0, "S": "text", "U": "äö€", "N": null,
  "A": [1, 2.5, {"X": 7}], "E": [], "O": {"P": {"Q": "deep"}}, "NESTED": [[5, 6]],
  "WITH SPACE": 1
})";

class DataTreeTest : public testing::Test {
protected:
    // The sample is stored after the DataTree exists, and tests replace it later, so the tree
    // object has to look into the shared session at each call and not keep the document it found
    // when it was made.
    DataTreeTest() : session(std::make_shared<HostSession>()), tree(new DataTree(session)) {
        session->tree = json::parse(kSample);
    }
    ~DataTreeTest() override { tree->release(1); }

    // Declared before tree because members are initialised in this order and the DataTree is built
    // from session.
    std::shared_ptr<HostSession> session;
    DataTree* tree;
};

enum class Getter { Bool, Double, Int, String };

struct GetCase {
    const char* path;
    Getter getter;
    bool found;
    double expected = 0;         // bool, double and int getters
    const char* text = nullptr;  // string getter
};

TEST_F(DataTreeTest, GettersFindTheirOwnKindOnly) {
    // The malformed rows allow digits alone inside brackets, ask for a name before the first
    // bracket, and refuse empty names around dots. An index far past 64 bits must be refused and
    // not wrap round to a small one.
    const GetCase cases[] = {
        {"B", Getter::Bool, true, 1},
        {"I", Getter::Bool, false},
        {"I", Getter::Int, true, 42},
        {"I", Getter::Double, true, 42},
        {"D", Getter::Double, true, 2.5},
        {"D", Getter::Int, false},
        {"WHOLE", Getter::Int, false},
        {"NEG", Getter::Int, true, INT_MIN},
        {"BELOW", Getter::Int, false},
        {"BELOW", Getter::Double, true, -2147483649.0},
        {"BIG", Getter::Int, false},
        {"BIG", Getter::Double, true, 4294967296.0},
        {"UMAX", Getter::Int, false},
        {"UMAX", Getter::Double, true, 18446744073709551615.0},
        {"S", Getter::String, true, 0, "text"},
        {"I", Getter::String, false},
        {"B", Getter::Double, false},
        {"N", Getter::Double, false},
        {"N", Getter::String, false},
        {"A[0]", Getter::Int, true, 1},
        {"A[1]", Getter::Double, true, 2.5},
        {"A[2].X", Getter::Int, true, 7},
        {"A[3]", Getter::Int, false},
        {"A", Getter::Int, false},
        {"NESTED[0][1]", Getter::Int, true, 6},
        {"O.P.Q", Getter::String, true, 0, "deep"},
        {"O.P", Getter::String, false},
        {"O.P.Q.R", Getter::String, false},
        {"O.X", Getter::Int, false},
        {"WITH SPACE", Getter::Int, true, 1},
        {"i", Getter::Int, false},
        // malformed
        {"", Getter::Int, false},
        {"A[", Getter::Int, false},
        {"A[x]", Getter::Int, false},
        {"A[]", Getter::Int, false},
        {"A[-1]", Getter::Int, false},
        {"A[+0]", Getter::Int, false},
        {"A[ 0]", Getter::Int, false},
        {"A[0]x", Getter::Int, false},
        {"A[0].", Getter::Int, false},
        {"A]", Getter::Int, false},
        {"[0]", Getter::Int, false},
        {"A[99999999999999999999999]", Getter::Int, false},
        {"O..P.Q", Getter::String, false},
        {".I", Getter::Int, false},
        {"I.", Getter::Int, false},
    };
    for (const GetCase& c : cases) {
        SCOPED_TRACE(c.path);
        constexpr double kUntouched = -12345.0;
        switch (c.getter) {
            case Getter::Bool: {
                // A bool has no third value to serve as marker, so it starts as the opposite of
                // what a found row must write: expected 1 starts as false and must turn true. For
                // a row not found it starts as true and must stay so.
                bool out = !c.found || c.expected == 0;  // what a write would change
                ASSERT_EQ(tree->getBool(c.path, &out), c.found);
                EXPECT_EQ(out, !c.found || c.expected != 0);
                break;
            }
            case Getter::Double: {
                double out = kUntouched;
                ASSERT_EQ(tree->getDouble(c.path, &out), c.found);
                EXPECT_EQ(out, c.found ? c.expected : kUntouched);
                break;
            }
            case Getter::Int: {
                int out = -12345;
                ASSERT_EQ(tree->getInt(c.path, &out), c.found);
                EXPECT_EQ(out, c.found ? static_cast<int>(c.expected) : -12345);
                break;
            }
            case Getter::String: {
                char out[64] = "untouched";
                // The size counts text bytes without the closing NUL, so 63 is the most that this
                // 64-byte buffer can take.
                ASSERT_EQ(tree->getString(c.path, out, sizeof out - 1), c.found);
                EXPECT_STREQ(out, c.found ? c.text : "untouched");
                break;
            }
        }
    }
}

// What every getter says about a path, in one line.
std::string Observe(DataTree& tree, const char* path) {
    double number = -1;
    int integer = -1;
    bool flag = false;
    char text[16] = "";
    // The getters run one after another on the same object and path, so they also follow each
    // other's reads.
    const bool isNumber = tree.getDouble(path, &number), isInt = tree.getInt(path, &integer);
    const bool isBool = tree.getBool(path, &flag), isString = tree.getString(path, text, 15);
    return std::to_string(tree.hasKey(path)) + " size " + std::to_string(tree.getArraySize(path)) + " double " +
           (isNumber ? std::to_string(number) : "-") + " int " + (isInt ? std::to_string(integer) : "-") + " bool " +
           (isBool ? std::to_string(flag) : "-") + " string " + (isString ? text : "-");
}

// A tree object starts each walk after what its last path shares with the new one: that must
// never change an answer, whatever came before and whatever changed in between.
TEST_F(DataTreeTest, AnswersDoNotDependOnTheReadBefore) {
    // The paths are close relatives: "A[2" also starts A[20], O.P starts O.PQ, and A[2].X starts
    // A[2].XY, so equal leading characters do not mean an equal step. Malformed ones such as A[2]x
    // must stay refused after the good path they begin with. 28 paths give 784 ordered pairs, each
    // path after itself included.
    const char* paths[] = {"A", "A[1]", "A[2]", "A[2].X", "A[2].XY", "A[2].X.Y", "A[2]x", "A[20]", "A[2].", "A[2][0]",
                           "O", "O.P", "O.P.Q", "O.PQ", "O.P.Q]", "OX", "O[0]", "NESTED[0][1]", "NESTED[0][10]",
                           "NESTED[0]", "NESTED[1]", "I", "I.", "WITH SPACE", "WITH", "S", "", "[0]"};
    std::map<std::string, std::string> fresh;
    for (const char* path : paths) {
        // A new object has walked no path yet, so its answers serve as the reference.
        DataTree alone(session);
        fresh[path] = Observe(alone, path);
    }
    for (const char* before : paths) {
        for (const char* path : paths) {
            DataTree reader(session);
            Observe(reader, before);
            EXPECT_EQ(Observe(reader, path), fresh[path]) << path << " after " << before;
        }
    }

    // Changes move values: what was found before them is found again.
    const struct {
        const char* what;
        bool (*change)(DataTree&, HostSession&);
        const char* path;
        const char* expected;  // the observation after the change
    } changes[] = {
        {"an item removed before it", [](DataTree& t, HostSession&) { return t.removeItem("A[0]"); }, "A[1]",
         "1 size 0 double - int - bool - string -"},
        {"a member added beside it", [](DataTree& t, HostSession&) { return t.setInt("A[2].W", 1); }, "A[2].X",
         "1 size 0 double 7.000000 int 7 bool - string -"},
        {"a scalar replaced", [](DataTree& t, HostSession&) { return t.setString("A[2].X", "x"); }, "A[2].X",
         "1 size 0 double - int - bool - string x"},
        {"a number stored over the one just read", [](DataTree& t, HostSession&) { return t.setDouble("A[2].X", 8.5); },
         "A[2].X", "1 size 0 double 8.500000 int - bool - string -"},
        {"a number stored beside it", [](DataTree& t, HostSession&) { return t.setInt("A[1]", 3); }, "A[2].X",
         "1 size 0 double 7.000000 int 7 bool - string -"},
        {"a number stored over an item before it", [](DataTree& t, HostSession&) { return t.setInt("A[1]", 3); },
         "A[1]", "1 size 0 double 3.000000 int 3 bool - string -"},
        {"the whole tree replaced",
         [](DataTree&, HostSession& s) {
             // Done without the reader's knowledge: a place remembered from the old document must
             // not be used, and the answer has to come from the new one, 9 and not 7.
             s.tree = json::parse(R"({"A": [0, 0, {"X": 9}]})");
             return true;
         },
         "A[2].X", "1 size 0 double 9.000000 int 9 bool - string -"},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.what);
        session->tree = json::parse(kSample);
        DataTree reader(session);
        // This read makes the reader remember the path before the change; its answer is not
        // needed. After A[0] is removed, for example, A[1] must no longer be 2.5 but the object
        // that stood at A[2].
        Observe(reader, c.path);
        ASSERT_TRUE(c.change(reader, *session));
        EXPECT_EQ(Observe(reader, c.path), c.expected);
    }
}

// A null value counts as present. Size 0 is the answer for an empty array, an object with members,
// a scalar and an absent or malformed path alike, so the size alone does not tell an empty array
// from a missing one.
TEST_F(DataTreeTest, HasKeyAndArraySize) {
    const struct {
        const char* path;
        bool has;
        int size;
    } cases[] = {
        {"A", true, 3}, {"E", true, 0}, {"NESTED[0]", true, 2}, {"O", true, 0}, {"S", true, 0},
        {"N", true, 0}, {"A[2]", true, 0}, {"A[3]", false, 0}, {"missing", false, 0}, {"A[", false, 0},
        {"", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(tree->hasKey(c.path), c.has);
        EXPECT_EQ(tree->getArraySize(c.path), c.size);
    }
}

// A cut falls back to the last whole UTF-8 character. With 6 bytes allowed, ä and ö take 4 and €
// would need 3 more, so 4 are written; with 1 byte not even ä fits, and the empty string still
// counts as success. A size of 0 or less is refused.
TEST_F(DataTreeTest, GetStringCutsAtCharacterBoundaries) {
    // "äö€" is 2 + 2 + 3 bytes.
    const struct {
        const char* path;
        int size;
        bool ok;
        const char* expected;
    } cases[] = {
        {"S", 100, true, "text"}, {"S", 4, true, "text"}, {"S", 3, true, "tex"}, {"S", 1, true, "t"},
        {"S", 0, false, nullptr}, {"S", -1, false, nullptr}, {"U", 7, true, "äö€"}, {"U", 6, true, "äö"},
        {"U", 5, true, "äö"}, {"U", 3, true, "ä"}, {"U", 1, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " size " + std::to_string(c.size));
        char buffer[128];
        std::memset(buffer, 'Z', sizeof buffer);
        ASSERT_EQ(tree->getString(c.path, buffer, c.size), c.ok);
        if (!c.ok) {
            EXPECT_EQ(buffer[0], 'Z');
            continue;
        }
        EXPECT_STREQ(buffer, c.expected);
        // Looks at the 8 bytes after the NUL: for "tex" these are bytes 4 to 11 of the buffer,
        // which must still hold the fill.
        EXPECT_EQ(std::string(buffer + std::strlen(buffer) + 1, 8), "ZZZZZZZZ") << "wrote past the NUL";
    }
    EXPECT_FALSE(tree->getString("S", nullptr, 10));
}

// Text that is not UTF-8 is stored and given back byte for byte, even though 0xB0 is a
// continuation byte with no character to belong to.
TEST_F(DataTreeTest, GetStringKeepsTextThatIsNotUtf8) {
    // The literal is split because C is a hex digit: \xB0C would be read as one escape.
    ASSERT_TRUE(tree->setString("LATIN1", "\xB0" "C\xE9"));  // degree sign, C, e acute
    char buffer[8];
    ASSERT_TRUE(tree->getString("LATIN1", buffer, 2));
    EXPECT_STREQ(buffer, "\xB0" "C");
}

struct SetCase {
    const char* what;
    bool (*set)(DataTree&);
    bool ok;
    const char* path;      // read back as JSON after the call
    const char* expected;  // JSON text at path; null when the path must be absent
};

// An array grows by one item at its end and no further: A has 3 items, so A[3] appends and A[4] is
// refused. A refused call leaves no half-made path, so after FAR.ARR[1] not even FAR exists. NaN
// and infinity are stored as null and count as success. A null may be overwritten by a scalar.
TEST_F(DataTreeTest, SettersCreatePathsAndGrowArraysByOne) {
    const SetCase cases[] = {
        {"new nested keys", [](DataTree& t) { return t.setInt("NEW.X.Y", 1); }, true, "NEW", R"({"X":{"Y":1}})"},
        {"replace a value", [](DataTree& t) { return t.setInt("I", 7); }, true, "I", "7"},
        {"scalar over another scalar", [](DataTree& t) { return t.setString("I", "v"); }, true, "I", R"("v")"},
        {"double over null", [](DataTree& t) { return t.setDouble("N", 1.5); }, true, "N", "1.5"},
        {"existing item", [](DataTree& t) { return t.setInt("A[0]", 9); }, true, "A", R"([9,2.5,{"X":7}])"},
        {"item at the end", [](DataTree& t) { return t.setBool("A[3]", false); }, true, "A", R"([1,2.5,{"X":7},false])"},
        {"beyond the end", [](DataTree& t) { return t.setInt("A[4]", 9); }, false, "A", R"([1,2.5,{"X":7}])"},
        {"key in an item", [](DataTree& t) { return t.setInt("A[2].Y", 8); }, true, "A[2]", R"({"X":7,"Y":8})"},
        {"key in a new item", [](DataTree& t) { return t.setInt("E[0].K", 1); }, true, "E", R"([{"K":1}])"},
        {"new array", [](DataTree& t) { return t.setInt("NEWARR[0]", 1); }, true, "NEWARR", "[1]"},
        {"new array, far index", [](DataTree& t) { return t.setInt("FAR.ARR[1]", 1); }, false, "FAR", nullptr},
        {"nested new arrays", [](DataTree& t) { return t.setInt("G[0][0]", 3); }, true, "G", "[[3]]"},
        {"double", [](DataTree& t) { return t.setDouble("D", 0.1); }, true, "D", "0.1"},
        {"NaN", [](DataTree& t) { return t.setDouble("D", std::nan("")); }, true, "D", "null"},
        {"infinity", [](DataTree& t) { return t.setDouble("D", -HUGE_VAL); }, true, "D", "null"},
        {"null text", [](DataTree& t) { return t.setString("S", nullptr); }, false, "S", R"("text")"},
        {"null path", [](DataTree& t) { return t.setInt(nullptr, 1); }, false, "I", "42"},
        {"empty path", [](DataTree& t) { return t.setInt("", 1); }, false, "I", "42"},
        {"malformed", [](DataTree& t) { return t.setInt("NEW..X", 1); }, false, "NEW", nullptr},
        {"malformed index", [](DataTree& t) { return t.setInt("A[x]", 1); }, false, "A", R"([1,2.5,{"X":7}])"},
    };
    for (const SetCase& c : cases) {
        SCOPED_TRACE(c.what);
        session->tree = json::parse(kSample);
        EXPECT_EQ(c.set(*tree), c.ok);
        // JsonAt yields an empty result for an absent path, hence the ASSERT below before the
        // value is used.
        const auto node = session->tree.JsonAt(c.path);
        if (c.expected == nullptr) {
            EXPECT_FALSE(node);
        } else {
            ASSERT_TRUE(node);
            EXPECT_EQ(*node, json::parse(c.expected));
        }
    }
}

// A value in the way must not be turned into a container, null included, and a container must not
// give way to a scalar, not even an empty array. 15 obstacles times 5 setters give 75 refusals.
TEST_F(DataTreeTest, SettersNeverReplaceAValueOfAnotherKind) {
    const struct {
        const char* path;
        const char* obstacle;
    } cases[] = {
        {"S.X", "a string before a key"},
        {"I.X", "an int before a key"},
        {"N.X", "null before a key"},
        {"A.X", "an array before a key"},
        {"A[1].RESULT.MIN_X", "a number item before a key"},
        {"NESTED[0].RESULT", "an array item before a key"},
        {"O.P.Q.R", "a string deep on the way"},
        {"O[0]", "an object before an index"},
        {"S[0]", "a string before an index"},
        {"A[2][0]", "an object item before an index"},
        {"O", "an object at the path"},
        {"O.P", "a nested object at the path"},
        {"A", "an array at the path"},
        {"E", "an empty array at the path"},
        {"A[2]", "an object item at the path"},
    };
    const struct {
        const char* name;
        bool (*set)(DataTree&, const char*);
    } setters[] = {
        {"setBool", [](DataTree& t, const char* path) { return t.setBool(path, true); }},
        {"setDouble", [](DataTree& t, const char* path) { return t.setDouble(path, 0.5); }},
        {"setDouble NaN", [](DataTree& t, const char* path) { return t.setDouble(path, std::nan("")); }},
        {"setInt", [](DataTree& t, const char* path) { return t.setInt(path, 3); }},
        {"setString", [](DataTree& t, const char* path) { return t.setString(path, "v"); }},
    };
    const json original = json::parse(kSample);
    for (const auto& c : cases) {
        for (const auto& setter : setters) {
            SCOPED_TRACE(std::string(setter.name) + " " + c.path + ": " + c.obstacle);
            session->tree = original;
            EXPECT_FALSE(setter.set(*tree, c.path));
            // The whole tree is compared, which also finds leftovers beside the path:
            // A[1].RESULT.MIN_X must fail without leaving an empty RESULT behind. As text, a
            // changed number kind shows too, where json's == takes 3 and 3.0 as equal.
            EXPECT_EQ(SerializeTree(session->tree), SerializeTree(original));
        }
    }
}

// The four items are an array, a string, an object and null; the path can be completed in the
// object alone, where RESULT is created on the way. Null is not taken for an empty object.
TEST_F(DataTreeTest, ResultsGoOnlyIntoBlocksThatAreObjects) {
    session->tree = json::parse(R"({"DATA": [[1, 2, 3], "keep me", {"X": [0, 1]}, null]})");
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(tree->setDouble(("DATA[" + std::to_string(i) + "].RESULT.MIN_X").c_str(), 0.25), i == 2) << i;
    EXPECT_EQ(session->tree.ToJson(), json::parse(R"({"DATA": [[1, 2, 3], "keep me", {"X": [0, 1], "RESULT": {"MIN_X": 0.25}}, null]})"));
}

// Setting NaN succeeds but stores null, since JSON has no NaN. The key then exists, while
// getDouble refuses null and leaves the 1.0 in place.
TEST_F(DataTreeTest, NonFiniteDoubleReadsBackAsAbsent) {
    ASSERT_TRUE(tree->setDouble("NAN", std::numeric_limits<double>::quiet_NaN()));
    double out = 1.0;
    EXPECT_FALSE(tree->getDouble("NAN", &out));
    EXPECT_EQ(out, 1.0);
    EXPECT_TRUE(tree->hasKey("NAN"));
}

// Removing an array item closes the gap, so A becomes [1, {"X": 7}], and removing the last member
// of O leaves an empty object, not an absent one. A path that runs into a scalar, as O.P.Q.R and
// I.X do, removes nothing on the way.
TEST_F(DataTreeTest, RemoveItem) {
    const struct {
        const char* path;
        bool removed;
        // Where to look afterwards, since a removed path is itself gone.
        const char* parent;
        const char* expected;
    } cases[] = {
        {"A[1]", true, "A", R"([1,{"X":7}])"},
        {"A[3]", false, "A", R"([1,2.5,{"X":7}])"},
        {"O.P", true, "O", "{}"},
        {"O.P.Q.R", false, "O", R"({"P":{"Q":"deep"}})"},
        {"I.X", false, "I", "42"},
        {"missing", false, "I", "42"},
        {"A[", false, "A", R"([1,2.5,{"X":7}])"},
        {"", false, "I", "42"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        session->tree = json::parse(kSample);
        EXPECT_EQ(tree->removeItem(c.path), c.removed);
        EXPECT_EQ(session->tree.JsonAt(c.parent).value_or(json()), json::parse(c.expected));
    }
    session->tree = json::parse(kSample);
    EXPECT_TRUE(tree->removeItem("I"));
    EXPECT_FALSE(tree->hasKey("I"));
    EXPECT_FALSE(tree->removeItem(nullptr));
}

// The long paths are a well-formed key that does not exist, 30000 indexes of which the second
// already meets a number, dots with no names, and a key with an open bracket at its end. Length
// alone must not change the ordinary refusal.
TEST_F(DataTreeTest, HugeAndNullPathsAreRefused) {
    const std::string longKey(100000, 'A');
    std::string manyBrackets = "A";
    for (int i = 0; i < 30000; ++i) manyBrackets += "[0]";
    std::string manyDots(100000, '.');
    for (const std::string& path : {longKey, manyBrackets, manyDots, longKey + "["}) {
        int out = 0;
        EXPECT_FALSE(tree->getInt(path.c_str(), &out));
        EXPECT_FALSE(tree->hasKey(path.c_str()));
        EXPECT_EQ(tree->getArraySize(path.c_str()), 0);
        EXPECT_FALSE(tree->removeItem(path.c_str()));
    }
    int out = 0;
    bool flag = false;
    double number = 0;
    char text[4];
    EXPECT_FALSE(tree->getInt(nullptr, &out));
    EXPECT_FALSE(tree->getBool(nullptr, &flag));
    EXPECT_FALSE(tree->getDouble(nullptr, &number));
    EXPECT_FALSE(tree->getString(nullptr, text, 3));
    EXPECT_FALSE(tree->hasKey(nullptr));
    EXPECT_EQ(tree->getArraySize(nullptr), 0);
    // The path is good and the kind fits; the null output pointer alone causes the refusal.
    EXPECT_FALSE(tree->getInt("I", nullptr));
}

// The path has 50001 names, so setInt creates 50000 nested objects below the root and an int in
// the innermost. A walk that called itself once per level would need as many stack frames.
TEST_F(DataTreeTest, DeepPathsAreWalkedWithoutRecursion) {
    std::string path = "K";
    for (int i = 0; i < 50000; ++i) path += ".K";
    ASSERT_TRUE(tree->setInt(path.c_str(), 5));
    int out = 0;
    ASSERT_TRUE(tree->getInt(path.c_str(), &out));
    EXPECT_EQ(out, 5);
    const auto parsed = ParseDescription(SerializeTree(session->tree), "deep");
    ASSERT_TRUE(std::holds_alternative<Document>(parsed));
    EXPECT_EQ(std::get<Document>(parsed).JsonAt(path).value_or(json()), 5);
}

// The doubles include fractions with no exact binary form, negative zero, the smallest denormal
// 5e-324 and both ends of the range, where a conversion to text and back easily loses something.
TEST_F(DataTreeTest, WrittenNumbersRoundTripThroughTheJsonFile) {
    const double doubles[] = {0.1, 1.0 / 3.0, 2.0, -0.0, 1e-300, 5e-324, DBL_MAX, -DBL_MAX, 123456789.123456789};
    // Index order matters: an array grows by one, so R[0] makes it and each later index appends.
    for (int i = 0; i < static_cast<int>(std::size(doubles)); ++i)
        ASSERT_TRUE(tree->setDouble(("R[" + std::to_string(i) + "]").c_str(), doubles[i]));
    ASSERT_TRUE(tree->setInt("IMIN", INT_MIN));
    ASSERT_TRUE(tree->setString("TEXT", "äö€ \"quoted\"\n"));

    std::string error;
    const std::string file = testing::TempDir() + "/tulvar_round_trip_" + std::to_string(getpid()) + ".json";
    ASSERT_TRUE(WriteTreeFile(file, session->tree, error)) << error;
    auto read = ReadDescriptionFile(file);
    // gtest evaluates the streamed part on failure only; taking a ParseError out of a good result
    // would throw.
    ASSERT_TRUE(std::holds_alternative<Document>(read)) << std::get<ParseError>(read).message;
    session->tree = std::move(std::get<Document>(read));

    for (int i = 0; i < static_cast<int>(std::size(doubles)); ++i) {
        double out = 0;
        ASSERT_TRUE(tree->getDouble(("R[" + std::to_string(i) + "]").c_str(), &out));
        // Compares the bits, because == holds -0.0 and 0.0 equal and would miss a lost sign.
        EXPECT_EQ(std::memcmp(&out, &doubles[i], sizeof out), 0) << doubles[i];
    }
    int imin = 0;
    EXPECT_TRUE(tree->getInt("IMIN", &imin));
    EXPECT_EQ(imin, INT_MIN);
    int two = 0;
    // R[2] is 2.0 and must be written with its fraction; as plain 2 it would come back as an
    // integer, which getInt accepts.
    EXPECT_FALSE(tree->getInt("R[2]", &two)) << "a double stays a double";
    char text[32];
    ASSERT_TRUE(tree->getString("TEXT", text, 31));
    EXPECT_STREQ(text, "äö€ \"quoted\"\n");
}

}  // namespace
}  // namespace tulvar_host
