#include "app/convert/kst_samples_to_pa4x.h"

#include "app/convert/kst_user_sounds.h"
#include "app/convert/multisample_prune.h"
#include "app/convert/pcm_bank_file.h"
#include "app/convert/pcm_body_conversion.h"
#include "app/convert/record_converters.h"
#include "app/convert/sound_bank_placement.h"
#include "app/formats/bank_tables.h"
#include "app/formats/hashing.h"
#include "app/formats/kmp_file.h"
#include "app/formats/korf_container.h"
#include "app/formats/korf_record.h"
#include "app/formats/korg_format_exception.h"
#include "app/formats/pcm_bank.h"
#include "app/merge/resource_apply.h"
#include "app/shell/text_helpers.h"
#include "app/shell/translate.h"
#include "app/shell/user_error.h"
#include "platform/temporary_folders.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <system_error>

namespace brovane::convert {

namespace {

namespace fs = std::filesystem;

// A Korg bank's root head: 4 bytes of tag, then the size of the rest (big-endian).
constexpr std::size_t kRootHead = 8;

[[noreturn]] void throwReadError(const char* what, const fs::path& path)
{
    throw fs::filesystem_error(what, path, std::error_code(errno, std::generic_category()));
}

// The regular files directly inside the folder (or at any depth), links left alone, whose extension in upper case is
// the given one, in an order that does not depend on the file system.
std::vector<fs::path> filesWithExtension(const fs::path& folder, const std::string& upperExtension, bool recursive)
{
    std::vector<fs::path> files;
    if (!fs::is_directory(fs::symlink_status(folder)))
        return files;
    const auto take = [&](const fs::directory_entry& entry) {
        if (!entry.is_symlink() && entry.is_regular_file() && hasUpperExtension(entry.path().string(), upperExtension))
            files.push_back(entry.path());
    };
    if (recursive) {
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            take(entry);
    }
    else {
        for (const auto& entry : fs::directory_iterator(folder))
            take(entry);
    }
    std::sort(files.begin(), files.end(),
              [](const fs::path& a, const fs::path& b) { return a.generic_string() < b.generic_string(); });
    return files;
}

std::string relativeTo(const fs::path& file, const fs::path& folder)
{
    return file.lexically_relative(folder).generic_string();
}

std::string sampleBankFileName(int bank)
{
    const std::string number = std::to_string(bank + 1);
    return "RAM" + std::string(number.size() < 2 ? 1 : 0, '0') + number + ".PCM";
}

// The samples of one Pa5X bank with the place their records name, and how many of them are stereo. Nothing of a
// file that fails half-way is kept.
std::vector<ScannedSample> scanSampleFile(PcmSourceReader& reader, const fs::path& file,
                                          const std::optional<Pa4xPlacement>& placement,
                                          std::vector<std::string>& stereo)
{
    const formats::KorfListing& listing = reader.listing(file);
    std::vector<ScannedSample> found;
    std::vector<std::string> stereoHere;
    for (std::size_t j = 0; j < listing.entries.size(); ++j) {
        const formats::KorfListingEntry& entry = listing.entries[j];
        const formats::SharedBytes body = formats::storedChunkBody(entry);
        const std::optional<formats::ByteView> id = formats::pcmBodyIdBytes(body);
        if (!id)
            throw formats::KorgFormatException("Sample-i \"" + formats::korfEntryName(entry) + "\" s'ka id");
        SampleToPlace sample{file, static_cast<int>(j), formats::korfEntryName(entry), formats::hexOfBytes(*id)};
        if (placement && !placement->usedSampleIds.contains(sample.sampleId))
            continue;
        if (body.size() > 16 && body[16] == 2)
            stereoHere.push_back(sample.sampleId);
        const formats::ByteView record = entry.record.view();
        found.push_back({std::move(sample), formats::korfRecordBank(record), formats::korfRecordSlot(record)});
    }
    stereo.insert(stereo.end(), stereoHere.begin(), stereoHere.end());
    return found;
}

std::string joinedNames(const std::vector<std::string>& names)
{
    return shell::joined(names, ", ");
}

} // namespace

std::string stereoMadeMonoLine(std::size_t count)
{
    return shell::translate("{n} samples stereo u bënë mono, sepse Pa4X nuk i ka stereo në një sample.",
                            {{"n", std::to_string(count)}});
}

SampleBankTable placePa4xSamples(const std::vector<ScannedSample>& samples)
{
    SampleBankTable table;
    std::vector<std::set<int>> used(kPa4xSampleBanks);
    std::vector<const SampleToPlace*> relocate;
    for (const ScannedSample& scanned : samples) {
        const bool inside = scanned.bank >= 0 && scanned.bank < kPa4xSampleBanks && scanned.slot >= 0 &&
                            scanned.slot < kPa4xSampleSlots;
        // Two Pa5X banks may name one place: the first keeps it, the second moves like any sample without one.
        if (inside && used[static_cast<std::size_t>(scanned.bank)].insert(scanned.slot).second) {
            if (!table.banks.contains(scanned.bank))
                table.order.push_back(scanned.bank);
            table.banks[scanned.bank].emplace_back(scanned.sample, scanned.slot);
        }
        else {
            relocate.push_back(&scanned.sample);
        }
    }
    for (int bank = 0; bank < kPa4xSampleBanks; ++bank)
        if (!table.banks.contains(bank)) {
            table.order.push_back(bank);
            table.banks[bank];
        }

    for (const SampleToPlace* sample : relocate) {
        int target = table.order.front();
        for (const int bank : table.order)
            if (table.banks[bank].size() < table.banks[target].size())
                target = bank;
        std::vector<std::pair<SampleToPlace, int>>& list = table.banks[target];
        if (list.size() >= static_cast<std::size_t>(kPa4xSampleSlots)) {
            table.errors.push_back("Sample \"" + sample->name + "\" nuk nxihet te 99 bankat e Pa4X.");
            continue;
        }
        std::set<int>& taken = used[static_cast<std::size_t>(target)];
        int slot = 0;
        while (taken.contains(slot))
            ++slot;
        taken.insert(slot);
        list.emplace_back(*sample, slot);
        table.relocated[sample->sampleId] = {static_cast<std::uint8_t>(target), static_cast<std::uint8_t>(slot)};
    }
    return table;
}

const formats::KorfListing& PcmSourceReader::listing(const fs::path& file)
{
    if (m_current && *m_current == file)
        return m_listing;
    m_listing = {}; // drops this reader's slices of the buffer
    m_current.reset();
    if (!m_buffer || m_buffer.use_count() != 1)
        m_buffer = std::make_shared<formats::ByteVector>(); // someone still reads the old bytes: they stay as they are

    errno = 0;
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    if (!in)
        throwReadError("cannot open file", file);
    const std::streamoff end = in.tellg();
    if (end < 0)
        throwReadError("cannot size file", file);
    auto size = static_cast<std::size_t>(end);
    in.seekg(0);
    // Only a head whose root size matches the file is worth the whole read; any other is refused by the reader
    // from its head alone, so a damaged file of gigabytes costs a few bytes.
    std::uint8_t head[kRootHead] = {};
    if (size >= kRootHead && !in.read(reinterpret_cast<char*>(head), kRootHead))
        throwReadError("cannot read file", file);
    if (size < kRootHead || formats::readBe32(head + 4) != size - kRootHead)
        size = std::min<std::size_t>(size, 64);
    if (m_buffer->size() < size)
        m_buffer->resize(size); // grows to the largest file; never shrinks, so the next file reuses it
    in.seekg(0);
    if (size > 0 && !in.read(reinterpret_cast<char*>(m_buffer->data()), static_cast<std::streamsize>(size)))
        throwReadError("cannot read file", file);
    ++m_reads;
    m_listing = formats::readKorfListing(formats::SharedBytes::ofBuffer(m_buffer, size));
    m_current = file;
    return m_listing;
}

void convertKstSoundsAndSamples(const formats::KstDocument& kst, const formats::SetDocument& templateSet,
                                formats::SetDocument& output, SetConversionReport& report,
                                const std::optional<SoundConversionPlan>& plan,
                                const std::optional<Pa4xPlacement>& placement)
{
    if (!templateSet.path) {
        report.closingNotes.emplace_back(shell::translate("Sounds dhe samples s'u konvertuan: mungon SET-i shabllon."));
        return;
    }
    const std::vector<fs::path> templateKmps = filesWithExtension(*templateSet.path / "MULTISMP", ".KMP", false);
    const std::optional<formats::KorfListingEntry> templateSample =
        findTemplateEntry(*templateSet.path / "PCM", ".PCM");
    if (!templateSample) {
        report.closingNotes.emplace_back(
            shell::translate("Sounds dhe samples s'u konvertuan: SET-i shabllon s'ka PCM në format të plotë."));
        return;
    }

    const SoundConversionPlan sounds = plan ? *plan : planKstUserSounds(kst.path);
    for (const auto& [bank, placed] : sounds.banks) {
        const std::optional<std::string> file = formats::userPcgFile(bank);
        if (!file)
            continue; // the plan places only into the USER banks
        std::vector<PlacedSound> ordered = placed;
        std::stable_sort(ordered.begin(), ordered.end(),
                         [](const PlacedSound& a, const PlacedSound& b) { return a.slot < b.slot; });
        std::vector<std::pair<formats::SharedBytes, formats::SharedBytes>> entries;
        for (const PlacedSound& sound : ordered)
            entries.emplace_back(formats::SharedBytes(sound.record), sound.chunk);
        output.fileBytes["SOUND/" + *file] = formats::SharedBytes(formats::newKorfBank(entries));
    }

    PcmSourceReader reader;
    std::vector<ScannedSample> scanned;
    std::vector<std::string> stereo;
    for (const fs::path& file : filesWithExtension(kst.path / "PCM", ".PCM", true)) {
        try {
            std::vector<ScannedSample> found = scanSampleFile(reader, file, placement, stereo);
            std::move(found.begin(), found.end(), std::back_inserter(scanned));
        }
        catch (const std::exception& e) {
            report.notConverted.push_back(relativeTo(file, kst.path) + ": " + shell::translatedUserError(e));
        }
    }
    const SampleBankTable table = placePa4xSamples(scanned);
    report.notConverted.insert(report.notConverted.end(), table.errors.begin(), table.errors.end());

    std::optional<platform::OwnTemporaryFolder> ownFolder;
    std::vector<std::pair<std::string, fs::path>> written;
    for (const int bank : table.order) {
        const std::vector<std::pair<SampleToPlace, int>>& samples = table.banks.at(bank);
        if (samples.empty())
            continue;
        // A bank whose samples all come from one source file is converted as it is written, straight from the
        // reader's buffer; one that gathers samples from several files converts each at once, so that it holds its
        // own bytes and the buffer can take the next file.
        const bool oneSource = std::all_of(samples.begin(), samples.end(), [&](const auto& placed) {
            return placed.first.sourceFile == samples.front().first.sourceFile;
        });
        std::vector<PcmBankItem> items;
        items.reserve(samples.size());
        for (const auto& [sample, slot] : samples) {
            const formats::KorfListingEntry& entry =
                reader.listing(sample.sourceFile).entries.at(static_cast<std::size_t>(sample.entryIndex));
            if (oneSource) {
                items.emplace_back(entry, static_cast<std::uint8_t>(slot));
                continue;
            }
            // A converted sample body is linear PCM, stored plain whatever its first bytes read.
            formats::ByteVector chunk =
                formats::makeKorfChunk(entry.chunk.view(), pa5xPcmSampleToPa4x(formats::storedChunkBody(entry)), false);
            items.emplace_back(formats::KorfListingEntry{formats::SharedBytes::copyOf(entry.record),
                                                         formats::SharedBytes(std::move(chunk))},
                               static_cast<std::uint8_t>(slot));
        }
        if (!output.tempFolder && !ownFolder)
            ownFolder.emplace(kPcmWorkFolderPrefix, fs::temp_directory_path());
        const fs::path folder = output.tempFolder ? *output.tempFolder : ownFolder->path();
        const std::string name = sampleBankFileName(bank);
        if (oneSource)
            writePcmBankFile(folder / name, items, static_cast<std::uint8_t>(bank), *templateSample,
                             pa5xBodiesAsPa4x());
        else
            writePcmBankFile(folder / name, items, static_cast<std::uint8_t>(bank), *templateSample);
        written.emplace_back("PCM/" + name, folder / name);
    }
    if (ownFolder)
        output.tempFolder = ownFolder->release();
    for (auto& [relative, path] : written)
        output.fileSources[relative] = path;

    if (fs::is_directory(fs::symlink_status(kst.path / "MULTISMP"))) {
        std::optional<formats::SharedBytes> templateKmp;
        for (const fs::path& file : filesWithExtension(kst.path / "MULTISMP", ".KMP", false)) {
            const std::string key = relativeTo(file, kst.path);
            try {
                const formats::KorfListing listing = formats::readKorfListing(formats::readKorfFileBytes(file));
                if (listing.entries.size() != 1)
                    throw formats::KorgFormatException("KMP-ja ka " + std::to_string(listing.entries.size()) +
                                                       " hyrje në vend të një");
                const formats::KmpFile kmp = formats::parseKmpEntryChecked(listing.entries[0]);
                if (kmp.layout != &formats::pa5xKmpLayout())
                    throw formats::KorgFormatException("KMP-ja nuk është Pa5X");
                formats::ByteVector pa4x =
                    convertLayout(kmp, formats::pa4xKmpLayout(), pa5xSampleRowToPa4x, pa5xDrumSampleRowToPa4x,
                                  pa5xZoneRowToPa4x, pa5xMultisampleRowToPa4x);
                if (placement)
                    pa4x = pruneMultisampleFile(pa4x, placement->keepMultisamples, placement->keepDrumSamples,
                                                placement->usedSampleIds);
                const formats::SharedBytes placed =
                    setKmpSampleLocations(formats::SharedBytes(std::move(pa4x)), table.relocated);
                if (templateKmps.empty()) {
                    report.closingNotes.emplace_back(
                        shell::translate("MULTISMP s'u konvertua: SET-i shabllon s'ka KMP."));
                    continue;
                }
                if (!templateKmp)
                    templateKmp = formats::readKorfFileBytes(templateKmps.front());
                output.fileBytes[key] = formats::SharedBytes(merge::rewriteSingleEntryFile(*templateKmp, placed));
            }
            catch (const std::exception& e) {
                report.notConverted.push_back(key + ": " + shell::translatedUserError(e));
            }
        }
    }

    if (!sounds.notConverted.empty())
        report.details.push_back(shell::translate("Sounds që s'kaluan: {n}. Stilet që i përdorin duan tingull tjetër.",
                                                  {{"n", joinedNames(sounds.notConverted)}}));
    if (!sounds.unnumberedBanks.empty())
        report.notConverted.push_back(shell::translate(
            "Banka Sounds që s'kaluan ({c}): {n}. Pa4X lexon vetëm bankat USER01..USER12.PCG dhe "
            "USERDK01..USERDK06.PCG.",
            {{"c", std::to_string(sounds.unnumberedBanks.size())}, {"n", joinedNames(sounds.unnumberedBanks)}}));
    if (!sounds.unreadBanks.empty())
        report.notConverted.push_back(shell::translate(
            "Banka Sounds që s'u lexuan dhe s'kaluan ({c}): {n}.",
            {{"c", std::to_string(sounds.unreadBanks.size())}, {"n", joinedNames(sounds.unreadBanks)}}));
    if (!sounds.convertedFromPa5x.empty())
        report.details.push_back(shell::translate(
            "Sounds vetëm-Pa5X të kthyer në formatin Pa4X ({c}): {n}. Efektet e reja të Pa5X mund të "
            "mos kalojnë.",
            {{"c", std::to_string(sounds.convertedFromPa5x.size())}, {"n", joinedNames(sounds.convertedFromPa5x)}}));
    if (!sounds.moved.empty())
        report.details.push_back(
            shell::translate("Sounds të zhvendosur te bankat e Pa4X ({c}): {n}.",
                             {{"c", std::to_string(sounds.moved.size())}, {"n", joinedNames(sounds.moved)}}));
    if (!table.relocated.empty())
        report.details.push_back(shell::translate("{n} samples u zhvendosën brenda 99 bankave të Pa4X.",
                                                  {{"n", std::to_string(table.relocated.size())}}));
    if (!stereo.empty())
        report.details.push_back(stereoMadeMonoLine(stereo.size()));
    report.stereoSampleIds.insert(report.stereoSampleIds.end(), stereo.begin(), stereo.end());
    int resourceFiles = 0;
    const auto countResource = [&](const std::string& path) {
        if (hasUpperExtension(path, ".PCG") || hasUpperExtension(path, ".KMP") || hasUpperExtension(path, ".PCM"))
            ++resourceFiles;
    };
    for (const auto& [path, bytes] : output.fileBytes)
        countResource(path);
    for (const auto& [path, source] : output.fileSources)
        countResource(path);
    report.summaryLines.push_back(
        shell::translate("Skedarë burimesh të konvertuar: {n}", {{"n", std::to_string(resourceFiles)}}));
}

} // namespace brovane::convert
