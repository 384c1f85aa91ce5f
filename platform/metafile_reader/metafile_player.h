// Plays a parsed metafile through the drawing layer: GDI records become device-context calls and
// EMF+ records become graphics calls, so a played file follows the same pixel rules as a picture
// drawn directly.
//
// A file that starts with an EmfPlusHeader plays its EMF+ records, and of its GDI records only
// those after an EmfPlusGetDC, up to the next EMF+ record; any other file plays its GDI records.
// Records other than the ones the writer of this system emits are skipped. The frame of the
// header is mapped onto the target; a frame that differs from the target by at most a pixel (an
// inclusive right or bottom edge) maps one to one.
#pragma once

#include <memory>

#include "platform/draw_target.h"
#include "platform/metafile_reader/metafile_parser.h"
#include "platform/raster_target.h"

namespace platform::metafile_reader {

// Null when the target cannot be made (a side outside 1 .. kMaxRasterSide).
std::unique_ptr<RasterTarget> PlayMetafile(const ParsedMetafile& metafile, int width, int height);

// Plays onto any drawing target; its bounds are the destination.
void PlayMetafileOnto(const ParsedMetafile& metafile, DrawTarget& target);

}  // namespace platform::metafile_reader
