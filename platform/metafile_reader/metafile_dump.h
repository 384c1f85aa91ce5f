// A text listing of a parsed metafile for people and tests: one line per EMF record with the
// format's field names, and the EMF+ records of a comment indented below it.
#pragma once

#include <string>

#include "platform/metafile_reader/metafile_parser.h"

namespace platform::metafile_reader {

std::string DumpMetafile(const ParsedMetafile& metafile);

}  // namespace platform::metafile_reader
