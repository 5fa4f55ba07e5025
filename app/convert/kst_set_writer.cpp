#include "app/convert/kst_set_writer.h"

#include "app/convert/keyboard_set_scene.h"
#include "app/convert/keyboard_set_sounds.h"
#include "app/convert/kst_archive_writer.h"
#include "app/convert/kst_resources_writer.h"
#include "app/convert/kst_template_style.h"
#include "app/convert/pad_conversion.h"
#include "app/convert/style_pads.h"
#include "app/convert/style_to_kst.h"
#include "app/formats/korf_record.h"
#include "app/formats/korg_format_exception.h"
#include "app/formats/kst_archive.h"
#include "app/formats/set_document.h"
#include "app/formats/set_folder.h"
#include "app/shell/text_helpers.h"

#include <map>
#include <system_error>

namespace brovane::convert {

namespace fs = std::filesystem;
using formats::SharedBytes;

namespace {

std::string joined(const std::vector<std::string>& lines, std::string_view separator)
{
    std::string text;
    for (const std::string& line : lines)
        text += (text.empty() ? "" : std::string(separator)) + line;
    return text;
}

std::string quotedName(std::string_view storedName)
{
    return "\"" + formats::kstNameToText(storedName) + "\"";
}

std::string stemOf(const std::string& fileName)
{
    return fs::path(fileName).stem().string();
}

bool existsOrLink(const fs::path& path)
{
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

void writeStyles(const formats::SetDocument& set, const SharedBytes& templateStyle, const fs::path& target,
                 StylePadCache& pads, SetConversionReport& report)
{
    StyleConversionOptions options;
    options.padSource = [&pads](const StylePadRef& ref) { return pads.resolve(ref); };
    int position = 0;
    for (const formats::StyleBank& bank : set.banks) {
        ++position;
        const std::string bankName = stemOf(bank.key);
        const std::string folder = "STYLE/" + kstBankFolderName(bankName, position) + "/";
        for (const formats::KorfItem& style : bank.file.items) {
            if (style.entries.empty())
                continue;
            const formats::ByteView record = style.entries.front().record.view();
            const int slot = formats::korfRecordSlot(record);
            const std::string storedName = formats::korfRecordName(record);
            const std::string label =
                shell::upperAscii(bankName) + "/" + std::to_string(slot + 1) + " " + quotedName(storedName);
            try {
                const ConvertedStyle converted = convertStyleToKst(style, templateStyle, options);
                const std::string relativePath = folder + kstStyleFileName(slot, storedName);
                const fs::path path = pathUnderTarget(target, relativePath);
                fs::create_directories(path.parent_path());
                if (existsOrLink(path))
                    throw formats::SetFileError(std::string(kRepeatedNameText), path);
                writeKstArchive(path, converted.archive, KstArchiveKind::style);
                report.convertedStyles.push_back(label + " → " + relativePath);
                if (!converted.report.notConverted.empty())
                    report.details.push_back(label + ": " + joined(converted.report.notConverted, "; "));
            }
            catch (const std::exception& error) {
                report.notConverted.push_back(label + ": " + reportedErrorText(error));
            }
        }
    }
}

bool anyEntries(const std::vector<std::pair<std::string, formats::KorfListing>>& banks)
{
    for (const auto& bank : banks)
        if (!bank.second.entries.empty())
            return true;
    return false;
}

int entrySlot(const formats::KorfEntry& entry)
{
    return formats::korfRecordSlot(entry.record.view());
}

} // namespace

StylePadCache::StylePadCache(std::map<std::string, formats::KorfListing> banks, std::optional<SharedBytes> padTemplate)
    : m_banks(std::move(banks)), m_template(std::move(padTemplate))
{
}

std::optional<PadArchive> StylePadCache::resolve(const StylePadRef& ref)
{
    if (!m_template || ref.bank < 20 || ref.bank > 29)
        return std::nullopt;
    const int number = ref.bank - 19;
    const std::string bankFile = std::string(number < 10 ? "USER0" : "USER") + std::to_string(number);
    const std::string key = bankFile + ".PAD#" + std::to_string(ref.slot);
    const auto cached = m_cache.find(key);
    if (cached != m_cache.end())
        return cached->second;
    ++m_conversions;
    return m_cache[key] = convertOnce(bankFile, ref.slot);
}

std::optional<PadArchive> StylePadCache::convertOnce(const std::string& bankFile, int slot) const
{
    const auto bank = m_banks.find(bankFile);
    if (bank == m_banks.end())
        return std::nullopt;
    for (const formats::KorfEntry& entry : bank->second.entries) {
        if (formats::korfRecordSlot(entry.record.view()) != slot)
            continue;
        try {
            return PadArchive{formats::kstNameToText(formats::korfEntryName(entry)),
                              SharedBytes(pa4xPadToPdc(formats::chunkPayload(entry), m_template->view()))};
        }
        catch (const std::exception&) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

std::optional<formats::KorfListing> tryReadKorfListing(const SharedBytes& bytes)
{
    try {
        return formats::readKorfListing(bytes);
    }
    catch (const formats::KorgFormatException&) {
        return std::nullopt;
    }
}

std::vector<std::pair<std::string, formats::KorfListing>>
setBankListings(const formats::SetDocument& set, std::string_view folder, std::string_view extension)
{
    std::vector<std::pair<std::string, formats::KorfListing>> banks;
    const std::string upperFolder = shell::upperAscii(folder);
    const std::string upperExtension = shell::upperAscii(extension);
    for (const formats::SetFileRef& file : set.files) {
        const fs::path path(file.relativePath);
        if (shell::upperAscii(path.parent_path().string()) != upperFolder ||
            shell::upperAscii(path.extension().string()) != upperExtension)
            continue;
        const std::optional<SharedBytes> bytes = formats::documentFileBytes(set, file.relativePath);
        if (!bytes)
            continue;
        if (std::optional<formats::KorfListing> listing = tryReadKorfListing(*bytes))
            banks.emplace_back(path.stem().string(), std::move(*listing));
    }
    return banks;
}

void writeKstPartBanks(const fs::path& target, const std::vector<std::pair<std::string, formats::KorfListing>>& banks,
                       const std::optional<SharedBytes>& templateArchive, const KstPartKind& kind,
                       std::vector<std::string>& done, SetConversionReport& report)
{
    if (!templateArchive)
        return;
    int position = 0;
    for (const auto& [bankName, listing] : banks) {
        ++position;
        const std::string folder = kind.folder + "/" + kstBankFolderName(bankName, position) + "/";
        for (const formats::KorfEntry& entry : listing.entries) {
            const std::string label =
                bankName + "/" + std::to_string(entrySlot(entry) + 1) + " " + quotedName(formats::korfEntryName(entry));
            try {
                const formats::ByteVector bytes = kind.convert(formats::chunkPayload(entry), templateArchive->view());
                const std::string base = kind.fileBase(entry);
                std::string relativePath = folder + base + kind.extension;
                fs::path path = pathUnderTarget(target, relativePath);
                fs::create_directories(path.parent_path());
                for (int n = 2; existsOrLink(path); ++n) {
                    relativePath = folder + base + " " + std::to_string(n) + kind.extension;
                    path = pathUnderTarget(target, relativePath);
                }
                writeKstArchive(path, bytes, KstArchiveKind::part);
                done.push_back(label + " → " + relativePath);
            }
            catch (const std::exception& error) {
                report.notConverted.push_back(label + ": " + reportedErrorText(error));
            }
        }
    }
}

void writePadsAndKeyboardSetsToKst(const formats::SetDocument& set, const fs::path& target,
                                   const std::optional<SharedBytes>& keyboardSetTemplate,
                                   const std::optional<SharedBytes>& padTemplate, SetConversionReport& report)
{
    const auto padBanks = setBankListings(set, "PAD", ".PAD");
    const auto keyboardSetBanks = setBankListings(set, "KEYBOARDSET", ".PRF");
    if (!padTemplate && anyEntries(padBanks))
        report.closingNotes.push_back(std::string(kNoPadTemplateText));
    if (!keyboardSetTemplate && anyEntries(keyboardSetBanks))
        report.closingNotes.push_back(std::string(kNoKeyboardSetTemplateText));

    const KstPartKind pads{
        "PAD", ".pdc",
        [](const formats::KorfEntry& entry) { return kstPadFileBase(entrySlot(entry), formats::korfEntryName(entry)); },
        [](formats::ByteView payload, formats::ByteView archive) { return pa4xPadToPdc(payload, archive); }};
    writeKstPartBanks(target, padBanks, padTemplate, pads, report.convertedPads, report);

    const KstPartKind keyboardSets{
        "KEYBOARDSET", ".ksc",
        [](const formats::KorfEntry& entry) {
            return kstKeyboardSetFileBase(entrySlot(entry), formats::korfEntryName(entry));
        },
        [](formats::ByteView payload, formats::ByteView archive) {
            return applyKeyboardSetSounds(formats::parseKstArchive(archive), keyboardSetSounds(payload)).encode();
        }};
    writeKstPartBanks(target, keyboardSetBanks, keyboardSetTemplate, keyboardSets, report.convertedKeyboardSets,
                      report);
}

SetConversionReport writeKstSetFromPa4x(const formats::SetDocument& set, const SharedBytes& templateStyle,
                                        const fs::path& targetFolder,
                                        const std::optional<SharedBytes>& keyboardSetTemplate,
                                        const fs::path& templateSetFolder,
                                        const std::optional<SharedBytes>& padTemplate)
{
    SetConversionReport report;
    if (existsOrLink(targetFolder))
        throw formats::SetFileError(std::string(kTargetFolderExistsText), targetFolder);

    // A template that does not parse would fail every style alike: the run stops with the reader's error instead.
    formats::parseKstArchive(templateStyle);
    const std::vector<std::string> missing = missingTemplateParts(templateStyle);
    if (!missing.empty())
        report.closingNotes.push_back(std::string(kMissingTemplatePartsStart) + joined(missing, ", ") +
                                      std::string(kMissingTemplatePartsEnd));

    std::map<std::string, formats::KorfListing> padBanks;
    for (auto& [name, listing] : setBankListings(set, "PAD", ".PAD"))
        padBanks[shell::upperAscii(name)] = std::move(listing);
    std::optional<SharedBytes> stylePadTemplate = padTemplate;
    if (!stylePadTemplate)
        if (std::optional<formats::ByteVector> cut = padTemplateFromStyle(templateStyle.view()))
            stylePadTemplate = SharedBytes(std::move(*cut));
    StylePadCache stylePads(std::move(padBanks), std::move(stylePadTemplate));

    writeStyles(set, templateStyle, targetFolder, stylePads, report);
    writePadsAndKeyboardSetsToKst(set, targetFolder, keyboardSetTemplate, padTemplate, report);
    writeSoundsAndSamplesToKst(set, templateSetFolder, targetFolder, report);
    report.closingNotes.push_back(std::string(kKstSetClosingText));
    return report;
}

} // namespace brovane::convert
