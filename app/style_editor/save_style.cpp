#include "app/style_editor/save_style.h"

#include "app/convert/file_name_rules.h"
#include "app/formats/korf_record.h"
#include "app/shell/text_helpers.h"
#include "app/shell/translate.h"
#include "app/shell/translator.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <map>
#include <regex>
#include <set>

namespace brovane::style_editor {
namespace fs = std::filesystem;

namespace {

std::string slotName(const formats::KorfItem& item)
{
    return item.entries.empty() ? std::string() : formats::korfRecordName(item.entries.front().record.view());
}

} // namespace

std::string styleBankLabel(std::string_view key)
{
    const std::string stem = shell::upperAscii(fs::path(std::string(key)).stem().string());
    static const std::regex numbered(R"(^([A-Za-z]+?)\s*(\d+)$)");
    std::smatch match;
    if (std::regex_match(stem, match, numbered))
        return match[1].str() + " " + match[2].str();
    return stem;
}

SaveStyleDialogState::SaveStyleDialogState(SaveStyleDialog dialog)
    : m_dialog(std::move(dialog)), m_bank(m_dialog.initialBank), m_slot(m_dialog.initialSlot)
{
    setName(m_dialog.initialName);
}

const SaveStyleBank* SaveStyleDialogState::selectedBank() const
{
    for (const SaveStyleBank& bank : m_dialog.banks)
        if (bank.key == m_bank)
            return &bank;
    return m_dialog.banks.empty() ? nullptr : &m_dialog.banks.front();
}

int SaveStyleDialogState::slot() const
{
    const SaveStyleBank* bank = selectedBank();
    const int count = bank != nullptr ? static_cast<int>(bank->slotNames.size()) : 0;
    return count == 0 ? 0 : std::clamp(m_slot, 0, count - 1);
}

bool SaveStyleDialogState::isOriginSlot(const std::string& bank, int slot) const
{
    return bank == m_dialog.initialBank && slot == m_dialog.initialSlot;
}

std::optional<std::string> SaveStyleDialogState::occupantAt(int slot) const
{
    const SaveStyleBank* bank = selectedBank();
    if (bank == nullptr || slot < 0 || slot >= static_cast<int>(bank->slotNames.size()))
        return std::nullopt;
    if (isOriginSlot(bank->key, slot))
        return std::nullopt;
    return bank->slotNames[static_cast<std::size_t>(slot)];
}

void SaveStyleDialogState::chooseBank(const std::string& key)
{
    m_bank = key;
    m_slot = 0;
    const SaveStyleBank* bank = selectedBank();
    if (bank == nullptr)
        return;
    for (int k = 0; k < static_cast<int>(bank->slotNames.size()); ++k)
        if (!occupantAt(k)) {
            m_slot = k;
            return;
        }
}

void SaveStyleDialogState::setName(std::string_view name)
{
    const auto limit = static_cast<std::size_t>(std::max(0, m_dialog.maxNameLength));
    m_name = std::string(name.substr(0, std::min(limit, name.size())));
}

std::vector<std::string> SaveStyleDialogState::slotEntries(const shell::Translator& translate) const
{
    std::vector<std::string> entries;
    const SaveStyleBank* bank = selectedBank();
    if (bank == nullptr)
        return entries;
    for (int k = 0; k < static_cast<int>(bank->slotNames.size()); ++k) {
        std::string text = std::to_string(k + 1) + " · ";
        if (isOriginSlot(bank->key, k))
            text += translate("(ky stil)");
        else if (const auto& name = bank->slotNames[static_cast<std::size_t>(k)])
            text += *name;
        else
            text += translate("(bosh)");
        entries.push_back(std::move(text));
    }
    return entries;
}

std::optional<std::pair<std::string, bool>> SaveStyleDialogState::occupiedNote(const shell::Translator& translate) const
{
    const auto occupant = occupantAt(slot());
    if (!occupant)
        return std::nullopt;
    if (!m_dialog.allowSwap)
        return std::pair{translate("Vendi është i zënë nga \"{n}\". Zgjidh një vend të lirë.", {{"n", *occupant}}),
                         true};
    return std::pair{
        translate("Vendi është i zënë nga \"{n}\": dy stilet shkëmbejnë vendet (asnjë s'humbet).", {{"n", *occupant}}),
        false};
}

bool SaveStyleDialogState::canSave() const
{
    return selectedBank() != nullptr && !shell::trimmed(m_name).empty() && (m_dialog.allowSwap || !occupantAt(slot()));
}

SaveStyleResult SaveStyleDialogState::result() const
{
    const SaveStyleBank* bank = selectedBank();
    return {bank != nullptr ? bank->key : m_bank, slot(), shell::trimmed(m_name)};
}

std::vector<SaveStyleBank> pa4xSaveBanks(const formats::SetDocument& setA, const std::string& currentBankKey)
{
    std::string ext = fs::path(currentBankKey).extension().string();
    if (ext.empty())
        ext = ".STY";
    std::vector<std::string> keys;
    for (const formats::StyleBank& bank : setA.banks)
        keys.push_back(bank.key);
    char number[8];
    for (int i = 1; i <= 10; ++i) {
        std::snprintf(number, sizeof number, "%02d", i);
        keys.push_back("FAVORITE" + std::string(number) + ext);
    }
    for (int i = 1; i <= 3; ++i) {
        std::snprintf(number, sizeof number, "%02d", i);
        keys.push_back("USER" + std::string(number) + ext);
    }
    std::vector<SaveStyleBank> banks;
    std::set<std::string> seen;
    for (const std::string& key : keys) {
        if (!seen.insert(shell::upperAscii(key)).second)
            continue;
        SaveStyleBank bank{key, styleBankLabel(key), std::vector<std::optional<std::string>>(kSaveSlotsPerBank)};
        const auto found = std::find_if(setA.banks.begin(), setA.banks.end(), [&](const formats::StyleBank& b) {
            return shell::upperAscii(b.key) == shell::upperAscii(key);
        });
        if (found != setA.banks.end())
            for (int slot = 0; slot < kSaveSlotsPerBank; ++slot)
                if (const formats::KorfItem* item = found->file.itemAtSlot(slot))
                    bank.slotNames[static_cast<std::size_t>(slot)] = slotName(*item);
        banks.push_back(std::move(bank));
    }
    std::stable_sort(banks.begin(), banks.end(),
                     [](const SaveStyleBank& a, const SaveStyleBank& b) { return a.label < b.label; });
    return banks;
}

int pa4xMaxNameLength(const formats::SetDocument& setA)
{
    const bool compact = std::any_of(setA.banks.begin(), setA.banks.end(),
                                     [](const formats::StyleBank& bank) { return bank.file.fromCompactDirectory; });
    return compact ? 28 : 16;
}

std::optional<int> kstSlotNumber(std::string_view fileName)
{
    const std::size_t blank = fileName.find(' ');
    if (blank == std::string_view::npos || blank == 0)
        return std::nullopt;
    int value = 0;
    const char* end = fileName.data() + blank;
    const auto [ptr, ec] = std::from_chars(fileName.data(), end, value);
    if (ec != std::errc() || ptr != end || value < 0)
        return std::nullopt;
    return value;
}

std::string kstFolderOf(const std::string& relativePath)
{
    const std::size_t slash = relativePath.rfind('/');
    return slash == std::string::npos ? std::string() : relativePath.substr(0, slash);
}

std::vector<SaveStyleBank> kstSaveBanks(const formats::KstDocument& kst,
                                        const std::function<std::string(const formats::KstStyle&)>& nameOf)
{
    std::map<std::string, std::map<int, std::string>> folders;
    for (const formats::KstStyle& style : kst.styles) {
        auto& slots = folders[kstFolderOf(style.fileName)];
        if (const auto number = kstSlotNumber(fs::path(style.fileName).filename().string()))
            slots[*number] = nameOf(style);
    }
    std::vector<SaveStyleBank> banks;
    for (const auto& [folder, slots] : folders) {
        const int greatest = slots.empty() ? 0 : slots.rbegin()->first;
        SaveStyleBank bank{folder, styleBankLabel(fs::path(folder).filename().string()), {}};
        bank.slotNames.resize(static_cast<std::size_t>(std::max(greatest + 2, kSaveSlotsPerBank)));
        for (const auto& [number, name] : slots)
            bank.slotNames[static_cast<std::size_t>(number)] = name;
        banks.push_back(std::move(bank));
    }
    return banks;
}

std::string safeFileNamePart(std::string_view name)
{
    std::string clean = convert::cleanFileName(name);
    return convert::isUnsafeFileName(clean) ? std::string("_") : clean;
}

std::string kstStyleFileName(int slot, std::string_view name)
{
    char number[16];
    std::snprintf(number, sizeof number, "%03d", slot);
    return std::string(number) + " " + safeFileNamePart(name) + ".stg";
}

fs::path freeKstFolder(const fs::path& folder, std::string_view styleName)
{
    const std::string base = safeFileNamePart(styleName);
    fs::path target = folder / (base + ".KST");
    std::error_code ec;
    for (int n = 2; fs::exists(target, ec); ++n)
        target = folder / (base + " " + std::to_string(n) + ".KST");
    return target;
}

} // namespace brovane::style_editor
