// GIF, JPEG and TIFF are encoded by modules of their own, which only a request for their format
// loads; without its module a format writes nothing while the others still work. A program of
// its own, so that no earlier test has loaded a module.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/encoders/encoder_modules.h"
#include "platform/encoders/image_encoder.h"
#include "tests/encoders/encoder_test_support.h"
#include "tests/encoders/image_decoders.h"

namespace {

namespace fs = std::filesystem;
using platform::encoders::EncoderModule;
using tulvar_test::TempFolder;

// RTLD_NOLOAD makes dlopen() hand back a handle only if the module is already in the process, so
// the question itself never loads it. A handle adds a reference, which dlclose() gives back;
// otherwise the test would hold the module open itself.
bool IsLoaded(EncoderModule module) {
    const fs::path file = fs::path(TULVAR_MODULE_DIR) / platform::encoders::ModuleFileName(module);
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle != nullptr) dlclose(handle);
    return handle != nullptr;
}

TEST(EncoderModules, EachIsLoadedByTheFirstRequestForItsFormatOnly) {
    struct Format {
        const char* mime;
        EncoderModule module;
    };
    const std::vector<Format> formats = {{"image/gif", EncoderModule::Gif},
                                         {"image/jpeg", EncoderModule::Jpeg},
                                         {"image/tiff", EncoderModule::Tiff}};
    const std::vector<uint32_t> pixels(16 * 8, 0x2040E0);
    const platform::ImageView view{16, 8, 16 * 4, pixels.data()};
    TempFolder folder;

    // These two are written first, while nothing has asked for GIF, JPEG or TIFF yet: if either
    // pulled in a module, the check that follows would show it. After the requests further down it
    // could no longer tell.
    for (const char* linkedIn : {"image/png", "image/bmp"}) {
        ASSERT_TRUE(platform::FindImageEncoder(linkedIn)->encode(view, (folder.Path() / "a").string()));
    }
    for (const Format& format : formats) EXPECT_FALSE(IsLoaded(format.module)) << format.mime;

    for (size_t i = 0; i < formats.size(); ++i) {
        SCOPED_TRACE(formats[i].mime);
        const std::string path = (folder.Path() / ("out" + std::to_string(i))).string();
        ASSERT_TRUE(platform::FindImageEncoder(formats[i].mime)->encode(view, path));
        const auto decoded = tulvar_test::Decode(formats[i].mime, path);
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(decoded->width, 16);
        // After request i the modules 0 to i are loaded and the later ones are not: with i = 1,
        // GIF and JPEG are in and TIFF is still out. It also shows that a module stays loaded
        // after its format has been used.
        for (size_t j = 0; j < formats.size(); ++j) EXPECT_EQ(IsLoaded(formats[j].module), j <= i);
    }
}

TEST(EncoderModules, WithoutItsModuleAFormatWritesNothingAndTheOthersStillWork) {
    // The programs as they are installed, but without the encoder modules beside them.
    TempFolder folder;
    for (const char* file : {TULVAR_PLOT_PATH, TULVAR_PLUGIN_MODULE, TULVAR_PLATFORM_LIBRARY, TULVAR_PDFLIB_MODULE}) {
        fs::copy_file(file, folder.Path() / fs::path(file).filename());
    }
    const std::string plot = (folder.Path() / fs::path(TULVAR_PLOT_PATH).filename()).string();
    const std::string description = (fs::path(TULVAR_EXAMPLES_DIR) / "characteristic.json").string();
    const auto render = [&](const std::string& format) {
        const std::string command = "'" + plot + "' '" + description + "' -o '" +
                                    (folder.Path() / "chart").string() + "' --format " + format +
                                    " >/dev/null 2>&1";
        const int status = std::system(command.c_str());
        // std::system() returns a wait status, not the exit code. A command that did not exit
        // normally becomes -1, which matches neither the 2 nor the 0 expected below.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    for (const char* format : {"gif", "jpeg", "tiff"}) {
        SCOPED_TRACE(format);
        EXPECT_EQ(render(format), 2) << "the plug-in wrote no file";
        EXPECT_FALSE(fs::exists(folder.Path() / (std::string("chart.") + format)));
    }
    // PNG succeeding from the same copies shows that the folder holds enough to run, so the
    // failures above come from the modules that were left out.
    EXPECT_EQ(render("png"), 0);
    EXPECT_TRUE(tulvar_test::DecodePng((folder.Path() / "chart.png").string()).has_value());
}

}  // namespace
