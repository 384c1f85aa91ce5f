/*
 * Takes one plug-in object through a series of requests. Start makes the worker together with its
 * session, recorder and object; Plot then brings back the defaults, puts the description into the
 * session's tree, sets format and output base, calls "plotImage" and explains the outcome. Session
 * and recorder are shared with the HostContext given to the plug-in, so they must be filled and
 * reset before that call. The diagnosis afterwards reads both, which is why the tree is given away
 * last.
 */
#include "host/plot_worker.h"

#include <filesystem>
#include <string_view>

#include "host/description_walk.h"
#include "host/host_context.h"
#include "host/output_names.h"
#include "host/request_diagnostics.h"
#include "host/tree_path.h"

namespace tulvar_host {
namespace {

// An empty prefix adds no dot: "" and "IMAGE_FORMAT" give "IMAGE_FORMAT", "p" gives
// "p.IMAGE_FORMAT".
std::string Join(const std::string& prefix, std::string_view key) {
    return prefix.empty() ? std::string(key) : prefix + "." + std::string(key);
}

// Puts the description into the session's tree: as the root, or at the prefix.
std::optional<std::string> PlaceDescription(HostSession& session, Document description, const std::string& prefix) {
    // Copied out before SetRoot replaces the root, and assigned again below it: with prefix "p",
    // {"x":1} becomes {"p":{"x":1}}. Only without a prefix must the value be an object.
    const Node value = description.root();
    if (prefix.empty()) {
        if (value.kind != NodeKind::Object) return "the description must be a JSON object (or give --prefix)";
        session.tree = std::move(description);
        return std::nullopt;
    }
    // The description's values stay where they are: the prefix is made around them.
    description.SetRoot(description.MakeContainer(NodeKind::Object, nullptr, 0));
    Node* node = description.Make(prefix);
    if (node == nullptr) return "--prefix " + prefix + " is not a path the tree can hold";
    description.Assign(*node, value);
    session.tree = std::move(description);
    return std::nullopt;
}

// What "plotImage" came to: the written file, or why the host thinks there is none.
struct Plotted {
    int status = kNoFile;
    std::string path;     // the written file
    std::string failure;  // when no file was written
};

Plotted PlotImage(BNB_PLUGIN::idyn_plugin& plugin, HostSession& session, const std::string& prefix) {
    Value arguments;
    arguments.makeContainer(0);
    Value prefixValue;
    prefixValue.setString(prefix.c_str(), static_cast<int>(prefix.size()));
    arguments.setItem(0, &prefixValue);

    const std::optional<Value> result = CallByName(plugin, session, "plotImage", arguments);
    if (!result) return {kNoFile, "", Refusal(session, "plotImage") + "; no file was written"};
    // The call succeeds with the path as a text; a result of another kind or an empty text means
    // that there is no file.
    const bool named = result->kind() == Value::Kind::String || result->kind() == Value::Kind::WString;
    if (!named || result->text().empty()) return {kNoFile, "", "the plug-in wrote no file"};
    std::error_code error;
    // The named path is checked rather than believed, and a lookup that fails counts as a missing
    // file.
    if (!std::filesystem::exists(result->text(), error))
        return {kNoFile, "", "the plug-in named " + result->text() + ", which does not exist; no file was written"};
    return {kFileWritten, result->text(), ""};
}

}  // namespace

std::variant<std::unique_ptr<PlotWorker>, std::string> PlotWorker::Start(PluginModule& module, std::string prefix) {
    // The constructor is private, which rules out std::make_unique. MakeObject is a separate step
    // so that its failure can be returned as a text.
    std::unique_ptr<PlotWorker> worker(new PlotWorker(module, std::move(prefix)));
    if (auto failure = worker->MakeObject()) return *failure;
    return worker;
}

PlotWorker::PlotWorker(PluginModule& module, std::string prefix) : m_module(module), m_prefix(std::move(prefix)) {}

PlotWorker::~PlotWorker() = default;

std::optional<std::string> PlotWorker::MakeObject() {
    // The old object goes first, while the session and recorder it was made with are still in
    // place.
    m_running.reset();
    m_session = std::make_shared<HostSession>();
    m_recorder = std::make_shared<ReadRecorder>(m_prefix);
    std::unique_ptr<HostContext, Released> context(new HostContext(m_session, m_recorder));
    BNB_PLUGIN::idyn_plugin* object = m_module.Create();
    if (object == nullptr) return "the plug-in " + m_module.path() + " made no plug-in object";
    m_running = std::make_unique<RunningPlugin>(object, std::move(context));
    // Cleared only on success: after a failure in Renew the flag stays set, so the next request
    // does not skip renewal and run without an object.
    m_used = false;
    return std::nullopt;
}

std::optional<std::string> PlotWorker::Renew() {
    // A fresh object has its defaults already, and CallInfo does not set m_used, so info calls
    // before the first plot cost no reset.
    if (!m_used) return std::nullopt;
    if (IsRegistered(*m_session, "reset")) {
        Value noArguments;
        noArguments.makeContainer(0);
        if (!CallByName(**m_running, *m_session, "reset", noArguments)) return Refusal(*m_session, "reset");
        m_used = false;
        return std::nullopt;
    }
    return MakeObject();
}

std::variant<Value, std::string> PlotWorker::CallInfo(const char* name) {
    Value noArguments;
    noArguments.makeContainer(0);
    std::optional<Value> result = CallByName(**m_running, *m_session, name, noArguments);
    if (!result) return Refusal(*m_session, name);
    return std::move(*result);
}

PlotOutcome PlotWorker::Plot(const PlotInput& input) {
    PlotOutcome outcome;
    // For requests that end before "plotImage" is called. It moves `outcome` out, so its result
    // must be returned at once.
    const auto refuse = [&](std::string message) {
        outcome.status = kBadInput;
        outcome.errors.push_back(std::move(message));
        return std::move(outcome);
    };
    // Must come before `session` is bound below, since MakeObject replaces m_session.
    if (auto failure = Renew()) return refuse(*failure);

    // Works on a copy of a shared description, because the prefix and the format are written into
    // the tree, and other requests start from the same one.
    ReadDescription read = input.read ? *input.read : ReadDescriptionFile(input.path);
    if (const auto* failure = std::get_if<ParseError>(&read)) return refuse("bad description: " + failure->message);
    HostSession& session = *m_session;
    session.tree = Document();
    session.messages.clear();
    session.fatalNotified = false;
    if (auto problem = PlaceDescription(session, std::move(std::get<Document>(read)), m_prefix))
        return refuse(*problem);
    if (input.format) {
        const Node format = session.tree.MakeString(*input.format);
        Node* node = session.tree.Make(Join(m_prefix, "IMAGE_FORMAT"));
        if (node == nullptr) return refuse("--format cannot be set under --prefix " + m_prefix);
        session.tree.Assign(*node, format);
    }
    session.outputBase = input.outputBase;
    // For "-o chart.pdf" a description with IMAGE_FORMAT "pdf" gives the base "chart"; with "png"
    // the base stays "chart.pdf".
    if (input.dropOwnExtension) {
        const auto format = HeldString(session, Join(m_prefix, "IMAGE_FORMAT"));
        session.outputBase = WithoutExtension(input.outputBase, FileExtension(format.value_or("png")));
    }

    // Reads noted since the last plot, for instance during "reset", would otherwise be diagnosed
    // as reads of this request.
    m_recorder->Reset();
    // Set before the call, so that a call that throws also leads to a renewal.
    m_used = true;
    const Plotted plotted = PlotImage(**m_running, session, m_prefix);
    outcome.status = plotted.status;
    outcome.written = plotted.path;

    RequestFacts facts;
    facts.outputBase = session.outputBase;
    facts.pluginPath = m_module.path();
    facts.fileWritten = plotted.status == kFileWritten;
    facts.formatOption = input.format.has_value();
    // Runs whether or not a file was written, and needs the tree still in the session.
    for (std::string& warning : DiagnoseDescription(session, *m_recorder, facts))
        outcome.warnings.push_back(input.name + ": warning: " + std::move(warning));
    if (!facts.fileWritten) {
        std::string line = input.name + ": " + plotted.failure;
        for (const std::string& reason : NoFileReasons(session, m_prefix, facts)) line += ": " + reason;
        outcome.errors.push_back(std::move(line));
    }
    if (input.keepTree) outcome.tree = std::move(session.tree);
    session.tree = Document();  // a description may be large; the next one replaces it anyway
    return outcome;
}

}  // namespace tulvar_host
