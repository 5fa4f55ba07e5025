#include "testing/pa4x_resource_fixtures.h"

#include "app/formats/korf_container.h"
#include "app/formats/oc31.h"
#include "app/formats/pcg_sounds.h"

#include <cmath>
#include <stdexcept>

namespace brovane::testing {

namespace {

void putName(Bytes& row, std::size_t offset, const std::string& name, std::size_t width)
{
    for (std::size_t i = 0; i < width && i < name.size(); ++i) {
        row[offset + i] = static_cast<std::uint8_t>(name[i]);
    }
}

void putId(Bytes& row, std::size_t offset, const Id8& id)
{
    std::copy(id.begin(), id.end(), row.begin() + static_cast<std::ptrdiff_t>(offset));
}

void putIndex(Bytes& row, std::size_t offset, bool wide, int index)
{
    if (wide) {
        setBe32(row, offset, index < 0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(index));
    }
    else {
        setBe16(row, offset, index < 0 ? 0xFFFFu : static_cast<std::uint16_t>(index));
    }
}

Bytes sampleRow(ResourceLayout layout, const FixtureSample& s)
{
    const bool pa5x = layout == ResourceLayout::Pa5X;
    Bytes row(pa5x ? 122 : 111, 0);
    row[4] = 0x02;
    row[5] = s.compressed ? 0x52 : 0x30;
    if (!pa5x) {
        setBe16(row, 60, static_cast<std::uint16_t>(s.c1));
        setBe16(row, 62, static_cast<std::uint16_t>(s.c2));
    }
    putName(row, pa5x ? 75 : 80, s.name, 16);
    const std::size_t id = pa5x ? 107 : 96;
    putId(row, id, s.id);
    row[id + 8] = s.pcmBank;
    row[id + 9] = s.slot;
    setBe32(row, id + 10, s.rate);
    row[id + 14] = s.rootKey;
    return row;
}

Bytes drumRow(ResourceLayout layout, const FixtureDrumSample& d)
{
    if (layout == ResourceLayout::Pa5X) {
        Bytes row(126, 0xFF);
        std::fill(row.begin(), row.begin() + 32, 0);
        putName(row, 0, d.name, 16);
        putIndex(row, 32, true, d.left);
        putIndex(row, 36, true, d.right);
        row[112] = 0x01;
        putId(row, 118, d.id);
        return row;
    }
    Bytes row(48, 0xFF);
    putIndex(row, 0, false, d.left);
    putIndex(row, 2, false, d.right);
    row[8] = 0x81;
    row[9] = 0x07;
    std::fill(row.begin() + 10, row.begin() + 40, 0);
    putName(row, 12, d.name, 16);
    putId(row, 40, d.id);
    return row;
}

Bytes zoneRow(ResourceLayout layout, const FixtureZone& z)
{
    if (layout == ResourceLayout::Pa5X) {
        Bytes row(16, 0);
        putIndex(row, 0, true, z.sample);
        row[6] = 0x80;
        row[8] = 0x80;
        row[10] = z.topKey;
        row[11] = z.rootKey;
        return row;
    }
    Bytes row(20, 0);
    putIndex(row, 0, false, z.sample);
    row[2] = 1;
    row[3] = z.topKey;
    row[4] = z.rootKey;
    return row;
}

Bytes multisampleRow(ResourceLayout layout, const FixtureMultisample& m, std::uint32_t firstZone)
{
    const bool pa5x = layout == ResourceLayout::Pa5X;
    Bytes row(pa5x ? 176 : 166, 0);
    putName(row, pa5x ? 0 : 2, m.name, 16);
    if (pa5x) {
        setBe32(row, 32, firstZone);
    }
    else {
        setBe16(row, 26, static_cast<std::uint16_t>(firstZone));
    }
    const std::size_t keyMap = pa5x ? 36 : 28;
    for (int key = 0; key < 128; ++key) {
        std::uint8_t zone = 255;
        for (std::size_t z = 0; z < m.zones.size(); ++z) {
            if (key <= m.zones[z].topKey) {
                zone = static_cast<std::uint8_t>(z);
                break;
            }
        }
        row[keyMap + static_cast<std::size_t>(key)] = zone;
    }
    row[pa5x ? 166 : 156] = static_cast<std::uint8_t>(m.zones.size());
    putId(row, pa5x ? 168 : 158, m.id);
    return row;
}

} // namespace

Id8 fixtureId(std::uint8_t a, std::uint8_t b, std::uint32_t n)
{
    return Id8{a,
               b,
               0x10,
               0x20,
               static_cast<std::uint8_t>(n >> 24),
               static_cast<std::uint8_t>(n >> 16),
               static_cast<std::uint8_t>(n >> 8),
               static_cast<std::uint8_t>(n)};
}

std::uint32_t FixtureSample::frames() const
{
    const std::size_t data = compressed ? codes.size() : audio.size();
    return static_cast<std::uint32_t>(data / static_cast<std::size_t>(channels));
}

Bytes pcmSampleBody(ResourceLayout layout, const FixtureSample& s)
{
    const bool pa5x = layout == ResourceLayout::Pa5X;
    Bytes header(66, 0);
    putId(header, 0, s.id);
    header[8] = static_cast<std::uint8_t>(s.channels);
    header[9] = s.compressed ? 0x80 : 0x10;
    setBe32(header, 10, s.rate);
    const std::uint32_t frames = s.statedFrames != 0 ? s.statedFrames : s.frames();
    setBe32(header, 14, frames);
    setBe32(header, 54, frames == 0 ? 0 : frames - 1);
    setBe32(header, 62, frames == 0 ? 0 : frames - 1);
    Bytes data;
    if (s.compressed) {
        data = s.codes;
        if (!pa5x) {
            // The keyboard's order: the codes of each pair of frames swapped.
            for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
                std::swap(data[i], data[i + 1]);
            }
        }
    }
    else {
        for (const std::int16_t v : s.audio) {
            const auto u = static_cast<std::uint16_t>(v);
            const auto hi = static_cast<std::uint8_t>(u >> 8);
            const auto lo = static_cast<std::uint8_t>(u);
            data.push_back(pa5x ? lo : hi);
            data.push_back(pa5x ? hi : lo);
        }
    }
    if (!pa5x) {
        return concat({header, data});
    }
    Bytes prefix{0, 0, 0, 8, 0, 0, 0, 0x42};
    Bytes tail{1, 0, 0, 8};
    putBe32(tail, static_cast<std::uint32_t>(data.size()));
    return concat({prefix, header, tail, data});
}

