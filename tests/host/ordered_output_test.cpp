// A call's requests are reported in the order they were given, whichever finished first; a
// description's warnings once for all its formats; a progress line only where asked and many.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "host/ordered_output.h"

namespace tulvar_host {
namespace {

struct Closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, Closer>;

std::string Contents(std::FILE* file) {
    std::fflush(file);
    std::rewind(file);
    std::string text;
    for (int c; (c = std::fgetc(file)) != EOF;) text += static_cast<char>(c);
    return text;
}

TEST(OrderedOutput, ReportsInTheOrderGivenAndWarnsOncePerDescription) {
    const File out(std::tmpfile()), err(std::tmpfile());
    ASSERT_TRUE(out && err);
    {
        OrderedOutput output(4, false, out.get(), err.get());
        // Description 0 in two formats, then descriptions 1 and 2; they finish out of order.
        output.Finished(2, {1, {"b.json: warning: X"}, {"b.json: the plug-in wrote no file"}, {}});
        EXPECT_EQ(Contents(out.get()), "");
        output.Finished(1, {0, {"a.json: warning: W", "a.json: warning: V"}, {}, "a.pdf"});
        output.Finished(0, {0, {"a.json: warning: W"}, {}, "a.png"});
        EXPECT_EQ(Contents(out.get()), "a.png\na.pdf\n");
        output.Finished(3, {2, {"c.json: warning: W"}, {}, "c.png"});
    }
    EXPECT_EQ(Contents(out.get()), "a.png\na.pdf\nc.png\n");
    EXPECT_EQ(Contents(err.get()),
              "tulvar-plot: a.json: warning: W\n"
              "tulvar-plot: a.json: warning: V\n"
              "tulvar-plot: b.json: warning: X\n"
              "tulvar-plot: b.json: the plug-in wrote no file\n"
              "tulvar-plot: c.json: warning: W\n");
}

TEST(OrderedOutput, AProgressLineStandsBelowTheReportsOnlyForManyRequests) {
    for (const std::size_t requests : {OrderedOutput::kManyRequests - 1, OrderedOutput::kManyRequests}) {
        for (const bool terminal : {false, true}) {
            SCOPED_TRACE(std::to_string(requests) + (terminal ? " on a terminal" : ""));
            const File out(std::tmpfile()), err(std::tmpfile());
            ASSERT_TRUE(out && err);
            {
                OrderedOutput output(requests, terminal, out.get(), err.get());
                for (std::size_t i = 0; i < requests; ++i) output.Finished(i, {i, {"w" + std::to_string(i)}, {}, {}});
            }
            const std::string text = Contents(err.get());
            if (!terminal || requests < OrderedOutput::kManyRequests) {
                EXPECT_EQ(text.find('\r'), std::string::npos) << text;
                continue;
            }
            // Each progress line is taken away before a report; none is left at the end.
            EXPECT_TRUE(text.ends_with("\r\033[Ktulvar-plot: w3\n")) << text;
            EXPECT_NE(text.find("tulvar-plot: 0 of 4 done\r\033[Ktulvar-plot: w0\n"), std::string::npos) << text;
            EXPECT_NE(text.find("tulvar-plot: 3 of 4 done\r\033[Ktulvar-plot: w3\n"), std::string::npos) << text;
            EXPECT_EQ(text.find("4 of 4"), std::string::npos) << text;
        }
    }
}

}  // namespace
}  // namespace tulvar_host
