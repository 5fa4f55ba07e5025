#include "app/merge_screens/set_folder_read.h"

namespace brovane::merge_screens {

SetFolderRead readSetFolderWithIndex(const std::filesystem::path& folder, const SetFolderReader& reader)
{
    SetFolderRead read;
    try {
        read.document.emplace(reader(folder));
    }
    catch (const std::exception& e) {
        read.readError = e.what();
        return read;
    }
    try {
        read.index = merge::resourceIndexOfDocument(*read.document);
    }
    catch (const std::exception& e) {
        read.indexError = e.what();
    }
    return read;
}

} // namespace brovane::merge_screens
