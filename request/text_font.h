// The font of text blocks, built the way the plug-in builds its own text font.
#pragma once

#include <string>

#include "platform/gdi_font.h"

// The default GUI font's description with the height (0: the font's own) and the face (empty:
// the font's own) replaced and the height multiplied by the size factor; "Arial" of height
// 12 x factor when the stock font cannot be had.
platform::FontHandle MakeTextFont(int size, const std::string& face, double sizeFactor);
