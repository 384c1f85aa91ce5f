/* render-chart DESCRIPTION.json OUTPUT_BASE: renders through the installed libtulvar and its
 * installed plug-in (none named) and prints the written path, as tulvar-plot does. */
#include <stdio.h>
#include <stdlib.h>

#include "tulvar.h"

/* Reads a JSON description into memory, opens a renderer, renders, and reports the path on stdout
   and messages on stderr. It exits with 2 for a wrong argument count, 1 for a failure and 0 for
   success. ReadFile returns a NUL-terminated buffer that the caller frees, or NULL if opening,
   measuring, allocating or reading fails. */
static char* ReadFile(const char* path) {
    FILE* file = fopen(path, "rb");
    if (file == NULL) return NULL;
    char* text = NULL;
    if (fseek(file, 0, SEEK_END) == 0) {
        const long size = ftell(file);
        /* The extra byte holds the NUL and keeps the request above zero, so an empty file gives ""
           and not a possible NULL. */
        if (size >= 0 && fseek(file, 0, SEEK_SET) == 0 && (text = malloc((size_t)size + 1)) != NULL) {
            if (fread(text, 1, (size_t)size, file) != (size_t)size) {
                free(text);
                text = NULL;
            } else {
                text[size] = '\0';
            }
        }
    }
    fclose(file);
    return text;
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s DESCRIPTION.json OUTPUT_BASE\n", argv[0]);
        return 2;
    }
    char* description = ReadFile(argv[1]);
    if (description == NULL) {
        fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    tulvar_renderer* renderer = NULL;
    char* error = NULL;
    int status = tulvar_renderer_open(NULL, &renderer, &error);
    if (status != TULVAR_OK) {
        fprintf(stderr, "%s: %s\n", tulvar_status_text(status), error ? error : "");
        tulvar_free(error);
        free(description);
        return 1;
    }
    tulvar_result* result = NULL;
    status = tulvar_render(renderer, description, argv[2], NULL, &result);
    /* Printed whatever the status, so warnings from a successful render are shown too. */
    for (size_t i = 0; i < tulvar_result_message_count(result); ++i)
        fprintf(stderr, "%s\n", tulvar_result_message(result, i));
    /* The path is obtained from the result, so it is printed before the result is freed. */
    if (status == TULVAR_OK) printf("%s\n", tulvar_result_path(result));
    tulvar_result_free(result);
    tulvar_renderer_close(renderer);
    free(description);
    return status == TULVAR_OK ? 0 : 1;
}
