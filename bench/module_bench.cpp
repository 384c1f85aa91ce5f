// Steady-state cost of plot requests, whole and stage by stage, on real plot descriptions.
//
//   tulvar_bench [--module=PATH] [--benchmark_filter=...] [CHART.json ...]
//
// Without charts it runs the descriptions of bench/charts. For each chart NAME:
//   load/NAME             the host reads the description file into its data tree
//   request/NAME/FORMAT   one "plotImage" through the module, the plug-in loaded once; FORMAT "none"
//                         reads the tree and lays the chart out but paints and writes nothing
//   paint/NAME            painting the chart onto a new picture
//   encode/NAME/FORMAT    one image encoder on that picture (png jpeg gif tiff bmp)
//   record/NAME/FORMAT    recording the chart as a metafile in memory (emf, emf+)
//   export/NAME/FORMAT    writing the chart as a vector file (emf emf+ wmf pdf)
// The request benchmarks drive the module as a host does (--module picks another build of it, to
// compare with); the stage benchmarks run on a chart that a real request of this program's own
// plug-in code built, caught at the moment it is painted.
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "chart/plot_chart_ctrl.h"
#include "host/document.h"
#include "host/host_context.h"
#include "host/json_io.h"
#include "host/plugin_loader.h"
#include "host/value.h"
#include "host/value_ref.h"
#include "platform/encoders/image_encoder.h"
#include "platform/graphics.h"
#include "platform/raster_target.h"
#include "plugin/tulvar_plugin.h"

