// A host of the tulvar plug-in in one file, built against the installed kit alone.
//
//   example-host DESCRIPTION.json OUTPUT_BASE [PLUGIN.so]
//
// It reads a plot description, hands it to the plug-in as a data tree, asks for the chart and
// prints the written file's path and what the plug-in wrote back: the plot area in pixels and the
// axis ranges. Everything a host must provide is here: values, a value factory, a data tree and a
// context, each an implementation of an interface of "plugin/host_interfaces.h".
//
// The data tree is a flat map from paths ("SPLINE_DATA[0].DATA[3].X") to scalars: the simplest
// form that answers the plug-in's questions. A host that keeps its data elsewhere answers the same
// calls from there.
#include <dlfcn.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "plugin/dynamic_interface.h"

namespace {

using namespace BNB_PLUGIN;

// The plug-in calls the host from its own code: an exception must never travel back into it.
template <class Result, class Body>
Result NoThrow(Result fallback, Body body) noexcept {
    try {
        return body();
    } catch (...) {
        return fallback;
    }
}

// Key names and their ids; the plug-in keeps the name pointers, so names never move.
class KeyNames {
public:
    int Id(const std::string& name) {
        const auto found = m_ids.find(name);
        if (found != m_ids.end()) return found->second;
        m_names.push_back(std::make_unique<std::string>(name));
        return m_ids[name] = static_cast<int>(m_names.size());
    }
    const char* Name(int id) const {
        return id >= 1 && id <= static_cast<int>(m_names.size()) ? m_names[id - 1]->c_str() : nullptr;
    }

private:
    std::map<std::string, int> m_ids;
    std::vector<std::unique_ptr<std::string>> m_names;
};

// A value: nothing, an int, a text or a container of values by key id. Plug-in functions take
// their arguments and give their results in these.
class Value final : public ivalue {
public:
    Value() = default;
    Value(const Value& other) { *this = other; }
    Value& operator=(const Value& other) {
        if (this == &other) return *this;
        m_kind = other.m_kind;
        m_int = other.m_int;
        m_text = other.m_text;
        m_items.clear();
        for (const auto& [key, item] : other.m_items) m_items[key] = std::make_unique<Value>(*item);
        return *this;
    }

    void release(int flags) override {
        if (flags & 1) delete this;
    }
    void setInt(int value) override {
        Become(Kind::Int);
        m_int = value;
    }
    void setWString(const char16_t* text, int length) override {
        NoThrow(0, [&] {
            // Only ASCII is printed by this host; other characters become '?'.
            std::string narrow;
            for (int i = 0; text && (length < 0 ? text[i] != 0 : i < length); ++i)
                narrow.push_back(text[i] < 0x80 ? static_cast<char>(text[i]) : '?');
            Become(Kind::Text);
            m_text = std::move(narrow);
            return 0;
        });
    }
    void setString(const char* text, int length) override {
        NoThrow(0, [&] {
            Become(Kind::Text);
            if (text) m_text = length < 0 ? std::string(text) : std::string(text, static_cast<std::size_t>(length));
            return 0;
        });
    }
    const char* getString() override { return m_kind == Kind::Text ? m_text.c_str() : nullptr; }
    void clear() override { Become(Kind::Empty); }
    void makeContainer(int) override { Become(Kind::Container); }
    void setItem(int key, ivalue* item) override {
        NoThrow(0, [&] {
            if (m_kind != Kind::Container || !item) return 0;
            m_items[key] = std::make_unique<Value>(*static_cast<Value*>(item));  // this host's values only
            return 0;
        });
    }
    ivalue* getItem(int key) override {
        return NoThrow<ivalue*>(nullptr, [&]() -> ivalue* {
            const auto found = m_items.find(key);
            return found == m_items.end() ? nullptr : new Value(*found->second);
        });
    }
    int getCount() override { return static_cast<int>(m_items.size()); }
    bool isContainer() override { return m_kind == Kind::Container; }

    const std::string& text() const { return m_text; }

private:
    enum class Kind { Empty, Int, Text, Container };
    void Become(Kind kind) {
        m_kind = kind;
        m_text.clear();
        m_items.clear();
    }

