#include "app/style_editor/sound_picker.h"

#include "app/shell/text_helpers.h"
#include "app/shell/translate.h"

#include <algorithm>
#include <charconv>

namespace brovane::style_editor {

namespace {

constexpr int kUserBankLsbBase = 63;

bool isFactoryDrumKit(const formats::FactorySound& sound)
{
    return sound.msb == 120 || sound.msb == 127;
}

std::optional<int> byteField(std::string_view text)
{
    const std::string trimmed = shell::trimmed(text);
    int value = 0;
    const char* end = trimmed.data() + trimmed.size();
    const auto [at, error] = std::from_chars(trimmed.data(), end, value);
    if (trimmed.empty() || error != std::errc() || at != end || value < 0 || value > 127)
        return std::nullopt;
    return value;
}

} // namespace

std::string userSoundFolderLabel(const formats::SoundAddress& address)
{
    if (address.lsb > kUserBankLsbBase && address.msb == 121)
        return "USER " + std::to_string(address.lsb - kUserBankLsbBase);
    if (address.lsb > kUserBankLsbBase && address.msb == 120)
        return "USER DK " + std::to_string(address.lsb - kUserBankLsbBase);
    return "USER";
}

std::string soundNumberLabel(int program, bool pa5x)
{
    const std::string number = shell::translate("nr. {n}", {{"n", std::to_string(program + 1)}});
    return pa5x ? number : shell::translate("faqja {p}", {{"p", std::to_string(program / 8 + 1)}}) + " · " + number;
}

SoundPickerModel buildSoundPickerModel(const merge::ResourceIndex* index,
                                       const std::vector<formats::FactorySound>& factory,
                                       std::optional<formats::SoundAddress> current, bool drumKit, bool pa5x)
{
    SoundPickerModel model;
    model.current = current;
    std::set<formats::SoundAddress> userAddresses;
    if (index != nullptr)
        for (const auto& [address, sound] : index->userSoundsByAddress()) {
            if (sound->isUserDrumKit() != drumKit)
                continue;
            model.entries.push_back(
                {sound->name(), address, userSoundFolderLabel(address), soundNumberLabel(address.program, pa5x)});
            userAddresses.insert(address);
        }
    std::stable_sort(model.entries.begin(), model.entries.end(), [](const auto& a, const auto& b) {
        return std::pair(a.address.lsb, a.address.program) < std::pair(b.address.lsb, b.address.program);
    });
    for (const SoundPickerEntry& entry : model.entries)
        model.userFolders.insert(entry.folder);
    for (const formats::FactorySound& sound : factory) {
        const formats::SoundAddress address{sound.msb, sound.lsb, sound.program};
        if (isFactoryDrumKit(sound) != drumKit || userAddresses.contains(address))
            continue;
        model.entries.push_back({sound.name, address, sound.category.empty() ? "Fabrikë" : sound.category, ""});
    }
    for (const SoundPickerEntry& entry : model.entries)
        if (std::find(model.folders.begin(), model.folders.end(), entry.folder) == model.folders.end())
            model.folders.push_back(entry.folder);
    if (!model.folders.empty()) {
        model.currentFolder = 0;
        for (const SoundPickerEntry& entry : model.entries)
            if (current && entry.address == *current) {
                model.currentFolder = static_cast<std::size_t>(
                    std::find(model.folders.begin(), model.folders.end(), entry.folder) - model.folders.begin());
                break;
            }
    }
    const formats::SoundAddress start = current.value_or(formats::SoundAddress{121, 0, 0});
    model.numbers = {std::to_string(start.msb), std::to_string(start.lsb), std::to_string(start.program)};
    return model;
}

std::vector<const SoundPickerEntry*> soundPickerRows(const SoundPickerModel& model, std::optional<std::size_t> folder,
                                                     std::string_view search)
{
    std::vector<const SoundPickerEntry*> rows;
    const std::string needle = shell::lowerAscii(shell::trimmed(search));
    for (const SoundPickerEntry& entry : model.entries) {
        if (!needle.empty()) {
            if (shell::lowerAscii(entry.name).find(needle) != std::string::npos)
                rows.push_back(&entry);
        }
        else if (folder && *folder < model.folders.size() && entry.folder == model.folders[*folder]) {
            rows.push_back(&entry);
        }
    }
    return rows;
}

std::optional<formats::SoundAddress> parseSoundNumbers(std::string_view msb, std::string_view lsb,
                                                       std::string_view program)
{
    const auto m = byteField(msb);
    const auto l = byteField(lsb);
    const auto p = byteField(program);
    if (!m || !l || !p)
        return std::nullopt;
    return formats::SoundAddress{*m, *l, *p};
}

} // namespace brovane::style_editor
