// Reads a JSON text held in memory straight into a Document, in one pass and without a tree of
// its own. It takes exactly what the reference parser (nlohmann's, host/json_io.cpp) takes, with
// the same values, and refuses everything else without saying why: the caller then asks the
// reference parser, which explains the fault.
#pragma once

#include <cstddef>
#include <string_view>

#include "host/document.h"

namespace tulvar_host {

// Told how far the reader has come, so that the pages of the text behind it can go.
class ReadProgress {
public:
    virtual ~ReadProgress() = default;
    virtual void Behind(std::size_t offset) = 0;
};

// The value of the whole text (any kind) made in `into`, or false. `onlyBlanks`, when given, says
// whether the text held nothing but blanks (after a byte-order mark): the one refusal whose
// wording needs no second reading.
bool ReadJson(std::string_view text, Document& into, Node& value, ReadProgress* progress = nullptr,
              bool* onlyBlanks = nullptr);

}  // namespace tulvar_host
