/*
 * Holds the opened source of the other model and the temporary folders its copies are converted
 * in. close() drops only the source; the folders stay on record until the destructor removes them.
 */
#include "app/merge_screens/cross_model_source.h"

#include "platform/system.h"
#include "platform/temporary_folders.h"

#include <system_error>

namespace brovane::merge_screens {

namespace fs = std::filesystem;

CrossModelSource::~CrossModelSource()
{
    // remove_all takes a link inside away without following it.
    for (const fs::path& folder : m_folders) {
        // A folder that can't be removed is left behind without an exception, and the loop goes on
        // to the next.
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
}

void CrossModelSource::open(fs::path path, std::shared_ptr<const formats::KstDocument> kst,
                            std::shared_ptr<const formats::SetDocument> set, merge::ResourceIndexPtr index)
{
    m_path = std::move(path);
    m_kst = std::move(kst);
    m_set = std::move(set);
    m_index = std::move(index);
}

void CrossModelSource::close()
{
    m_path.reset();
    m_kst.reset();
    m_set.reset();
    m_index.reset();
}

fs::path CrossModelSource::makeConversionFolder(std::string_view prefix)
{
    fs::path folder =
        platform::makeOwnTemporaryFolder(prefix, m_workPlace.empty() ? platform::temporaryFolder() : m_workPlace);
    // Recorded only once it exists, so a throw above leaves the list unchanged.
    m_folders.push_back(folder);
    return folder;
}

} // namespace brovane::merge_screens