    Kind m_kind = Kind::Empty;
    int m_int = 0;
    std::string m_text;
    std::map<int, std::unique_ptr<Value>> m_items;
};

// Where a call puts its result and finds its arguments.
class ValueRef final : public ivalue_ref {
public:
    void release(int flags) override {
        if (flags & 1) delete this;
    }
    void setValue(ivalue* value) override {
        NoThrow(0, [&] {
            m_value = value ? std::make_unique<Value>(*static_cast<Value*>(value)) : nullptr;
            return 0;
        });
    }
    ivalue* getValue() override {
        return NoThrow<ivalue*>(nullptr, [&]() -> ivalue* { return m_value ? new Value(*m_value) : nullptr; });
    }
    Value* value() const { return m_value.get(); }

private:
    std::unique_ptr<Value> m_value;
};

using Scalar = std::variant<bool, int, double, std::string>;

// What every object the host hands out shares: the tree, the key names, the output name.
struct Session {
    std::map<std::string, Scalar> tree;  // path -> value
    KeyNames keys;
    std::string outputBase;
};

// Paths below `path`: its items "path[i]..." and its keys "path.KEY...".
bool IsBelow(const std::string& key, const std::string& path) {
    return key.size() > path.size() && key.starts_with(path) && (key[path.size()] == '.' || key[path.size()] == '[');
}

class DataTree final : public idata_tree {
public:
    explicit DataTree(std::shared_ptr<Session> session) : m_session(std::move(session)) {}
    void release(int flags) override {
        if (flags & 1) delete this;
    }
    const char16_t* getInterfaceVersion() override { return u"1.0"; }

    // Each getter finds only its own kind (a double also reads an int) and leaves `out` as it is
    // otherwise: that is how the plug-in tells a key that is absent.
    bool getBool(const char* path, bool* out) override { return Get<bool>(path, out); }
    bool getInt(const char* path, int* out) override { return Get<int>(path, out); }
    bool getDouble(const char* path, double* out) override {
        int whole = 0;
        if (!out || !Get<int>(path, &whole)) return Get<double>(path, out);
        *out = whole;
        return true;
    }
    bool getString(const char* path, char* buffer, int size) override {
        std::string text;
        if (!buffer || size < 0 || !Get<std::string>(path, &text)) return false;
        const std::size_t n = std::min(text.size(), static_cast<std::size_t>(size));
        text.copy(buffer, n);
        buffer[n] = '\0';
        return true;
    }
    bool setBool(const char* path, bool value) override { return Set(path, value); }
    bool setDouble(const char* path, double value) override { return Set(path, value); }
    bool setInt(const char* path, int value) override { return Set(path, value); }
    bool setString(const char* path, const char* value) override { return value && Set(path, std::string(value)); }
    // A path names a scalar, or an object or array when paths lie below it.
    bool removeItem(const char* path) override {
        return NoThrow(false, [&] {
            const std::string p = path ? path : "";
            bool removed = false;
            for (auto it = m_session->tree.lower_bound(p); it != m_session->tree.end() && it->first.starts_with(p);) {
                const bool covered = it->first == p || IsBelow(it->first, p);
                removed = removed || covered;
                it = covered ? m_session->tree.erase(it) : std::next(it);
            }
            return removed;
        });
    }
    bool hasKey(const char* path) override {
        return NoThrow(false, [&] {
            const std::string p = path ? path : "";
            for (auto it = m_session->tree.lower_bound(p); it != m_session->tree.end() && it->first.starts_with(p); ++it)
                if (it->first == p || IsBelow(it->first, p)) return true;
            return false;
        });
    }
    // One more than the highest index under "path[".
    int getArraySize(const char* path) override {
        return NoThrow(0, [&] {
            const std::string items = std::string(path ? path : "") + "[";
            int size = 0;
            for (auto it = m_session->tree.lower_bound(items);
                 it != m_session->tree.end() && it->first.starts_with(items); ++it)
                size = std::max(size, std::atoi(it->first.c_str() + items.size()) + 1);
            return size;
        });
    }

private:
    template <class T>
    bool Get(const char* path, T* out) {
        return NoThrow(false, [&] {
            const auto found = path ? m_session->tree.find(path) : m_session->tree.end();
            if (!out || found == m_session->tree.end() || !std::holds_alternative<T>(found->second)) return false;
            *out = std::get<T>(found->second);
            return true;
        });
    }
    bool Set(const char* path, Scalar value) {
        return NoThrow(false, [&] {
            if (!path || !*path) return false;
            m_session->tree[path] = std::move(value);
            return true;
        });
    }

