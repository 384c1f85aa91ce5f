/*
 * Hands the plug-in new empty values and leaves key lookups to the session, which it keeps alive
 * through shared ownership.
 */
#include "host/value_factory.h"

#include "host/no_throw.h"
#include "host/value.h"

namespace tulvar_host {

void ValueFactory::release(int) { delete this; }

// Points into the session's own string, so the caller must not free it.
const char16_t* ValueFactory::getInterfaceVersion() { return m_session->valueFactoryVersion.c_str(); }

BNB_PLUGIN::ivalue* ValueFactory::createValue() {
    return NoThrow(static_cast<BNB_PLUGIN::ivalue*>(nullptr), [] { return new Value(); });
}

int ValueFactory::getKeyId(const char* name) {
    if (name == nullptr) return 0;
    return NoThrow(0, [&] { return m_session->keys.getKeyId(name); });
}

const char* ValueFactory::getKeyName(int id) { return m_session->keys.getKeyName(id); }

}  // namespace tulvar_host
