// The chart-wide values that belong to one plot request only; the ones that outlive it are
// fields of the plug-in object.
#pragma once

#include <optional>
#include <string>

struct PlotRequestSettings {
    bool bOnlyNewBp = false;  // handed to the text reader
    int nLabelFontSize = 12;
    std::string strLabelFontName;
    std::string strImageFormat = "png";  // what Export receives
    std::string strExtension = "png";    // what the host's file name gets
};

// True when `format` may become a file extension: at most 16 ASCII letters, digits or "+", so
// that it can never change what the host's path names.
bool IsSafeImageFormat(const char* format);
