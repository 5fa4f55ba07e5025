#include "app/convert/kst_resources_writer.h"

#include "app/convert/conversion_banks.h"
#include "app/convert/kst_archive_writer.h"
#include "app/convert/pcm_body_conversion.h"
#include "app/convert/record_converters.h"
#include "app/convert/set_pads_keyboard_sets.h"
#include "app/formats/bank_tables.h"
#include "app/formats/kmp_file.h"
#include "app/formats/korf_container.h"
#include "app/formats/korg_format_exception.h"
#include "app/formats/kst_archive.h"
#include "app/formats/pcg_sounds.h"
#include "app/formats/pcm_bank.h"
#include "app/formats/set_document.h"
#include "app/formats/sound_layout.h"
#include "app/merge/resource_index.h"
#include "app/shell/text_helpers.h"
#include "app/shell/translate.h"
#include "platform/safe_file.h"

#include <algorithm>
#include <map>
#include <optional>
#include <stdexcept>
#include <system_error>

namespace brovane::convert {

namespace fs = std::filesystem;
using formats::SharedBytes;

namespace {

std::string upperExtensionOf(const std::string& relativePath)
{
    return shell::upperAscii(fs::path(relativePath).extension().string());
}

// The template's sub-folder of that name in any letter case (sets copied from FAT media keep the keyboard's
// upper-case names, others do not); a link is not taken.
fs::path childFolderIgnoringCase(const fs::path& folder, const std::string& upperName)
{
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const fs::file_status status = it->symlink_status(error);
        if (!error && fs::is_directory(status) && shell::upperAscii(it->path().filename().string()) == upperName)
            return it->path();
    }
    return folder / upperName;
}

// The sample rows of the set's Pa4X multisample files by sample id: a compressed sample decodes only with its row's
// coefficient pair. A file that does not read gives none here; its own step reports it.
std::map<std::string, formats::ByteVector> pa4xSampleRows(const formats::SetDocument& set)
{
    std::map<std::string, formats::ByteVector> rows;
    for (const formats::SetFileRef& file : set.files) {
        if (upperExtensionOf(file.relativePath) != ".KMP")
            continue;
        try {
            const std::optional<SharedBytes> bytes = fileBytesOf(set, file.relativePath);
            if (!bytes)
                continue;
            const formats::KorfListing listing = formats::readKorfListing(*bytes);
            if (listing.entries.size() != 1)
                continue;
            const formats::KmpFile read = formats::parseKmpEntryChecked(listing.entries[0]);
            if (read.layout == &formats::pa5xKmpLayout())
                continue;
            formats::KmpFile kmp = formats::kmpFileInPa4xRows(read);
            for (formats::ByteVector& row : kmp.sampleRows)
                rows[formats::kmpSampleRowIdHex(*kmp.layout, row)] = std::move(row);
        }
        catch (const formats::KorgFormatException&) {
        }
    }
    return rows;
}

void warnOfUnknownSounds(const SharedBytes& bytes, SetConversionReport& report)
{
    for (const formats::KorfEntry& entry : formats::readKorfListing(bytes).entries) {
        const std::uint16_t id = entry.chunkId();
        if (!isKnownPa5xSoundChunkId(id))
            report.details.push_back(shell::translate(
                "\"{n}\": lloji {k} s'është parë në asnjë KST; provoje në Pa5X",
                {{"n", formats::kstNameToText(formats::korfEntryName(entry))}, {"k", std::to_string(id)}}));
    }
}

// The Pa4X multisample file of a one-entry bank in the Pa5X layout, inside a bank on the template entry. The rows of
// samples made linear on the way come in their linear form.
formats::ByteVector pa5xKmpBank(const SharedBytes& bytes, const formats::KorfListingEntry& kmpTemplate,
                                const std::map<std::string, formats::ByteVector>& linearRows)
{
    const formats::KorfListing listing = formats::readKorfListing(bytes);
    if (listing.entries.size() != 1)
        throw std::logic_error(std::string(kKmpEntryCountText) + std::to_string(listing.entries.size()));
    const formats::KmpFile read = formats::parseKmpEntryChecked(listing.entries[0]);
    if (read.layout == &formats::pa5xKmpLayout())
        throw formats::KorgFormatException(std::string(kKmpNotPa4xText));
    // The Pa600's shorter sample rows take the Pa4X form first: the row conversion knows that one.
    formats::KmpFile kmp = formats::kmpFileInPa4xRows(read);
    for (formats::ByteVector& row : kmp.sampleRows)
        if (const auto linear = linearRows.find(formats::kmpSampleRowIdHex(*kmp.layout, row));
            linear != linearRows.end())
            row = linear->second;
    const formats::ByteVector converted =
        convertLayout(kmp, formats::pa5xKmpLayout(), pa4xSampleRowToPa5x, pa4xDrumSampleRowToPa5x, pa4xZoneRowToPa5x,
                      pa4xMultisampleRowToPa5x);
    return buildKmpBankFile(kmpTemplate, converted);
}

// The Pa4X sample bank in the Pa5X record form. Samples in the 8-bit predictive code are made 16-bit linear first
// with their row's pair (the Pa5X row keeps none, so they would sound as noise); their linear rows join `linearRows`.
formats::ByteVector pa5xPcmBank(const SharedBytes& bytes, const formats::KorfListingEntry& pcmTemplate,
                                const std::map<std::string, formats::ByteVector>& rows,
                                std::map<std::string, formats::ByteVector>& linearRows)
{
    std::vector<formats::KorfEntry> entries = formats::readKorfListing(bytes).entries;
    std::map<std::string, formats::ByteVector> changed;
    // A sample without a row was compressed with the fixed pair, which a row of zeros stands for.
    const formats::ByteVector noRow(formats::pa4xKmpLayout().sampleRowSize, 0);
    for (formats::KorfEntry& entry : entries) {
        const formats::ByteVector body = formats::chunkPayload(entry);
        const formats::PcmSampleHeader header = formats::readPcmSampleHeader(body);
        if (!header.isCompressed())
            continue;
        const auto row = rows.find(header.idHex());
        LinearPa4xSample linear = pa4xSampleToLinear(row == rows.end() ? noRow : row->second, body);
        entry = entry.withPayload(linear.body);
        changed[header.idHex()] = std::move(linear.row);
    }
    formats::ByteVector out = buildPa5xPcmBankFile(entries, pcmTemplate);
    for (auto& [id, row] : changed)
        linearRows[id] = std::move(row);
    return out;
}

void summarise(const fs::path& targetFolder, SetConversionReport& report)
{
    const merge::ResourceIndexPtr index = merge::readResourceIndexOfFolder(targetFolder);
    const std::size_t multisamples = index->kmpFile ? index->kmpFile->multisamples.size() : 0;
    const std::size_t drumSamples = index->kmpFile ? index->kmpFile->drumSampleRows.size() : 0;
    report.summaryLines.push_back(
        shell::translate("Sounds dhe Drum Kits: {s}, multisamples: {m}, drum samples: {d}, samples: {p}",
                         {{"s", std::to_string(index->soundCount())},
                          {"m", std::to_string(multisamples)},
                          {"d", std::to_string(drumSamples)},
                          {"p", std::to_string(index->sampleCount())}}));
    const std::size_t missing = zonesWithMissingSample(*index).size();
    if (missing > 0)
        report.notConverted.push_back(
            shell::translate("{n} {n|zonë|zona} pa sample pas konvertimit", {{"n", std::to_string(missing)}}));
    for (const std::string& warning : index->warnings)
        report.notConverted.push_back(warning);
}

// Where a Sound bank goes in the Pa5X set: its own path, unless its name is none the USER bank table knows (a Pa600
// keeps its Drum Kits in "USERDK.PCG"); such a bank takes the table's name of the bank byte all its Sounds carry, so
// the Pa5X numbers it, when no other bank of the set has that name. A line says so.
std::string pa5xSoundBankPath(const formats::SetDocument& set, const std::string& relativePath,
                              const SharedBytes& bytes, SetConversionReport& report)
{
    if (formats::userPcgBank(relativePath))
        return relativePath;
    std::optional<int> bank;
    for (const formats::SoundEntry& sound : formats::listSoundEntries(bytes, relativePath)) {
        if (bank && *bank != sound.bank())
            return relativePath;
        bank = sound.bank();
    }
    const std::optional<std::string> name = bank ? formats::userPcgFile(*bank) : std::nullopt;
    if (!name)
        return relativePath;
    const fs::path renamed = fs::path(relativePath).parent_path() / *name;
    const bool taken = std::any_of(set.files.begin(), set.files.end(), [&](const formats::SetFileRef& file) {
        return upperExtensionOf(file.relativePath) == ".PCG" && formats::userPcgBank(file.relativePath) == bank;
    });
    if (taken)
        return relativePath;
    report.details.push_back(shell::translate("{f} kaloi si {n} (emri i bankës së tij te Pa5X).",
                                              {{"f", relativePath}, {"n", renamed.generic_string()}}));
    return renamed.generic_string();
}

} // namespace