Bytes kmpPayload(const FixtureResources& r)
{
    const bool pa5x = r.layout == ResourceLayout::Pa5X;
    std::size_t zoneCount = 0;
    for (const auto& m : r.multisamples) {
        zoneCount += m.zones.size();
    }
    Bytes out{static_cast<std::uint8_t>(pa5x ? 1 : 0), 3};
    for (const std::size_t n : {r.samples.size(), r.drumSamples.size(), zoneCount, r.multisamples.size()}) {
        if (pa5x) {
            putBe32(out, static_cast<std::uint32_t>(n));
        }
        else {
            putBe16(out, static_cast<std::uint16_t>(n));
        }
    }
    for (const auto& s : r.samples) {
        out = concat({out, sampleRow(r.layout, s)});
    }
    for (const auto& d : r.drumSamples) {
        out = concat({out, drumRow(r.layout, d)});
    }
    for (const auto& m : r.multisamples) {
        for (const auto& z : m.zones) {
            out = concat({out, zoneRow(r.layout, z)});
        }
    }
    std::uint32_t first = 0;
    for (const auto& m : r.multisamples) {
        out = concat({out, multisampleRow(r.layout, m, first)});
        first += static_cast<std::uint32_t>(m.zones.size());
    }
    return out;
}

Bytes kmpContainer(const FixtureResources& r)
{
    return KorfBankBuilder(KorfBankBuilder::Form::Long)
        .add(KorfRecordFields{"RAM", 5, 1, 0, 0, 0}, r.layout == ResourceLayout::Pa5X ? 0x1106 : 0x1105, kmpPayload(r),
             true)
        .build();
}

