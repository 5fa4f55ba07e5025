#include "app/merge/element_copy.h"

#include "app/formats/hashing.h"
#include "app/formats/set_folder.h"
#include "app/merge/element_listing.h"
#include "app/merge/set_relative_path.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace brovane::merge {

void performWithFiles(UndoJournal& journal, const StepLabel& label,
                      const std::map<std::string, formats::SharedBytes>& files)
{
    journal.perform(label, [&files](formats::SetDocument& document) {
        for (const auto& [path, bytes] : files)
            document.fileBytes[path] = bytes;
    });
}

std::string setAFileKey(const formats::SetDocument& setA, const std::string& relativePath)
{
    const std::string wanted = formats::pathKey(relativePath);
    for (const auto& staged : setA.fileBytes)
        if (formats::pathKey(staged.first) == wanted)
            return staged.first;
    for (const formats::SetFileRef& file : setA.files)
        if (formats::pathKey(file.relativePath) == wanted)
            return file.relativePath;
    return relativePath;
}

std::optional<std::string> copyFileFromB(MergeWorkspace& workspace, const std::string& rel)
{
    const auto& setA = workspace.setA().document;
    const auto& setB = workspace.setB().document;
    if (!setB || !setB->path || !setA)
        return std::string(kOpenSourceSetText);
    // The path may come from a journal: it must name a file inside SET B and a place inside SET A.
    const auto confined = formats::confinedRelativePath(rel);
    if (!confined)
        throw stagedPathOutsideError(rel);
    // Only files the reader of SET B listed are taken, in its own spelling: links and anything outside stay out.
    const std::string wanted = formats::pathKey(*confined);
    const formats::SetFileRef* source = nullptr;
    for (const formats::SetFileRef& file : setB->files)
        if (formats::pathKey(file.relativePath) == wanted) {
            source = &file;
            break;
        }
    const std::filesystem::path folder = *setB->path;
    if (source == nullptr)
        throw formats::SetFileError(std::string(formats::kMissingText), folder / *confined);
    const formats::SharedBytes bytes = formats::readFileBytes(folder / source->relativePath);

    const std::string key = setAFileKey(*setA, *confined);
    workspace.change(
        [&](UndoJournal& journal) {
            performWithFiles(journal, "Kopjo " + pathBaseName(rel), {{key, bytes}});
        },
        ops::file(rel));
    return std::nullopt;
}

} // namespace brovane::merge
