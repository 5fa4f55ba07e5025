// The USER resources of a set (Sounds, the multisample file, PCM samples) as the workspace holds them. For now the
// index knows its folder and the resource files written over it; reading the Sounds, multisamples and samples
// themselves is still to come, and the workspace only carries indexes and keeps them in step with SET A.
#pragma once

#include "app/formats/bytes.h"
#include "app/formats/set_document.h"

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brovane::merge {

class ResourceIndex : public std::enable_shared_from_this<ResourceIndex> {
public:
    std::optional<std::filesystem::path> folder;
    std::shared_ptr<const ResourceIndex> base;                 // the index this one was made from, if any
    std::map<std::string, formats::SharedBytes> replacedFiles; // relative path -> bytes; empty bytes: removed

    std::size_t soundCount() const { return 0; }
    std::size_t sampleCount() const { return 0; }
    bool hasMultisampleFile() const { return false; }
    // The paths of every Sound's file, every sample's file and the multisample file.
    std::vector<std::string> indexedPaths() const { return {}; }

    // This index with the given resource files replacing its own (made from its base when it has one); the index
    // itself when none of the paths is a resource file.
    std::shared_ptr<const ResourceIndex> withReplacedFiles(const std::map<std::string, formats::SharedBytes>& files) const;
};

// The extension, in upper case, is ".PCG", ".KMP" or ".PCM".
bool isResourcePath(std::string_view path);

// The index of a document's folder; null without a folder.
std::shared_ptr<const ResourceIndex> resourceIndexOfDocument(const formats::SetDocument& document);

} // namespace brovane::merge
