// The PDF page writer's fonts alone: what a chart's labels cost in a steady stream of requests
// (faces read and fonts finished once, then taken from the caches) and in a fresh process.
//
//   tulvar_bench_pdf_fonts [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <string>
#include <vector>

#include "pdflib/pdf_font_cache.h"
#include "pdflib/pdf_fonts.h"

namespace {

// Counts what it is given and keeps nothing, so that only the fonts' own work is timed.
class NullSink : public pdflib::PdfObjectSink {
public:
    int NewObject() override { return ++m_objects; }
    void WriteObject(int, std::string_view body) override { m_bytes += body.size(); }
    void WriteStream(int, std::string_view entries, std::span<const uint8_t> data, bool) override {
        m_bytes += entries.size() + data.size();
    }
    size_t Bytes() const { return m_bytes; }

private:
    int m_objects = 0;
    size_t m_bytes = 0;
};

// The pump chart's texts: title and axis names in bold, tick labels and legend in regular.
struct ChartFace {
    const char* file;
    const char* text;
};
const ChartFace kPumpChart[] = {
    {"/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf", "Pump P-12 characteristic curves"},
    {"/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
     "0 10 20 30 40 50 60 70 80 Flow rate Q [m3/h] Head H [m] Efficiency [%] Power P [kW] NPSH operating point"},
};

class Faces {
public:
    Faces() {
        FT_Init_FreeType(&m_library);
        for (const ChartFace& f : kPumpChart) {
            FT_Face face = nullptr;
            FT_New_Face(m_library, f.file, 0, &face);
            m_faces.push_back(face);
        }
    }
    ~Faces() {
        for (FT_Face face : m_faces)
            if (face) FT_Done_Face(face);
        FT_Done_FreeType(m_library);
    }
    Faces(const Faces&) = delete;
    Faces& operator=(const Faces&) = delete;
    const std::vector<FT_Face>& All() const { return m_faces; }

private:
    FT_Library m_library = nullptr;
    std::vector<FT_Face> m_faces;
};

// One chart's fonts as the page writer uses them: a face per run, every shown glyph noted.
size_t WriteChartFonts(const Faces& faces) {
    pdflib::PdfFonts fonts;
    for (size_t i = 0; i < faces.All().size(); ++i) {
        FT_Face face = faces.All()[i];
        const int font = fonts.FaceFor(face);
        for (const char* c = kPumpChart[i].text; *c; ++c) {
            const uint32_t glyph = FT_Get_Char_Index(face, static_cast<unsigned char>(*c));
            benchmark::DoNotOptimize(fonts.Width(font, glyph));
            fonts.UseGlyph(font, glyph, std::string_view(c, 1));
        }
    }
    NullSink sink;
    if (!fonts.Write(sink)) return 0;
    return sink.Bytes();
}

void Steady(benchmark::State& state) {
    const Faces faces;
    WriteChartFonts(faces);
    size_t bytes = 0;
    for (auto _ : state) bytes = WriteChartFonts(faces);
    state.counters["bytes"] = static_cast<double>(bytes);
    if (bytes == 0) state.SkipWithError("the fonts were not written");
}
BENCHMARK(Steady)->Name("pdf_fonts/pump/steady")->Unit(benchmark::kMicrosecond);

// As in a fresh process: faces read out of FreeType, subsets built and compressed.
void Fresh(benchmark::State& state) {
    const Faces faces;
    size_t bytes = 0;
    for (auto _ : state) {
        pdflib::ForgetCachedFonts();
        bytes = WriteChartFonts(faces);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
    if (bytes == 0) state.SkipWithError("the fonts were not written");
}
BENCHMARK(Fresh)->Name("pdf_fonts/pump/fresh")->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
