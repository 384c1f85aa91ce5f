// The plug-in driven through the real host, with a host that can misbehave on request: its
// tree can answer chosen doubles with values JSON cannot hold, throw from a getter or fault in
// one, and its context records the extensions the plug-in asks file names for.
#pragma once

#include <unistd.h>

#include <cmath>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/data_tree.h"
#include "host/document.h"
#include "host/host_context.h"
#include "host/tree_path.h"
#include "host/value.h"
#include "host/value_ref.h"
#include "plugin/tulvar_plugin.h"

namespace request_test {

using BNB_PLUGIN::tulvar_plugin;
using tulvar_host::Value;

// The real tree with a hook before every getter, doubles that can be answered in its place, and
// a record of the paths set.
class FaultyTree final : public BNB_PLUGIN::idata_tree {
public:
    using Hook = std::function<void(const char* path)>;

    FaultyTree(BNB_PLUGIN::idata_tree* real, const Hook* hook, const std::map<std::string, double>* doubles,
               std::vector<std::string>* writes)
        : m_real(real), m_hook(hook), m_doubles(doubles), m_writes(writes) {}

    void release(int) override {
        m_real->release(1);
        delete this;
    }
    const char16_t* getInterfaceVersion() override { return m_real->getInterfaceVersion(); }
    bool getBool(const char* path, bool* out) override { Before(path); return m_real->getBool(path, out); }
    bool getDouble(const char* path, double* out) override {
        Before(path);
        if (const auto found = m_doubles->find(path); found != m_doubles->end()) {
            *out = found->second;
            return true;
        }
        return m_real->getDouble(path, out);
    }
    bool getInt(const char* path, int* out) override { Before(path); return m_real->getInt(path, out); }
    bool getString(const char* path, char* buffer, int size) override {
        Before(path);
        return m_real->getString(path, buffer, size);
    }
    bool setBool(const char* path, bool value) override { Wrote(path); return m_real->setBool(path, value); }
    bool setDouble(const char* path, double value) override { Wrote(path); return m_real->setDouble(path, value); }
    bool setInt(const char* path, int value) override { Wrote(path); return m_real->setInt(path, value); }
    bool setString(const char* path, const char* value) override { Wrote(path); return m_real->setString(path, value); }
    bool removeItem(const char* path) override { return m_real->removeItem(path); }
    bool hasKey(const char* path) override { return m_real->hasKey(path); }
    int getArraySize(const char* path) override { Before(path); return m_real->getArraySize(path); }

private:
    ~FaultyTree() = default;
    void Before(const char* path) {
        if (*m_hook) (*m_hook)(path);
    }
    void Wrote(const char* path) { m_writes->push_back(path); }

    BNB_PLUGIN::idata_tree* m_real;  // owned
    const Hook* m_hook;
    const std::map<std::string, double>* m_doubles;
    std::vector<std::string>* m_writes;
};

// The real context, handing out the faulty tree and recording file-name extensions.
class TestContext final : public BNB_PLUGIN::ihost_context {
public:
    TestContext(std::shared_ptr<tulvar_host::HostSession> session, const FaultyTree::Hook* hook,
                const std::map<std::string, double>* doubles, std::vector<std::string>* writes,
                std::vector<std::string>* extensions)
        : m_real(new tulvar_host::HostContext(session)), m_hook(hook), m_doubles(doubles), m_writes(writes),
          m_extensions(extensions) {}

    void release(int) override {
        m_real->release(1);
        delete this;
    }
    const char16_t* getInterfaceVersion() override { return m_real->getInterfaceVersion(); }
    BNB_PLUGIN::idata_tree* getDataTree() override { return new FaultyTree(m_real->getDataTree(), m_hook, m_doubles, m_writes); }
    BNB_PLUGIN::ivalue_factory* getValueFactory() override { return m_real->getValueFactory(); }
    void registerFunction(const char* name, int flags) override { m_real->registerFunction(name, flags); }
    void makeFileName(char* buffer, int size, const char* extension, int flags) override {
        m_extensions->push_back(extension ? extension : "");
        m_real->makeFileName(buffer, size, extension, flags);
    }
    void reportMessage(const char* text, int kind) override { m_real->reportMessage(text, kind); }
    void notifyFatalError() override { m_real->notifyFatalError(); }

private:
    ~TestContext() = default;

