// Reading a plot description from JSON and writing the data tree back.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

namespace tulvar_host {

struct ParseError {
    std::string message;  // "FILE:LINE:COLUMN: what", or "FILE: what" when no place applies
};

// Strict JSON: no comments, no trailing text, no NUL byte anywhere (the fault names its offset),
// well-formed UTF-8 strings, and no number beyond the range of a double (1e400 is an error, not
// infinity). A regular file is parsed as it is read, in pieces, and read again from the start
// only to say where a fault is; a pipe or a device is read whole first (host/whole_file.h).
std::variant<nlohmann::json, ParseError> ReadDescriptionFile(const std::string& path);
std::variant<nlohmann::json, ParseError> ParseDescription(std::string_view text, std::string_view name);

// Two-space indented JSON with a final newline. Numbers keep every digit a double needs to read
// back the same; bytes that are not UTF-8 become U+FFFD. Any depth of nesting is written (the
// indentation stops growing at 64 levels).
std::string SerializeTree(const nlohmann::json& tree);
bool WriteTreeFile(const std::string& path, const nlohmann::json& tree, std::string& error);

}  // namespace tulvar_host
