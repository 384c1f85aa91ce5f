// The message box of this platform: there is no window system, so the caption and the text
// go to standard error, and the single OK button is taken as pressed at once.
#pragma once

namespace BNB_PLUGIN {

void ShowMessageBox(const char* text, const char* caption);

}  // namespace BNB_PLUGIN
