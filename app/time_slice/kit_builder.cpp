#include "app/time_slice/kit_builder.h"

#include "app/convert/pcm_bank_file.h"
#include "app/formats/bank_tables.h"
#include "app/formats/hashing.h"
#include "app/formats/korf_container.h"
#include "app/formats/korf_record.h"
#include "app/formats/oc31.h"
#include "app/merge/resource_apply.h"
#include "app/shell/translate.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <set>

namespace brovane::style_ops {

namespace {

using formats::ByteVector;
using formats::ByteView;
using formats::SharedBytes;

constexpr std::size_t kSamplesPerPcmFile = 152;
constexpr std::size_t kCompactRecordSize = 24;

std::set<std::string> idsInUse(const merge::ResourceIndex& index)
{
    std::set<std::string> used;
    for (const auto& [id, sample] : index.samplesById) {
        used.insert(id);
    }
    for (const auto& [id, multisample] : index.multisamplesById) {
        used.insert(id);
    }
    if (index.kmpFile) {
        const formats::KmpLayout& layout = *index.kmpFile->layout;
        for (const ByteVector& row : index.kmpFile->drumSampleRows) {
            if (row.size() >= layout.drumSampleIdOffset + 8) {
                used.insert(formats::hexOfBytes(ByteView(row).subspan(layout.drumSampleIdOffset, 8)));
            }
        }
    }
    return used;
}

bool startsWithUserDk(const std::string& path)
{
    const std::string file = std::filesystem::path(path).filename().string();
    std::string upper;
    for (const char c : file.substr(0, 6)) {
        upper.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    }
    return upper == "USERDK";
}

void writeFile(const std::filesystem::path& path, ByteView bytes)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        throw TimeSliceBuildError("Skedari {p} nuk u shkrua", {{"p", path.string()}});
    }
}

