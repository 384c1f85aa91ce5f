// Reading a plot description from JSON and writing the data tree back.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "host/document.h"

namespace tulvar_host {

struct ParseError {
    std::string message;  // "FILE:LINE:COLUMN: what", or "FILE: what" when no place applies
};

// Strict JSON: no comments, no trailing text, no NUL byte anywhere (the fault names its offset),
// well-formed UTF-8 strings, and no number beyond the range of a double (1e400 is an error, not
// infinity). A regular file is mapped, not copied, and its pages are let go as the reading passes
// them; a pipe or a device is read whole first (host/whole_file.h). A fault is explained by a
// second, slower reading with the reference parser, which reads the file in pieces and then
// once more to say where the fault is. A file cut short while it is read fails with "changed
// while it was read".
std::variant<Document, ParseError> ReadDescriptionFile(const std::string& path);
// The same, `whileMapped` running once a regular file is mapped and before it is read.
std::variant<Document, ParseError> ReadDescriptionFile(const std::string& path, const std::function<void()>& whileMapped);
// Standard input, as a file or a pipe, named "standard input" in messages.
std::variant<Document, ParseError> ReadDescriptionInput();
std::variant<Document, ParseError> ParseDescription(std::string_view text, std::string_view name);

// Two-space indented JSON with a final newline. Numbers keep every digit a double needs to read
// back the same; bytes that are not UTF-8 become U+FFFD. Any depth of nesting is written (the
// indentation stops growing at 64 levels).
std::string SerializeTree(const Document& tree);
std::string SerializeTree(const Document& tree, const Node& node);  // one value of the tree
std::string SerializeTree(const nlohmann::json& tree);
bool WriteTreeFile(const std::string& path, const Document& tree, std::string& error);

}  // namespace tulvar_host
