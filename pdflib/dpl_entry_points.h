// The entry points of the PDF library module, with C linkage. Every call but DPLCreateLibrary names
// the library instance it works on; an id that names no instance does nothing and answers 0.
//
// Sizes are pixels of the imported picture (96 per inch); the page space is y-up, so a picture of
// w × h pixels fills a page of w × h with DPLDrawImage(0, h, w, h). The written page measures
// 0.75 points per pixel. Paths and texts are NUL-terminated UTF-16.
#pragma once

#define DPL_EXPORT __attribute__((visibility("default")))

extern "C" {

// A new instance id (> 0), or 0 when none can be made.
DPL_EXPORT int DPLCreateLibrary();
// Accepted and kept; no option changes the output, which always plays EMF+ records when present.
DPL_EXPORT void DPLSetGDIPlusOptions(int instance, int option, int value);
// Reads an enhanced metafile (plain or EMF+ dual); the image id (> 0), or 0 when the file cannot be
// read or is malformed. The last two arguments are reserved and ignored.
DPL_EXPORT int DPLImportEMFFromFile(int instance, const char16_t* path, int reserved1, int reserved2);
// An id that names no image leaves no image selected.
DPL_EXPORT void DPLSelectImage(int instance, int image);
// Size of the selected image in pixels; 0 without one.
DPL_EXPORT int DPLImageWidth(int instance);
DPL_EXPORT int DPLImageHeight(int instance);
// Finite sizes in 0 < size <= 1048576 set the page; anything else leaves it unset.
DPL_EXPORT void DPLSetPageDimensions(int instance, double width, double height);
// Places the selected image with its top left corner at (left, top) of the y-up page space.
DPL_EXPORT void DPLDrawImage(int instance, double left, double top, double width, double height);
// Document information: key 5 is the Creator entry, key 6 the Author entry; other keys are ignored.
DPL_EXPORT void DPLSetInformation(int instance, int key, const char16_t* text);
// Writes the one-page document; 1 when the whole file was written, else 0 and no file is left.
// Saving ends the document: its images, page, placements and information are let go either way.
DPL_EXPORT int DPLSaveToFile(int instance, const char16_t* path);
DPL_EXPORT void DPLReleaseLibrary(int instance);

}  // extern "C"
