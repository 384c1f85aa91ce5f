/*
 * Runs a whole tulvar-plot call and turns it into an exit status. RunPlotCommand parses the
 * arguments and catches exceptions; Run plans the requests, loads the plug-in and starts the first
 * worker; ServeInParallel then lets one or more workers draw from a shared Batch. The workers
 * share an atomic counter for the next request and an OrderedOutput that takes the lines of
 * finished ones. Statuses are combined by taking the highest, so the order of the ExitStatus
 * values matters. The module must outlive the workers, and the workers must be done before the
 * tree is read.
 */
#include "host/plot_command.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>

#include "host/command_line.h"
#include "host/json_io.h"
#include "host/ordered_output.h"
#include "host/output_names.h"
#include "host/plot_worker.h"
#include "host/plugin_loader.h"
#include "host/value.h"

namespace tulvar_host {
namespace {

// Helper threads call this too: a message is a single fprintf, and stdio locks the stream for the
// length of a call, so two messages do not mix.
void Complain(const std::string& message) { std::fprintf(stderr, "tulvar-plot: %s\n", message.c_str()); }

// Looks beside the running program, found through /proc/self/exe, so the current folder has no
// influence. Gives nothing when that link cannot be read.
std::optional<std::string> DefaultPluginPath() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return std::nullopt;
    return (self.parent_path() / "tulvar_plugin.so").string();
}

// The caller has printed a label without a line end; each kind finishes that line first, and a
// container then puts its items on lines of their own. `depth` is the indentation of those items,
// two spaces a level.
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
        // A key without a registered name is shown by its number, such as "#7:".
        if (name != nullptr) std::printf("%s:", name); else std::printf("#%d:", key);
        PrintValue(*item, keys, depth + 1);
    }
}

// Prints the result of a framework function such as "getVersionInfo".
bool PrintInfo(PlotWorker& worker, const char* name) {
    const auto result = worker.CallInfo(name);
    if (const auto* refusal = std::get_if<std::string>(&result)) {
        Complain(*refusal);
        return false;
    }
    std::printf("%s:", name);
    PrintValue(std::get<Value>(result), worker.Keys(), 1);
    return true;
}

// The requests of one call, handed out to the workers one at a time.
class Batch {
public:
    // m_output takes its size from the member m_planned, not from the parameter, which has been
    // moved from by then. This relies on m_planned being declared before m_output.
    Batch(const CommandOptions& options, std::vector<PlannedRequest> planned,
          std::shared_ptr<const ReadDescription> standardInput)
        : m_options(options), m_planned(std::move(planned)), m_standardInput(std::move(standardInput)),
          m_output(m_planned.size(), isatty(STDERR_FILENO) == 1) {}

    // Plots requests until none is left; returns the highest status among them.
    int Serve(PlotWorker& worker) {
        int status = kFileWritten;
        // The atomic increment gives an index to one worker alone, and a worker that is done early
        // takes the next one. The counter runs past the size at the end, once per worker, which
        // the comparison allows for.
        for (std::size_t i = m_next++; i < m_planned.size(); i = m_next++) {
            const PlannedRequest& planned = m_planned[i];
            const std::string& description = m_options.descriptions[planned.description];
            PlotInput input;
            const bool fromInput = description == kStandardInput;
            input.name = fromInput ? "standard input" : description;
            input.path = description;
            if (fromInput) input.read = m_standardInput;
            input.format = planned.format;
            input.outputBase = planned.outputBase;
            input.dropOwnExtension = planned.dropOwnExtension;
            input.keepTree = m_options.treeOut.has_value();
            PlotOutcome outcome = worker.Plot(input);

            int requestStatus = outcome.status;
            // With strict, a request with warnings fails although its file exists. Only the local
            // status changes: outcome.status stays kFileWritten, so the file is still reported
            // below.
            if (requestStatus == kFileWritten && m_options.strict && !outcome.warnings.empty()) requestStatus = kBadInput;
            // Needs no lock: a tree comes back only with --tree-out, and Run refuses that option
            // for more than one request.
            if (outcome.tree) m_tree = std::move(outcome.tree);
            status = std::max(status, requestStatus);
            RequestLines lines{planned.description, std::move(outcome.warnings), std::move(outcome.errors), {}};
            if (outcome.status == kFileWritten) lines.written = std::move(outcome.written);
            // Requests may finish out of order; the index tells the output which place these lines
            // belong to.
            m_output.Finished(i, std::move(lines));
        }
        return status;
    }

