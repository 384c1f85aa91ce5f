// The PDF library module, pdflibx86.so, as the chart calls it: loaded once per process from the
// folder of the module this code is part of (never through a search path), its entry points
// resolved by name and one library instance created. The instance is released and the module
// closed when the module that holds this code is unloaded (the plug-in, or the program at exit).
#pragma once

namespace pdf_library {

struct EntryPoints {
    int (*DPLCreateLibrary)();
    void (*DPLSetGDIPlusOptions)(int, int, int);
    int (*DPLImportEMFFromFile)(int, const char16_t*, int, int);
    void (*DPLSelectImage)(int, int);
    int (*DPLImageWidth)(int);
    int (*DPLImageHeight)(int);
    void (*DPLSetPageDimensions)(int, double, double);
    void (*DPLDrawImage)(int, double, double, double, double);
    void (*DPLSetInformation)(int, int, const char16_t*);
    int (*DPLSaveToFile)(int, const char16_t*);
    void (*DPLReleaseLibrary)(int);
};

struct Library {
    EntryPoints dpl;
    int instance;  // > 0
};

inline constexpr char kModuleName[] = "pdflibx86.so";

// The library, loaded on the first call only; null on this and every later call when the module is
// missing, lacks an entry point or creates no instance.
const Library* Get();

}  // namespace pdf_library
