#include "app/convert/set_pads_keyboard_sets.h"

#include "app/convert/file_name_rules.h"
#include "app/convert/keyboard_set_scene.h"
#include "app/convert/keyboard_set_sounds.h"
#include "app/convert/kst_archive_writer.h"
#include "app/convert/pad_conversion.h"
#include "app/formats/hashing.h"
#include "app/formats/korf_container.h"
#include "app/formats/korf_record.h"
#include "app/formats/korg_format_exception.h"
#include "app/formats/kst_archive.h"
#include "app/shell/text_helpers.h"

#include <regex>
#include <set>

namespace brovane::convert {

using formats::SharedBytes;

namespace {

constexpr int kUserPadBanks = 10;

std::string firstSegment(std::string_view path)
{
    const std::size_t slash = path.find('/');
    return std::string(slash == std::string_view::npos ? std::string_view() : path.substr(0, slash));
}

std::string fileNameOf(std::string_view path)
{
    const std::size_t slash = path.find_last_of('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string upperExtensionOf(std::string_view path)
{
    const std::string name = fileNameOf(path);
    const std::size_t dot = name.find_last_of('.');
    return dot == std::string::npos ? std::string() : shell::upperAscii(name.substr(dot));
}

} // namespace

std::optional<formats::KorfListing> tryReadKorfListing(const SharedBytes& bytes)
{
    try {
        return formats::readKorfListing(bytes);
    }
    catch (const formats::KorgFormatException&) {
        return std::nullopt;
    }
}

formats::ByteVector keyboardSetToKsc(formats::ByteView keyboardSetPayload, formats::ByteView templateKsc)
{
    const formats::KstNode root = formats::parseKstArchive(templateKsc);
    return applyKeyboardSetSounds(root, keyboardSetSounds(keyboardSetPayload)).encode();
}

std::optional<SharedBytes> fileBytesOf(const formats::SetDocument& set, std::string_view relativePath)
{
    const std::string key = formats::pathKey(relativePath);
    for (const auto& [path, bytes] : set.fileBytes)
        if (formats::pathKey(path) == key)
            return bytes;
    // A file copied in from another set waits on disk until the set is saved; it is what the set holds now.
    for (const auto& [path, source] : set.fileSources) {
        if (formats::pathKey(path) != key)
            continue;
        try {
            return formats::readFileBytes(source);
        }
        catch (const std::exception&) {
            return std::nullopt;
        }
    }
    return formats::documentFileBytes(set, relativePath);
}

std::vector<NamedKorfListing> korfListingsIn(const formats::SetDocument& set, std::string_view upperFolder,
                                             std::string_view upperExtension)
{
    std::vector<std::string> paths;
    std::set<std::string> seen;
    const auto consider = [&](const std::string& path) {
        if (seen.insert(formats::pathKey(path)).second)
            paths.push_back(path);
    };
    for (const formats::SetFileRef& file : set.files)
        consider(file.relativePath);
    for (const auto& staged : set.fileBytes)
        consider(staged.first);
    for (const auto& staged : set.fileSources)
        consider(staged.first);

    std::vector<NamedKorfListing> listings;
    for (const std::string& path : paths) {
        if (shell::upperAscii(firstSegment(path)) != upperFolder || upperExtensionOf(path) != upperExtension)
            continue;
        const std::optional<SharedBytes> bytes = fileBytesOf(set, path);
        if (!bytes)
            continue;
        if (std::optional<formats::KorfListing> listing = tryReadKorfListing(*bytes))
            listings.emplace_back(fileNameOf(path), std::move(*listing));
    }
    return listings;
}

bool listingHasEntries(const NamedKorfListing& bank)
{
    return !bank.second.entries.empty();
}

std::string padEntryFileName(const formats::KorfEntry& entry)
{
    return kstPadFileBase(formats::korfRecordSlot(entry.record), formats::korfEntryName(entry));
}

std::string keyboardSetEntryFileName(const formats::KorfEntry& entry)
{
    return kstKeyboardSetFileBase(formats::korfRecordSlot(entry.record), formats::korfEntryName(entry));
}

std::optional<UserPadPlace> userPadFileSlot(std::string_view fileName, const formats::KorfEntry& entry)
{
    static const std::regex pattern(R"(USER(\d\d)\.PAD$)");
    const std::string upper = shell::upperAscii(fileName);
    std::smatch match;
    if (!std::regex_search(upper, match, pattern))
        return std::nullopt;
    const int bankIndex = std::stoi(match[1].str()) - 1;
    const int slot = formats::korfRecordSlot(entry.record);
    // Styles link only the ten USER pad banks; a slot is one byte.
    if (bankIndex < 0 || bankIndex >= kUserPadBanks || slot < 0 || slot > 255)
        return std::nullopt;
    return UserPadPlace{bankIndex, slot};
}

ConvertedUserPads::ConvertedUserPads(const std::vector<NamedKorfListing>& padBanks,
                                     std::optional<SharedBytes> padTemplate)
    : m_template(std::move(padTemplate))
{
    for (const auto& [name, listing] : padBanks)
        m_banks.emplace(shell::upperAscii(name), listing);
}

ConvertedUserPads ConvertedUserPads::ofSet(const formats::SetDocument& set, std::optional<SharedBytes> padTemplate)
{
    return ConvertedUserPads(korfListingsIn(set, "PAD", ".PAD"), std::move(padTemplate));
}

std::optional<PadArchive> ConvertedUserPads::convertedUserPad(const StylePadRef& ref)
{
    const std::optional<std::string> file = ref.userPadFile();
    if (!file || !m_template)
        return std::nullopt;
    const std::string key = *file + "#" + std::to_string(ref.slot);
    const std::lock_guard lock(m_mutex);
    if (const auto cached = m_cache.find(key); cached != m_cache.end())
        return cached->second;

    std::optional<PadArchive> pad;
    if (const auto bank = m_banks.find(*file); bank != m_banks.end()) {
        for (const formats::KorfEntry& entry : bank->second.entries) {
            if (!padSlotMatches(entry, ref.slot))
                continue;
            try {
                pad = PadArchive{formats::korfEntryName(entry),
                                 SharedBytes(pa4xPadToPdc(formats::chunkPayload(entry), m_template->view()))};
            }
            catch (const std::exception&) {
                // Whatever fails, the pad does not convert; the style's report says so.
            }
            break;
        }
    }
    m_cache.emplace(key, pad);
    return pad;
}

PadSource ConvertedUserPads::source()
{
    return [this](const StylePadRef& ref) { return convertedUserPad(ref); };
}

bool padSlotMatches(const formats::KorfEntry& entry, int slot)
{
    return formats::korfRecordSlot(entry.record) == slot;
}

} // namespace brovane::convert
