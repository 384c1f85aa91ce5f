// Hostile descriptions and paths through the host: the JSON reader, the tree's paths, and the
// data-tree getters and setters the plug-in calls. The input is the description, then operations,
// each part after a 0xFF byte: an operation is an opcode byte, a parameter byte and a path (a
// setString value follows the path after a NUL). Opcodes 0-11 go through one tree object and
// 12-23 through a second one of the same session, so that what one object remembers of its last
// path is tested against changes made through the other; 0xF0 and up put a copy of the document
// in its place, as a host that reloads its description would.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/data_tree.h"
#include "host/document.h"
#include "host/json_io.h"
#include "host/json_reader.h"
#include "host/tree_path.h"

namespace {

using nlohmann::json;
using tulvar_host::SerializeTree;

// The rules of the tree's paths, applied to the reference library's own document: the model
// every answer and change of the host's tree is checked against.
json* Step(json& node, const tulvar_host::PathStep& step) {
    if (step.isIndex) {
        if (!node.is_array() || step.index >= node.size()) return nullptr;
        return &node[step.index];
    }
    if (!node.is_object()) return nullptr;
    const auto found = node.find(step.key);
    return found == node.end() ? nullptr : &*found;
}

json* FindNode(json& root, std::string_view path) {
    const auto steps = tulvar_host::ParsePath(path);
    if (!steps) return nullptr;
    json* node = &root;
    for (const auto& step : *steps)
        if ((node = Step(*node, step)) == nullptr) return nullptr;
    return node;
}

json* MakeNode(json& root, std::string_view path) {
    const auto steps = tulvar_host::ParsePath(path);
    if (!steps) return nullptr;
    const json* existing = &root;  // null once the rest of the path is new
    for (const auto& step : *steps) {
        if (existing == nullptr) {
            if (step.isIndex && step.index != 0) return nullptr;
            continue;
        }
        if (step.isIndex ? !existing->is_array() || step.index > existing->size() : !existing->is_object()) return nullptr;
        existing = Step(const_cast<json&>(*existing), step);
    }
    json* node = &root;
    for (const auto& step : *steps) {
        if (step.isIndex) {
            if (node->is_null()) *node = json::array();
            if (step.index == node->size()) node->push_back(nullptr);
            node = &(*node)[step.index];
        } else {
            if (node->is_null()) *node = json::object();
            node = &(*node)[std::string(step.key)];
        }
    }
    return node;
}

bool RemoveNode(json& root, std::string_view path) {
    auto steps = tulvar_host::ParsePath(path);
    if (!steps) return false;
    const auto last = steps->back();
    steps->pop_back();
    json* parent = &root;
    for (const auto& step : *steps)
        if ((parent = Step(*parent, step)) == nullptr) return false;
    if (last.isIndex) {
        if (!parent->is_array() || last.index >= parent->size()) return false;
        parent->erase(last.index);
        return true;
    }
    return parent->is_object() && parent->erase(std::string(last.key)) > 0;
}

void Check(bool condition) {
    if (!condition) std::abort();
}

std::vector<std::string_view> Split(std::string_view input) {
    std::vector<std::string_view> parts;
    for (;;) {
        const std::size_t end = input.find('\xFF');
        parts.push_back(input.substr(0, end));
        if (end == std::string_view::npos) return parts;
        input.remove_prefix(end + 1);
    }
}

// The fast reader takes exactly the texts the reference library takes, with the same values; the
// host reads what it writes back as the same document.
void CheckReader(std::string_view text, const tulvar_host::Document* document) {
    const bool hasNul = text.find('\0') != std::string_view::npos;
    const json strict = json::parse(text, nullptr, false);
    tulvar_host::Document fast;
    tulvar_host::Node value;
    const bool accepted = tulvar_host::ReadJson(text, fast, value);
    Check(accepted == (!hasNul && !strict.is_discarded()));
    Check((document != nullptr) == accepted);
    if (!accepted) return;
    const std::string written = SerializeTree(*document);
    Check(SerializeTree(strict) == written);
    Check(SerializeTree(fast, value) == written);
    auto again = tulvar_host::ParseDescription(written, "written");
    Check(std::holds_alternative<tulvar_host::Document>(again));
    Check(SerializeTree(std::get<tulvar_host::Document>(again)) == written);
}

// A parsed path, written out again, parses to the same steps.
void CheckPathGrammar(std::string_view path) {
    const auto steps = tulvar_host::ParsePath(path);
    if (!steps) return;
    std::string rebuilt;
    for (const auto& step : *steps) {
        if (step.isIndex) {
            rebuilt += "[" + std::to_string(step.index) + "]";
        } else {
            if (!rebuilt.empty()) rebuilt += '.';
            rebuilt += step.key;
        }
    }
    const auto again = tulvar_host::ParsePath(rebuilt);
    Check(again && again->size() == steps->size());
    for (std::size_t i = 0; i < steps->size(); ++i) {
        Check((*again)[i].isIndex == (*steps)[i].isIndex);
        Check((*again)[i].isIndex ? (*again)[i].index == (*steps)[i].index : (*again)[i].key == (*steps)[i].key);
    }
}

double OddDouble(std::uint8_t selector) {
    const double values[] = {0.0, -0.0, 1.5, -1e308, 5e-324, 2147483648.0,
                             std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()};
    return values[selector % std::size(values)];
}

void RunOperation(tulvar_host::HostSession& session, json& root, tulvar_host::DataTree* const trees[2],
                  std::string_view operation) {
    if (operation.size() < 2) return;
    const std::uint8_t opcode = static_cast<std::uint8_t>(operation[0]);
    if (opcode >= 0xF0) {
        session.tree = tulvar_host::Document(session.tree);
        Check(SerializeTree(session.tree) == SerializeTree(root));
        return;
    }
    tulvar_host::DataTree& tree = *trees[(opcode / 12) % 2];
    const std::uint8_t parameter = static_cast<std::uint8_t>(operation[1]);
    const std::string_view rest = operation.substr(2);
    // The interface takes C strings: the path ends at the first NUL.
    const std::string path(rest.substr(0, rest.find('\0')));
    const std::string value = path.size() < rest.size() ? std::string(rest.substr(path.size() + 1)) : std::string();
    CheckPathGrammar(path);

    const json* node = FindNode(root, path);
    const std::string before = SerializeTree(root);
    const auto unchanged = [&] { return SerializeTree(session.tree) == before; };
    const bool scalarOrAbsent = node == nullptr || !node->is_structured();

    switch (opcode % 12) {
        case 0: {
            bool out = parameter & 1;
            const bool sentinel = out;
            const bool found = tree.getBool(path.c_str(), &out);
            Check(found == (node != nullptr && node->is_boolean()));
            Check(found ? out == node->get<bool>() : out == sentinel);
            break;
        }
        case 1: {
            double out = 12345.5;
            const bool found = tree.getDouble(path.c_str(), &out);
            Check(found == (node != nullptr && node->is_number()));
            Check(found ? out == node->get<double>() : out == 12345.5);
            break;
        }
        case 2: {
            int out = 424242;
            if (tree.getInt(path.c_str(), &out)) {
                Check(node != nullptr && (node->is_number_integer() || node->is_number_unsigned()));
                Check(*node == json(out));
            } else {
                Check(out == 424242);
            }
            break;
        }
        case 3: {
            // A guard after the allowed size and its NUL must stay as it was.
            const int size = static_cast<int>(parameter) - 16;
            const std::size_t room = static_cast<std::size_t>(size > 0 ? size : 0) + 1;
            std::vector<char> buffer(room + 8, '\x5A');
            const bool found = tree.getString(path.c_str(), buffer.data(), size);
            for (std::size_t i = room; i < buffer.size(); ++i) Check(buffer[i] == '\x5A');
            if (found) {
                Check(node != nullptr && node->is_string() && size > 0);
                const std::string& text = node->get_ref<const std::string&>();
                const std::size_t length = std::strlen(buffer.data());
                Check(length <= static_cast<std::size_t>(size) && text.compare(0, length, buffer.data()) == 0);
                const std::string_view whole(text.c_str());  // up to a NUL inside
                if (whole.size() <= static_cast<std::size_t>(size)) Check(length == whole.size());
                else Check(length + 4 > static_cast<std::size_t>(size));
            }
            break;
        }
        case 4:
        case 5:
        case 6:
        case 7: {
            json stored;
            bool done = false;
            switch (opcode % 12) {
                case 4: done = tree.setBool(path.c_str(), parameter & 1); stored = static_cast<bool>(parameter & 1); break;
                case 5: {
                    const double number = OddDouble(parameter);
                    done = tree.setDouble(path.c_str(), number);
                    stored = std::isfinite(number) ? json(number) : json(nullptr);
                    break;
                }
                case 6: done = tree.setInt(path.c_str(), parameter - 128); stored = parameter - 128; break;
                default: done = tree.setString(path.c_str(), value.c_str()); stored = value.c_str(); break;
            }
            // A setter stores over a scalar or makes the value; it never replaces an object or an
            // array, and a failure changes nothing.
            if (done) {
                Check(scalarOrAbsent);
                json* made = MakeNode(root, path);
                Check(made != nullptr);
                *made = stored;
            } else {
                Check(unchanged());
            }
            break;
        }
        case 8: {
            const bool removed = tree.removeItem(path.c_str());
            Check(removed == RemoveNode(root, path));
            break;
        }
        case 9: Check(tree.hasKey(path.c_str()) == (node != nullptr)); break;
        case 10: {
            const int size = tree.getArraySize(path.c_str());
            Check(size == (node != nullptr && node->is_array() ? static_cast<int>(node->size()) : 0));
            break;
        }
        default: {
            tulvar_host::Node* made = session.tree.Make(path);
            Check((made != nullptr) == (MakeNode(root, path) != nullptr));
            break;
        }
    }
    // Whatever happened, the tree is the model.
    Check(SerializeTree(session.tree) == SerializeTree(root));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<std::string_view> parts = Split(std::string_view(reinterpret_cast<const char*>(data), size));
    auto read = tulvar_host::ParseDescription(parts[0], "fuzz");
    const auto session = std::make_shared<tulvar_host::HostSession>();
    json model = json::object();
    if (auto* document = std::get_if<tulvar_host::Document>(&read)) {
        CheckReader(parts[0], document);
        model = document->ToJson();
        if (!model.is_object()) model = json{{"DESC", std::move(model)}};
        session->tree = model;
    } else {
        CheckReader(parts[0], nullptr);
        Check(std::get<tulvar_host::ParseError>(read).message.rfind("fuzz:", 0) == 0);
    }

    tulvar_host::DataTree first(session), second(session);
    tulvar_host::DataTree* const trees[2] = {&first, &second};
    for (std::size_t i = 1; i < parts.size(); ++i) RunOperation(*session, model, trees, parts[i]);

    // What --tree-out writes after any of this reads back.
    const std::string written = SerializeTree(session->tree);
    Check(std::holds_alternative<tulvar_host::Document>(tulvar_host::ParseDescription(written, "written")));
    return 0;
}
