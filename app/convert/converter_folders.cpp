#include "app/convert/converter_folders.h"

#include "app/formats/set_folder.h"
#include "app/shell/text_helpers.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <system_error>

namespace brovane::convert {

namespace fs = std::filesystem;

namespace {

std::string upper(std::string text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

bool endsWithUpper(const fs::path& path, std::string_view extension)
{
    return upper(path.filename().string()).ends_with(extension);
}

// Which of the endings some file below the folder has, walking until each was seen; links are not followed and
// folders that cannot be read are passed over.
std::array<bool, 3> endingsBelow(const fs::path& folder, const std::array<std::string_view, 3>& endings)
{
    std::array<bool, 3> found{};
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_regular_file(ec))
            continue;
        const std::string name = shell::lowerAscii(it->path().filename().string());
        for (std::size_t i = 0; i < endings.size(); ++i)
            if (!endings[i].empty() && name.ends_with(endings[i]))
                found[i] = true;
        bool allSeen = true;
        for (std::size_t i = 0; i < endings.size(); ++i)
            allSeen = allSeen && (endings[i].empty() || found[i]);
        if (allSeen)
            break;
    }
    return found;
}

bool isFolder(const fs::path& folder)
{
    std::error_code ec;
    return !folder.empty() && fs::is_directory(folder, ec);
}

const char* settingsKey(bool toPa5x)
{
    return toPa5x ? "convertTemplatePa5" : "convertTemplatePa4";
}

// The choices made in this run of the program, one per direction.
struct ProcessTemplates {
    std::mutex mutex;
    std::optional<fs::path> toPa4x;
    std::optional<fs::path> toPa5x;
};

ProcessTemplates& processTemplates()
{
    static ProcessTemplates templates;
    return templates;
}

} // namespace

std::vector<fs::path> listSetSubfolders(const fs::path& folder, std::string_view extension)
{
    std::vector<fs::path> found;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code statError;
        if (it->is_symlink(statError) || !it->is_directory(statError))
            continue;
        if (endsWithUpper(it->path(), extension))
            found.push_back(it->path());
    }
    std::sort(found.begin(), found.end());
    return found;
}

SourceFolderChoice resolveSourceFolder(const fs::path& picked, bool toPa5x)
{
    const std::string_view wanted = sourceSetExtension(toPa5x);
    const std::string_view other = templateSetExtension(toPa5x);
    SourceFolderChoice choice;
    if (endsWithUpper(picked, wanted)) {
        choice.folder = picked;
        return choice;
    }
    if (endsWithUpper(picked, other)) {
        choice.hint = toPa5x ? "Ky është set Korg PA5X. Zgjidh lart drejtimin \"Korg PA5X to Korg PA4X\"."
                             : "Ky është set Korg PA4X. Zgjidh lart drejtimin \"Korg PA4X to Korg PA5X\".";
        return choice;
    }
    std::vector<fs::path> subs = listSetSubfolders(picked, wanted);
    if (subs.size() == 1)
        choice.folder = subs.front();
    else if (subs.empty())
        choice.folder = toPa5x ? formats::findSetFolder(picked) : picked;
    else
        choice.candidates = std::move(subs);
    return choice;
}

bool isTemplateFolder(const fs::path& folder, bool toPa5x)
{
    return isFolder(folder) && endingsBelow(folder, {toPa5x ? ".stg" : ".sty", "", ""})[0];
}

int templateFolderScore(const fs::path& folder, bool toPa5x)
{
    if (!isFolder(folder))
        return 0;
    if (!toPa5x)
        return endingsBelow(folder, {".sty", "", ""})[0] ? 1 : 0;
    const auto found = endingsBelow(folder, {".stg", ".pdc", ".ksc"});
    if (!found[0])
        return 0;
    return 1 + (found[1] ? 1 : 0) + (found[2] ? 1 : 0);
}

std::optional<fs::path> RememberedTemplates::templatePath(bool toPa5x) const
{
    std::optional<fs::path> folder;
    if (const auto stored = m_settings.getText(settingsKey(toPa5x)); stored && !stored->empty()) {
        folder = fs::path(*stored);
    }
    else {
        ProcessTemplates& process = processTemplates();
        const std::lock_guard lock(process.mutex);
        folder = toPa5x ? process.toPa5x : process.toPa4x;
    }
    if (folder && isTemplateFolder(*folder, toPa5x))
        return folder;
    return std::nullopt;
}

void RememberedTemplates::rememberTemplate(bool toPa5x, const fs::path& folder)
{
    {
        ProcessTemplates& process = processTemplates();
        const std::lock_guard lock(process.mutex);
        (toPa5x ? process.toPa5x : process.toPa4x) = folder;
    }
    m_settings.set(settingsKey(toPa5x), folder.string());
    m_settings.save();
}

} // namespace brovane::convert
