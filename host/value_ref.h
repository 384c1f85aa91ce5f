// The result and argument references of a call: a slot holding one value.
#pragma once

#include "host/value.h"

namespace tulvar_host {

class ValueRef final : public BNB_PLUGIN::ivalue_ref {
public:
    ValueRef() = default;
    explicit ValueRef(const Value& initial) : m_value(initial) {}
    ~ValueRef() = default;

    const Value& value() const { return m_value; }

    void release(int flags) override;
    void setValue(BNB_PLUGIN::ivalue* value) override;  // copies; null empties the slot
    BNB_PLUGIN::ivalue* getValue() override;            // a new copy, caller owns

private:
    Value m_value;
};

}  // namespace tulvar_host
