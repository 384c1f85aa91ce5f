/*
 * Carries out the plug-in's calls on its context against one HostSession held by shared pointer.
 * Registered names, messages and the fatal flag are left in that session, and trees and factories
 * are built on it at each request.
 */
#include "host/host_context.h"

#include <cstdio>
#include <memory>
#include <string>

#include "host/data_tree.h"
#include "host/no_throw.h"
#include "host/utf.h"
#include "host/value_factory.h"

namespace tulvar_host {

// The object deletes itself, so it must have been created with new and must not be touched after
// this call.
void HostContext::release(int) { delete this; }

// The pointer leads into the session's own string, so it holds only while that string lives
// unchanged.
const char16_t* HostContext::getInterfaceVersion() { return m_session->contextVersion.c_str(); }

BNB_PLUGIN::idata_tree* HostContext::getDataTree() {
    return NoThrow(static_cast<BNB_PLUGIN::idata_tree*>(nullptr),
                   [&]() -> BNB_PLUGIN::idata_tree* { return new DataTree(m_session, m_recorder); });
}

BNB_PLUGIN::ivalue_factory* HostContext::getValueFactory() {
    return NoThrow(static_cast<BNB_PLUGIN::ivalue_factory*>(nullptr), [&] { return new ValueFactory(m_session); });
}

void HostContext::registerFunction(const char* name, int) {
    if (name == nullptr) return;
    // Repeated names are not filtered out.
    NoThrow([&] { m_session->registeredFunctions.emplace_back(name); });
}

void HostContext::makeFileName(char* buffer, int size, const char* extension, int) {
    NoThrow([&] {
        std::string name = m_session->outputBase;
        // The dot is added here: base "plot" with "txt" gives "plot.txt", with ".txt" "plot..txt".
        if (extension != nullptr && *extension != '\0') name.append(".").append(extension);
        CopyUtf8Cut(name, buffer, size);
    });
}

void HostContext::reportMessage(const char* text, int kind) {
    // Neither %s nor a std::string may take a null pointer; a null message is recorded as an empty
    // one.
    const char* shown = text == nullptr ? "" : text;
    if (m_session->echoMessages)
        std::fprintf(stderr, "tulvar-plot: message from the plug-in (kind %d): %s\n", kind, shown);
    NoThrow([&] { m_session->messages.emplace_back(shown); });
}

void HostContext::notifyFatalError() {
    if (m_session->echoMessages) std::fprintf(stderr, "tulvar-plot: the plug-in reported a fatal error\n");
    m_session->fatalNotified = true;
}

}  // namespace tulvar_host
