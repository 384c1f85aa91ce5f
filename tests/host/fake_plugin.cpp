// A stand-in plug-in module for the tulvar-plot tests: it speaks only the host interfaces, as
// the real module does. Its "plotImage" does what "FAKE_MODE" under the prefix asks:
// absent or "write": writes a small file named by makeFileName and returns its path;
// "none": leaves the result untouched; "missing": returns a path no file has.
#include <cstdio>
#include <string>

#include "plugin/dynamic_interface.h"

namespace {

using namespace BNB_PLUGIN;

// Implements a plug-in that is made by the exported function at the end, started with a host
// context, told to register its two functions and then called by id. start fetches the data tree
// and the value factory, registration turns names into ids, and call compares the id it gets with
// these. Settings are read from the tree under the prefix passed as first argument, and the path
// goes back both into the tree and as the result. Registering before start has no effect, because
// the factory is still null.
std::string JoinPath(const std::string& prefix, const char* key) {
    return prefix.empty() ? std::string(key) : prefix + "." + key;
}

class FakePlugin final : public idyn_plugin {
public:
    const char* getInterfaceName() override { return "dynamic_interface"; }
    void release(int) override { delete this; }
    void init() override {}
    void exit() override {}
    void clear() override {}
    const char16_t* getInterfaceVersion() override { return u"1.0"; }
    const char16_t* getPluginVersion(const char16_t*) override { return u"fake"; }
    const char16_t* reserved7(const char16_t*) override { return u""; }
    const char16_t* reserved8(const char16_t*, const char16_t*) override { return u""; }

    // A null context leaves the three pointers null; Register then does nothing and both ids stay
    // 0.
    void start(ihost_context* context) override {
        m_context = context;
        if (m_context == nullptr) return;
        m_tree = m_context->getDataTree();
        m_factory = m_context->getValueFactory();
    }
    void registerBaseFunctions() override { Register("getVersionInfo", m_versionInfoId); }
    void registerFunctions() override { Register("plotImage", m_plotImageId); }

    bool call(int id, ivalue_ref* result, ivalue_ref* arguments) override {
        // 0 is the id of a function not yet registered, so it is refused before the comparison,
        // where it would match.
        if (id == 0 || (id != m_versionInfoId && id != m_plotImageId)) return false;
        ivalue* resultValue = result->getValue();
        ivalue* argumentValue = arguments->getValue();
        bool ran = true;
        if (id == m_versionInfoId) {
            VersionInfo(resultValue);
        } else if (!argumentValue->isContainer() || argumentValue->getCount() < 1) {
            ran = false;
        } else {
            ivalue* prefix = argumentValue->getItem(0);
            PlotImage(prefix->getString(), resultValue);
            prefix->release(1);
        }
        // The result is handed back on success alone, while both values taken above are released
        // in either case.
        if (ran) result->setValue(resultValue);
        resultValue->release(1);
        argumentValue->release(1);
        return ran;
    }

    ~FakePlugin() {
        // The context goes last, as it supplied the other two.
        if (m_factory != nullptr) m_factory->release(1);
        if (m_tree != nullptr) m_tree->release(1);
        if (m_context != nullptr) m_context->release(1);
    }

private:
    void Register(const char* name, int& id) {
        if (m_factory == nullptr) return;
        id = m_factory->getKeyId(name);
        m_context->registerFunction(name, -1);
    }

    void VersionInfo(ivalue* result) {
        result->makeContainer(0);
        ivalue* item = m_factory->createValue();
        item->setWString(u"1.0", -1);
        result->setItem(m_factory->getKeyId("interfaceVersion"), item);
        item->release(1);
    }

    void PlotImage(const std::string& prefix, ivalue* result) {
        char mode[64] = "write";
        // When the key is absent the preset stays in the buffer, which makes "write" the default.
        m_tree->getString(JoinPath(prefix, "FAKE_MODE").c_str(), mode, sizeof mode - 1);
        const std::string wanted = mode;
        if (wanted == "none") return;
        char buffer[2048];
        m_context->makeFileName(buffer, 2047, "txt", 0);
        std::string path = buffer;
        if (wanted == "missing") {
            path += ".absent";
        } else if (std::FILE* file = std::fopen(path.c_str(), "w")) {
            std::fputs("fake plot\n", file);
            std::fclose(file);
        }
        m_tree->setString(JoinPath(prefix, "CHART_PATH").c_str(), path.c_str());
        // 1/3 has no finite decimal form, so the stored tree shows whether digits got lost on the
        // way.
        m_tree->setDouble(JoinPath(prefix, "FAKE_THIRD").c_str(), 1.0 / 3.0);
        result->setString(path.c_str(), -1);
    }

    ihost_context* m_context = nullptr;
    idata_tree* m_tree = nullptr;
    ivalue_factory* m_factory = nullptr;
    int m_versionInfoId = 0;
    int m_plotImageId = 0;
};

}  // namespace

extern "C" PDL::DynamicClass* Createtulvar_plugin() { return new FakePlugin(); }
