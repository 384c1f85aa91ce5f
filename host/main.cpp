#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "host/plot_command.h"

int main(int argc, char** argv) {
    const int status =
        tulvar_host::RunPlotCommand(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
#if defined(__SANITIZE_ADDRESS__)
    // Leaks are looked for here, while the process is whole: the sanitizer's own check at exit,
    // after the libraries' destructors, now and then crashed in its tracer ("Tracer caught
    // signal 11") and failed a run that had nothing wrong. A leak still ends the process.
    __lsan_do_leak_check();
#endif
    return status;
}
