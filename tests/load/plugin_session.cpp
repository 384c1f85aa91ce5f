/*
 * Takes one plug-in object through its life for the load tests: the constructor starts and
 * initialises it, the destructor exits and then releases it. A request does not travel in the
 * call's arguments: Render puts the description and output path into the session the plug-in's
 * context was built on, then calls plotImage. The two readers turn a failed read into an empty
 * value.
 */
#include "tests/load/plugin_session.h"

#include <fstream>
#include <iterator>

#include "host/host_context.h"
#include "host/json_io.h"
#include "host/value.h"
#include "host/value_ref.h"

namespace tulvar_test {

PluginSession::PluginSession(tulvar_host::PluginModule& module)
    : m_session(std::make_shared<tulvar_host::HostSession>()), m_plugin(module.Create()) {
    if (m_plugin == nullptr) return;
    m_plugin->start(new tulvar_host::HostContext(m_session));  // the plug-in owns the context
    m_plugin->registerBaseFunctions();
    m_plugin->registerFunctions();
    m_plugin->init();
}

PluginSession::~PluginSession() {
    if (m_plugin == nullptr) return;
    m_plugin->exit();
    m_plugin->release(1);
}

std::string PluginSession::Render(const nlohmann::json& description, const std::string& format,
                                  const std::string& outputBase) {
    if (m_plugin == nullptr) return {};
    // Works on a copy, because the format is written into it and replaces any IMAGE_FORMAT the
    // description brings.
    nlohmann::json request = description;
    request["IMAGE_FORMAT"] = format;
    m_session->tree = request;
    m_session->outputBase = outputBase;

    tulvar_host::Value arguments, prefix;
    arguments.makeContainer(0);
    prefix.setString("", 0);
    arguments.setItem(0, &prefix);
    tulvar_host::ValueRef result, argumentRef(arguments);
    if (!m_plugin->call(m_session->keys.getKeyId("plotImage"), &result, &argumentRef)) return {};
    const auto kind = result.value().kind();
    // A call that succeeds with something other than text gives the same empty string as a failed
    // one.
    if (kind != tulvar_host::Value::Kind::String && kind != tulvar_host::Value::Kind::WString) return {};
    return result.value().text();
}

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A failed read gives {}, which a caller can tell only by a key that is absent.
nlohmann::json ReadExample(const std::string& name) {
    auto read = tulvar_host::ReadDescriptionFile(std::string(TULVAR_EXAMPLES_DIR) + "/" + name + ".json");
    if (auto* description = std::get_if<tulvar_host::Document>(&read)) return description->ToJson();
    return nlohmann::json::object();
}

}  // namespace tulvar_test
