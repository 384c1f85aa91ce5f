/*
 * Prints finished requests in their given order. Finished stores a request's lines under the lock,
 * then prints the unbroken run from m_next on: if 1 finishes before 0, it waits and both appear
 * when 0 arrives. The progress line has no newline, so it is erased before printing and drawn
 * again afterwards.
 */
#include "host/ordered_output.h"

namespace tulvar_host {

OrderedOutput::OrderedOutput(std::size_t requests, bool progress, std::FILE* out, std::FILE* err)
    : m_out(out), m_err(err), m_progress(progress && requests >= kManyRequests), m_waiting(requests) {
    ShowProgress();
}

OrderedOutput::~OrderedOutput() {
    const std::lock_guard lock(m_lock);
    HideProgress();
}

void OrderedOutput::Finished(std::size_t request, RequestLines lines) {
    const std::lock_guard lock(m_lock);
    // An index out of range is dropped without being counted.
    if (request >= m_waiting.size()) return;
    m_waiting[request] = std::move(lines);
    ++m_finished;
    HideProgress();
    for (; m_next < m_waiting.size() && m_waiting[m_next]; ++m_next) {
        Print(*m_waiting[m_next]);
        m_waiting[m_next].reset();
    }
    ShowProgress();
}

void OrderedOutput::Print(const RequestLines& lines) {
    // Only the description printed last is remembered, so its requests must be adjacent for a
    // warning to appear once.
    if (m_description != lines.description) {
        m_description = lines.description;
        m_warned.clear();
    }
    for (const std::string& warning : lines.warnings)
        if (m_warned.insert(warning).second) std::fprintf(m_err, "tulvar-plot: %s\n", warning.c_str());
    for (const std::string& error : lines.errors) std::fprintf(m_err, "tulvar-plot: %s\n", error.c_str());
    if (lines.written) std::fprintf(m_out, "%s\n", lines.written->c_str());
    // On a terminal both streams meet: a path must show before the next request's warnings.
    std::fflush(m_out);
}

void OrderedOutput::ShowProgress() {
    if (!m_progress || m_finished == m_waiting.size()) return;
    std::fprintf(m_err, "tulvar-plot: %zu of %zu done", m_finished, m_waiting.size());
    std::fflush(m_err);
    m_progressShown = true;
}

void OrderedOutput::HideProgress() {
    if (!m_progressShown) return;
    // Returns to the line's start and erases to its end.
    std::fputs("\r\033[K", m_err);
    std::fflush(m_err);
    m_progressShown = false;
}

}  // namespace tulvar_host
