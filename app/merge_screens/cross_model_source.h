// The set of the other model opened on the left of a Merge page as the source of copies with conversion, and the
// temporary folders of the page's own that its copies are converted in, removed with their contents when it goes.
#pragma once

#include "app/formats/kst_document.h"
#include "app/formats/set_document.h"
#include "app/merge/resource_index.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace brovane::merge_screens {

class CrossModelSource {
  public:
    CrossModelSource() = default;
    ~CrossModelSource();
    CrossModelSource(const CrossModelSource&) = delete;
    CrossModelSource& operator=(const CrossModelSource&) = delete;

    // The source's folder; none while no source is open.
    const std::optional<std::filesystem::path>& path() const { return m_path; }
    // A Pa5X source is a KST, a Pa4X source a SET; the other stays empty.
    const std::shared_ptr<const formats::KstDocument>& kst() const { return m_kst; }
    const std::shared_ptr<const formats::SetDocument>& set() const { return m_set; }
    const merge::ResourceIndexPtr& index() const { return m_index; }
    // Whether that side of the page shows the other model: the left side while a source is open.
    bool showsOtherModel(bool leftSide) const { return leftSide && m_path.has_value(); }
    void open(std::filesystem::path path, std::shared_ptr<const formats::KstDocument> kst,
              std::shared_ptr<const formats::SetDocument> set, merge::ResourceIndexPtr index);
    void close();

    // The conversion folders made so far, in the order made.
    const std::vector<std::filesystem::path>& conversionFolders() const { return m_folders; }
    // A new conversion folder named `prefix` and a unique tail, in the work place; what
    // platform::makeOwnTemporaryFolder throws when it cannot be made.
    std::filesystem::path makeConversionFolder(std::string_view prefix);
    // Where conversion folders are made: the system's temporary folder unless set.
    void setWorkPlace(std::filesystem::path place) { m_workPlace = std::move(place); }

  private:
    std::optional<std::filesystem::path> m_path;
    std::shared_ptr<const formats::KstDocument> m_kst;
    std::shared_ptr<const formats::SetDocument> m_set;
    merge::ResourceIndexPtr m_index;
    std::vector<std::filesystem::path> m_folders;
    std::filesystem::path m_workPlace;
};

} // namespace brovane::merge_screens
