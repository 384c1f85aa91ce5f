/* libtulvar from C, as a C host uses it: the files and trees it hands back are tulvar-plot's,
 * byte for byte, and every failure comes back as a status with messages. Run with a case name. */
#define _POSIX_C_SOURCE 200809L

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "tulvar.h"

/* Failed checks so far; main turns the count into the exit code. It is a plain int without a lock,
   so only code on the main thread may use CHECK. */
static int failures = 0;

/* A failed check is printed and counted, and the case goes on, so the code after it must cope with
   the null pointers a failure leaves. The message arguments are evaluated only on failure, and
   do/while makes the macro one statement, usable as the body of an unbraced loop. */
#define CHECK(condition, ...)                                                  \
    do {                                                                       \
        if (!(condition)) {                                                    \
            fprintf(stderr, "%s:%d: failed: %s: ", __FILE__, __LINE__, #condition); \
            fprintf(stderr, __VA_ARGS__);                                      \
            fputc('\n', stderr);                                               \
            ++failures;                                                        \
        }                                                                      \
    } while (0)

/* The whole file, NUL-terminated; *size gets its length. Null when it cannot be read. */
static char* ReadFile(const char* path, size_t* size) {
    /* When the file cannot be opened, *size stays untouched, so a caller sets it beforehand or
       looks at it only after finding the pointer non-null. */
    FILE* file = fopen(path, "rb");
    if (file == NULL) return NULL;
    size_t capacity = 1 << 16, length = 0;
    char* bytes = malloc(capacity);
    size_t got;
    /* One byte is held back for the NUL: the first buffer of 65536 takes at most 65535 bytes. Once
       these are read the buffer doubles to 131072, which leaves room for another 65536. */
    while (bytes != NULL && (got = fread(bytes + length, 1, capacity - length - 1, file)) > 0) {
        length += got;
        if (capacity - length - 1 == 0) {
            char* grown = realloc(bytes, capacity *= 2);
            /* A failed realloc keeps the old block alive, so it is freed here; bytes then becomes
               null, which ends the loop and is returned. */
            if (grown == NULL) free(bytes);
            bytes = grown;
        }
    }
    fclose(file);
    if (bytes != NULL) bytes[length] = '\0';
    if (size != NULL) *size = length;
    return bytes;
}

/* Two empty files count as different, as do files that cannot be read, so a renderer that wrote
   nothing cannot pass as a match. */
static int SameFiles(const char* a, const char* b) {
    size_t sizeA = 0, sizeB = 0;
    char* bytesA = ReadFile(a, &sizeA);
    char* bytesB = ReadFile(b, &sizeB);
    const int same = bytesA != NULL && bytesB != NULL && sizeA > 0 && sizeA == sizeB && memcmp(bytesA, bytesB, sizeA) == 0;
    free(bytesA);
    free(bytesB);
    return same;
}

/* The working folder of the running case, set by MakeFolder and deleted by RemoveFolder. There is
   just one, so cases run one after another, and threads get their paths from it before they start. */
static char folder[256];

/* The case name and the process id keep cases and simultaneous test runs apart; what an earlier
   process with the same id left is deleted first. A failure here is printed but not counted. */
static void MakeFolder(const char* name) {
    snprintf(folder, sizeof folder, "%s/tulvar_capi_%s_%ld", getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp", name,
             (long)getpid());
    char command[1100];
    snprintf(command, sizeof command, "rm -rf '%s' && mkdir -p '%s'", folder, folder);
    if (system(command) != 0) fprintf(stderr, "cannot make %s\n", folder);
}

static void RemoveFolder(void) {
    char command[600];
    snprintf(command, sizeof command, "rm -rf '%s'", folder);
    if (system(command) != 0) fprintf(stderr, "cannot remove %s\n", folder);
}

/* Returns null after a counted failure, so callers either test the renderer or pass it only to
   library calls that accept null. The caller closes the renderer; the error text is released here
   with tulvar_free. */
static tulvar_renderer* Open(const char* plugin) {
    tulvar_renderer* renderer = NULL;
    char* error = NULL;
    const int status = tulvar_renderer_open(plugin, &renderer, &error);
    CHECK(status == TULVAR_OK && renderer != NULL && error == NULL, "status %d: %s", status, error ? error : "");
    tulvar_free(error);
    return renderer;
}

/* The bytes of a file and its length; empty when it cannot be read. */
struct Bytes {
    /* Comes from ReadFile's malloc, so it is released with free, not with tulvar_free. */
    char* data;
    size_t size;
};

/* Compares bytes read earlier with what the file holds now, for when both writers use the same
   path. b.size is read only after b.data proved non-null, since ReadFile may leave it unset. */
static int SameBytes(struct Bytes a, const char* path) {
    struct Bytes b;
    b.data = ReadFile(path, &b.size);
    const int same = a.data != NULL && b.data != NULL && a.size > 0 && a.size == b.size && memcmp(a.data, b.data, a.size) == 0;
    free(b.data);
    return same;
}

/* The example's description renders through the library exactly as through tulvar-plot, also on
 * the second request of the same renderer; the tree after the request is --tree-out's. */
static void RenderMatchesCommand(void) {
    static const char* const formats[] = {"png", "bmp", "gif", "tiff", "emf", "wmf"};
    MakeFolder("command");
    char* description = ReadFile(TULVAR_EXAMPLES_DIR "/pump_operating_point.json", NULL);
    CHECK(description != NULL, "no example");
    tulvar_renderer* renderer = Open(TULVAR_PLUGIN_MODULE);
    /* A missing example or renderer was already counted above; the loop is then skipped and the
       cleanup after it still runs. */
    for (size_t i = 0; description != NULL && renderer != NULL && i < sizeof formats / sizeof *formats; ++i) {
        /* Both write to one base, since the tree names the written file. */
        char command[2400], base[512], treePath[512], printedPath[512];
        snprintf(base, sizeof base, "%s/chart_%s", folder, formats[i]);
        snprintf(treePath, sizeof treePath, "%s/tree_%s.json", folder, formats[i]);
        snprintf(printedPath, sizeof printedPath, "%s/printed_%s", folder, formats[i]);
        /* The command's standard output, caught in printedPath, names the file it wrote; its error
           output is dropped. */
        snprintf(command, sizeof command, "'%s' '%s' -o '%s' --format '%s' --tree-out '%s' >'%s' 2>/dev/null",
                 TULVAR_PLOT_PATH, TULVAR_EXAMPLES_DIR "/pump_operating_point.json", base, formats[i], treePath,
                 printedPath);
        CHECK(system(command) == 0, "%s", command);
        char* printed = ReadFile(printedPath, NULL);
        /* Cuts the output at its first newline, leaving the bare path for opening the file and for
           strcmp with the library's path. */
        if (printed != NULL) printed[strcspn(printed, "\n")] = '\0';
        struct Bytes written = {NULL, 0};
        if (printed != NULL) written.data = ReadFile(printed, &written.size);
        /* The command's bytes are in memory by now, so its file is removed: the library writes to
           the same path, and a file left there would match even if the library wrote nothing. */
        CHECK(written.data != NULL && remove(printed) == 0, "%s: tulvar-plot wrote nothing", formats[i]);
        char* commandTree = ReadFile(treePath, NULL);

        for (int round = 0; round < 2; ++round) {
            tulvar_result* result = NULL;
            const int status = tulvar_render(renderer, description, base, formats[i], &result);
            CHECK(status == TULVAR_OK && tulvar_result_status(result) == TULVAR_OK, "%s: status %d (%s)", formats[i],
                  status, tulvar_result_message_count(result) > 0 ? tulvar_result_message(result, 0) : "");
            /* The path and the tree are read out of the result and not freed on their own, so all
               checks on them come before tulvar_result_free. */
            const char* path = tulvar_result_path(result);
            CHECK(path != NULL && printed != NULL && strcmp(path, printed) == 0, "%s: path %s", formats[i],
                  path ? path : "(none)");
            CHECK(path != NULL && SameBytes(written, path), "%s: %s differs from tulvar-plot's", formats[i],
                  path ? path : "(none)");
            const char* tree = tulvar_result_tree(result);
            CHECK(tree != NULL && commandTree != NULL && strcmp(tree, commandTree) == 0, "%s: trees differ", formats[i]);
            CHECK(tree != NULL && strstr(tree, "\"IMAGE_FORMAT\"") != NULL, "%s: the format is not in the tree",
                  formats[i]);
            CHECK(tulvar_result_message_count(result) == 0, "%s: %zu messages, the first: %s", formats[i],
                  tulvar_result_message_count(result), tulvar_result_message(result, 0));
            tulvar_result_free(result);
        }
        free(commandTree);
        free(written.data);
        free(printed);
    }
    tulvar_renderer_close(renderer);
    free(description);
    RemoveFolder();
}

/* Every way a request can fail: the status, whether a tree comes back, and a message that says
 * what was wrong. */
static void FailuresAreStatusesWithMessages(void) {
    static const struct {
        const char* description;
        /* Null passes no format at all, as the fourth case does. */
        const char* format;
        int status;
        int tree;            /* whether the tree after the request comes back */
        const char* message; /* a part of the last message */
    } cases[] = {
        {"{\"PIC_WIDTH\": ", "png", TULVAR_ERROR_DESCRIPTION, 0, "bad description: description:1:"},
        {"{} trailing", "png", TULVAR_ERROR_DESCRIPTION, 0, "bad description"},
        {"[1, 2]", "png", TULVAR_ERROR_DESCRIPTION, 0, "must be a JSON object"},
        {"\"text\"", NULL, TULVAR_ERROR_DESCRIPTION, 0, "must be a JSON object"},
        {"{\"PIC_WIDTH\": 200, \"PIC_HEIGHT\": 100}", "nonsense", TULVAR_ERROR_NO_FILE, 1, "no file"},
    };
    MakeFolder("failures");
    tulvar_renderer* renderer = Open(TULVAR_PLUGIN_MODULE);
    char base[600];
    snprintf(base, sizeof base, "%s/chart", folder);
    for (size_t i = 0; renderer != NULL && i < sizeof cases / sizeof *cases; ++i) {
        tulvar_result* result = NULL;
        const int status = tulvar_render(renderer, cases[i].description, base, cases[i].format, &result);
        /* The status is checked twice, as returned and as stored in the result. A failed request
           still makes a result, which carries the messages and has to be freed. */
        CHECK(status == cases[i].status && tulvar_result_status(result) == status, "case %zu: status %d", i, status);
        CHECK(result != NULL && tulvar_result_path(result) == NULL, "case %zu: a path", i);
        /* The comparison with NULL gives 0 or 1, so the table's tree field must be exactly one of
           these, not just any non-zero value. */
        CHECK((tulvar_result_tree(result) != NULL) == cases[i].tree, "case %zu: tree %s", i,
              tulvar_result_tree(result) ? "given" : "missing");
        const size_t count = tulvar_result_message_count(result);
        /* The test for count > 0 keeps count - 1 from wrapping round to a huge size_t when there
           are no messages. */
        const char* last = count > 0 ? tulvar_result_message(result, count - 1) : NULL;
        CHECK(last != NULL && strstr(last, cases[i].message) != NULL, "case %zu: message %s", i, last ? last : "(none)");
        /* Valid indexes run from 0 to count - 1; count itself must give null rather than read
           beyond the list. */
        CHECK(tulvar_result_message(result, count) == NULL, "case %zu: a message past the end", i);
        tulvar_result_free(result);
    }

    /* A request that writes its file still says what it could not use of the description. */
    tulvar_result* warned = NULL;
    /* PIC_WIDHT is misspelt on purpose. The request must still succeed, and its first message must
       hold both the key as written and the known key PIC_WIDTH. */
    CHECK(tulvar_render(renderer, "{\"PIC_WIDHT\": 120, \"PIC_HEIGHT\": 80}", base, "bmp", &warned) == TULVAR_OK,
          "a mistyped key");
    const char* warning = tulvar_result_message(warned, 0);
    CHECK(warning != NULL && strstr(warning, "PIC_WIDHT") != NULL && strstr(warning, "PIC_WIDTH") != NULL,
          "the warning: %s", warning ? warning : "(none)");
    tulvar_result_free(warned);

    /* A failed request leaves nothing behind: the next one renders as if it were the first. */
    tulvar_result* result = NULL;
    /* Uses the renderer that has just been through the five failing cases and the mistyped key; a
       fresh one would not show whether they left anything behind. */
    CHECK(tulvar_render(renderer, "{\"PIC_WIDTH\": 120, \"PIC_HEIGHT\": 80}", base, "bmp", &result) == TULVAR_OK,
          "after the failures: %s", tulvar_result_message_count(result) ? tulvar_result_message(result, 0) : "");
    tulvar_result_free(result);

    /* Arguments the library cannot work with: no result is made. */
    result = (tulvar_result*)&result;
    /* The result starts as a non-null marker that is never followed, so finding null after this
       call shows that the library cleared it. */
    CHECK(tulvar_render(NULL, "{}", base, NULL, &result) == TULVAR_ERROR_ARGUMENT && result == NULL, "no renderer");
    CHECK(tulvar_render(renderer, NULL, base, NULL, &result) == TULVAR_ERROR_ARGUMENT && result == NULL, "no text");
    CHECK(tulvar_render(renderer, "{}", NULL, NULL, &result) == TULVAR_ERROR_ARGUMENT && result == NULL, "no base");
    CHECK(tulvar_render(renderer, "{}", "", NULL, &result) == TULVAR_ERROR_ARGUMENT && result == NULL, "empty base");
    CHECK(tulvar_render(renderer, "{}", base, NULL, NULL) == TULVAR_ERROR_ARGUMENT, "no place for the result");
    /* The other cases rely on this: they pass a result to the accessors without testing it, even
       when tulvar_render may have made none. */
    CHECK(tulvar_result_status(NULL) == TULVAR_ERROR_ARGUMENT && tulvar_result_path(NULL) == NULL &&
              tulvar_result_tree(NULL) == NULL && tulvar_result_message_count(NULL) == 0 &&
              tulvar_result_message(NULL, 0) == NULL,
          "accessors of no result");
    /* Releasing null must do nothing, since the cases free results, errors and renderers at their
       ends without testing them. */
    tulvar_result_free(NULL);
    tulvar_renderer_close(NULL);
    tulvar_free(NULL);
    /* The loop runs one past TULVAR_ERROR_INTERNAL, so a number beyond that status must yield a
       non-empty text as well. */
    for (int status = TULVAR_OK; status <= TULVAR_ERROR_INTERNAL + 1; ++status)
        CHECK(tulvar_status_text(status) != NULL && *tulvar_status_text(status) != '\0', "status %d has no text", status);
    tulvar_renderer_close(renderer);
    RemoveFolder();
}

/* A module that cannot serve: the error names it, and no renderer is made. */
static void PluginsThatCannotServe(void) {
    static const char* const modules[] = {"/nonexistent/tulvar_plugin.so", TULVAR_NO_FACTORY_MODULE};
    for (size_t i = 0; i < sizeof modules / sizeof *modules; ++i) {
        /* Starts as its own address, a non-null marker that is never followed, so the null check
           below shows that a failed open resets the pointer. */
        tulvar_renderer* renderer = (tulvar_renderer*)&renderer;
        char* error = NULL;
        const int status = tulvar_renderer_open(modules[i], &renderer, &error);
        CHECK(status == TULVAR_ERROR_PLUGIN && renderer == NULL, "%s: status %d", modules[i], status);
        CHECK(error != NULL && strstr(error, modules[i]) != NULL, "%s: error %s", modules[i], error ? error : "(none)");
        tulvar_free(error);
    }
    tulvar_renderer* renderer = NULL;
    /* The place for the error may be left out, and the status stays the same; the place for the
       renderer may not, which is an argument error. */
    CHECK(tulvar_renderer_open(modules[0], &renderer, NULL) == TULVAR_ERROR_PLUGIN, "without a place for the error");
    CHECK(tulvar_renderer_open(NULL, NULL, NULL) == TULVAR_ERROR_ARGUMENT, "without a place for the renderer");
}

/* Without a path the plug-in beside the library is loaded. */
static void DefaultPluginLiesBesideTheLibrary(void) {
    MakeFolder("default");
    tulvar_renderer* renderer = Open(NULL);
    char base[600];
    snprintf(base, sizeof base, "%s/chart", folder);
    tulvar_result* result = NULL;
    /* If Open failed, the null renderer gives an argument error and a null result, which the
       message accessors and the calls below accept. */
    CHECK(tulvar_render(renderer, "{\"PIC_WIDTH\": 120, \"PIC_HEIGHT\": 80}", base, "png", &result) == TULVAR_OK,
          "%s", tulvar_result_message_count(result) ? tulvar_result_message(result, 0) : "");
    tulvar_result_free(result);
    tulvar_renderer_close(renderer);
    CHECK(strcmp(tulvar_version(), TULVAR_EXPECTED_VERSION) == 0, "version %s", tulvar_version());
    RemoveFolder();
}

/* One renderer per thread, all at once: each writes what a single renderer writes. */
struct ThreadWork {
    /* Shared by all threads and only read; the main thread frees it after joining them. */
    const char* description;
    char base[600];
    int status;
    char path[700];
};

/* Runs on the reference call and on each thread. It uses no CHECK, because the failure count is
   not synchronised, and leaves status and path in its own ThreadWork for the main thread to judge
   after the join. */
static void* RenderOnThread(void* argument) {
    struct ThreadWork* work = argument;
    tulvar_renderer* renderer = NULL;
    work->status = tulvar_renderer_open(TULVAR_PLUGIN_MODULE, &renderer, NULL);
    /* Three requests go to one base, so later ones write over the earlier file. The first bad
       status, from opening or rendering, ends the loop and is kept. */
    for (int round = 0; work->status == TULVAR_OK && round < 3; ++round) {
        tulvar_result* result = NULL;
        work->status = tulvar_render(renderer, work->description, work->base, "png", &result);
        /* The path is copied because the result that holds it is freed on the next line. */
        if (tulvar_result_path(result) != NULL) snprintf(work->path, sizeof work->path, "%s", tulvar_result_path(result));
        tulvar_result_free(result);
    }
    tulvar_renderer_close(renderer);
    return NULL;
}

static void RenderersOnThreads(void) {
    /* An enum constant, since in C a const int would not be a constant expression for the array
       sizes below. */
    enum { kThreads = 4 };
    MakeFolder("threads");
    char* description = ReadFile(TULVAR_EXAMPLES_DIR "/characteristic.json", NULL);
    CHECK(description != NULL, "no example");
    /* One slot more than there are threads: 0 to 3 belong to the threads and 4 to the reference,
       with bases chart_0 to chart_4, so no two runs write the same file. */
    struct ThreadWork work[kThreads + 1];
    pthread_t threads[kThreads];
    for (int i = 0; i <= kThreads; ++i) {
        work[i].description = description;
        /* An empty path cannot be opened, so a run that writes no file makes SameFiles fail
           instead of reading an unset buffer. */
        work[i].path[0] = '\0';
        snprintf(work[i].base, sizeof work[i].base, "%s/chart_%d", folder, i);
    }
    RenderOnThread(&work[kThreads]);  /* the reference, alone */
    for (int i = 0; description != NULL && i < kThreads; ++i)
        CHECK(pthread_create(&threads[i], NULL, RenderOnThread, &work[i]) == 0, "thread %d", i);
    /* All threads are joined before their work is read, and before the description is freed and
       the arrays go out of scope. */
    for (int i = 0; description != NULL && i < kThreads; ++i) pthread_join(threads[i], NULL);
    for (int i = 0; description != NULL && i < kThreads; ++i) {
        CHECK(work[i].status == TULVAR_OK, "thread %d: status %d", i, work[i].status);
        /* The compared files have different names, so this also requires that the image does not
           depend on the base it is written to. */
        CHECK(SameFiles(work[i].path, work[kThreads].path), "thread %d: %s differs from %s", i, work[i].path,
              work[kThreads].path);
    }
    free(description);
    RemoveFolder();
}

/* Without an argument every case runs; with one, only the case of exactly that name. */
int main(int argc, char** argv) {
    static const struct {
        const char* name;
        void (*run)(void);
    } cases[] = {
        {"render_matches_command", RenderMatchesCommand},
        {"failures", FailuresAreStatusesWithMessages},
        {"plugins_that_cannot_serve", PluginsThatCannotServe},
        {"default_plugin", DefaultPluginLiesBesideTheLibrary},
        {"threads", RenderersOnThreads},
    };
    /* Fixes the time that programs honouring this variable put into their output, so files made at
       different moments can be equal. It is set before any case, so that commands started through
       system inherit it and no thread is running while the environment changes. */
    setenv("SOURCE_DATE_EPOCH", "1700000000", 1);
    int ran = 0;
    for (size_t i = 0; i < sizeof cases / sizeof *cases; ++i) {
        if (argc > 1 && strcmp(argv[1], cases[i].name) != 0) continue;
        cases[i].run();
        ++ran;
    }
    /* Nothing ran only if a name was given and matched no case, so argv[1] exists here. */
    if (ran == 0) fprintf(stderr, "no case named %s\n", argv[1]);
    /* A mistyped case name also ends with 1, so a test that ran nothing does not count as passed. */
    return ran > 0 && failures == 0 ? 0 : 1;
}
