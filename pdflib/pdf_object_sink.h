// Where the parts of a PDF document write their objects.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace pdflib {

class PdfObjectSink {
public:
    virtual ~PdfObjectSink() = default;
    // A fresh object number (1, 2, ...), written later with one of the two calls below.
    virtual int NewObject() = 0;
    // `body` is the object's text between "N 0 obj" and "endobj", e.g. "<< /Type /Font ... >>".
    virtual void WriteObject(int number, std::string_view body) = 0;
    // A stream object. `entries` are its dictionary's entries other than /Length and /Filter
    // (e.g. "/Length1 1234"); `deflated`: `data` is already a zlib (FlateDecode) stream.
    virtual void WriteStream(int number, std::string_view entries, std::span<const uint8_t> data,
                             bool deflated) = 0;
};

}  // namespace pdflib
