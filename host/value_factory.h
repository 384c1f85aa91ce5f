// Makes values and names keys for the plug-in, over the session's key registry.
#pragma once

#include <memory>

#include "host/document.h"
#include "plugin/host_interfaces.h"

namespace tulvar_host {

class ValueFactory final : public BNB_PLUGIN::ivalue_factory {
public:
    explicit ValueFactory(std::shared_ptr<HostSession> session) : m_session(std::move(session)) {}
    ~ValueFactory() = default;

    void release(int flags) override;
    const char16_t* getInterfaceVersion() override;
    BNB_PLUGIN::ivalue* createValue() override;  // a new empty value, caller owns
    int getKeyId(const char* name) override;     // 0 for a null name
    const char* getKeyName(int id) override;     // null when unknown

private:
    std::shared_ptr<HostSession> m_session;
};

}  // namespace tulvar_host
