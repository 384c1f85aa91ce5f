// What tulvar-plot tells a user after a request: the warnings about a description (keys the
// plug-in never read, values it read as another kind, names the readers do not know, blocks
// without points) and, when no file was written, why. Everything comes from what the host saw:
// the recorded reads and the tree; nothing here changes the tree or the picture.
#pragma once

#include <string>
#include <vector>

#include "host/document.h"
#include "host/read_recorder.h"

namespace tulvar_host {

struct RequestFacts {
    std::string outputBase;  // what makeFileName builds on
    std::string pluginPath;  // the module, beside which the PDF module must lie
    bool fileWritten = false;
    bool formatOption = false;  // IMAGE_FORMAT came from --format
};

// One line each, without the program's name: "PIC_WIDHT: not a key of a plot description; did
// you mean PIC_WIDTH?".
std::vector<std::string> DiagnoseDescription(const HostSession& session, const ReadRecorder& recorder,
                                             const RequestFacts& facts);

// The reasons the host can find for a request that wrote no file; empty when it finds none.
std::vector<std::string> NoFileReasons(const HostSession& session, const std::string& prefix,
                                       const RequestFacts& facts);

// Edit distance between names, ignoring case (a swap of two neighbours counts 1).
std::size_t NameDistance(std::string_view a, std::string_view b);

}  // namespace tulvar_host
