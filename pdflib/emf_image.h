// An imported picture: the checked records of an enhanced metafile and its size in pixels.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/metafile_reader/metafile_parser.h"

namespace pdflib {

constexpr int kMaxImageSide = 32767;

struct EmfImage {
    platform::metafile_reader::ParsedMetafile metafile;
    int width = 0;
    int height = 0;
};

// Null when the file cannot be read, is larger than the reader's limit, is malformed, or its
// picture is not 1 .. kMaxImageSide pixels a side.
std::shared_ptr<const EmfImage> ImportEmf(const std::string& utf8Path);

// The picture's size: the header's frame on its reference device, else its inclusive bounds.
std::optional<std::pair<int, int>> PictureSize(const platform::metafile_reader::EmrHeader& header);

}  // namespace pdflib
