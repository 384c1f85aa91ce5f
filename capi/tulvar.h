/* tulvar: render a plot description to a picture file through the tulvar plug-in.
 *
 * A renderer loads the plug-in once and serves any number of requests. A renderer is for one
 * thread at a time: give each thread its own (renderers on different threads run in parallel).
 * Every pointer the library hands out is owned by the library and is given back with
 * tulvar_free or tulvar_result_free; no call throws, every call says how it went with a status.
 * Texts are UTF-8 and end with a NUL. */
#ifndef TULVAR_H
#define TULVAR_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define TULVAR_API __attribute__((visibility("default")))
#else
#define TULVAR_API
#endif

enum tulvar_status {
    TULVAR_OK = 0,
    TULVAR_ERROR_ARGUMENT = 1,    /* a required pointer was null, or the output base empty */
    TULVAR_ERROR_PLUGIN = 2,      /* the plug-in could not be loaded or made no plug-in object */
    TULVAR_ERROR_DESCRIPTION = 3, /* the description is not a JSON object, or the format no text */
    TULVAR_ERROR_NO_FILE = 4,     /* the plug-in wrote no file; the messages say why */
    TULVAR_ERROR_MEMORY = 5,      /* out of memory */
    TULVAR_ERROR_INTERNAL = 6     /* a fault inside the library; please report it */
};

typedef struct tulvar_renderer tulvar_renderer;
typedef struct tulvar_result tulvar_result;

/* A short English text for a status; never null, static, not to be freed. */
TULVAR_API const char* tulvar_status_text(int status);

/* The library's version, such as "2.0"; static, not to be freed. */
TULVAR_API const char* tulvar_version(void);

/* Loads the plug-in module from plugin_path, or, when it is null or empty, tulvar_plugin.so from
 * the folder this library lies in. On success *renderer is set; otherwise *renderer is null and,
 * when error is not null, *error is a message for tulvar_free (or null without memory for one). */
TULVAR_API int tulvar_renderer_open(const char* plugin_path, tulvar_renderer** renderer, char** error);

/* Releases the renderer's plug-in object. The module itself stays loaded for the next renderer
 * (its font libraries cannot be loaded twice in one process). A null renderer is ignored. */
TULVAR_API void tulvar_renderer_close(tulvar_renderer* renderer);

/* Renders one plot description (a JSON object as text) to output_base plus the extension of its
 * format; an output_base that already ends in that extension ("out/chart.png") names the file
 * itself. format, when not null, is set as the description's IMAGE_FORMAT ("png", "jpeg", "gif",
 * "tiff", "bmp", "emf", "emf+", "wmf", "pdf", "svg"). Unless the status is TULVAR_ERROR_ARGUMENT or
 * TULVAR_ERROR_MEMORY, *result is set, also on failure, and holds what is known about the
 * request; free it with tulvar_result_free. */
TULVAR_API int tulvar_render(tulvar_renderer* renderer, const char* description_json, const char* output_base,
                             const char* format, tulvar_result** result);

/* The status tulvar_render returned for this result. */
TULVAR_API int tulvar_result_status(const tulvar_result* result);

/* The path of the written file; null when none was written. */
TULVAR_API const char* tulvar_result_path(const tulvar_result* result);

/* The data tree after the request as JSON text: the description with everything the plug-in
 * wrote back (geometry, ranges, sampled points, text positions). Null when the description could
 * not be read, so the plug-in never saw it. */
TULVAR_API const char* tulvar_result_tree(const tulvar_result* result);

/* The diagnostics of the request, one message each, index 0 to count - 1; null past the end. */
TULVAR_API size_t tulvar_result_message_count(const tulvar_result* result);
TULVAR_API const char* tulvar_result_message(const tulvar_result* result, size_t index);

/* Gives a result back, with every text its accessors handed out. A null result is ignored. */
TULVAR_API void tulvar_result_free(tulvar_result* result);

/* Gives back a text the library allocated (an error of tulvar_renderer_open). Null is ignored. */
TULVAR_API void tulvar_free(void* text);

#ifdef __cplusplus
}
#endif

#endif /* TULVAR_H */
