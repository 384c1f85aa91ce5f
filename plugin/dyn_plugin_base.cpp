/*
 * Keeps a table of functions that the host calls by number, and shields the host from what goes
 * wrong inside them. start must come first: it takes the data tree and the value factory from the
 * host's context, and addFunction needs the factory to turn a name into the id that call looks up.
 * call binds the factory to the running thread, checks the argument count, runs the function under
 * a guard and hands over its result. An exception makes the call fail, while a fatal fault is
 * reported and ends the process.
 */
#include "plugin/dyn_plugin_base.h"

#include <unistd.h>

#include <cstring>
#include <new>

#include "plugin/fatal_report.h"
#include "plugin/interface_version.h"
#include "plugin/message_box.h"

namespace BNB_PLUGIN {

// Shared by all plug-in objects in the process: start may overwrite it from the data tree, and
// EndAfterFatalFault reads it.
std::atomic<bool> SHOW_ERROR_MESSAGES{true};

namespace {

// A crash must not read as success to whoever started the host.
constexpr int kFatalExitStatus = 3;

constexpr const char* kShowErrorMessagesPath = "ROOT.CATALOG.BRISSCRIPT.SHOW_ERROR_MESSAGES";

// The host's id for a key of a result record (0 without a factory).
int KeyId(ivalue_factory* factory, const char* name) { return factory ? factory->getKeyId(name) : 0; }

// The compiler's build date, "Mmm dd yyyy"; a day below 10 keeps its leading space.
const char* BuildDate() { return __DATE__; }

}  // namespace

// Lets go in the reverse order of start: the context, which gave out the factory and the tree,
// goes last.
dyn_plugin_base::~dyn_plugin_base() {
    m_functions.clear();
    m_valueFactory.reset();
    m_dataTree.reset();
    m_context.reset();
}

const char* dyn_plugin_base::getInterfaceName() { return "dynamic_interface"; }
void dyn_plugin_base::init() {}

void dyn_plugin_base::exit() {
    // Runs while the functions are still in the table. After exit the table is empty, so call
    // refuses any id.
    clear();
    m_functions.clear();
}

void dyn_plugin_base::clear() {}
const char16_t* dyn_plugin_base::getInterfaceVersion() { return u"1.0"; }
const char16_t* dyn_plugin_base::getPluginVersion(const char16_t*) { return u"0.1"; }
const char16_t* dyn_plugin_base::reserved7(const char16_t*) { return u""; }
const char16_t* dyn_plugin_base::reserved8(const char16_t*, const char16_t*) { return u""; }

void dyn_plugin_base::start(ihost_context* context) {
    m_context.reset(context);
    if (m_context) {
        m_dataTree.reset(m_context->getDataTree());
        m_valueFactory.reset(m_context->getValueFactory());
        try {
            CurrentThreadData().m_valueFactory = m_valueFactory.get();
        } catch (const std::bad_alloc&) {
            // The thread gets its record on its first call instead.
        }
    }
    if (m_context) m_nContextVersion = ParseInterfaceVersion(m_context->getInterfaceVersion());
    if (m_dataTree) m_nDataTreeVersion = ParseInterfaceVersion(m_dataTree->getInterfaceVersion());
    if (m_valueFactory) m_nValueFactoryVersion = ParseInterfaceVersion(m_valueFactory->getInterfaceVersion());
    if (m_dataTree) {
        // Starts from the current setting, which stays as it is unless getBool reports success.
        bool show = SHOW_ERROR_MESSAGES.load();
        if (m_dataTree->getBool(kShowErrorMessagesPath, &show)) SHOW_ERROR_MESSAGES.store(show);
    }
}

void dyn_plugin_base::addFunction(const char* name, int minArguments, idyn_functor* function,
                                  const char16_t* description) {
    // Takes ownership before the checks, so the function is freed on an early return as well.
    std::unique_ptr<idyn_functor> owned(function);
    if (!m_valueFactory || !name || !owned) return;
    const int id = m_valueFactory->getKeyId(name);
    owned->setMinArguments(minArguments);
    owned->setDescription(description);
    m_functions.try_emplace(id, std::move(owned));  // leaves `owned` to die when `id` is taken
    if (m_context) m_context->registerFunction(name, -1);
}

void dyn_plugin_base::registerBaseFunctions() {
    try {
        // A minimum of -1 lets any call through, since an argument count is never below 0.
        addFunction("getVersionInfo", -1,
                    new dyn_argsfunctor<dyn_plugin_base>(&dyn_plugin_base::getVersionInfo, this),
                    u"the interface version, the plug-in's version and its build date");
        addFunction("getFunctionInfo", -1,
                    new dyn_argsfunctor<dyn_plugin_base>(&dyn_plugin_base::getFunctionInfo, this),
                    u"every function with its least argument count, type and description");
    } catch (const std::bad_alloc&) {
        // What could not be made is not registered; the host finds no such function.
    }
}

void dyn_plugin_base::registerFunctions() {}

bool dyn_plugin_base::call(int id, ivalue_ref* result, ivalue_ref* arguments) {
    const auto found = m_functions.find(id);
    if (found == m_functions.end() || !result || !arguments) return false;
    idyn_functor* function = found->second.get();
    try {
        // The host may call from a thread that start never ran on, and NewValue takes its factory
        // from the thread's record.
        if (m_valueFactory) CurrentThreadData().m_valueFactory = m_valueFactory.get();
    } catch (const std::bad_alloc&) {
        return false;
    }

    host_ptr<ivalue> resultValue(result->getValue());
    host_ptr<ivalue> argumentValue(arguments->getValue());
    ivalue* argumentList = argumentValue.get();
    // Arguments that are not a container count as none: a lone value passed to a function with a
    // minimum of 1 is refused.
    const int count = argumentList && argumentList->isContainer() ? argumentList->getCount() : 0;
    if (count < function->getMinArguments()) return false;

    // Looked up before the function runs, so that after a fault the name is already at hand.
    const char* name = m_valueFactory ? m_valueFactory->getKeyName(id) : nullptr;
    bool threw = false;
    // The exception is caught inside the guarded code and leaves it only as a flag, so it never
    // unwinds through RunGuarded; the noexcept lambda would otherwise terminate the process.
    const FatalFault fault = RunGuarded([&]() noexcept {
        try {
            function->invoke(&resultValue, &argumentValue);
        } catch (...) {
            threw = true;
        }
    });
    // Does not return when there was a fault, so the code below runs only after a guarded run
    // without one.
    if (fault != FatalFault::None) EndAfterFatalFault(fault, name);
    // No exception crosses into the host: a function that threw did not run to its end, and
    // its half-made result is not handed over.
    if (threw) return false;
    // When there is no value to give, `result` is not set, yet the call still counts as done.
    if (ivalue* filled = resultValue.value()) result->setValue(filled);
    return true;
}

void dyn_plugin_base::EndAfterFatalFault(FatalFault fault, const char* function) {
    // The platform's owner window for the message box would be the desktop's topmost window;
    // there is none here.
    char message[kFatalMessageSize];
    FormatFatalMessage(fault, function, message, sizeof message);
    // The host is told before the message box, which can wait for a user. A context of version 100
    // or lower gets neither call.
    if (m_nContextVersion > 100 && m_context) {
        m_context->reportMessage(message, 1);
        m_context->notifyFatalError();
    }
    if (SHOW_ERROR_MESSAGES.load()) ShowMessageBox(message, kFatalMessageCaption);
    // Ends at once without exit handlers or static destructors, which would otherwise run on state
    // the fault may have left broken.
    _exit(kFatalExitStatus);
}

// The result can be empty, so callers test it before use.
host_ptr<ivalue> dyn_plugin_base::NewValue() {
    host_ptr<ivalue> fresh;
    fresh.value();  // filled from the factory the call bound to this thread
    return fresh;
}

void dyn_plugin_base::SetItem(ivalue* container, int key, host_ptr<ivalue>& item) {
    // Does nothing without a container to fill. An item that could not be made is passed on as
    // null.
    if (container && container->isContainer()) container->setItem(key, item.get());
}

void dyn_plugin_base::getVersionInfo(host_ptr<ivalue>* result, host_ptr<ivalue>*) {
    ivalue* record = result->value();
    // Without a record there is nothing to fill, and the function ends without an error.
    if (!record) return;
    record->makeContainer(0);
    ivalue_factory* factory = m_valueFactory.get();
    const int interfaceKey = KeyId(factory, "interfaceVersion");
    const int pluginKey = KeyId(factory, "pluginVersion");
    const int dateKey = KeyId(factory, "compilationDate");

    host_ptr<ivalue> interfaceVersion = NewValue();
    if (interfaceVersion) interfaceVersion->setWString(getInterfaceVersion(), -1);
    SetItem(record, interfaceKey, interfaceVersion);

    host_ptr<ivalue> pluginVersion = NewValue();
    if (pluginVersion) pluginVersion->setWString(getPluginVersion(u""), -1);
    SetItem(record, pluginKey, pluginVersion);

    host_ptr<ivalue> compilationDate = NewValue();
    if (compilationDate) compilationDate->setString(BuildDate(), -1);
    SetItem(record, dateKey, compilationDate);
}

void dyn_plugin_base::getFunctionInfo(host_ptr<ivalue>* result, host_ptr<ivalue>*) {
    ivalue* list = result->value();
    if (!list) return;
    list->makeContainer(0);
    ivalue_factory* factory = m_valueFactory.get();
    const int minKey = KeyId(factory, "minArguments");
    const int typeKey = KeyId(factory, "internalType");
    const int descriptionKey = KeyId(factory, "description");

    // The list is keyed by function id, the same number that call takes, and covers the two base
    // functions as well.
    for (const auto& [id, function] : m_functions) {
        host_ptr<ivalue> record = NewValue();
        if (!record) continue;
        record->makeContainer(0);

        host_ptr<ivalue> minArguments = NewValue();
        if (minArguments) minArguments->setInt(function->getMinArguments());
        SetItem(record.get(), minKey, minArguments);

        host_ptr<ivalue> internalType = NewValue();
        if (internalType) internalType->setWString(function->getInternalType(), -1);
        SetItem(record.get(), typeKey, internalType);

        host_ptr<ivalue> description = NewValue();
        const char16_t* text = function->getDescription();
        if (description) description->setWString(text ? text : u"", -1);
        SetItem(record.get(), descriptionKey, description);

        // Added last, once its three fields are set.
        SetItem(list, id, record);
    }
}

}  // namespace BNB_PLUGIN
