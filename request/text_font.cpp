/*
 * Fills one font description from the default GUI font or, failing that, from fixed values, scales
 * its height with saturation to int, and creates the font from it.
 */
#include "request/text_font.h"

#include "platform/checked_int.h"

platform::FontHandle MakeTextFont(int size, const std::string& face, double sizeFactor) {
    platform::LogFont lf;
    if (platform::GetDefaultGuiFont(lf)) {
        const double height = size != 0 ? size : lf.lfHeight;
        if (!face.empty()) lf.SetFaceName(face);
        lf.lfHeight = platform::SaturateToInt(height * sizeFactor);
    } else {
        lf = platform::LogFont{};
        lf.lfHeight = platform::SaturateToInt(sizeFactor * 12.0);
        lf.SetFaceName("Arial");
    }
    return platform::CreateFontIndirect(lf);
}
