// A PDF file as its objects are written: numbered objects in the order they come, then the
// cross-reference table and the trailer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pdflib/pdf_object_sink.h"

namespace pdflib {

class PdfFile final : public PdfObjectSink {
public:
    PdfFile();
    int NewObject() override;
    void WriteObject(int number, std::string_view body) override;
    // A stream that is not deflated yet is deflated here.
    void WriteStream(int number, std::string_view entries, std::span<const uint8_t> data, bool deflated) override;
    // The whole file with catalogue `root` and information dictionary `info`; none when an
    // object was numbered and never written, written twice, or memory ran out.
    std::optional<std::vector<uint8_t>> Finish(int root, int info);

private:
    void Begin(int number);

    std::string m_bytes;
    std::vector<size_t> m_offsets;  // by object number - 1; npos until written
    bool m_failed = false;
};

// A PDF text string: literal when it is printable ASCII, else UTF-16BE with its byte order mark.
std::string PdfTextString(std::string_view utf8);

}  // namespace pdflib
