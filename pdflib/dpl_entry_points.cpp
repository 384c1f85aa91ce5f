// The C entry points over a table of library instances. Each call holds the table's lock for its
// whole length, so instances may be used from any thread; no exception leaves the module.
#include "pdflib/dpl_entry_points.h"

#include <climits>
#include <map>
#include <mutex>
#include <type_traits>

#include "pdflib/pdf_document.h"
#include "pdflib/utf16_text.h"

namespace {

struct Instance {
    std::map<int, int> options;
    pdflib::PdfDocument document;
};

// The table lives while instances do: the last release deletes it. Nothing here is destroyed at
// exit, since a caller may release its instance from its own static destructors, which can run
// after this module's; and nothing is left for a leak checker once every instance is released.
static_assert(std::is_trivially_destructible_v<std::mutex>);
std::mutex g_lock;
std::map<int, Instance>* g_instances = nullptr;
int g_lastId = 0;

// Runs `work` on the instance `id` under the table's lock; `fallback` when there is no such
// instance or the work fails with an exception.
template <typename Result, typename Work>
Result WithInstance(int id, Result fallback, Work work) noexcept {
    try {
        std::lock_guard guard(g_lock);
        if (!g_instances) return fallback;
        const auto found = g_instances->find(id);
        if (found == g_instances->end()) return fallback;
        return work(found->second);
    } catch (...) {
        return fallback;
    }
}

}  // namespace

extern "C" {

int DPLCreateLibrary() {
    try {
        std::lock_guard guard(g_lock);
        if (g_lastId == INT_MAX) return 0;
        if (!g_instances) g_instances = new std::map<int, Instance>;
        const int id = ++g_lastId;
        g_instances->try_emplace(id);
        return id;
    } catch (...) {
        return 0;
    }
}

void DPLSetGDIPlusOptions(int instance, int option, int value) {
    WithInstance(instance, 0, [&](Instance& i) {
        i.options[option] = value;
        return 0;
    });
}

int DPLImportEMFFromFile(int instance, const char16_t* path, int, int) {
    return WithInstance(instance, 0, [&](Instance& i) {
        const auto utf8 = pdflib::StrictUtf8(path);
        return utf8 ? i.document.AddImage(pdflib::ImportEmf(*utf8)) : 0;
    });
}

void DPLSelectImage(int instance, int image) {
    WithInstance(instance, 0, [&](Instance& i) {
        i.document.SelectImage(image);
        return 0;
    });
}

int DPLImageWidth(int instance) {
    return WithInstance(instance, 0, [](Instance& i) { return i.document.Selected() ? i.document.Selected()->width : 0; });
}

int DPLImageHeight(int instance) {
    return WithInstance(instance, 0, [](Instance& i) { return i.document.Selected() ? i.document.Selected()->height : 0; });
}

void DPLSetPageDimensions(int instance, double width, double height) {
    WithInstance(instance, 0, [&](Instance& i) {
        i.document.SetPage(width, height);
        return 0;
    });
}

void DPLDrawImage(int instance, double left, double top, double width, double height) {
    WithInstance(instance, 0, [&](Instance& i) {
        i.document.DrawImage(left, top, width, height);
        return 0;
    });
}

void DPLSetInformation(int instance, int key, const char16_t* text) {
    WithInstance(instance, 0, [&](Instance& i) {
        if (auto utf8 = pdflib::StrictUtf8(text)) i.document.SetInformation(key, std::move(*utf8));
        return 0;
    });
}

int DPLSaveToFile(int instance, const char16_t* path) {
    return WithInstance(instance, 0, [&](Instance& i) {
        // A path that is not well-formed still ends the document, as every save does.
        return i.document.Save(pdflib::StrictUtf8(path).value_or(std::string())) ? 1 : 0;
    });
}

void DPLReleaseLibrary(int instance) {
    try {
        std::lock_guard guard(g_lock);
        if (!g_instances) return;
        g_instances->erase(instance);
        if (g_instances->empty()) {
            delete g_instances;
            g_instances = nullptr;
        }
    } catch (...) {
    }
}

}  // extern "C"
