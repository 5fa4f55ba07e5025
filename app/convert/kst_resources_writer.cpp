#include "app/convert/kst_resources_writer.h"

#include "app/convert/conversion_banks.h"
#include "app/convert/kst_archive_writer.h"
#include "app/convert/record_converters.h"
#include "app/formats/kmp_file.h"
#include "app/formats/korf_container.h"
#include "app/formats/korg_format_exception.h"
#include "app/formats/kst_archive.h"
#include "app/formats/sample_conversion.h"
#include "app/formats/set_document.h"
#include "app/merge/resource_index.h"
#include "app/shell/text_helpers.h"
#include "platform/safe_file.h"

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

// The coefficient pairs of the compressed samples of every Pa4X multisample file of the set, by sample id. A file
// that does not read gives none here; its own step reports it.
std::map<std::string, formats::PredictorCoefficients> sampleCoefficients(const formats::SetDocument& set)
{
    std::map<std::string, formats::PredictorCoefficients> byId;
    for (const formats::SetFileRef& file : set.files) {
        if (upperExtensionOf(file.relativePath) != ".KMP")
            continue;
        try {
            const std::optional<SharedBytes> bytes = formats::documentFileBytes(set, file.relativePath);
            if (!bytes)
                continue;
            const formats::KorfListing listing = formats::readKorfListing(*bytes);
            if (listing.entries.size() != 1)
                continue;
            const formats::KmpFile kmp = formats::parseKmpFileChecked(formats::chunkPayload(listing.entries[0]));
            if (kmp.layout != &formats::pa4xKmpLayout())
                continue;
            for (const auto& [id, pair] : kmp.sampleCoefficientsById())
                byId[id] = pair;
        }
        catch (const formats::KorgFormatException&) {
        }
    }
    return byId;
}

void warnOfUnknownSounds(const SharedBytes& bytes, SetConversionReport& report)
{
    for (const formats::KorfEntry& entry : formats::readKorfListing(bytes).entries) {
        const std::uint16_t id = entry.chunkId();
        if (!isKnownPa5xSoundChunkId(id))
            report.details.push_back("\"" + formats::kstNameToText(formats::korfEntryName(entry)) + "\": lloji " +
                                     std::to_string(id) + " s'është parë në asnjë KST; provoje në Pa5X");
    }
}

// The Pa4X multisample file of a one-entry bank in the Pa5X layout, inside a bank on the template entry. Rows of
// samples made linear on the way are marked linear first.
formats::ByteVector pa5xKmpBank(const SharedBytes& bytes, const formats::KorfListingEntry& kmpTemplate,
                                const std::vector<formats::ConvertedSample>& madeLinear)
{
    const formats::KorfListing listing = formats::readKorfListing(bytes);
    if (listing.entries.size() != 1)
        throw std::logic_error(std::string(kKmpEntryCountText) + std::to_string(listing.entries.size()));
    if (formats::parseKmpFileChecked(formats::chunkPayload(listing.entries[0])).layout != &formats::pa4xKmpLayout())
        throw formats::KorgFormatException(std::string(kKmpNotPa4xText));
    const SharedBytes marked =
        madeLinear.empty() ? bytes : SharedBytes(formats::updateKmpSampleFormats(bytes, madeLinear, false).bytes);
    const formats::KorfListing markedListing = formats::readKorfListing(marked);
    const formats::KmpFile kmp = formats::parseKmpFileChecked(formats::chunkPayload(markedListing.entries.at(0)));
    const formats::ByteVector converted =
        convertLayout(kmp, formats::pa5xKmpLayout(), pa4xSampleRowToPa5x, pa4xDrumSampleRowToPa5x, pa4xZoneRowToPa5x,
                      pa4xMultisampleRowToPa5x);
    return buildKmpBankFile(kmpTemplate, converted);
}

// The Pa4X sample bank in the Pa5X record form. Samples in the 8-bit predictive code are decoded with their row's
// pair first (the Pa5X row keeps none, so they would sound as noise); the samples so changed join `madeLinear`.
formats::ByteVector pa5xPcmBank(const SharedBytes& bytes, const formats::KorfListingEntry& pcmTemplate,
                                const std::map<std::string, formats::PredictorCoefficients>& coefficients,
                                std::vector<formats::ConvertedSample>& madeLinear)
{
    SharedBytes linear = bytes;
    std::vector<formats::ConvertedSample> changed;
    if (formats::readKorfListing(bytes).hasIndex) {
        formats::PcmBankConversion conversion = formats::convertPcmBankSamples(bytes, false, coefficients);
        if (conversion.samplesChanged > 0) {
            linear = SharedBytes(std::move(conversion.bytes));
            changed = std::move(conversion.changed);
        }
    }
    formats::ByteVector out = buildPa5xPcmBankFile(formats::readKorfListing(linear).entries, pcmTemplate);
    madeLinear.insert(madeLinear.end(), changed.begin(), changed.end());
    return out;
}

void summarise(const fs::path& targetFolder, SetConversionReport& report)
{
    const merge::ResourceIndexPtr index = merge::readResourceIndexOfFolder(targetFolder);
    const std::size_t multisamples = index->kmpFile ? index->kmpFile->multisamples.size() : 0;
    const std::size_t drumSamples = index->kmpFile ? index->kmpFile->drumSampleRows.size() : 0;
    report.summaryLines.push_back("Sounds dhe Drum Kits: " + std::to_string(index->soundCount()) + ", multisamples: " +
                                  std::to_string(multisamples) + ", drum samples: " + std::to_string(drumSamples) +
                                  ", samples: " + std::to_string(index->sampleCount()));
    const std::size_t missing = zonesWithMissingSample(*index).size();
    if (missing > 0)
        report.notConverted.push_back(std::to_string(missing) + " zona pa sample pas konvertimit");
    for (const std::string& warning : index->warnings)
        report.notConverted.push_back(warning);
}

} // namespace

bool isKnownPa5xSoundChunkId(std::uint16_t chunkId)
{
    return chunkId == 0x0700 || (chunkId >= 0x1000 && chunkId <= 0x1008);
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
    const auto coefficients = sampleCoefficients(set);
    std::vector<std::string> written;
    std::vector<formats::ConvertedSample> madeLinear;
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
        const std::optional<SharedBytes> bytes = formats::documentFileBytes(set, file.relativePath);
        if (!bytes)
            continue;
        if (extension == ".KMP") {
            multisampleFiles.emplace_back(file.relativePath, *bytes);
            continue;
        }
        guarded(file.relativePath, [&] {
            if (extension == ".PCG") {
                warnOfUnknownSounds(*bytes, report);
                writeKstFile(targetFolder, file.relativePath, bytes->view(), written);
            }
            else {
                writeKstFile(targetFolder, file.relativePath,
                             pa5xPcmBank(*bytes, *pcmTemplate, coefficients, madeLinear), written);
            }
        });
    }
    for (const auto& [relativePath, bytes] : multisampleFiles)
        guarded(relativePath, [&] {
            writeKstFile(targetFolder, relativePath, pa5xKmpBank(bytes, *kmpTemplate, madeLinear), written);
        });
    if (!written.empty())
        summarise(targetFolder, report);
}

} // namespace brovane::convert