KorfBankBuilder::Built pcmBank(const FixtureResources& r, std::uint8_t bank)
{
    KorfBankBuilder builder(KorfBankBuilder::Form::Long);
    for (const auto& s : r.samples) {
        if (s.pcmBank != bank) {
            continue;
        }
        const KorfRecordFields fields{s.name, 6, s.pcmBank, s.slot, 0x12, 0};
        builder.addRaw(longRecord(fields, s.id), chunk(0x1200, 0, 0x18, pcmSampleBody(r.layout, s)));
    }
    return builder.buildWithLayout();
}

Bytes soundData(const FixtureSound& sound)
{
    const std::size_t n = std::max<std::size_t>(1, sound.calls.size());
    Bytes data(313 + 200 * n + 23, 0);
    data[1] = 19;
    for (std::size_t k = 0; k < sound.calls.size(); ++k) {
        putId(data, 313 + 200 * k, sound.calls[k]);
    }
    return data;
}

Bytes pcgBank(const std::vector<FixtureSound>& sounds)
{
    KorfBankBuilder builder(KorfBankBuilder::Form::Long);
    for (const auto& s : sounds) {
        builder.add(KorfRecordFields{s.name, 4, s.bank, s.slot, 0x10, 0}, 0x1005, soundData(s), true);
    }
    return builder.build();
}

FixtureResources sampleFixtureResources(ResourceLayout layout)
{
    FixtureResources r;
    r.layout = layout;
    const bool pa5x = layout == ResourceLayout::Pa5X;
    auto tone = [](std::size_t n, double step, int amplitude) {
        std::vector<std::int16_t> v(n);
        for (std::size_t i = 0; i < n; ++i) {
            v[i] = static_cast<std::int16_t>(std::lround(amplitude * std::sin(step * static_cast<double>(i))));
        }
        return v;
    };
    FixtureSample piano{"Piano C4", fixtureId(0x45, 0x2b, 1)};
    piano.compressed = true;
    piano.codes = Bytes{0x10, 0x20, 0x08, 0xF0, 0xE8, 0x00, 0x04, 0x11, 0x91, 0x7F, 0x80, 0x01};
    piano.c1 = pa5x ? 0 : 31066;
    piano.c2 = pa5x ? 0 : -14785;
    piano.slot = 0;
    FixtureSample shared{"Shared A3", fixtureId(0x45, 0x2b, 2)};
    shared.audio = tone(300, 0.05, 12000);
    shared.slot = 1;
    shared.rootKey = 57;
    FixtureSample kick{"Kick", fixtureId(0x45, 0x2b, 3)};
    kick.channels = pa5x ? 2 : 1;
    kick.audio = tone(pa5x ? 400 : 200, 0.3, 20000);
    kick.pcmBank = 1;
    kick.slot = 0;
    kick.rootKey = 36;
    FixtureSample unused{"Unused", fixtureId(0x45, 0x2b, 4)};
    unused.audio = tone(50, 0.5, -3000);
    unused.pcmBank = 1;
    unused.slot = 1;
    r.samples = {piano, shared, kick, unused};
    r.drumSamples = {{"Kick", fixtureId(0x05, 0x31, 0x100), 2, -1}, {"Nothing", fixtureId(0x05, 0x31, 0x101), -1, -1}};
    r.multisamples = {
        {"Piano", fixtureId(0x05, 0x31, 0x200), {{0, 59, 60}, {1, 127, 57}}},
        {"Pad", fixtureId(0x05, 0x31, 0x201), {{1, 80, 57}, {-1, 127, 90}}},
    };
    return r;
}

Bytes pcgBankWithAnUndecodableSound(const Bytes& bank, const std::string& path)
{
    for (std::size_t bit = bank.size() * 8; bit-- > 0;) {
        Bytes flipped = bank;
        flipped[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
        const formats::SharedBytes bytes(formats::ByteVector(flipped.begin(), flipped.end()));
        try {
            formats::readKorfListing(bytes);
        }
        catch (const std::exception&) {
            continue;
        }
        try {
            formats::listSoundEntries(bytes, path);
        }
        catch (const std::exception&) {
            return flipped;
        }
    }
    throw std::logic_error("no single bit makes a Sound of the bank undecodable");
}

} // namespace brovane::testing
