// EMF+ records played as graphics calls, with the EMF+ object table (64 slots) of pens,
// brushes, fonts and string formats, and the world and page transforms the records set.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/font_engine.h"
#include "platform/metafile_reader/emfplus_records.h"
#include "platform/metafile_reader/metafile_parser.h"
#include "platform/metafile_reader/playback_support.h"
#include "platform/metafile_reader/record_types.h"

namespace platform::metafile_reader {

class EmfPlusPlayback {
public:
    EmfPlusPlayback(DcLease& lease, DrawTarget& target, const EmrHeader& header, const Matrix& frameToTarget);

    void Play(const EmfPlusRecordRef& ref, const PlusRecord& record);

private:
    using Slot = std::variant<std::monostate, PlusBrush, PlusPen, PlusFont, PlusStringFormat>;
    struct Saved {
        uint32_t index = 0;
        Matrix world, page;
        int smoothing = 0, quality = 0;
        Rect clip;
    };

    double UnitToPixels(uint32_t unit) const;
    void ApplyTransform(const Matrix* extra = nullptr);
    void SetWorld(const Matrix& world);
    std::optional<PenF> Pen(uint8_t id) const;
    std::optional<ARGB> Color(bool isColor, uint32_t brushId) const;
    std::optional<LogFont> Font(uint8_t id);
    int32_t LogicalHeight(const LogFont& face, double em);
    StringFormat Format(uint32_t id) const;
    void DriverString(const PlusDrawDriverString& s);

    DcLease& m_lease;
    DrawTarget& m_target;
    const EmrHeader& m_header;
    Matrix m_fit;
    Matrix m_deviceScale;  // EMF+ logical pixels to reference-device pixels
    double m_dpi = 96;
    Matrix m_world, m_page;
    std::array<Slot, kEmfPlusObjectSlots> m_objects;
    std::vector<Saved> m_saved;
    FontEngine m_fonts;  // finds the logical height of an em size
};

}  // namespace platform::metafile_reader
