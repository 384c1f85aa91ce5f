// The C boundary: plain types out, every exception caught here and turned into a status.
#include "capi/tulvar.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>

#include "capi/renderer.h"

// The handle callers hold; wrapping the C++ object keeps its type out of the C interface.
struct tulvar_renderer {
    std::unique_ptr<tulvar_capi::Renderer> renderer;
};

// Owns every string the accessors below hand out, so their pointers last until tulvar_result_free.
// It keeps nothing of the renderer and may outlive it.
struct tulvar_result {
    tulvar_capi::RenderOutcome outcome;
};

namespace {

// A copy the caller gives back with tulvar_free; null without memory.
char* CopyText(const std::string& text) {
    // Allocated with malloc because tulvar_free uses free. The extra byte holds the terminator:
    // "abc" takes four.
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (copy != nullptr) std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

void SetError(char** error, const std::string& text) {
    if (error != nullptr) *error = CopyText(text);
}

// tulvar_plugin.so beside this library, wherever it was installed.
std::string DefaultPluginPath() {
    // Looks up the loaded object that contains one of this library's own functions. If that is
    // /opt/lib/libx.so, the answer is /opt/lib/tulvar_plugin.so; if the lookup fails, the bare
    // name is left to the loader.
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&tulvar_renderer_open), &info) == 0 || info.dli_fname == nullptr)
        return "tulvar_plugin.so";
    return (std::filesystem::path(info.dli_fname).parent_path() / "tulvar_plugin.so").string();
}

// Runs a body that returns a status and keeps exceptions from crossing into C callers. The
// bad_alloc handler must stay ahead of the catch-all, or memory failures would be reported as
// internal ones.
template <class Body>
int Guarded(Body&& body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return TULVAR_ERROR_MEMORY;
    } catch (...) {
        return TULVAR_ERROR_INTERNAL;
    }
}

}  // namespace

extern "C" {

// The texts are string literals and must not be passed to tulvar_free.
const char* tulvar_status_text(int status) {
    switch (status) {
        case TULVAR_OK: return "the file was written";
        case TULVAR_ERROR_ARGUMENT: return "a required argument was missing";
        case TULVAR_ERROR_PLUGIN: return "the plug-in could not be loaded";
        case TULVAR_ERROR_DESCRIPTION: return "the description could not be read";
        case TULVAR_ERROR_NO_FILE: return "no file was written";
        case TULVAR_ERROR_MEMORY: return "out of memory";
        case TULVAR_ERROR_INTERNAL: return "a fault inside the library";
        default: return "unknown status";
    }
}

const char* tulvar_version(void) { return TULVAR_VERSION_TEXT; }

// Both outputs are cleared before any work, so the renderer is non-null only with TULVAR_OK. Error
// text, when there is any, belongs to the caller, who returns it with tulvar_free.
int tulvar_renderer_open(const char* plugin_path, tulvar_renderer** renderer, char** error) {
    if (error != nullptr) *error = nullptr;
    if (renderer == nullptr) {
        SetError(error, "no place for the renderer was given");
        return TULVAR_ERROR_ARGUMENT;
    }
    *renderer = nullptr;
    const int status = Guarded([&] {
        // A null or empty path selects the plug-in beside this library.
        const std::string path = plugin_path != nullptr && *plugin_path != '\0' ? plugin_path : DefaultPluginPath();
        auto opened = tulvar_capi::Renderer::Open(path);
        if (const auto* failure = std::get_if<std::string>(&opened)) {
            SetError(error, *failure);
            return TULVAR_ERROR_PLUGIN;
        }
        *renderer = new tulvar_renderer{std::move(std::get<std::unique_ptr<tulvar_capi::Renderer>>(opened))};
        return TULVAR_OK;
    });
    // These two statuses come from Guarded's handlers, which set no text; the other failures have
    // already set theirs.
    if (status == TULVAR_ERROR_MEMORY || status == TULVAR_ERROR_INTERNAL) SetError(error, tulvar_status_text(status));
    return status;
}

void tulvar_renderer_close(tulvar_renderer* renderer) {
    Guarded([&] {
        delete renderer;
        return TULVAR_OK;
    });
}

// A request that ran or had its description rejected yields a result along with its status, so the
// messages can be read even on failure. Missing arguments and caught exceptions leave *result
// null.
int tulvar_render(tulvar_renderer* renderer, const char* description_json, const char* output_base,
                  const char* format, tulvar_result** result) {
    if (result == nullptr) return TULVAR_ERROR_ARGUMENT;
    *result = nullptr;
    if (renderer == nullptr || description_json == nullptr || output_base == nullptr || *output_base == '\0')
        return TULVAR_ERROR_ARGUMENT;
    return Guarded([&] {
        // Held by a unique_ptr until Render has returned, so an exception frees it and the caller
        // never sees a half-filled result.
        auto made = std::make_unique<tulvar_result>();
        std::optional<std::string> chosen;
        if (format != nullptr) chosen = format;
        made->outcome = renderer->renderer->Render(description_json, output_base, chosen);
        *result = made.release();
        return (*result)->outcome.status;
    });
}

int tulvar_result_status(const tulvar_result* result) {
    return result == nullptr ? TULVAR_ERROR_ARGUMENT : result->outcome.status;
}

const char* tulvar_result_path(const tulvar_result* result) {
    return result == nullptr || !result->outcome.path ? nullptr : result->outcome.path->c_str();
}

// Null when the description was rejected, but present when the request ran without producing a
// file.
const char* tulvar_result_tree(const tulvar_result* result) {
    return result == nullptr || !result->outcome.tree ? nullptr : result->outcome.tree->c_str();
}

size_t tulvar_result_message_count(const tulvar_result* result) {
    return result == nullptr ? 0 : result->outcome.messages.size();
}

// With two messages, indices 0 and 1 are valid; anything beyond gives null.
const char* tulvar_result_message(const tulvar_result* result, size_t index) {
    if (result == nullptr || index >= result->outcome.messages.size()) return nullptr;
    return result->outcome.messages[index].c_str();
}

void tulvar_result_free(tulvar_result* result) { delete result; }

// For the error text of tulvar_renderer_open only; strings read from a result stay with that
// result.
void tulvar_free(void* text) { std::free(text); }

}  // extern "C"
