#include "testing/merge_resource_fixtures.h"

#include "app/formats/bank_tables.h"
#include "app/formats/kmp_file.h"

#include <cstdio>
#include <map>
#include <set>

namespace brovane::testing {

namespace {

std::string pcmPath(int file)
{
    char name[32];
    std::snprintf(name, sizeof name, "PCM/RAM%02d.PCM", file + 1);
    return name;
}

std::string pcgPath(int bank)
{
    return "SOUND/" + formats::userPcgFile(bank).value_or("BANK" + std::to_string(bank) + ".PCG");
}

Bytes pcgBankOf(const std::vector<FixtureSound>& sounds, bool compact)
{
    if (!compact)
        return pcgBank(sounds);
    KorfBankBuilder builder(KorfBankBuilder::Form::Compact);
    for (const auto& s : sounds)
        builder.add(KorfRecordFields{s.name, 4, s.bank, s.slot, 0x10, 0}, 0x1005, soundData(s), true);
    return builder.build();
}

Bytes pcmBankOf(const FixtureResources& r, std::uint8_t file, bool compact)
{
    if (!compact)
        return pcmBank(r, file).bytes;
    KorfBankBuilder builder(KorfBankBuilder::Form::Compact);
    for (const auto& s : r.samples)
        if (s.pcmBank == file)
            builder.addRaw(compactRecord({s.name, 6, s.pcmBank, s.slot, 0x12, 0}),
                           chunk(0x1200, 0, 0x18, pcmSampleBody(r.layout, s)));
    return builder.build();
}

void putBytes(Bytes& out, std::size_t at, const Id8& id)
{
    std::copy(id.begin(), id.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
}

} // namespace

// Written field by field from the layout's offsets.
Bytes pa4xKmpPayloadOf(const FixtureResources& r)
{
    const formats::KmpLayout& l = formats::pa4xKmpLayout();
    std::size_t zoneCount = 0;
    for (const auto& m : r.multisamples)
        zoneCount += m.zones.size();
    Bytes out{0, 3};
    for (const std::size_t n : {r.samples.size(), r.drumSamples.size(), zoneCount, r.multisamples.size()})
        putBe16(out, static_cast<std::uint16_t>(n));
    out.reserve(out.size() + r.samples.size() * l.sampleRowSize + zoneCount * l.zoneRowSize +
                r.multisamples.size() * l.multisampleRowSize);
    for (const auto& s : r.samples) {
        Bytes row(l.sampleRowSize, 0);
        row[4] = 0x02;
        row[l.sampleFormatOffset] = 0x30;
        for (std::size_t i = 0; i < 16 && i < s.name.size(); ++i)
            row[l.sampleNameOffset + i] = static_cast<std::uint8_t>(s.name[i]);
        putBytes(row, l.sampleIdOffset, s.id);
        row[l.samplePcmBankOffset] = s.pcmBank;
        row[l.samplePcmSlotOffset] = s.slot;
        setBe32(row, l.sampleRateOffset - 2, s.rate);
        row[l.sampleRootKeyOffset] = s.rootKey;
        out.insert(out.end(), row.begin(), row.end());
    }
    if (!r.drumSamples.empty())
        throw std::logic_error("large sets carry no drum samples");
    for (const auto& m : r.multisamples) {
        for (const auto& z : m.zones) {
            Bytes row(l.zoneRowSize, 0);
            setBe16(row, 0, z.sample < 0 ? 0xFFFF : static_cast<std::uint16_t>(z.sample));
            row[2] = 1;
            row[l.zoneTopKeyOffset] = z.topKey;
            row[l.zoneRootKeyOffset] = z.rootKey;
            out.insert(out.end(), row.begin(), row.end());
        }
    }
    std::size_t first = 0;
    for (const auto& m : r.multisamples) {
        Bytes row(l.multisampleRowSize, 0);
        for (std::size_t i = 0; i < 16 && i < m.name.size(); ++i)
            row[l.multisampleNameOffset + i] = static_cast<std::uint8_t>(m.name[i]);
        setBe16(row, l.firstZoneOffset, static_cast<std::uint16_t>(first));
        for (int key = 0; key < 128; ++key) {
            std::uint8_t zone = 255;
            for (std::size_t z = 0; z < m.zones.size() && zone == 255; ++z)
                if (key <= m.zones[z].topKey)
                    zone = static_cast<std::uint8_t>(z);
            row[l.keyMapOffset + static_cast<std::size_t>(key)] = zone;
        }
        row[l.zoneCountOffset] = static_cast<std::uint8_t>(m.zones.size());
        putBytes(row, l.multisampleIdOffset, m.id);
        out.insert(out.end(), row.begin(), row.end());
        first += m.zones.size();
    }
    return out;
}

namespace {

std::uint32_t mix(std::uint32_t x)
{
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

} // namespace

FileTree resourceSetFiles(const ResourceSetSpec& spec)
{
    FileTree files;
    std::map<int, std::vector<FixtureSound>> banks;
    for (const auto& sound : spec.sounds)
        banks[sound.bank].push_back(sound);
    for (const auto& [bank, sounds] : banks)
        files[pcgPath(bank)] = pcgBankOf(sounds, spec.compactSounds);
    const auto& r = spec.resources;
    if (!r.multisamples.empty() || !r.drumSamples.empty())
        files["MULTISMP/RAM.KMP"] = kmpContainer(r);
    std::set<std::uint8_t> pcmFiles;
    for (const auto& sample : r.samples)
        pcmFiles.insert(sample.pcmBank);
    for (std::uint8_t file : pcmFiles)
        files[pcmPath(file)] = pcmBankOf(r, file, spec.compactSamples);
    return files;
}

Id8 largeSetMultisampleId(int sound, std::uint8_t variant)
{
    return fixtureId(0x05, 0x31, (std::uint32_t{variant} << 20) | static_cast<std::uint32_t>(sound));
}

FileTree largeResourceSet(const LargeResourceSetOptions& o)
{
    const auto varied = [&](int n) { return o.variantEvery > 0 && (n + 1) % o.variantEvery == 0; };
    FixtureResources r;
    r.layout = ResourceLayout::Pa4X;
    std::vector<FixtureSound> sounds;
    const auto& banks = formats::pa4xUserBanks();
    std::vector<int> soundBanks;
    for (const auto& bank : banks)
        if (bank.msb == 121)
            soundBanks.push_back(bank.bank);
    const int perFile = 152;
    int sampleNumber = 0;
    const auto addSample = [&](std::uint8_t variant, std::uint32_t seed) {
        FixtureSample s;
        s.name = "S" + std::to_string(sampleNumber);
        s.id = fixtureId(0x45, variant, static_cast<std::uint32_t>(sampleNumber));
        s.audio.resize(o.frames);
        for (std::size_t i = 0; i < o.frames; ++i)
            s.audio[i] = static_cast<std::int16_t>(mix(seed * 7919U + static_cast<std::uint32_t>(i)));
        s.pcmBank = static_cast<std::uint8_t>(sampleNumber / perFile);
        s.slot = static_cast<std::uint8_t>(sampleNumber % perFile);
        r.samples.push_back(std::move(s));
        return sampleNumber++;
    };
    for (int i = 0; i < o.sounds; ++i) {
        const std::uint8_t variant = varied(i) ? o.variant : 0;
        FixtureMultisample m;
        m.name = "M" + std::to_string(i);
        m.id = largeSetMultisampleId(i, variant);
        for (int z = 0; z < o.zones; ++z) {
            const int top = z + 1 == o.zones ? 127 : (z + 1) * 128 / o.zones - 1;
            const int sample = addSample(variant, (static_cast<std::uint32_t>(variant) << 24) ^
                                                      static_cast<std::uint32_t>(i * o.zones + z));
            m.zones.push_back({sample, static_cast<std::uint8_t>(top), 60});
        }
        r.multisamples.push_back(std::move(m));
        FixtureSound sound;
        sound.name = "Sound " + std::to_string(i);
        sound.bank = static_cast<std::uint8_t>(soundBanks[static_cast<std::size_t>(i / 64) % soundBanks.size()]);
        sound.slot = static_cast<std::uint8_t>(i % 64);
        sound.calls = {largeSetMultisampleId(i, variant)};
        sounds.push_back(std::move(sound));
    }
    for (int e = 0; e < o.extraSamples; ++e)
        addSample(0, 0x80000000U + static_cast<std::uint32_t>(e));

    FileTree files;
    std::map<int, std::vector<FixtureSound>> byBank;
    for (const auto& sound : sounds)
        byBank[sound.bank].push_back(sound);
    for (const auto& [bank, list] : byBank)
        files[pcgPath(bank)] = pcgBank(list);
    files["MULTISMP/RAM.KMP"] = KorfBankBuilder(KorfBankBuilder::Form::Long)
                                    .add(KorfRecordFields{"RAM", 5, 1, 0, 0, 0}, 0x1105, pa4xKmpPayloadOf(r), false)
                                    .build();
    for (int file = 0; file * perFile < sampleNumber; ++file)
        files[pcmPath(file)] = pcmBank(r, static_cast<std::uint8_t>(file)).bytes;
    return files;
}

namespace {

// The USER banks of one kind (121 Sounds, 120 Drum Kits) in bank order.
std::vector<int> userBanksOf(int msb)
{
    std::vector<int> out;
    for (const auto& bank : formats::pa4xUserBanks())
        if (bank.msb == msb)
            out.push_back(bank.bank);
    return out;
}

// Bank and slot of the i-th entry of one kind, 128 a bank.
std::pair<int, int> limitSetPlace(int msb, int i)
{
    return {userBanksOf(msb).at(static_cast<std::size_t>(i / 128)), i % 128};
}

} // namespace

FileTree limitResourceSet(const LimitResourceSetOptions& o)
{
    FixtureResources r;
    r.layout = ResourceLayout::Pa4X;
    const int perFile = 152;
    std::map<int, std::vector<FixtureSound>> byBank;
    const auto addSound = [&](int msb, int i, std::vector<Id8> calls) {
        const auto [bank, slot] = limitSetPlace(msb, i);
        byBank[bank].push_back({(msb == formats::kDrumKitBankMsb ? "Kit " : "Sound ") + std::to_string(i),
                                static_cast<std::uint8_t>(bank), static_cast<std::uint8_t>(slot), std::move(calls)});
    };
    for (int i = 0; i < o.sounds; ++i) {
        const int samples =
            static_cast<std::size_t>(i) < o.soundSamples.size() ? o.soundSamples[static_cast<std::size_t>(i)] : 0;
        if (samples == 0) {
            addSound(formats::kSoundBankMsb, i, {});
            continue;
        }
        FixtureMultisample m{"M" + std::to_string(i), fixtureId(0x4C, 0x4D, static_cast<std::uint32_t>(i)), {}};
        for (int z = 0; z < samples; ++z) {
            const auto n = static_cast<int>(r.samples.size());
            FixtureSample s{"S" + std::to_string(n), fixtureId(0x4C, 0x53, static_cast<std::uint32_t>(n))};
            s.compressed = true;
            s.codes = {0, 0};
            if (static_cast<std::size_t>(n) < o.statedFrames.size())
                s.statedFrames = o.statedFrames[static_cast<std::size_t>(n)];
            s.pcmBank = static_cast<std::uint8_t>(n / perFile);
            s.slot = static_cast<std::uint8_t>(n % perFile);
            r.samples.push_back(std::move(s));
            const int top = z + 1 == samples ? 127 : (z + 1) * 128 / samples - 1;
            m.zones.push_back({n, static_cast<std::uint8_t>(top), 60});
        }
        addSound(formats::kSoundBankMsb, i, {m.id});
        r.multisamples.push_back(std::move(m));
    }
    for (int i = 0; i < o.drumKits; ++i)
        addSound(formats::kDrumKitBankMsb, i, {});

    FileTree files;
    for (const auto& [bank, list] : byBank)
        files[pcgPath(bank)] = pcgBank(list);
    if (!r.multisamples.empty())
        files["MULTISMP/RAM.KMP"] = KorfBankBuilder(KorfBankBuilder::Form::Long)
                                        .add(KorfRecordFields{"RAM", 5, 1, 0, 0, 0}, 0x1105, pa4xKmpPayloadOf(r), false)
                                        .build();
    for (int file = 0; file * perFile < static_cast<int>(r.samples.size()); ++file)
        files[pcmPath(file)] = pcmBank(r, static_cast<std::uint8_t>(file)).bytes;
    return files;
}

formats::SoundAddress limitSetSoundAddress(int sound)
{
    const auto [bank, slot] = limitSetPlace(formats::kSoundBankMsb, sound);
    return *formats::userSoundAddress(bank, slot);
}

formats::SoundAddress limitSetDrumKitAddress(int kit)
{
    const auto [bank, slot] = limitSetPlace(formats::kDrumKitBankMsb, kit);
    return *formats::userSoundAddress(bank, slot);
}

FileTree userResourceFaultSet()
{
    ResourceSetSpec spec;
    spec.resources = sampleFixtureResources(ResourceLayout::Pa4X);
    FixtureResources& r = spec.resources;
    r.multisamples[0].zones[1].rootKey = 69;
    r.samples[3].slot = r.samples[2].slot;
    r.samples[3].statedFrames = 80;
    spec.sounds = {{"One", 9, 0, {r.multisamples[0].id}},
                   {"Two", 9, 0, {r.multisamples[0].id}},
                   {"Three", 9, 0, {fixtureId(0x05, 0x31, 0x998), fixtureId(0x05, 0x31, 0x999)}}};
    FileTree files = resourceSetFiles(spec);
    files.erase("PCM/RAM01.PCM");
    files["PCM/RAM04.PCM"] = files.at("PCM/RAM02.PCM");
    files.erase("PCM/RAM02.PCM");
    files["SOUND/BROKEN.PCG"] = {'n', 'o', ' ', 'b', 'a', 'n', 'k'};
    return files;
}

} // namespace brovane::testing
