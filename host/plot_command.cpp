#include "host/plot_command.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "host/command_line.h"
#include "host/document.h"
#include "host/host_context.h"
#include "host/json_io.h"
#include "host/plugin_loader.h"
#include "host/read_recorder.h"
#include "host/request_diagnostics.h"
#include "host/tree_path.h"
#include "host/value.h"
#include "host/value_ref.h"

namespace tulvar_host {
namespace {

void Complain(const std::string& message) { std::fprintf(stderr, "tulvar-plot: %s\n", message.c_str()); }

std::optional<std::string> DefaultPluginPath() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return std::nullopt;
    return (self.parent_path() / "tulvar_plugin.so").string();
}

std::string DefaultOutputBase(const std::string& description) {
    constexpr std::string_view kSuffix = ".json";
    if (description.size() > kSuffix.size() && description.ends_with(kSuffix))
        return description.substr(0, description.size() - kSuffix.size());
    return description;
}

// Puts the description into the session's tree: as the root, or at the prefix.
std::optional<std::string> PlaceDescription(HostSession& session, Document description, const std::string& prefix) {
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

struct Released {
    template <class T>
    void operator()(T* object) const { object->release(1); }
};

// The plug-in object from start to release: the steps the plug-in relies on, in its order.
class RunningPlugin {
public:
    RunningPlugin(BNB_PLUGIN::idyn_plugin* plugin, std::unique_ptr<HostContext, Released> context) : m_plugin(plugin) {
        m_plugin->start(context.release());  // the plug-in owns the context
        m_plugin->registerBaseFunctions();
        m_plugin->registerFunctions();
        m_plugin->init();
    }
    RunningPlugin(const RunningPlugin&) = delete;
    RunningPlugin& operator=(const RunningPlugin&) = delete;
    ~RunningPlugin() {
        m_plugin->exit();
        m_plugin->release(1);
    }
    BNB_PLUGIN::idyn_plugin& operator*() const { return *m_plugin; }

private:
    BNB_PLUGIN::idyn_plugin* m_plugin;
};

// Calls a function by name; nullopt when the plug-in refused the call.
std::optional<Value> CallByName(BNB_PLUGIN::idyn_plugin& plugin, HostSession& session, const char* name,
                                const Value& arguments) {
    const std::unique_ptr<ValueRef, Released> result(new ValueRef());
    const std::unique_ptr<ValueRef, Released> argumentRef(new ValueRef(arguments));
    if (!plugin.call(session.keys.getKeyId(name), result.get(), argumentRef.get())) return std::nullopt;
    return result->value();
}

bool IsRegistered(const HostSession& session, std::string_view name) {
    for (const std::string& registered : session.registeredFunctions)
        if (registered == name) return true;
    return false;
}

std::string Refusal(const HostSession& session, const char* name) {
    if (!IsRegistered(session, name)) return std::string("the plug-in has no function ") + name;
    return std::string("the plug-in refused the call of ") + name;
}

void PrintValue(const Value& value, const KeyRegistry& keys, int depth) {
    switch (value.kind()) {
        case Value::Kind::Empty: std::printf(" (nothing)\n"); return;
        case Value::Kind::Int: std::printf(" %d\n", value.intValue()); return;
        case Value::Kind::String:
        case Value::Kind::WString:
            std::printf(value.text().empty() ? " (empty)\n" : " %s\n", value.text().c_str());
            return;
        case Value::Kind::Container: break;
    }
    std::printf("\n");
    for (const auto& [key, item] : value.items()) {
        const char* name = keys.getKeyName(key);
        std::printf("%*s", 2 * depth, "");
        if (name != nullptr) std::printf("%s:", name); else std::printf("#%d:", key);
        PrintValue(*item, keys, depth + 1);
    }
}

// Prints the result of a framework function such as "getVersionInfo".
bool PrintInfo(BNB_PLUGIN::idyn_plugin& plugin, HostSession& session, const char* name) {
    Value noArguments;
    noArguments.makeContainer(0);
    const std::optional<Value> result = CallByName(plugin, session, name, noArguments);
    if (!result) {
        Complain(Refusal(session, name));
        return false;
    }
    std::printf("%s:", name);
    PrintValue(*result, session.keys, 1);
    return true;
}

// What "plotImage" came to: the written file, or why the host thinks there is none.
struct PlotOutcome {
    int status = kNoFile;
    std::string path;     // the written file
    std::string failure;  // when no file was written
};

PlotOutcome PlotImage(BNB_PLUGIN::idyn_plugin& plugin, HostSession& session, const std::string& prefix) {
    Value arguments;
    arguments.makeContainer(0);
    Value prefixValue;
    prefixValue.setString(prefix.c_str(), static_cast<int>(prefix.size()));
    arguments.setItem(0, &prefixValue);

    const std::optional<Value> result = CallByName(plugin, session, "plotImage", arguments);
    if (!result) return {kNoFile, "", Refusal(session, "plotImage") + "; no file was written"};
    const bool named = result->kind() == Value::Kind::String || result->kind() == Value::Kind::WString;
    if (!named || result->text().empty()) return {kNoFile, "", "the plug-in wrote no file"};
    std::error_code error;
    if (!std::filesystem::exists(result->text(), error))
        return {kNoFile, "", "the plug-in named " + result->text() + ", which does not exist; no file was written"};
    return {kFileWritten, result->text(), ""};
}

// Tells what the plug-in could not use of the description, and why no file was written.
// Returns the number of warnings.
std::size_t Explain(const HostSession& session, const ReadRecorder& recorder, const PlotOutcome& outcome,
                    const CommandOptions& options, const std::string& pluginPath) {
    RequestFacts facts;
    facts.outputBase = session.outputBase;
    facts.pluginPath = pluginPath;
    facts.fileWritten = outcome.status == kFileWritten;
    facts.formatOption = options.imageFormat.has_value();
    const std::vector<std::string> warnings = DiagnoseDescription(session, recorder, facts);
    for (const std::string& warning : warnings) Complain(*options.description + ": warning: " + warning);
    if (outcome.status != kFileWritten) {
        std::string line = outcome.failure;
        for (const std::string& reason : NoFileReasons(session, options.prefix, facts)) line += ": " + reason;
        Complain(line);
    }
    return warnings.size();
}

int Run(const CommandOptions& options) {
    const auto session = std::make_shared<HostSession>();
    if (options.description) {
        auto description = ReadDescriptionFile(*options.description);
        if (const auto* failure = std::get_if<ParseError>(&description)) {
            Complain("bad description: " + failure->message);
            return kBadInput;
        }
        if (const auto problem = PlaceDescription(*session, std::move(std::get<Document>(description)), options.prefix)) {
            Complain(*problem);
            return kBadInput;
        }
        if (options.imageFormat) {
            const std::string key = options.prefix.empty() ? "IMAGE_FORMAT" : options.prefix + ".IMAGE_FORMAT";
            const Node format = session->tree.MakeString(*options.imageFormat);
            Node* node = session->tree.Make(key);
            if (node == nullptr) {
                Complain("--format cannot be set under --prefix " + options.prefix);
                return kBadInput;
            }
            session->tree.Assign(*node, format);
        }
        session->outputBase = options.outputBase.value_or(DefaultOutputBase(*options.description));
    }

    std::string pluginPath = options.pluginPath;
    if (pluginPath.empty()) {
        const auto found = DefaultPluginPath();
        if (!found) {
            Complain("cannot find the folder of tulvar-plot to load tulvar_plugin.so from; give --plugin");
            return kBadInput;
        }
        pluginPath = *found;
    }
    auto loaded = PluginModule::Load(pluginPath);
    if (const auto* failure = std::get_if<std::string>(&loaded)) {
        Complain(*failure);
        return kBadInput;
    }
    PluginModule& module = std::get<PluginModule>(loaded);
    const auto recorder = std::make_shared<ReadRecorder>(options.prefix);
    std::unique_ptr<HostContext, Released> context(new HostContext(session, recorder));
    BNB_PLUGIN::idyn_plugin* object = module.Create();
    if (object == nullptr) {
        Complain("the plug-in " + pluginPath + " made no plug-in object");
        return kBadInput;
    }

    int status = kFileWritten;
    std::optional<PlotOutcome> plotted;
    {
        const RunningPlugin plugin(object, std::move(context));  // released before the module unloads
        if (options.versionInfo && !PrintInfo(*plugin, *session, "getVersionInfo")) status = kNoFile;
        if (options.functionInfo && !PrintInfo(*plugin, *session, "getFunctionInfo")) status = kNoFile;
        if (options.description) plotted = PlotImage(*plugin, *session, options.prefix);
    }
    if (plotted) {
        const std::size_t warnings = Explain(*session, *recorder, *plotted, options, pluginPath);
        if (plotted->status == kFileWritten) std::printf("%s\n", plotted->path.c_str());
        if (plotted->status != kFileWritten) status = plotted->status;
        else if (options.strict && warnings > 0 && status == kFileWritten) status = kBadInput;
    }
    if (options.treeOut) {
        std::string error;
        if (!WriteTreeFile(*options.treeOut, session->tree, error)) {
            Complain(error);
            return kBadInput;
        }
    }
    return status;
}

}  // namespace

int RunPlotCommand(const std::vector<std::string>& arguments) {
    try {
        const auto parsed = ParseCommandLine(arguments);
        if (const auto* error = std::get_if<std::string>(&parsed)) {
            Complain(*error + " (see tulvar-plot --help)");
            return kBadInput;
        }
        const CommandOptions& options = std::get<CommandOptions>(parsed);
        if (options.help) {
            std::fputs(kUsage, stdout);
            return kFileWritten;
        }
        return Run(options);
    } catch (const std::exception& failure) {
        Complain(std::string("failed: ") + failure.what());
        return kBadInput;
    }
}

}  // namespace tulvar_host
