// The context handed to the plug-in's start: its way to the data tree, the value factory, file
// names and the host's message channel.
#pragma once

#include <memory>

#include "host/document.h"
#include "host/read_recorder.h"
#include "plugin/host_interfaces.h"

namespace tulvar_host {

class HostContext final : public BNB_PLUGIN::ihost_context {
public:
    // With a recorder, every tree handed out tells it what the plug-in asks for and writes.
    explicit HostContext(std::shared_ptr<HostSession> session, std::shared_ptr<ReadRecorder> recorder = nullptr)
        : m_session(std::move(session)), m_recorder(std::move(recorder)) {}
    ~HostContext() = default;

    void release(int flags) override;
    const char16_t* getInterfaceVersion() override;
    BNB_PLUGIN::idata_tree* getDataTree() override;          // new, on the same session
    BNB_PLUGIN::ivalue_factory* getValueFactory() override;  // new, on the same session
    void registerFunction(const char* name, int flags) override;
    // outputBase + "." + extension (outputBase alone for a null or empty extension), at most
    // `size` bytes and a NUL, cut at a UTF-8 character boundary; size <= 0 writes nothing.
    void makeFileName(char* buffer, int size, const char* extension, int flags) override;
    void reportMessage(const char* text, int kind) override;  // to stderr, and recorded
    void notifyFatalError() override;                         // to stderr, and recorded

private:
    std::shared_ptr<HostSession> m_session;
    std::shared_ptr<ReadRecorder> m_recorder;
};

}  // namespace tulvar_host
