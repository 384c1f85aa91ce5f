// The two things the diagnostics need from the description itself rather than from the tree's
// interface: what a path holds, told for a message, and a walk over the keys that are present.
// This is the one place where the diagnostics know how the session stores its tree.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/document.h"
#include "host/read_recorder.h"

namespace tulvar_host {

enum class HeldKind { Absent, Null, Bool, Integer, Number, String, Array, Object };

struct HeldValue {
    HeldKind kind = HeldKind::Absent;
    std::string text;        // the value as JSON writes it, a long string cut short
    bool fitsInt = false;    // an integer within 32 bits
    std::size_t size = 0;    // items of an array
};

HeldValue DescribeHeld(const HostSession& session, std::string_view path);
// The whole text of a string value; nullopt for anything else.
std::optional<std::string> HeldString(const HostSession& session, std::string_view path);
// Whether the plug-in's getter of this kind takes the value.
bool Fits(const HeldValue& value, Access access);
// "\"1200\" is a string", "null", "an object", "800.5 is a number with a fraction".
std::string HeldPhrase(const HeldValue& value);

// Where the walk is, told as a path only when asked: most members never need theirs.
class WalkPath {
public:
    std::string Text() const;  // "DATA[0].DATA[12]", below the prefix
    void PushKey(std::string_view key) { m_steps.push_back({key, 0, false}); }
    void PushIndex(std::size_t index) { m_steps.push_back({{}, index, true}); }
    void Pop() { m_steps.pop_back(); }

private:
    struct Step {
        std::string_view key;
        std::size_t index;
        bool isIndex;
    };
    std::vector<Step> m_steps;
};

class DescriptionVisitor {
public:
    // A member `key` of the object at `containerPath` (of shape `containerShape`). True: visit the
    // members inside it too (of an object, or of each object item of an array).
    virtual bool Member(std::string_view containerShape, const WalkPath& containerPath, std::string_view key,
                        HeldKind kind) = 0;
    // An item of a visited array that is not an object.
    virtual void OtherItem(std::string_view arrayShape, const WalkPath& itemPath, HeldKind kind) = 0;
    // How many findings the visitor has made so far. Its answers must follow from the shape, the
    // key and the kind alone: an item of an array that has the same members as the item before,
    // which the visitor passed over without a finding and without looking inside, is skipped.
    virtual std::size_t Findings() const = 0;

protected:
    ~DescriptionVisitor() = default;
};

// Walks the object at `prefix` (the root when empty). Paths handed out are below the prefix.
void WalkDescription(const HostSession& session, std::string_view prefix, DescriptionVisitor& visitor);

}  // namespace tulvar_host
