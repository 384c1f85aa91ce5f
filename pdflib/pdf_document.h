// The document an instance builds: imported pictures, the page, where pictures go on it, and the
// information entries; saved as a one-page PDF whose pictures are drawn as vectors.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pdflib/emf_image.h"

namespace pdflib {

constexpr double kPointsPerPixel = 0.75;
constexpr double kMaxPageSide = 1048576;  // pixels; far beyond any page a reader opens

class PdfDocument {
public:
    // The new image's id (> 0), or 0 when no more ids are left.
    int AddImage(std::shared_ptr<const EmfImage> image);
    void SelectImage(int id);
    const EmfImage* Selected() const { return m_selected.get(); }
    void SetPage(double width, double height);
    void DrawImage(double left, double top, double width, double height);
    void SetInformation(int key, std::string text);
    // Whether the page is written by our own writer (the default) where it can write everything
    // on it as Cairo's surface would, else through Cairo's PDF surface. Kept by Save.
    void UseOwnWriter(bool own) { m_ownWriter = own; }
    // True when the whole file was written; otherwise what was at the path is left as it was.
    // The document is empty afterwards either way.
    bool Save(const std::string& utf8Path);

private:
    struct Placement {
        std::shared_ptr<const EmfImage> image;
        double left, top, width, height;
    };
    std::optional<std::vector<unsigned char>> Render() const;
    std::optional<std::vector<unsigned char>> RenderWithCairo() const;
    // None when something on the page is beyond our writer.
    std::optional<std::vector<unsigned char>> RenderOwn() const;
    std::string Information() const;

    std::map<int, std::shared_ptr<const EmfImage>> m_images;
    int m_lastImageId = 0;
    std::shared_ptr<const EmfImage> m_selected;
    std::optional<std::pair<double, double>> m_page;
    std::vector<Placement> m_placements;
    std::string m_creator, m_author;
    bool m_ownWriter = true;
};

}  // namespace pdflib
