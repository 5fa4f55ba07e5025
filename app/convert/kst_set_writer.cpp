#include "app/convert/kst_set_writer.h"

#include "app/convert/clip_midi.h"
#include "app/convert/keyboard_set_scene.h"
#include "app/convert/kst_archive_writer.h"
#include "app/convert/kst_resources_writer.h"
#include "app/convert/kst_template_style.h"
#include "app/convert/pad_conversion.h"
#include "app/convert/set_pads_keyboard_sets.h"
#include "app/convert/style_pads.h"
#include "app/convert/style_to_kst.h"
#include "app/formats/korf_container.h"
#include "app/formats/korf_record.h"
#include "app/formats/korg_format_exception.h"
#include "app/formats/kst_archive.h"
#include "app/formats/set_document.h"
#include "app/formats/set_folder.h"
#include "app/shell/text_helpers.h"
#include "app/shell/translate.h"

#include <algorithm>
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
                 ConvertedUserPads& pads, SetConversionReport& report)
{
    StyleConversionOptions options;
    options.padSource = pads.source();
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
                if (converted.report.dropped.total() > 0)
                    report.details.push_back(label + ": " + droppedEventsLine(converted.report.dropped));
            }
            catch (const std::exception& error) {
                report.notConverted.push_back(label + ": " + reportedErrorText(error));
            }
        }
    }
}

// The set's banks in one folder, named by their file name without extension.
KstPartBanks banksIn(const formats::SetDocument& set, std::string_view folder, std::string_view extension)
{
    KstPartBanks banks = korfListingsIn(set, folder, extension);
    for (auto& bank : banks)
        bank.first = stemOf(bank.first);
    return banks;
}

bool anyEntries(const KstPartBanks& banks)
{
    return std::any_of(banks.begin(), banks.end(), listingHasEntries);
}

int entrySlot(const formats::KorfEntry& entry)
{
    return formats::korfRecordSlot(entry.record.view());
}

} // namespace

void writeKstPartBanks(const fs::path& target, const KstPartBanks& banks,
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
    const KstPartBanks padBanks = banksIn(set, "PAD", ".PAD");
    const KstPartBanks keyboardSetBanks = banksIn(set, "KEYBOARDSET", ".PRF");
    if (!padTemplate && anyEntries(padBanks))
        report.closingNotes.push_back(shell::translate(kNoPadTemplateText));
    if (!keyboardSetTemplate && anyEntries(keyboardSetBanks))
        report.closingNotes.push_back(shell::translate(kNoKeyboardSetTemplateText));
    // A template part without MIDI has nowhere to hold the part's Sound: said once, not hidden under the closing line
    // that says the four parts' Sounds go across.
    if (keyboardSetTemplate && anyEntries(keyboardSetBanks)) {
        std::vector<std::string> missing;
        try {
            missing = partsWithoutMidi(formats::parseKstArchive(keyboardSetTemplate->view()));
        }
        catch (const std::exception&) {
            // A template that does not read fails every keyboard set with its own line.
        }
        if (!missing.empty())
            report.closingNotes.push_back(shell::translate(
                "Shablloni .ksc s'ka MIDI te {p}: tingujt e këtyre pjesëve nuk kalojnë te Keyboard Sets.",
                {{"p", joined(missing, ", ")}}));
    }

    const KstPartKind pads{"PAD", ".pdc", padEntryFileName, pa4xPadToPdc};
    writeKstPartBanks(target, padBanks, padTemplate, pads, report.convertedPads, report);

    const KstPartKind keyboardSets{"KEYBOARDSET", ".ksc", keyboardSetEntryFileName, keyboardSetToKsc};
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
        report.closingNotes.push_back(shell::translate(kMissingTemplatePartsText, {{"p", joined(missing, ", ")}}));

    std::optional<SharedBytes> stylePadTemplate = padTemplate;
    if (!stylePadTemplate)
        if (std::optional<formats::ByteVector> cut = padTemplateFromStyle(templateStyle.view()))
            stylePadTemplate = SharedBytes(std::move(*cut));
    ConvertedUserPads stylePads(korfListingsIn(set, "PAD", ".PAD"), std::move(stylePadTemplate));

    writeStyles(set, templateStyle, targetFolder, stylePads, report);
    writePadsAndKeyboardSetsToKst(set, targetFolder, keyboardSetTemplate, padTemplate, report);
    writeSoundsAndSamplesToKst(set, templateSetFolder, targetFolder, report);
    report.closingNotes.push_back(shell::translate(kKstSetClosingText));
    return report;
}

} // namespace brovane::convert
