// One plug-in object serving plot requests one after another, on the thread that made it: the
// session it reads from, the recorder of its reads and the explanation of each request. Every
// request starts from the plug-in's defaults ("reset", or a new object where the plug-in has no
// "reset"), so its file is the one a call of its own would write.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "host/document.h"
#include "host/json_io.h"
#include "host/plot_command.h"
#include "host/plugin_loader.h"
#include "host/read_recorder.h"
#include "host/running_plugin.h"
#include "host/value.h"

namespace tulvar_host {

// A description read before the request: standard input, read once for all its requests.
using ReadDescription = std::variant<Document, ParseError>;

struct PlotInput {
    std::string name;  // for messages: the path, or "standard input"
    std::string path;  // read by the worker; unused when `read` is given
    std::shared_ptr<const ReadDescription> read;
    std::optional<std::string> format;  // set as IMAGE_FORMAT; none: the description's own
    std::string outputBase;
    bool dropOwnExtension = false;  // see PlannedRequest
    bool keepTree = false;          // hand the tree back after the request
};

struct PlotOutcome {
    int status = kNoFile;
    std::string written;                // the file's path
    std::vector<std::string> warnings;  // about the description, each a line without the program's name
    std::vector<std::string> errors;    // why no file was written or the request was not made
    std::optional<Document> tree;  // with keepTree, once the plug-in had the request
};

class PlotWorker {
public:
    // The error is for a one-line message.
    static std::variant<std::unique_ptr<PlotWorker>, std::string> Start(PluginModule& module, std::string prefix);
    PlotWorker(const PlotWorker&) = delete;
    PlotWorker& operator=(const PlotWorker&) = delete;
    ~PlotWorker();

    PlotOutcome Plot(const PlotInput& input);

    // A framework function by name, such as "getVersionInfo"; the error tells why it gave nothing.
    std::variant<Value, std::string> CallInfo(const char* name);
    const KeyRegistry& Keys() const { return m_session->keys; }

private:
    PlotWorker(PluginModule& module, std::string prefix);
    std::optional<std::string> MakeObject();
    // The plug-in's defaults again for the next request.
    std::optional<std::string> Renew();

    PluginModule& m_module;
    std::string m_prefix;
    std::shared_ptr<HostSession> m_session;
    std::shared_ptr<ReadRecorder> m_recorder;
    std::unique_ptr<RunningPlugin> m_running;
    bool m_used = false;  // a request ran since the defaults were set
};

}  // namespace tulvar_host
