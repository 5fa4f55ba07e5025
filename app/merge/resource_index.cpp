#include "app/merge/resource_index.h"

namespace brovane::merge {

bool isResourcePath(std::string_view path)
{
    if (path.size() < 4)
        return false;
    std::string ext(path.substr(path.size() - 4));
    for (char& c : ext)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return ext == ".PCG" || ext == ".KMP" || ext == ".PCM";
}

std::shared_ptr<const ResourceIndex>
ResourceIndex::withReplacedFiles(const std::map<std::string, formats::SharedBytes>& files) const
{
    std::map<std::string, formats::SharedBytes> taken;
    for (const auto& [path, bytes] : files)
        if (isResourcePath(path))
            taken.emplace(path, bytes);
    if (taken.empty())
        return shared_from_this();
    auto made = std::make_shared<ResourceIndex>();
    made->base = base ? base : shared_from_this();
    made->folder = made->base->folder;
    made->replacedFiles = std::move(taken);
    return made;
}

std::shared_ptr<const ResourceIndex> resourceIndexOfDocument(const formats::SetDocument& document)
{
    if (!document.path)
        return nullptr;
    auto index = std::make_shared<ResourceIndex>();
    index->folder = document.path;
    return index;
}

} // namespace brovane::merge
