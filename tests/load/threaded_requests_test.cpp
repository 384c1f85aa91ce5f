// Several plug-in objects rendering at once on several threads: each thread has an object of its
// own, and all share one more behind the host's lock. A request's file depends on the requests
// its object served before (settings such as the margins carry over), so each object's requests
// are replayed afterwards, in the order they ran, on a fresh object in one thread: every file
// must be byte for byte the same, whatever ran beside it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <latch>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/load/plugin_session.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const char* const kFormats[] = {"png", "emf+", "wmf", "pdf"};
const char* const kExamples[] = {"all_blocks", "characteristic", "pump_operating_point", "two_axes"};
constexpr int kFormatCount = static_cast<int>(std::size(kFormats));
constexpr int kExampleCount = static_cast<int>(std::size(kExamples));
constexpr int kThreads = 8;
constexpr int kRounds = 2;

struct Rendered {
    int example = 0;
    int format = 0;
    std::string bytes;  // empty: no file
};

std::string Describe(const Rendered& request) {
    return std::string(kExamples[request.example]) + " as " + kFormats[request.format];
}

class ThreadedRequestsTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // PDF dates come from here; set before any thread starts, so nothing reads it meanwhile.
        setenv("SOURCE_DATE_EPOCH", "1700000000", 1);
    }

    ThreadedRequestsTest() : m_folder(fs::temp_directory_path() / ("tulvar_threads_" + std::to_string(getpid()))) {
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
    }
    ~ThreadedRequestsTest() override {
        std::error_code ignored;
        fs::remove_all(m_folder, ignored);
    }

    // Renders into the shared folder under a name of its own and takes the file back.
    std::string Render(tulvar_test::PluginSession& session, const Rendered& request, const std::string& name) {
        const std::string path = session.Render(m_examples[request.example], kFormats[request.format],
                                                (m_folder / name).string());
        if (path.empty()) return {};
        std::string bytes = tulvar_test::ReadBytes(path);
        std::error_code ignored;
        fs::remove(path, ignored);
        return bytes;
    }

    fs::path m_folder;
    std::vector<json> m_examples;
};

TEST_F(ThreadedRequestsTest, EveryFileMatchesTheSameRequestsInOneThread) {
    auto loaded = tulvar_host::PluginModule::Load(TULVAR_PLUGIN_MODULE);
    ASSERT_TRUE(std::holds_alternative<tulvar_host::PluginModule>(loaded)) << std::get<std::string>(loaded);
    auto& module = std::get<tulvar_host::PluginModule>(loaded);
    for (const char* name : kExamples) {
        m_examples.push_back(tulvar_test::ReadExample(name));
        ASSERT_TRUE(m_examples.back().contains("PIC_WIDTH")) << name;
    }

    tulvar_test::PluginSession shared(module);
    ASSERT_TRUE(shared.started());
    std::mutex sharedLock;               // the host's lock: one call on the shared object at a time
    std::vector<Rendered> sharedLog;     // under sharedLock, in the order the calls ran
    std::vector<std::vector<Rendered>> ownLogs(kThreads);
    std::latch start(kThreads);

    const auto work = [&](int thread) {
        tulvar_test::PluginSession own(module);
        start.arrive_and_wait();
        if (!own.started()) return;
        // Threads start on different formats and examples, so that unlike requests overlap.
        int job = 0;
        for (int round = 0; round < kRounds; ++round)
            for (int step = 0; step < kFormatCount; ++step)
                for (const bool onShared : {false, true}) {
                    Rendered request;
                    request.format = (thread + step) % kFormatCount;
                    request.example = (thread + round + step + (onShared ? 1 : 0)) % kExampleCount;
                    const std::string name = "t" + std::to_string(thread) + "_" + std::to_string(job++);
                    if (onShared) {
                        const std::lock_guard<std::mutex> hostLock(sharedLock);
                        request.bytes = Render(shared, request, name);
                        sharedLog.push_back(std::move(request));
                    } else {
                        request.bytes = Render(own, request, name);
                        ownLogs[thread].push_back(std::move(request));
                    }
                }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) threads.emplace_back(work, t);
    for (std::thread& thread : threads) thread.join();

    const auto replay = [&](const std::vector<Rendered>& log, const std::string& object) {
        tulvar_test::PluginSession single(module);
        ASSERT_TRUE(single.started());
        ASSERT_FALSE(log.empty()) << object << " served no request";
        for (size_t i = 0; i < log.size(); ++i) {
            const std::string expected = Render(single, log[i], "single");
            ASSERT_FALSE(expected.empty()) << object << ", request " << i << ": " << Describe(log[i]);
            EXPECT_FALSE(log[i].bytes.empty()) << object << ", request " << i << ": no file for " << Describe(log[i]);
            EXPECT_TRUE(log[i].bytes == expected) << object << ", request " << i << ": " << Describe(log[i]) << " differs";
        }
    };
    replay(sharedLog, "the shared object");
    for (int t = 0; t < kThreads; ++t) replay(ownLogs[t], "the object of thread " + std::to_string(t));
    // Nothing else is left in the folder: no intermediate or temporary file.
    for (const auto& entry : fs::directory_iterator(m_folder)) ADD_FAILURE() << "left behind: " << entry.path();
}

}  // namespace
