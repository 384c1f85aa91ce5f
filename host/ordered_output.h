// What tulvar-plot prints about its requests: each request's lines in the order the requests
// were given, whichever finishes first, and on a terminal with many requests a progress line
// below them. Safe to use from several threads.
#pragma once

#include <cstddef>
#include <cstdio>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tulvar_host {

struct RequestLines {
    std::size_t description = 0;        // requests of one description share their warnings
    std::vector<std::string> warnings;  // to standard error, once per description
    std::vector<std::string> errors;    // to standard error
    std::optional<std::string> written;  // to standard output
};

class OrderedOutput {
public:
    // A progress line needs `progress` true (standard error is a terminal) and many requests.
    OrderedOutput(std::size_t requests, bool progress, std::FILE* out = stdout, std::FILE* err = stderr);
    OrderedOutput(const OrderedOutput&) = delete;
    OrderedOutput& operator=(const OrderedOutput&) = delete;
    ~OrderedOutput();  // takes the progress line away

    void Finished(std::size_t request, RequestLines lines);

    static constexpr std::size_t kManyRequests = 4;

private:
    void Print(const RequestLines& lines);
    void ShowProgress();
    void HideProgress();

    std::mutex m_lock;
    std::FILE* m_out;
    std::FILE* m_err;
    bool m_progress;
    bool m_progressShown = false;
    std::size_t m_finished = 0;
    std::size_t m_next = 0;  // the first request not printed yet
    std::vector<std::optional<RequestLines>> m_waiting;
    std::optional<std::size_t> m_description;  // of the request printed last
    std::set<std::string> m_warned;             // for that description
};

}  // namespace tulvar_host
