// GDI records played as device-context calls. Objects are created and selected by their
// metafile indices, mapped to the device context's own objects; coordinates go through the
// world transform, the map mode and the frame's map onto the target.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "platform/device_context.h"
#include "platform/metafile_reader/emf_records.h"
#include "platform/metafile_reader/playback_support.h"

namespace platform::metafile_reader {

class GdiPlayback {
public:
    GdiPlayback(DcLease& lease, const Matrix& frameToTarget) : m_lease(lease), m_fit(frameToTarget) {}

    void Play(uint32_t type, const EmfRecord& record);

private:
    // Logical to device coordinates, as the records in force say.
    struct Space {
        Matrix world;
        uint32_t mapMode = 1;  // MM_TEXT
        PointL windowOrg, viewportOrg;
        SizeL windowExt{1, 1}, viewportExt{1, 1};
    };

    Matrix Total() const;
    Point Map(const Matrix& m, double x, double y) const;
    std::vector<Point> MapAll(const std::vector<PointL>& points) const;
    void Figure(uint32_t type, const RectL& box);
    void IntersectClip(const RectL& box);
    void Text(const EmrExtTextOutW& text);
    void SetWorld(const Matrix& world);

    void CreatePen(const EmrCreatePen& pen);
    void CreatePen(const EmrExtCreatePen& pen);
    // An index that failed to make an object names none; a null brush names the stock one.
    void Keep(uint32_t index, GdiObject object, ObjectRef stock = {});

    DcLease& m_lease;
    Matrix m_fit;
    Space m_space;
    std::vector<Space> m_saved;
    struct Slot {
        GdiObject owned;
        ObjectRef ref;
    };
    std::map<uint32_t, Slot> m_objects;
};

}  // namespace platform::metafile_reader
