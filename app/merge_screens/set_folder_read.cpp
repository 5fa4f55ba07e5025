#include "app/merge_screens/set_folder_read.h"
#include "app/formats/unread_files.h"
#include "app/shell/user_error.h"

namespace brovane::merge_screens {

SetFolderRead readSetFolderWithIndex(const std::filesystem::path& folder, const SetFolderReader& reader)
{
    SetFolderRead read;
    try {
        read.document.emplace(reader(folder));
    }
    catch (const std::exception& e) {
        read.readError = shell::userErrorSource(e);
        return read;
    }
    try {
        read.index = merge::resourceIndexOfDocument(*read.document);
    }
    catch (const std::exception& e) {
        read.indexError = shell::userErrorText(e);
    }
    return read;
}

void installSetFolderRead(merge::MergeWorkspace& workspace, bool asSetA, formats::SetDocument document,
                          merge::ResourceIndexPtr index, const std::optional<std::string>& indexError)
{
    workspace.logSetRead(document);
    const std::uint64_t ticket =
        asSetA ? workspace.openSetA(std::move(document)) : workspace.openSetB(std::move(document));
    const formats::SetDocument& opened = *(asSetA ? workspace.setA() : workspace.setB()).document;
    if (indexError)
        workspace.logResourceIndexFailure(opened, *indexError);
    else
        workspace.logResourceIndex(opened, index);
    if (asSetA)
        workspace.finishIndexA(ticket, index);
    else
        workspace.finishIndexB(ticket, index);
}

} // namespace brovane::merge_screens