    std::size_t size() const { return m_planned.size(); }
    // The tree of the one request, for --tree-out.
    const std::optional<Document>& tree() const { return m_tree; }

private:
    const CommandOptions& m_options;
    const std::vector<PlannedRequest> m_planned;
    const std::shared_ptr<const ReadDescription> m_standardInput;
    std::atomic<std::size_t> m_next{0};
    OrderedOutput m_output;
    std::optional<Document> m_tree;
};

// Workers beyond the first run on threads of their own, each with its own plug-in object made
// on that thread.
int ServeInParallel(Batch& batch, PlotWorker& first, PluginModule& module, const CommandOptions& options) {
    // Three requests with eight jobs use three threads, and an empty batch still counts as one.
    // std::clamp requires options.jobs to be at least 1.
    const std::size_t threads = std::clamp<std::size_t>(batch.size(), 1, options.jobs);
    // Each thread writes its own element, so no lock is needed. A helper that cannot start leaves
    // kFileWritten behind and does not worsen the result.
    std::vector<int> statuses(threads, kFileWritten);
    {
        // The jthreads join when this block ends, also when the first worker throws. Only after
        // that are all statuses final and may be compared.
        std::vector<std::jthread> helpers;
        for (std::size_t t = 1; t < threads; ++t) {
            // `t` is captured by value because the loop goes on changing it while the thread runs.
            helpers.emplace_back([&, t] {
                // An exception that left the thread's function would end the whole process, so it
                // becomes a message and a status here.
                try {
                    // One that cannot start leaves its share to the others.
                    auto started = PlotWorker::Start(module, options.prefix);
                    if (auto* worker = std::get_if<std::unique_ptr<PlotWorker>>(&started))
                        statuses[t] = batch.Serve(**worker);
                } catch (const std::exception& failure) {
                    Complain(std::string("failed: ") + failure.what());
                    statuses[t] = kBadInput;
                }
            });
        }
        statuses[0] = batch.Serve(first);
    }
    return *std::max_element(statuses.begin(), statuses.end());
}

int Run(const CommandOptions& options) {
    // Counts the requests without planning them: no format still means one request per
    // description, hence the lower bound of 1.
    if (options.treeOut && options.descriptions.size() * std::max<std::size_t>(1, options.formats.size()) > 1) {
        Complain("--tree-out writes the tree of one request; give one description and one format");
        return kBadInput;
    }
    auto plan = PlanRequests(options.descriptions, options.formats, options.outputBase);
    if (const auto* failure = std::get_if<std::string>(&plan)) {
        Complain(*failure);
        return kBadInput;
    }
    // Read once, however many formats it is rendered in.
    std::shared_ptr<const ReadDescription> standardInput;
    // Standard input can be consumed only once, so its result, a parse error included, is shared
    // by the requests that name it.
    if (std::find(options.descriptions.begin(), options.descriptions.end(), kStandardInput) != options.descriptions.end())
        standardInput = std::make_shared<const ReadDescription>(ReadDescriptionInput());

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

    int status = kFileWritten;
    // Declared outside the block because the batch that holds the tree is gone when the block
    // ends.
    std::optional<Document> tree;
    {
        auto started = PlotWorker::Start(module, options.prefix);  // released before the module unloads
        if (const auto* failure = std::get_if<std::string>(&started)) {
            Complain(*failure);
            return kBadInput;
        }
        PlotWorker& first = *std::get<std::unique_ptr<PlotWorker>>(started);
        // A refused info call is remembered in the status, but the plots are still made; std::max
        // below keeps a later success from hiding it.
        if (options.versionInfo && !PrintInfo(first, "getVersionInfo")) status = kNoFile;
        if (options.functionInfo && !PrintInfo(first, "getFunctionInfo")) status = kNoFile;
        Batch batch(options, std::move(std::get<std::vector<PlannedRequest>>(plan)), standardInput);
        status = std::max(status, ServeInParallel(batch, first, module, options));
        tree = batch.tree();
    }
    // There is no tree when the request was refused before it reached the plug-in; the status
    // tells of that already.
    if (options.treeOut && tree) {
        std::string error;
        if (!WriteTreeFile(*options.treeOut, *tree, error)) {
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
        // Answered before Run, so the help needs neither a description nor a plug-in.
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
