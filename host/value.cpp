/*
 * Keeps a value as a kind plus the fields that kind uses, and passes items across the plug-in
 * interface by deep copy: setItem stores a copy and getItem returns a new one, so later changes on
 * one side do not reach the other. A setter that changes the kind goes through clear, so nothing
 * of the previous kind lingers. The string setters fill both encodings, so either can be read
 * afterwards.
 */
#include "host/value.h"

#include <climits>
#include <cstring>
#include <utility>

#include "host/no_throw.h"
#include "host/utf.h"

namespace tulvar_host {

Value::Value(const Value& other)
    : BNB_PLUGIN::ivalue(other), m_kind(other.m_kind), m_int(other.m_int), m_text(other.m_text),
      m_wide(other.m_wide) {
    // Items are held by unique_ptr, so each is copied through this same constructor, recursing as
    // deep as the containers nest.
    for (const auto& [key, item] : other.m_items) m_items.emplace(key, std::make_unique<Value>(*item));
}

Value& Value::operator=(const Value& other) {
    if (this != &other) {
        // The copy is complete before a member changes, so a failed allocation leaves this value
        // as it was, and `other` may be an item inside this one, which replacing m_items destroys.
        Value copy(other);
        m_kind = copy.m_kind;
        m_int = copy.m_int;
        m_text = std::move(copy.m_text);
        m_wide = std::move(copy.m_wide);
        m_items = std::move(copy.m_items);
    }
    return *this;
}

Value Value::CopyOf(BNB_PLUGIN::ivalue* value) {
    if (value == nullptr) return Value();
    if (const auto* own = dynamic_cast<const Value*>(value)) return *own;
    Value copy;
    if (value->isContainer()) {
        copy.makeContainer(0);
    } else if (const char* text = value->getString()) {
        copy.setString(text, -1);
    }
    return copy;
}

const Value* Value::item(int key) const {
    const auto found = m_items.find(key);
    return found == m_items.end() ? nullptr : found->second.get();
}

int Value::count() const {
    return m_items.size() > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(m_items.size());
}

// Only for values made with new, such as those getItem returns; an item still held in m_items must
// not be released.
void Value::release(int) { delete this; }

void Value::setInt(int value) {
    clear();
    m_kind = Kind::Int;
    m_int = value;
}

void Value::setWString(const char16_t* text, int length) {
    NoThrow([&] {
        std::u16string wide;
        if (text != nullptr) wide = length < 0 ? std::u16string(text) : std::u16string(text, static_cast<std::size_t>(length));
        // Both strings are built before clear, so `text` may point into this value's own m_wide.
        std::string narrow = Utf16ToUtf8(wide);
        clear();
        m_kind = Kind::WString;
        m_wide = std::move(wide);
        m_text = std::move(narrow);
    });
}

void Value::setString(const char* text, int length) {
    NoThrow([&] {
        std::string narrow;
        if (text != nullptr) narrow = length < 0 ? std::string(text) : std::string(text, static_cast<std::size_t>(length));
        // As in setWString, the work comes before clear: the pointer from getString may be passed
        // back in.
        std::u16string wide = Utf8ToUtf16(narrow);
        clear();
        m_kind = Kind::String;
        m_text = std::move(narrow);
        m_wide = std::move(wide);
    });
}

const char* Value::getString() { return m_text.c_str(); }

void Value::clear() {
    m_kind = Kind::Empty;
    m_int = 0;
    m_text.clear();
    m_wide.clear();
    m_items.clear();
}

void Value::makeContainer(int) {
    clear();
    m_kind = Kind::Container;
}

void Value::setItem(int key, BNB_PLUGIN::ivalue* item) {
    if (m_kind != Kind::Container || item == nullptr) return;
    NoThrow([&] {
        auto copy = std::make_unique<Value>(CopyOf(item));  // before the map changes: item may be ours
        m_items.insert_or_assign(key, std::move(copy));
    });
}

BNB_PLUGIN::ivalue* Value::getItem(int key) {
    const Value* found = item(key);
    if (found == nullptr) return nullptr;
    return NoThrow(static_cast<BNB_PLUGIN::ivalue*>(nullptr), [&] { return new Value(*found); });
}

int Value::getCount() { return count(); }

bool Value::isContainer() { return m_kind == Kind::Container; }

}  // namespace tulvar_host