// Every occurrence of the 8 bytes, scanning on after each replacement.
void replaceId(ByteVector& data, ByteView from, ByteView to)
{
    if (data.size() < 8) {
        return;
    }
    for (std::size_t i = 0; i + 8 <= data.size(); ++i) {
        if (std::equal(from.begin(), from.end(), data.begin() + static_cast<std::ptrdiff_t>(i))) {
            std::copy(to.begin(), to.end(), data.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
}

} // namespace

std::optional<FreeSoundSlot> findFreeSoundSlot(const merge::ResourceIndex& index,
                                               const formats::SoundEntry& templateSound)
{
    struct BankUse {
        std::set<int> programs;
        std::string file;
        bool drumKits = false;
    };
    std::map<int, BankUse> banks;
    for (const formats::SoundEntry& sound : index.sounds) {
        const int bank = formats::korfRecordBank(sound.entry.record.view());
        auto [it, added] = banks.try_emplace(bank);
        if (added) {
            it->second.file = sound.path;
        }
        it->second.programs.insert(formats::korfRecordSlot(sound.entry.record.view()));
        if (bank == 11 || startsWithUserDk(sound.path)) {
            it->second.drumKits = true;
        }
    }
    std::vector<int> candidates{formats::korfRecordBank(templateSound.entry.record.view())};
    for (const auto& [bank, use] : banks) {
        if (bank != candidates.front()) {
            candidates.push_back(bank);
        }
    }
    for (const int bank : candidates) {
        const auto it = banks.find(bank);
        if (it == banks.end() || it->second.drumKits) {
            continue;
        }
        const auto address = formats::userSoundAddress(bank, 0);
        if (!address || address->msb != 121) {
            continue;
        }
        for (int program = 0; program < 128; ++program) {
            if (!it->second.programs.contains(program)) {
                return FreeSoundSlot{bank, program, it->second.file};
            }
        }
    }
    return std::nullopt;
}

ByteVector singleSoundBankFile(bool compactRecord, ByteView record, ByteView chunk)
{
    if (compactRecord) {
        return formats::newKorfBank({{SharedBytes::copyOf(record), SharedBytes::copyOf(chunk)}});
    }
    formats::KorfContainer container = formats::emptyKorfContainer();
    container.items.push_back(
        formats::KorfItem{{formats::KorfEntry{SharedBytes::copyOf(record), SharedBytes::copyOf(chunk)}}});
    return container.encode();
}

TimeSliceKitBuilder::TimeSliceKitBuilder(merge::ResourceIndexPtr index, TimeSliceTemplate kitTemplate,
                                         SlicedAudio sliced, std::string name, std::uint32_t seed)
    : m_index(std::move(index)), m_template(std::move(kitTemplate)), m_sliced(std::move(sliced)),
      m_name(std::move(name)), m_ids(seed, idsInUse(*m_index))
{
}

std::filesystem::path TimeSliceKitBuilder::build(const std::filesystem::path& folder)
{
    // Only a folder of the caller's own making, still empty, is written into; nothing is ever deleted here.
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error) || !std::filesystem::is_empty(folder, error) || error) {
        throw TimeSliceBuildError("Dosja e ndërtimit duhet të jetë bosh: {p}", {{"p", folder.string()}});
    }
    if (!m_index->kmpFile || !m_index->kmpPath) {
        throw TimeSliceBuildError("Seti nuk ka skedar multisamplesh");
    }
    const bool stereoTemplate = m_template.isStereo();
    // The builder's own loop takes the mix and the normalised points in place: a long loop is not copied, and a
    // second build starts from the same audio and points.
    if (m_sliced.audio.isStereo() && !stereoTemplate) {
        m_sliced.audio = LoopAudio{{m_sliced.audio.monoSamples()}, m_sliced.audio.sampleRate};
    }
    m_sliced.starts = normalizeSlicePoints(m_sliced.starts, static_cast<std::int64_t>(m_sliced.audio.frameCount()));
    const SlicedAudio& sliced = m_sliced;
    const LoopAudio& audio = sliced.audio;
    const int firstKey = sliced.firstKey();
    const std::size_t n = sliced.sliceCount();
    const std::string storedName = nameBytes(m_name);

    struct Channel {
        std::string suffix;
        std::size_t source;
        const formats::Multisample* multisample;
    };
    std::vector<Channel> channels;
    if (stereoTemplate) {
        channels.push_back({"L", 0, &m_template.multisamples[0]});
        channels.push_back({"R", audio.isStereo() ? 1u : 0u, &m_template.multisamples[1]});
    }
    else {
        channels.push_back({"", 0, &m_template.multisamples[0]});
    }

    const formats::KorfEntry& templateSampleEntry = m_template.sample.entry;
    const SharedBytes templateSampleBody = formats::storedChunkBody(templateSampleEntry);
    const ByteView templateSampleId = m_template.sample.idBytes();
    const formats::KmpLayout& layout = *channels.front().multisample->layout;

    std::vector<ByteVector> sampleRows;
    std::vector<formats::Multisample> multisamples;
    std::map<std::size_t, std::vector<convert::PcmBankItem>> banks; // PCM bank -> samples with their slots
    std::vector<std::size_t> bankOrder;
    std::vector<std::pair<ByteVector, ByteVector>> renamedMultisamples; // template id -> new id
    std::size_t k = 0;
    for (const Channel& channel : channels) {
        const formats::Multisample& source = *channel.multisample;
        formats::Multisample made;
        made.layout = source.layout;
        made.zones.push_back(formats::KmpZone{emptyZoneRow(layout, source.zones[0].record, firstKey),
                                              ByteVector(layout.sampleRowSize, 0), std::nullopt, source.layout});
        for (std::size_t l = 0; l < n; ++l) {
            const auto samples = sliced.sliceSamples(channel.source, l);
            if (samples.empty()) {
                throw TimeSliceBuildError("Pjesa {n} është bosh", {{"n", std::to_string(l + 1)}});
            }
            const ByteVector id = m_ids.newId(templateSampleId);
            const std::string name = sampleName(storedName, l, channel.suffix);
            // The chunk: the template's tag and the body's length in front of the body, written in one buffer.
            ByteVector chunk(templateSampleEntry.chunk.view().begin(), templateSampleEntry.chunk.view().begin() + 4);
            formats::appendBe32(chunk, 0);
            appendSliceSampleBody(chunk, templateSampleBody.view(), id, audio.sampleRate, samples);
            const auto bodySize = static_cast<std::uint32_t>(chunk.size() - 8);
            for (int b = 0; b < 4; ++b) {
                chunk[4 + static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(bodySize >> (24 - 8 * b));
            }
            const std::size_t bank = k / kSamplesPerPcmFile;
            if (!banks.contains(bank)) {
                bankOrder.push_back(bank);
            }
            banks[bank].emplace_back(
                formats::KorfEntry{SharedBytes(formats::renameKorfRecord(templateSampleEntry.record.view(), name)),
                                   SharedBytes(std::move(chunk))},
                static_cast<std::uint8_t>(k % kSamplesPerPcmFile));
            const int key = firstKey + static_cast<int>(l);
            ByteVector row = sliceSampleRow(layout, source.zones[1].sample, name, id, k, audio.sampleRate, key);
            made.zones.push_back(
                formats::KmpZone{sliceZoneRow(layout, source.zones[1].record, static_cast<std::uint32_t>(k), key), row,
                                 static_cast<std::uint32_t>(k), source.layout});
            sampleRows.push_back(std::move(row));
            ++k;
        }
        const ByteVector newId = m_ids.newId(source.idBytes());
        const ByteView nameField = ByteView(source.record).subspan(layout.multisampleNameOffset, 24);
        made.record = sliceMultisampleRecord(
            layout, source.record, multisampleName(nameField, storedName, channel.suffix), firstKey, n, newId);
        renamedMultisamples.emplace_back(ByteVector(source.idBytes().begin(), source.idBytes().end()), newId);
        multisamples.push_back(std::move(made));
    }

    formats::KmpFile kmp;
    kmp.layout = &layout;
    kmp.header = m_index->kmpFile->header;
    kmp.sampleRows = sampleRows;
    kmp.multisamples = multisamples;
    for (const auto& multisample : kmp.multisamples) {
        for (const auto& zone : multisample.zones) {
            kmp.zoneRows.push_back(zone.record);
        }
    }
    const std::vector<formats::SourceText> faults = kmp.keyMapFaults();
    if (!faults.empty()) {
        const formats::SourceText& fault = faults.front();
        throw TimeSliceBuildError("KMP: {@e}", shell::nestedText("e", {fault.text, fault.params}));
    }
    const auto presentKmp = m_index->readFile(*m_index->kmpPath);
    if (!presentKmp) {
        throw TimeSliceBuildError("Skedari {p} nuk lexohet", {{"p", *m_index->kmpPath}});
    }
    writeFile(folder / *m_index->kmpPath, merge::rewriteSingleEntryFile(*presentKmp, kmp.toBytes()));

    for (const std::size_t bank : bankOrder) {
        const std::string number = (bank + 1 < 10 ? "0" : "") + std::to_string(bank + 1);
        writeFile(folder / "PCM" / ("RAM" + number + ".PCM"),
                  convert::buildPcmBankFile(banks[bank], static_cast<std::uint8_t>(bank), templateSampleEntry));
    }

    ByteVector data = m_template.sound.data;
    for (const auto& [from, to] : renamedMultisamples) {
        replaceId(data, from, to);
    }
    m_slot = findFreeSoundSlot(*m_index, m_template.sound);
    if (!m_slot) {
        throw TimeSliceBuildError(kUserSoundBanksFull);
    }
    const formats::KorfEntry& soundEntry = m_template.sound.entry;
    const ByteVector chunk = formats::packKorfChunk(soundEntry, data);
    const std::string soundName = storedName.substr(0, 16);
    ByteVector record;
    const bool compact = soundEntry.record.size() == kCompactRecordSize;
    if (compact) {
        record.assign(soundEntry.record.view().begin(), soundEntry.record.view().end());
        std::fill(record.begin(), record.begin() + 18, 0);
        std::copy(soundName.begin(), soundName.end(), record.begin());
        record[19] = static_cast<std::uint8_t>(m_slot->bank);
        record[20] = static_cast<std::uint8_t>(m_slot->program);
    }
    else {
        const formats::KorfEntry named = soundEntry.withName(soundName);
        record = formats::patchKorfRecord(named.record.view(), static_cast<std::uint8_t>(m_slot->bank),
                                          static_cast<std::uint8_t>(m_slot->program));
    }
    const std::string bankFile = std::filesystem::path(m_slot->bankFile).filename().string();
    writeFile(folder / "SOUND" / bankFile, singleSoundBankFile(compact, record, chunk));
    return folder;
}

} // namespace brovane::style_ops
