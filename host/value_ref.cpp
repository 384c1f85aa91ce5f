/*
 * Copies a value on the way in and again on the way out, so the slot shares none with the plug-in.
 */
#include "host/value_ref.h"

#include "host/no_throw.h"

namespace tulvar_host {

void ValueRef::release(int) { delete this; }

void ValueRef::setValue(BNB_PLUGIN::ivalue* value) {
    NoThrow([&] { m_value = Value::CopyOf(value); });
}

BNB_PLUGIN::ivalue* ValueRef::getValue() {
    return NoThrow(static_cast<BNB_PLUGIN::ivalue*>(nullptr), [&] { return new Value(m_value); });
}

}  // namespace tulvar_host
