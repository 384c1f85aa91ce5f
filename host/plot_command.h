// tulvar-plot: loads the plug-in, hands it the plot description and reports the written file.
#pragma once

#include <string>
#include <vector>

namespace tulvar_host {

enum ExitStatus : int { kFileWritten = 0, kBadInput = 1, kNoFile = 2 };

// The arguments after the program name; messages go to stdout and stderr.
int RunPlotCommand(const std::vector<std::string>& arguments);

}  // namespace tulvar_host