bool isKnownPa5xSoundChunkId(std::uint16_t chunkId)
{
    return chunkId == formats::kKstSoundChunk ||
           (chunkId >= formats::kKstSoundChunkFirst && chunkId <= formats::kKstSoundChunkLast);
}

void writeKstFile(const fs::path& target, const std::string& relativePath, formats::ByteView bytes,
                  std::vector<std::string>& written)
{
    const fs::path path = pathUnderTarget(target, relativePath);
    fs::create_directories(path.parent_path());
    platform::writeNewFileSafely(path, bytes);
    written.push_back(relativePath);
}

void writeSoundsAndSamplesToKst(const formats::SetDocument& set, const fs::path& templateSetFolder,
                                const fs::path& targetFolder, SetConversionReport& report)
{
    if (!set.path)
        return;
    const auto kmpTemplate = findTemplateEntry(childFolderIgnoringCase(templateSetFolder, "MULTISMP"), ".KMP");
    const auto pcmTemplate = findTemplateEntry(childFolderIgnoringCase(templateSetFolder, "PCM"), ".PCM");
    if (!kmpTemplate || !pcmTemplate) {
        report.closingNotes.push_back(std::string(kNoResourceTemplateText));
        return;
    }
    const auto rows = pa4xSampleRows(set);
    std::vector<std::string> written;
    std::map<std::string, formats::ByteVector> linearRows;
    // Multisample files go last: their rows learn which samples the sample banks made linear.
    std::vector<std::pair<std::string, SharedBytes>> multisampleFiles;
    const auto guarded = [&](const std::string& relativePath, const auto& step) {
        try {
            step();
        }
        catch (const std::exception& error) {
            report.notConverted.push_back(relativePath + ": " + reportedErrorText(error));
        }
    };
    for (const formats::SetFileRef& file : set.files) {
        const std::string extension = upperExtensionOf(file.relativePath);
        if (extension != ".PCG" && extension != ".KMP" && extension != ".PCM")
            continue;
        const std::optional<SharedBytes> bytes = fileBytesOf(set, file.relativePath);
        if (!bytes)
            continue;
        if (extension == ".KMP") {
            multisampleFiles.emplace_back(file.relativePath, *bytes);
            continue;
        }
        guarded(file.relativePath, [&] {
            if (extension == ".PCG") {
                warnOfUnknownSounds(*bytes, report);
                writeKstFile(targetFolder, pa5xSoundBankPath(set, file.relativePath, *bytes, report), bytes->view(),
                             written);
            }
            else {
                writeKstFile(targetFolder, file.relativePath, pa5xPcmBank(*bytes, *pcmTemplate, rows, linearRows),
                             written);
            }
        });
    }
    for (const auto& [relativePath, bytes] : multisampleFiles)
        guarded(relativePath, [&, &relativePath = relativePath, &bytes = bytes] {
            writeKstFile(targetFolder, relativePath, pa5xKmpBank(bytes, *kmpTemplate, linearRows), written);
        });
    if (!written.empty())
        summarise(targetFolder, report);
}

} // namespace brovane::convert
