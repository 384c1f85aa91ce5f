// Work run in a forked child whose files may not grow beyond a limit: what a full disk or quota
// does to a writer (the write fails), or, with SIGXFSZ left at its default, a process killed in the
// middle of a write. The child ends with _exit, so nothing of the test's state runs twice.
#pragma once

#include <signal.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace test_support {

enum class AtTheLimit {
    kWriteFails,   // SIGXFSZ ignored: the write returns EFBIG
    kProcessDies,  // SIGXFSZ's default action ends the process inside the write
};

struct ChildEnd {
    bool exited = false;
    int exitCode = -1;
    int signal = 0;  // the signal that ended the child, or 0
};

// Runs `work` in a child whose file-size limit is `bytes`; its result is the exit code.
inline ChildEnd RunWithFileSizeLimit(rlim_t bytes, AtTheLimit atTheLimit, const std::function<int()>& work) {
    const pid_t child = ::fork();
    if (child == 0) {
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        ::signal(SIGXFSZ, atTheLimit == AtTheLimit::kWriteFails ? SIG_IGN : SIG_DFL);
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = bytes;
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(125);
        ::_exit(work());
    }
    ChildEnd end;
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) return end;
    end.exited = WIFEXITED(status);
    if (end.exited) end.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) end.signal = WTERMSIG(status);
    return end;
}

}  // namespace test_support