namespace {

namespace fs = std::filesystem;

struct Chart {
    std::string name;  // the file name without ".json"
    std::string path;
    tulvar_host::Document description;
};

// A folder for everything the benchmarks write, removed at the end.
class ScratchFolder {
public:
    ScratchFolder() {
        std::string pattern = (fs::temp_directory_path() / "tulvar-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) m_path = pattern;
    }
    ~ScratchFolder() {
        std::error_code ignored;
        if (!m_path.empty()) fs::remove_all(m_path, ignored);
    }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

long long FileSize(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? static_cast<long long>(status.st_size) : -1;
}

// A plug-in object on a host session of its own, started and driven as tulvar-plot drives it.
class PluginDriver {
public:
    explicit PluginDriver(BNB_PLUGIN::idyn_plugin* plugin)
        : m_session(std::make_shared<tulvar_host::HostSession>()), m_plugin(plugin) {
        if (m_plugin == nullptr) return;
        m_plugin->start(new tulvar_host::HostContext(m_session));  // the plug-in owns the context
        m_plugin->registerBaseFunctions();
        m_plugin->registerFunctions();
        m_plugin->init();
        m_plotImage = m_session->keys.getKeyId("plotImage");
    }
    PluginDriver(const PluginDriver&) = delete;
    PluginDriver& operator=(const PluginDriver&) = delete;
    ~PluginDriver() {
        if (m_plugin == nullptr) return;
        m_plugin->exit();
        m_plugin->release(1);
    }

    BNB_PLUGIN::idyn_plugin* plugin() const { return m_plugin; }

    // A fresh copy of the description for the next request: the plug-in writes results into the
    // tree, and some of them (margins, ranges) would change the next chart.
    void Prepare(const tulvar_host::Document& description, const std::string& format, const std::string& outputBase) {
        m_session->tree = description;
        m_session->tree.SetString("IMAGE_FORMAT", format);
        m_session->outputBase = outputBase;
        m_session->messages.clear();
    }

    // One "plotImage"; the path the plug-in returned, or empty.
    std::string Plot() {
        if (m_plugin == nullptr) return {};
        tulvar_host::Value arguments, prefix;
        arguments.makeContainer(0);
        prefix.setString("", 0);
        arguments.setItem(0, &prefix);
        tulvar_host::ValueRef result, argumentRef(arguments);
        if (!m_plugin->call(m_plotImage, &result, &argumentRef)) return {};
        const auto kind = result.value().kind();
        if (kind != tulvar_host::Value::Kind::String && kind != tulvar_host::Value::Kind::WString) return {};
        return result.value().text();
    }

private:
    std::shared_ptr<tulvar_host::HostSession> m_session;
    BNB_PLUGIN::idyn_plugin* m_plugin;
    int m_plotImage = 0;
};

// The chart a request paints, handing itself to one piece of work first, so that a stage can be
// timed on exactly what the request built.
class StageChart final : public CPlotChartCtrl {
public:
    void RunAtNextPaint(std::function<void(CPlotChartCtrl&)> work) { m_work = std::move(work); }

    void DrawChart(platform::Graphics* target) override {
        // Taken out first: the work may paint the chart itself.
        if (auto work = std::exchange(m_work, nullptr)) work(*this);
        CPlotChartCtrl::DrawChart(target);
    }

private:
    std::function<void(CPlotChartCtrl&)> m_work;
};

struct Session {
    ScratchFolder scratch;
    std::vector<Chart> charts;
    std::string modulePath;
    std::unique_ptr<tulvar_host::PluginModule> module;
    std::unique_ptr<PluginDriver> moduleDriver;  // through the module, for whole requests
    std::unique_ptr<PluginDriver> stageDriver;   // this program's plug-in code, for the stages
    StageChart* stageChart = nullptr;            // owned by the stage driver's plug-in

    std::string OutputBase(const Chart& chart) const { return scratch.path() + "/" + chart.name; }
};

Session* g_session = nullptr;

void LoadDescription(benchmark::State& state, const Chart& chart) {
    for (auto _ : state) {
        auto read = tulvar_host::ReadDescriptionFile(chart.path);
        if (!std::holds_alternative<tulvar_host::Document>(read)) {
            state.SkipWithError("the description cannot be read");
            return;
        }
        benchmark::DoNotOptimize(read);
    }
    state.counters["input_bytes"] = static_cast<double>(FileSize(chart.path));
}

void Request(benchmark::State& state, const Chart& chart, const std::string& format) {
    PluginDriver& driver = *g_session->moduleDriver;
    std::string path;
    for (auto _ : state) {
        state.PauseTiming();
        driver.Prepare(chart.description, format, g_session->OutputBase(chart));
        state.ResumeTiming();
        path = driver.Plot();
        if (path.empty() && format != "none") {
            state.SkipWithError("the request wrote no file");
            return;
        }
    }
    if (!path.empty()) state.counters["file_bytes"] = static_cast<double>(FileSize(path));
}

// Runs `work` on the chart of one real request in `format` (what a request builds can depend on
// its format); false when the request never painted.
bool OnChartOf(const Chart& chart, const std::string& format, const std::function<void(CPlotChartCtrl&)>& work) {
    bool ran = false;
    g_session->stageChart->RunAtNextPaint([&](CPlotChartCtrl& built) {
        ran = true;
        work(built);
    });
    PluginDriver& driver = *g_session->stageDriver;
    driver.Prepare(chart.description, format, g_session->OutputBase(chart) + "-stage");
    driver.Plot();
    g_session->stageChart->RunAtNextPaint(nullptr);
    return ran;
}

std::unique_ptr<platform::RasterTarget> PaintPicture(CPlotChartCtrl& chart, const platform::Rect& client) {
    auto picture = platform::RasterTarget::Create(client.right - client.left, client.bottom - client.top);
    if (!picture) return picture;
    platform::Graphics graphics(*picture);
    chart.DrawChart(&graphics);
    return picture;
}

void Paint(benchmark::State& state, const Chart& chart) {
    bool painted = true;
    const bool ran = OnChartOf(chart, "bmp", [&](CPlotChartCtrl& built) {
        for (auto _ : state) {
            auto picture = PaintPicture(built, built.GetClientRect());
            if (!picture) {
                painted = false;
                break;
            }
            benchmark::DoNotOptimize(picture->Image().pixels);
        }
    });
    if (!ran || !painted) state.SkipWithError("the chart could not be painted");
}

void Encode(benchmark::State& state, const Chart& chart, const std::string& format) {
    const platform::ImageEncoder* encoder = platform::FindImageEncoder("image/" + format);
    if (encoder == nullptr) {
        state.SkipWithError("no such encoder");
        return;
    }
    const std::string path = g_session->OutputBase(chart) + "-encoded." + format;
    bool written = false;
    const bool ran = OnChartOf(chart, format, [&](CPlotChartCtrl& built) {
        auto picture = PaintPicture(built, built.GetClientRect());
        if (!picture) return;
        written = true;
        for (auto _ : state) {
            if (!encoder->encode(picture->Image(), path)) {
                written = false;
                break;
            }
        }
    });
    if (!ran || !written) {
        state.SkipWithError("the picture could not be encoded");
        return;
    }
    state.counters["file_bytes"] = static_cast<double>(FileSize(path));
}

void Record(benchmark::State& state, const Chart& chart, int emfType) {
    size_t bytes = 0;
    // Caught in the middle of that format's export, so the chart is set up as the recording needs.
    const bool ran = OnChartOf(chart, emfType == 5 ? "emf+" : "emf", [&](CPlotChartCtrl& built) {
        for (auto _ : state) {
            const std::vector<uint8_t> metafile = built.RecordMetafile(emfType);
            bytes = metafile.size();
            if (bytes == 0) break;
        }
    });
    if (!ran || bytes == 0) {
        state.SkipWithError("the chart could not be recorded");
        return;
    }
    state.counters["file_bytes"] = static_cast<double>(bytes);
}

void Export(benchmark::State& state, const Chart& chart, const std::string& format) {
    const std::string extension = format == "emf+" ? "emf" : format;
    const std::string path =
        g_session->OutputBase(chart) + "-exported" + (format == "emf+" ? "-dual." : ".") + extension;
    bool written = true;
    const bool ran = OnChartOf(chart, format, [&](CPlotChartCtrl& built) {
        for (auto _ : state) {
            if (!built.Export(path, format)) {
                written = false;
                break;
            }
        }
    });
    if (!ran || !written) {
        state.SkipWithError("the chart could not be exported");
        return;
    }
    state.counters["file_bytes"] = static_cast<double>(FileSize(path));
}

void RegisterChart(const Chart& chart) {
    const auto add = [](const std::string& name, auto function) {
        benchmark::RegisterBenchmark(name.c_str(), function)->Unit(benchmark::kMillisecond)->UseRealTime();
    };
    add("load/" + chart.name, [&chart](benchmark::State& state) { LoadDescription(state, chart); });
    for (const char* format : {"none", "png", "jpeg", "gif", "tiff", "bmp", "emf", "emf+", "wmf", "pdf", "svg"})
        add("request/" + chart.name + "/" + format,
            [&chart, format = std::string(format)](benchmark::State& state) { Request(state, chart, format); });
    add("paint/" + chart.name, [&chart](benchmark::State& state) { Paint(state, chart); });
    for (const char* format : {"png", "jpeg", "gif", "tiff", "bmp"})
        add("encode/" + chart.name + "/" + format,
            [&chart, format = std::string(format)](benchmark::State& state) { Encode(state, chart, format); });
    add("record/" + chart.name + "/emf", [&chart](benchmark::State& state) { Record(state, chart, 3); });
    add("record/" + chart.name + "/emf+", [&chart](benchmark::State& state) { Record(state, chart, 5); });
    for (const char* format : {"emf", "emf+", "wmf", "pdf"})
        add("export/" + chart.name + "/" + format,
            [&chart, format = std::string(format)](benchmark::State& state) { Export(state, chart, format); });
}

std::vector<std::string> DefaultCharts() {
    std::vector<std::string> paths;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(TULVAR_BENCH_CHARTS, error))
        if (entry.path().extension() == ".json") paths.push_back(entry.path().string());
    std::sort(paths.begin(), paths.end());
    return paths;
}

std::string DefaultModule() {
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    return (self.parent_path() / "tulvar_plugin.so").string();
}

int Fail(const std::string& message) {
    std::fprintf(stderr, "tulvar_bench: %s\n", message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Session session;
    g_session = &session;
    session.modulePath = DefaultModule();
    std::vector<std::string> chartPaths;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.starts_with("--module=")) session.modulePath = argument.substr(9);
        else if (argument.starts_with("-")) return Fail("unknown option " + argument);
        else chartPaths.push_back(argument);
    }
    if (chartPaths.empty()) chartPaths = DefaultCharts();
    if (session.scratch.path().empty()) return Fail("no scratch folder");