    BNB_PLUGIN::ihost_context* m_real;  // owned
    const FaultyTree::Hook* m_hook;
    const std::map<std::string, double>* m_doubles;
    std::vector<std::string>* m_writes;
    std::vector<std::string>* m_extensions;
};

struct PlotOutcome {
    bool ran = false;
    Value result;
};

// A started, registered and initialised plug-in whose output files go to a fresh folder.
class RequestHarness {
public:
    RequestHarness() : session(std::make_shared<tulvar_host::HostSession>()) {
        folder = std::filesystem::temp_directory_path() /
                 ("tulvar_request_" + std::to_string(::getpid()) + "_" + std::to_string(s_counter++));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        session->outputBase = (folder / "chart").string();
        plugin.reset(new tulvar_plugin());
        plugin->start(new TestContext(session, &hook, &doubles, &writes, &extensions));
        plugin->registerBaseFunctions();
        plugin->registerFunctions();
        plugin->init();
    }
    ~RequestHarness() {
        plugin.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    RequestHarness(const RequestHarness&) = delete;
    RequestHarness& operator=(const RequestHarness&) = delete;

    // The tree as JSON to change: the change reaches the session's tree at the end of the
    // statement that makes it (harness.tree()["P"]["DATA"] = ...).
    class Edit {
    public:
        explicit Edit(tulvar_host::Document& tree) : m_tree(tree), m_json(tree.ToJson()) {}
        Edit(const Edit&) = delete;
        Edit& operator=(const Edit&) = delete;
        ~Edit() { m_tree = m_json; }
        Edit& operator=(nlohmann::json value) {
            m_json = std::move(value);
            return *this;
        }
        template <class Key>
        nlohmann::json& operator[](const Key& key) { return m_json[key]; }

    private:
        tulvar_host::Document& m_tree;
        nlohmann::json m_json;
    };
    Edit tree() { return Edit(session->tree); }

    // "plotImage" through `call`, as the host makes it; the result starts as the int 7.
    PlotOutcome Plot(const std::string& prefix = "") {
        Value arguments;
        arguments.makeContainer(0);
        Value prefixValue;
        prefixValue.setString(prefix.c_str(), -1);
        arguments.setItem(0, &prefixValue);
        Value initial;
        initial.setInt(7);
        tulvar_host::ValueRef result(initial);
        tulvar_host::ValueRef argumentRef(arguments);
        PlotOutcome outcome;
        outcome.ran = plugin->call(session->keys.getKeyId("plotImage"), &result, &argumentRef);
        outcome.result = result.value();
        return outcome;
    }

    // The value at a path of the tree (null when absent).
    const nlohmann::json* At(const std::string& path) {
        auto found = session->tree.JsonAt(path);
        return found ? &m_found.emplace_back(std::move(*found)) : nullptr;
    }

    struct Releaser {
        void operator()(tulvar_plugin* p) const { p->release(1); }
    };

    std::shared_ptr<tulvar_host::HostSession> session;
    FaultyTree::Hook hook;
    std::map<std::string, double> doubles;
    std::vector<std::string> writes;      // every path the plug-in set, in order
    std::vector<std::string> extensions;  // of every file name asked for
    std::filesystem::path folder;
    std::unique_ptr<tulvar_plugin, Releaser> plugin;

private:
    std::deque<nlohmann::json> m_found;  // what At handed out, kept for the harness's life

private:
    static inline int s_counter = 0;
};

}  // namespace request_test
