// A program run from the shell as a user runs it: its exit status and what it printed.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace test_support {

struct CommandOutcome {
    int status = -1;  // the exit code, or -1 when a signal ended it
    std::string out, err;
};

inline std::string ShellQuote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

inline std::string ReadWhole(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Standard output and error pass through files in `folder`; standard input is `input`, or
// /dev/null when it is empty.
inline CommandOutcome RunCommand(const std::string& program, const std::vector<std::string>& arguments,
                                 const std::filesystem::path& folder, const std::filesystem::path& input = {}) {
    std::string command = ShellQuote(program);
    for (const std::string& argument : arguments) command.append(" ").append(ShellQuote(argument));
    const std::filesystem::path out = folder / "stdout.txt", err = folder / "stderr.txt";
    command.append(" >").append(ShellQuote(out)).append(" 2>").append(ShellQuote(err));
    command.append(" <").append(ShellQuote(input.empty() ? "/dev/null" : input.string()));
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadWhole(out), ReadWhole(err)};
}

}  // namespace test_support