    for (const std::string& path : chartPaths) {
        auto read = tulvar_host::ReadDescriptionFile(path);
        if (auto* failure = std::get_if<tulvar_host::ParseError>(&read)) return Fail(path + ": " + failure->message);
        Chart chart{fs::path(path).stem().string(), path, std::move(std::get<tulvar_host::Document>(read))};
        if (chart.description.root().kind != tulvar_host::NodeKind::Object) return Fail(path + ": not a JSON object");
        session.charts.push_back(std::move(chart));
    }

    auto loaded = tulvar_host::PluginModule::Load(session.modulePath);
    if (auto* failure = std::get_if<std::string>(&loaded)) return Fail(*failure);
    session.module = std::make_unique<tulvar_host::PluginModule>(std::move(std::get<tulvar_host::PluginModule>(loaded)));
    session.moduleDriver = std::make_unique<PluginDriver>(session.module->Create());
    if (session.moduleDriver->plugin() == nullptr) return Fail("the module made no plug-in object");

    auto* plugin = new BNB_PLUGIN::tulvar_plugin();
    session.stageDriver = std::make_unique<PluginDriver>(plugin);
    delete plugin->m_pChart;
    session.stageChart = new StageChart();
    plugin->m_pChart = session.stageChart;  // the plug-in owns its chart

    for (const Chart& chart : session.charts) RegisterChart(chart);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    session.stageDriver.reset();
    session.moduleDriver.reset();  // every object goes before its module
    return 0;
}
