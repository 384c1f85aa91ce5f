// An SVG page keeps the texts as text elements, in their place in the drawing order and inside
// their clips, and the rest of the drawing as Cairo writes it.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/cairo_target.h"
#include "platform/graphics.h"
#include "platform/svg_page.h"

namespace platform {
namespace {

LogFont Arial(int height, int weight = 400) {
    LogFont font;
    font.lfHeight = height;
    font.lfWeight = weight;
    font.SetFaceName("Arial");
    return font;
}

// Draws with `draw` on a page of width × height pixels and returns the document.
template <typename Draw>
std::string DrawnPage(int width, int height, Draw draw) {
    SvgPage page(width, height);
    {
        auto target = CairoTarget::CreateVector(page.Surface(), width, height, Matrix{});
        EXPECT_NE(target, nullptr);
        if (!target) return {};
        target->KeepTextsAsText(&page);
        Graphics graphics(*target);
        draw(graphics);
    }
    const std::optional<std::string> svg = page.Finish();
    EXPECT_TRUE(svg.has_value());
    return svg.value_or("");
}

std::vector<std::string> TextElements(const std::string& svg) {
    std::vector<std::string> texts;
    const std::regex element("<text [^>]*>[^<]*</text>");
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), element); it != std::sregex_iterator(); ++it)
        texts.push_back(it->str());
    return texts;
}

TEST(SvgPage, TextsAreTextElementsWithTheirFaceSizeColourAndPlace) {
    const std::string svg = DrawnPage(200, 100, [](Graphics& g) {
        EXPECT_EQ(g.FillRectangle(0xFFFF0000, RectF{0, 0, 50, 50}), Status::Ok);
        EXPECT_EQ(g.DrawString(u"Flow <Q> & \"H\"", Arial(-20, 700), RectF{10, 30, 0, 0}, nullptr, 0x800000FF),
                  Status::Ok);
        EXPECT_EQ(g.FillRectangle(0xFF00FF00, RectF{100, 0, 50, 50}), Status::Ok);
    });
    const std::vector<std::string> texts = TextElements(svg);
    ASSERT_EQ(texts.size(), 1u) << svg;
    const std::string& t = texts[0];
    EXPECT_NE(t.find(">Flow &lt;Q&gt; &amp; &quot;H&quot;</text>"), std::string::npos) << t;
    EXPECT_NE(t.find("font-size:20px"), std::string::npos) << t;
    EXPECT_NE(t.find("font-weight:700"), std::string::npos) << t;
    EXPECT_NE(t.find("fill:rgb(0,0,255);fill-opacity:0.502"), std::string::npos) << t;
    // The baseline's left end: the layout's corner moved down by the face's ascent.
    std::smatch m;
    ASSERT_TRUE(std::regex_search(t, m, std::regex(R"(transform="matrix\(1,0,0,1,([-0-9.]+),([-0-9.]+)\)\")")));
    EXPECT_NEAR(std::stod(m[1]), 10, 0.5);
    EXPECT_GT(std::stod(m[2]), 30 + 10);
    EXPECT_LT(std::stod(m[2]), 30 + 25);
    // One place per character, rising along the run.
    ASSERT_TRUE(std::regex_search(t, m, std::regex(R"( x="([^"]*)\")")));
    std::istringstream places(m[1].str());
    std::vector<double> xs;
    for (double x; places >> x;) xs.push_back(x);
    ASSERT_EQ(xs.size(), std::u16string_view(u"Flow <Q> & \"H\"").size());
    EXPECT_EQ(xs.front(), 0);
    for (size_t i = 1; i < xs.size(); ++i) EXPECT_GT(xs[i], xs[i - 1]);
    // In the drawing order, and nothing left of the glyphs or the place holders.
    const size_t red = svg.find("fill:rgb(100%,0%,0%)"), text = svg.find("<text"), green = svg.find("fill:rgb(0%,100%,0%)");
    EXPECT_LT(red, text);
    EXPECT_LT(text, green);
    for (const char* gone : {"tulvar-text:", "<image", "<use", "glyph"}) EXPECT_EQ(svg.find(gone), std::string::npos) << gone;
}

struct PlaceCase {
    const char* name;
    int escapement;   // tenths of a degree
    bool clipped;     // drawn inside a clip narrower than the page
    const char* matrix;
};

// Turned texts carry their turn; a clipped text stays inside its clip's group, and one whose
// whole box is clipped away is left out, as Cairo leaves out what it cannot see.
TEST(SvgPage, TurnedAndClippedTexts) {
    for (const PlaceCase& c : {PlaceCase{"turned", 900, false, "matrix(0,-1,1,0,"},
                               PlaceCase{"clipped", 0, true, "matrix(1,0,0,1,"}}) {
        SCOPED_TRACE(c.name);
        const std::string svg = DrawnPage(200, 100, [&](Graphics& g) {
            DeviceContext* dc = g.GetDC();
            ASSERT_NE(dc, nullptr);
            LogFont font = Arial(-16);
            font.lfEscapement = c.escapement;
            GdiObject made = dc->CreateFontIndirect(font);
            dc->SelectObject(made.Ref());
            if (c.clipped) dc->IntersectClipRect(0, 0, 60, 100);
            EXPECT_TRUE(dc->TextOutW(40, 60, u"Head"));
            EXPECT_TRUE(dc->TextOutW(120, 60, u"Gone"));
            g.ReleaseDC(dc);
        });
        const std::vector<std::string> texts = TextElements(svg);
        ASSERT_EQ(texts.size(), c.clipped ? 1u : 2u) << svg;
        EXPECT_NE(texts[0].find(c.matrix), std::string::npos) << texts[0];
        EXPECT_NE(texts[0].find(">Head<"), std::string::npos);
        if (c.clipped) {
            const size_t group = svg.rfind("<g clip-path=", svg.find("<text"));
            ASSERT_NE(group, std::string::npos) << svg;
            EXPECT_LT(svg.find("<text"), svg.find("</g>", group));
        }
    }
}

// Cairo numbers its surfaces across the process; the same drawing must still be the same file.
TEST(SvgPage, TheSameDrawingIsTheSameDocumentEveryTime) {
    const auto draw = [](Graphics& g) {
        EXPECT_EQ(g.SetClip(RectF{5, 5, 90, 40}), Status::Ok);
        EXPECT_EQ(g.DrawString(u"Q", Arial(-12), RectF{10, 10, 40, 20}, nullptr, 0xFF000000), Status::Ok);
    };
    const std::string first = DrawnPage(100, 50, draw);
    EXPECT_NE(first.find("id=\"surface1\""), std::string::npos) << first;
    EXPECT_EQ(DrawnPage(100, 50, draw), first);
}

TEST(SvgPage, EscapeXmlKeepsUtf8AndReplacesWhatXmlForbids) {
    EXPECT_EQ(EscapeXml("a<b>&'\"c"), "a&lt;b&gt;&amp;&apos;&quot;c");
    EXPECT_EQ(EscapeXml("m\xC2\xB3/h\x01"), "m\xC2\xB3/h\xEF\xBF\xBD");
}

}  // namespace
}  // namespace platform
