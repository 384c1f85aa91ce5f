/*
 * Hands the arguments after the program name to RunPlotCommand.
 */
#include <string>
#include <vector>

#include "host/plot_command.h"

int main(int argc, char** argv) {
    return tulvar_host::RunPlotCommand(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
}