    std::shared_ptr<Session> m_session;
};

class ValueFactory final : public ivalue_factory {
public:
    explicit ValueFactory(std::shared_ptr<Session> session) : m_session(std::move(session)) {}
    void release(int flags) override {
        if (flags & 1) delete this;
    }
    const char16_t* getInterfaceVersion() override { return u"1.0"; }
    ivalue* createValue() override { return NoThrow<ivalue*>(nullptr, [] { return new Value(); }); }
    int getKeyId(const char* name) override { return NoThrow(0, [&] { return m_session->keys.Id(name ? name : ""); }); }
    const char* getKeyName(int id) override { return m_session->keys.Name(id); }

private:
    std::shared_ptr<Session> m_session;
};

class HostContext final : public ihost_context {
public:
    explicit HostContext(std::shared_ptr<Session> session) : m_session(std::move(session)) {}
    void release(int flags) override {
        if (flags & 1) delete this;
    }
    const char16_t* getInterfaceVersion() override { return u"1.01"; }
    idata_tree* getDataTree() override { return NoThrow<idata_tree*>(nullptr, [&] { return new DataTree(m_session); }); }
    ivalue_factory* getValueFactory() override {
        return NoThrow<ivalue_factory*>(nullptr, [&] { return new ValueFactory(m_session); });
    }
    void registerFunction(const char*, int) override {}
    // The plug-in names the format's extension; the host decides where the file goes.
    void makeFileName(char* buffer, int size, const char* extension, int) override {
        if (!buffer || size <= 0) return;
        const std::string name = m_session->outputBase + "." + (extension ? extension : "");
        const std::size_t n = std::min(name.size(), static_cast<std::size_t>(size));
        name.copy(buffer, n);
        buffer[n] = '\0';
    }
    void reportMessage(const char* text, int kind) override {
        std::fprintf(stderr, "plug-in (%d): %s\n", kind, text ? text : "");
    }
    void notifyFatalError() override { std::fprintf(stderr, "the plug-in met a fatal fault\n"); }

private:
    std::shared_ptr<Session> m_session;
};

// A JSON description as paths: objects give "KEY", arrays "[i]"; null is left out.
void Flatten(const nlohmann::json& node, const std::string& path, std::map<std::string, Scalar>& tree) {
    if (node.is_object()) {
        for (const auto& [key, item] : node.items()) Flatten(item, path.empty() ? key : path + "." + key, tree);
    } else if (node.is_array()) {
        for (std::size_t i = 0; i < node.size(); ++i) Flatten(node[i], path + "[" + std::to_string(i) + "]", tree);
    } else if (node.is_boolean()) {
        tree[path] = node.get<bool>();
    } else if (node.is_number_integer() && node >= INT32_MIN && node <= INT32_MAX) {
        tree[path] = node.get<int>();
    } else if (node.is_number()) {
        tree[path] = node.get<double>();
    } else if (node.is_string()) {
        tree[path] = node.get<std::string>();
    }
}

struct Module {
    void* handle = nullptr;
    ~Module() {
        if (handle) dlclose(handle);
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: %s DESCRIPTION.json OUTPUT_BASE [PLUGIN.so]\n", argv[0]);
        return 1;
    }
    auto session = std::make_shared<Session>();
    std::ifstream file(argv[1]);
    const nlohmann::json description = nlohmann::json::parse(file, nullptr, false);
    if (!description.is_object()) {
        std::fprintf(stderr, "%s is not a JSON object\n", argv[1]);
        return 1;
    }
    Flatten(description, "", session->tree);
    session->outputBase = argv[2];

    // The plug-in loads pdflibx86.so from its own folder; nothing else needs to be on a path.
    const char* pluginPath = argc == 4 ? argv[3] : TULVAR_PLUGIN_PATH;
    Module module{dlopen(pluginPath, RTLD_NOW | RTLD_LOCAL)};
    const auto create =
        module.handle ? reinterpret_cast<CreatePluginFunction>(dlsym(module.handle, "Createtulvar_plugin")) : nullptr;
    if (!create) {
        const char* reason = dlerror();
        std::fprintf(stderr, "cannot load %s: %s\n", pluginPath, reason ? reason : "no factory");
        return 1;
    }
    auto* plugin = static_cast<idyn_plugin*>(create());
    if (!plugin) return 1;

    // The call order the plug-in relies on: start (it takes the context), the two registrations,
    // init; then any number of calls; then exit and release.
    plugin->start(new HostContext(session));
    plugin->registerBaseFunctions();
    plugin->registerFunctions();
    plugin->init();

    // plotImage takes one argument, the prefix of the description in the tree ("" for the root),
    // and gives the written file's path, or nothing when no file was written.
    Value arguments;
    arguments.makeContainer(0);
    Value prefix;
    prefix.setString("", 0);
    arguments.setItem(0, &prefix);
    ValueRef argumentRef, resultRef;
    argumentRef.setValue(&arguments);
    const bool called = plugin->call(session->keys.Id("plotImage"), &resultRef, &argumentRef);
    const std::string path = called && resultRef.value() ? resultRef.value()->text() : "";

    plugin->exit();
    plugin->release(1);

    if (path.empty()) {
        std::fprintf(stderr, "the plug-in wrote no file\n");
        return 2;
    }
    std::printf("%s\n", path.c_str());
    // The plot area in pixels and the final axis ranges, as the plug-in wrote them back.
    DataTree results(session);
    for (const char* key : {"LEFT", "TOP", "RIGHT", "BOTTOM"}) {
        int pixels = 0;
        if (results.getInt(key, &pixels)) std::printf("%s %d\n", key, pixels);
    }
    for (const char* key : {"CHART_MIN_X", "CHART_MAX_X", "CHART_MIN_Y", "CHART_MAX_Y"}) {
        double value = 0.0;
        if (results.getDouble(key, &value)) std::printf("%s %g\n", key, value);
    }
    return 0;
}
