// The converter's source and template folders: which sub-folders of a picked folder are sets of the wanted kind,
// what a picked folder resolves to in each direction, whether a folder can serve as a template and how good one it
// is, and the template remembered for each direction.
#pragma once

#include "app/shell/app_settings.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brovane::convert {

// true: Pa4X → Pa5X (the source a ".SET", the template a ".KST"); false: Pa5X → Pa4X.
inline std::string_view sourceSetExtension(bool toPa5x)
{
    return toPa5x ? ".SET" : ".KST";
}
inline std::string_view templateSetExtension(bool toPa5x)
{
    return toPa5x ? ".KST" : ".SET";
}

// The direct sub-folders whose upper-case name ends with the extension, sorted by path; empty when the folder does
// not exist or cannot be listed. Links are not taken.
std::vector<std::filesystem::path> listSetSubfolders(const std::filesystem::path& folder, std::string_view extension);

// What a folder the user picked as the source means.
struct SourceFolderChoice {
    std::optional<std::filesystem::path> folder;   // the set to open
    std::optional<std::string> hint;               // a set of the other model was picked: nothing opens
    std::vector<std::filesystem::path> candidates; // several sets inside: the user chooses
};
SourceFolderChoice resolveSourceFolder(const std::filesystem::path& picked, bool toPa5x);

// The folder exists and some file below it, at any depth, ends in ".sty" (to Pa4X) or ".stg" (to Pa5X), compared in
// lower case. Links are not followed.
bool isTemplateFolder(const std::filesystem::path& folder, bool toPa5x);
// 0 when the folder is no template; to Pa4X 1; to Pa5X 1, plus 1 for a ".pdc" file below it and 1 for a ".ksc".
int templateFolderScore(const std::filesystem::path& folder, bool toPa5x);

// The template of each direction: the settings key (convertTemplatePa5 for conversions to Pa5X, convertTemplatePa4
// to Pa4X), or the choice made earlier in this run of the program when the settings have none.
class RememberedTemplates {
  public:
    explicit RememberedTemplates(shell::AppSettings& settings) : m_settings(settings) {}
    // The remembered folder, only while it is still a template.
    std::optional<std::filesystem::path> templatePath(bool toPa5x) const;
    // Kept for the run and written to the settings, which are saved.
    void rememberTemplate(bool toPa5x, const std::filesystem::path& folder);

  private:
    shell::AppSettings& m_settings;
};

} // namespace brovane::convert
