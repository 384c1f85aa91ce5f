/*
 * Walks the records of a parsed metafile in file order, decodes them and hands each decoded record
 * to the GDI or the EMF+ player. Both players draw through one DcLease and one frame-to-target
 * matrix, so their output shares a surface and a scale. Whether GDI records count is a flag
 * carried from record to record, and a record that does not decode is passed over.
 */
#include "platform/metafile_reader/metafile_player.h"

#include "platform/metafile_reader/emfplus_playback.h"
#include "platform/metafile_reader/gdi_playback.h"
#include "platform/metafile_reader/record_types.h"

namespace platform::metafile_reader {

void PlayMetafileOnto(const ParsedMetafile& metafile, DrawTarget& target) {
    const Rect bounds = target.Bounds();
    const Matrix fit = FrameToTarget(metafile.header, bounds.right - bounds.left, bounds.bottom - bounds.top);
    // Declared before the lease because the lease's destructor may still give a device context
    // back to it.
    Graphics graphics(target);
    DcLease lease(graphics);
    GdiPlayback gdi(lease, fit);
    EmfPlusPlayback plus(lease, target, metafile.header, fit);

    // In an EMF+ file the GDI records are a fallback, played only from an EmfPlusGetDC on.
    bool gdiLive = !metafile.hasEmfPlus;
    for (const MetafileRecord& rec : metafile.records) {
        if (rec.type == EMR_HEADER || rec.type == EMR_EOF) continue;
        if (metafile.hasEmfPlus && rec.plusCount > 0) {
            for (const EmfPlusRecordRef& ref : metafile.PlusRecordsOf(rec)) {
                // Set before decoding, so even an undecodable record switches GDI playback off.
                gdiLive = ref.type == EmfPlusGetDC;
                auto decoded = DecodeEmfPlusRecord(ref.type, ref.flags, metafile.PlusData(ref));
                if (const auto* record = std::get_if<PlusRecord>(&decoded)) plus.Play(ref, *record);
            }
            continue;
        }
        if (!gdiLive) continue;
        auto decoded = DecodeEmfRecord(metafile.RecordBytes(rec));
        if (const auto* record = std::get_if<EmfRecord>(&decoded)) gdi.Play(rec.type, *record);
    }
}

std::unique_ptr<RasterTarget> PlayMetafile(const ParsedMetafile& metafile, int width, int height) {
    auto target = RasterTarget::Create(width, height);
    if (target) PlayMetafileOnto(metafile, *target);
    return target;
}

}  // namespace platform::metafile_reader
