// One plug-in object serving request after request, as a long-running host uses it: once warm,
// its resident memory and its open descriptors stay flat.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/load/plugin_session.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const char* const kFormats[] = {"png", "jpeg", "gif", "tiff", "bmp", "emf", "emf+", "wmf", "pdf"};
const char* const kExamples[] = {"all_blocks", "characteristic", "pump_operating_point", "two_axes"};

long ResidentKilobytes() {
    long pages = 0, resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(statm);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

int OpenDescriptors() {
    int count = 0;
    if (DIR* folder = opendir("/proc/self/fd")) {
        while (const dirent* entry = readdir(folder))
            if (entry->d_name[0] != '.') ++count;
        closedir(folder);
        --count;  // the listing's own descriptor
    }
    return count;
}

int RequestsPerFormat() {
    const char* set = std::getenv("TULVAR_SOAK_REQUESTS");
    const int requests = set != nullptr ? std::atoi(set) : 500;
    return requests > 0 ? requests : 500;
}

TEST(SoakTest, MemoryAndDescriptorsStayFlatOverManyRequests) {
    setenv("SOURCE_DATE_EPOCH", "1700000000", 1);
    const fs::path folder = fs::temp_directory_path() / ("tulvar_soak_" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);

    auto loaded = tulvar_host::PluginModule::Load(TULVAR_PLUGIN_MODULE);
    ASSERT_TRUE(std::holds_alternative<tulvar_host::PluginModule>(loaded)) << std::get<std::string>(loaded);
    std::vector<json> examples;
    // Small pictures: what is under test is what a request keeps, not how fast it draws.
    for (const char* name : kExamples) {
        examples.push_back(tulvar_test::ReadExample(name));
        examples.back()["PIC_WIDTH"] = 300;
        examples.back()["PIC_HEIGHT"] = 200;
    }

    const int requests = RequestsPerFormat();
    // Font caches, encoder tables and the PDF module fill up during the first rounds.
    const int warmUp = std::min(requests / 2, std::max(20, requests / 10));
    long startKilobytes = 0, endKilobytes = 0;
    int startDescriptors = 0, endDescriptors = 0;
    int failed = 0;
    {
        tulvar_test::PluginSession session(std::get<tulvar_host::PluginModule>(loaded));
        ASSERT_TRUE(session.started());
        // Every request writes over the file of the last one in its format.
        const std::string base = (folder / "soak").string();
        for (int round = 0; round < requests; ++round) {
            if (round == warmUp) {
                startKilobytes = ResidentKilobytes();
                startDescriptors = OpenDescriptors();
            }
            for (size_t f = 0; f < std::size(kFormats); ++f)
                if (session.Render(examples[round % std::size(examples)], kFormats[f], base + std::to_string(f)).empty())
                    ++failed;
        }
        // Measured while the object still lives, so that what it holds on to counts as well.
        endKilobytes = ResidentKilobytes();
        endDescriptors = OpenDescriptors();
    }
    std::printf("%d requests per format: resident %ld KB after warm-up (%d rounds), %ld KB at the end; "
                "descriptors %d and %d; after release %d\n",
                requests, startKilobytes, warmUp, endKilobytes, startDescriptors, endDescriptors, OpenDescriptors());

    EXPECT_EQ(failed, 0);
    EXPECT_EQ(endDescriptors, startDescriptors);
#ifndef TULVAR_SANITIZED
    // Growth of some 450 bytes a request over the default 4,500 shows here; allocator noise
    // stays well below.
    EXPECT_LE(endKilobytes - startKilobytes, 2048) << "resident memory grew";
#endif
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

}  // namespace
