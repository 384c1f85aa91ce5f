/*
 * Runs plot requests on one long-lived plug-in object and turns each into a status, a file path,
 * the resulting tree and a list of messages. Open loads the module, starts the plug-in on a host
 * session and shares a read recorder between the two sides. Render parses the description into
 * that session, resets what the previous request left there, calls "plotImage" and judges the
 * answer. Explain then adds the warnings and, on failure, the reasons. Because session and
 * recorder are reused, the resets have to come before the call and the diagnosis after it.
 */
#include "capi/renderer.h"

#include <filesystem>

#include "capi/tulvar.h"
#include "host/description_walk.h"
#include "host/host_context.h"
#include "host/json_io.h"
#include "host/output_names.h"
#include "host/request_diagnostics.h"
#include "host/value.h"

namespace tulvar_capi {

using tulvar_host::Value;

// Each failure returns text instead of a renderer, and whatever was built up to then is released
// by its owner on the way out.
std::variant<std::unique_ptr<Renderer>, std::string> Renderer::Open(const std::string& pluginPath) {
    auto loaded = tulvar_host::PluginModule::Load(pluginPath);
    if (auto* failure = std::get_if<std::string>(&loaded)) return std::move(*failure);
    auto session = std::make_shared<tulvar_host::HostSession>();
    session->echoMessages = false;  // a library's caller reads them from the result
    // The host context and the renderer hold this same object: what is recorded through the one is
    // what Explain later reads through the other.
    auto recorder = std::make_shared<tulvar_host::ReadRecorder>(std::string());
    // Plain new, because the constructor is private and std::make_unique could not reach it.
    std::unique_ptr<Renderer> renderer(
        new Renderer(std::move(std::get<tulvar_host::PluginModule>(loaded)), session, recorder));

    // Owned here until RunningPlugin takes it over, so the early return for a missing plug-in
    // object does not leak it.
    std::unique_ptr<tulvar_host::HostContext, tulvar_host::Released> context(
        new tulvar_host::HostContext(session, recorder));
    BNB_PLUGIN::idyn_plugin* object = renderer->m_module.Create();
    if (object == nullptr) return "the plug-in " + pluginPath + " made no plug-in object";
    renderer->m_plugin = std::make_unique<tulvar_host::RunningPlugin>(object, std::move(context));
    return renderer;
}

// A description that is rejected returns before the session is touched, so such an outcome carries
// messages but neither path nor tree.
RenderOutcome Renderer::Render(std::string_view description, const std::string& outputBase,
                               const std::optional<std::string>& format) {
    RenderOutcome outcome;
    auto parsed = tulvar_host::ParseDescription(description, "description");
    if (const auto* failure = std::get_if<tulvar_host::ParseError>(&parsed)) {
        outcome.status = TULVAR_ERROR_DESCRIPTION;
        outcome.messages.push_back("bad description: " + failure->message);
        return outcome;
    }
    tulvar_host::Document& tree = std::get<tulvar_host::Document>(parsed);
    if (tree.root().kind != tulvar_host::NodeKind::Object) {
        outcome.status = TULVAR_ERROR_DESCRIPTION;
        outcome.messages.emplace_back("the description must be a JSON object");
        return outcome;
    }
    // A given format replaces any IMAGE_FORMAT in the description; without one the description's
    // own value stands, and "png" is assumed below if it has none.
    if (format) {
        const tulvar_host::Node text = tree.MakeString(*format);
        tulvar_host::Node* node = tree.Make("IMAGE_FORMAT");
        if (node == nullptr) {
            outcome.status = TULVAR_ERROR_DESCRIPTION;
            outcome.messages.emplace_back("the format cannot be set in the description");
            return outcome;
        }
        tree.Assign(*node, text);
    }

    tulvar_host::HostSession& session = *m_session;
    // Has to come before the extension is worked out, since HeldString looks IMAGE_FORMAT up in
    // the session. The local tree is moved from after this.
    session.tree = std::move(tree);
    // "out/chart.png" names the file, as tulvar-plot's -o does, rather than doubling the extension.
    const std::string extension = tulvar_host::FileExtension(
        tulvar_host::HeldString(session, "IMAGE_FORMAT").value_or("png"));
    session.outputBase = tulvar_host::WithoutExtension(outputBase, extension);
    // Messages and the fatal flag outlive a request, so without these resets an earlier failure
    // would be reported again here.
    session.messages.clear();
    session.fatalNotified = false;
    *m_recorder = tulvar_host::ReadRecorder(std::string());

    Value arguments, prefix;
    arguments.makeContainer(0);
    prefix.setString("", 0);
    arguments.setItem(0, &prefix);
    const std::optional<Value> result = tulvar_host::CallByName(**m_plugin, session, "plotImage", arguments);

    for (const std::string& message : session.messages)
        outcome.messages.push_back("message from the plug-in: " + message);
    if (session.fatalNotified) outcome.messages.emplace_back("the plug-in reported a fatal error");
    // Taken after the call, so it includes what the plug-in wrote into the tree, and it is filled
    // in even when no file was made.
    outcome.tree = tulvar_host::SerializeTree(session.tree);
    // Failure is assumed; only an empty failure text further down turns this into TULVAR_OK.
    outcome.status = TULVAR_ERROR_NO_FILE;
    std::string failure;
    std::error_code error;
    // The order of the tests matters: no result means the call was refused, and text() is read
    // only once the result is known to be a string. The exists() overload with an error code does
    // not throw, so a path that cannot be checked counts as missing.
    const bool named = result && (result->kind() == Value::Kind::String || result->kind() == Value::Kind::WString);
    if (!result)
        failure = tulvar_host::Refusal(session, "plotImage") + "; no file was written";
    else if (!named || result->text().empty())
        failure = "the plug-in wrote no file";
    else if (!std::filesystem::exists(result->text(), error))
        failure = "the plug-in named " + result->text() + ", which does not exist; no file was written";
    if (failure.empty()) {
        outcome.status = TULVAR_OK;
        outcome.path = result->text();
    }
    // Also called on success, since a written file can still come with warnings.
    Explain(outcome, failure, format.has_value());
    return outcome;
}

// An empty failure text means success, in which case only warnings are added.
void Renderer::Explain(RenderOutcome& outcome, const std::string& failure, bool formatGiven) const {
    tulvar_host::RequestFacts facts;
    facts.outputBase = m_session->outputBase;
    facts.pluginPath = m_module.path();
    facts.fileWritten = failure.empty();
    facts.formatOption = formatGiven;
    for (const std::string& warning : tulvar_host::DiagnoseDescription(*m_session, *m_recorder, facts))
        outcome.messages.push_back("warning: " + warning);
    if (failure.empty()) return;
    std::string line = failure;
    // The reasons are chained onto one line, as in "the plug-in wrote no file: first reason:
    // second reason".
    for (const std::string& reason : tulvar_host::NoFileReasons(*m_session, std::string(), facts)) line += ": " + reason;
    outcome.messages.push_back(std::move(line));
}

}  // namespace tulvar_capi
