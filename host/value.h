// The host's values: an int, a narrow or wide string, or a container of values keyed by int.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "plugin/host_interfaces.h"

namespace tulvar_host {

class Value final : public BNB_PLUGIN::ivalue {
public:
    enum class Kind { Empty, Int, String, WString, Container };
    using Items = std::map<int, std::unique_ptr<Value>>;

    Value() = default;
    Value(const Value& other);  // deep copy
    Value& operator=(const Value& other);
    Value(Value&&) noexcept = default;
    Value& operator=(Value&&) noexcept = default;
    ~Value() = default;

    // A copy of any value handed in through the interface; null gives an empty value. A value
    // made by another implementation can only be read through its interface, so it arrives as
    // its text (or as an empty container).
    static Value CopyOf(BNB_PLUGIN::ivalue* value);

    Kind kind() const { return m_kind; }
    int intValue() const { return m_int; }
    const std::string& text() const { return m_text; }         // UTF-8 of String or WString
    const std::u16string& wideText() const { return m_wide; }  // UTF-16 of String or WString
    const Value* item(int key) const;                           // null when absent
    int count() const;
    const Items& items() const { return m_items; }

    void release(int flags) override;
    void setInt(int value) override;
    void setWString(const char16_t* text, int length) override;
    void setString(const char* text, int length) override;
    const char* getString() override;
    void clear() override;
    void makeContainer(int flags) override;
    void setItem(int key, BNB_PLUGIN::ivalue* item) override;
    BNB_PLUGIN::ivalue* getItem(int key) override;
    int getCount() override;
    bool isContainer() override;

private:
    Kind m_kind = Kind::Empty;
    int m_int = 0;
    std::string m_text;
    std::u16string m_wide;
    Items m_items;
};

}  // namespace tulvar_host
