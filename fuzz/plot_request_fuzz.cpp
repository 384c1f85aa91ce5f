// Hostile plot descriptions: a whole "plotImage" through the real host and plug-in object must
// end in a result, never in a fault, whatever the tree holds.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "host/document.h"
#include "host/host_context.h"
#include "host/value.h"
#include "host/value_ref.h"
#include "plugin/tulvar_plugin.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

struct Released {
    template <class T>
    void operator()(T* object) const { object->release(1); }
};

// One folder for the whole run: every iteration writes the same file names into it.
class OutputFolder {
public:
    OutputFolder() : m_path(fs::temp_directory_path() / ("tulvar_plot_fuzz_" + std::to_string(::getpid()))) {
        fs::remove_all(m_path);
        fs::create_directories(m_path);
    }
    ~OutputFolder() {
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};

// A large picture makes an iteration slow without reaching more code.
void ClampSize(json& tree, const char* key, int most) {
    const auto found = tree.find(key);
    if (found == tree.end() || !found->is_number()) return;
    if (found->is_number_float()) {
        const double value = found->get<double>();
        if (!(value <= most)) *found = most;
    } else if (found->is_number_unsigned()) {
        if (found->get<std::uint64_t>() > static_cast<std::uint64_t>(most)) *found = most;
    } else if (found->get<std::int64_t>() > most) {
        *found = most;
    }
}

// JSON cannot hold NaN or infinity, so a few chosen doubles get them through the tree.
void SetOddDoubles(BNB_PLUGIN::idata_tree& tree, std::uint8_t selector) {
    static const char* const kPaths[] = {
        "CHART_MIN_X",           "CHART_MAX_Y",           "CHART_STEP_Y",          "DATA[0].DATA[0].X",
        "DATA[0].DATA[1].Y",     "SPLINE_DATA[0].DATA[1].X", "PARABEL_DATA[0].X",  "PARABEL_DATA[0].MAX_X",
        "FLAECHEN_DATA[0].DATA[0].MIN_X", "BAR_DATA[0].DATA[0].Y", "POINTS_DATA[0].DATA[0].X", "TEXT_DATA[0].X",
        "DATA[0].X_UNIT_KORR_FACTOR", "CHART_MAX_X"};
    const double odd[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity(), 1e308};
    for (unsigned i = 0; i < std::size(kPaths); ++i) {
        if ((selector >> (i % 7)) & 1u) {
            double current = 0;
            // Only keys that are there, so that the description keeps its shape.
            if (tree.getDouble(kPaths[i], &current)) tree.setDouble(kPaths[i], odd[(selector + i) % std::size(odd)]);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    // The first byte picks the format, the second whether odd doubles go in; the rest is JSON.
    const std::uint8_t formatByte = data[0];
    const std::uint8_t oddByte = data[1];
    json description = json::parse(data + 2, data + size, nullptr, false);
    if (description.is_discarded() || !description.is_object()) return 0;

    ClampSize(description, "PIC_WIDTH", 200);
    ClampSize(description, "PIC_HEIGHT", 150);
    static const char* const kFormats[] = {"png", "emf+", "wmf"};
    description["IMAGE_FORMAT"] = kFormats[formatByte % 3];

    static const OutputFolder folder;
    const auto session = std::make_shared<tulvar_host::HostSession>();
    session->tree = std::move(description);
    session->outputBase = (folder.path() / "plot").string();

    if (oddByte & 0x80u) {
        std::unique_ptr<BNB_PLUGIN::idata_tree, Released> tree(
            std::unique_ptr<BNB_PLUGIN::ihost_context, Released>(new tulvar_host::HostContext(session))->getDataTree());
        SetOddDoubles(*tree, oddByte);
    }

    std::unique_ptr<BNB_PLUGIN::tulvar_plugin, Released> plugin(new BNB_PLUGIN::tulvar_plugin());
    plugin->start(new tulvar_host::HostContext(session));
    plugin->registerBaseFunctions();
    plugin->registerFunctions();
    plugin->init();

    tulvar_host::Value arguments;
    arguments.makeContainer(0);
    tulvar_host::Value prefix;
    prefix.setString("", -1);
    arguments.setItem(0, &prefix);
    tulvar_host::Value initial;
    initial.setInt(7);
    tulvar_host::ValueRef result(initial);
    tulvar_host::ValueRef argumentRef(arguments);
    (void)plugin->call(session->keys.getKeyId("plotImage"), &result, &argumentRef);
    return 0;
}
