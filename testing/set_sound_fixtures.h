#pragma once
// Open sets for the synth's tests: the resources of pa4x_resource_fixtures.h with Sounds, Drum Kits whose key layer
// tables are written byte by byte, and the index the synth reads them through. Header-only: the tests that use it
// link the merge library.
#include "app/merge/resource_index.h"
#include "testing/pa4x_resource_fixtures.h"

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace brovane::testing {

inline std::vector<std::int16_t> ramp(std::size_t n, int step)
{
    std::vector<std::int16_t> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<std::int16_t>((static_cast<int>(i) * step) % 20000);
    return v;
}

inline FixtureSample linearSample(const char* name, std::uint32_t n, std::size_t frames, std::uint8_t slot,
                                  std::uint8_t bank = 0)
{
    FixtureSample s{name, fixtureId(0x45, 0x2b, n)};
    s.audio = ramp(frames, static_cast<int>(n) * 7 + 3);
    s.slot = slot;
    s.pcmBank = bank;
    return s;
}

// A drum layer: its top velocity, the drum sample it plays (none: a factory sample), level byte, transpose, tune and
// the 24-bit factory sample number of a nameless layer.
struct Layer {
    int top = 127;
    std::optional<Id8> id;
    int level = 48;
    int transpose = 0;
    int tune = 0;
    int code = 0;
};

// Drum Kit data: a key table of stride 20 (layer count at 3) from byte 7, then 20-byte layer records.
inline formats::ByteVector drumKitData(std::vector<std::vector<Layer>> keys)
{
    keys.resize(128);
    for (std::size_t k = 0; k < 128; ++k)
        if (keys[k].empty())
            keys[k].push_back(Layer{127, std::nullopt, 48, 0, 0, 0x010000 + static_cast<int>(k)});
    const std::size_t start = 7, stride = 20;
    formats::ByteVector data(start + 128 * stride + 3, 0);
    int running = 0;
    for (std::size_t k = 0; k < 128; ++k) {
        const std::size_t at = start + stride * k;
        data[at + 1] = static_cast<std::uint8_t>(running >> 8);
        data[at + 2] = static_cast<std::uint8_t>(running);
        data[at + 3] = static_cast<std::uint8_t>(keys[k].size());
        // Velocity bytes sit in the last 8 bytes of the key's record.
        for (std::size_t l = 0; l < keys[k].size() && l < 8; ++l)
            data[at + stride - 8 + l] = static_cast<std::uint8_t>(keys[k][l].top);
        running += static_cast<int>(keys[k].size());
    }
    const std::size_t e = start + 128 * stride;
    data[e + 1] = static_cast<std::uint8_t>((running >> 8) | 0x80);
    data[e + 2] = static_cast<std::uint8_t>(running);
    for (const auto& layers : keys)
        for (const Layer& layer : layers) {
            formats::ByteVector r(20, 0);
            r[1] = static_cast<std::uint8_t>(layer.code >> 16);
            r[2] = static_cast<std::uint8_t>(layer.code >> 8);
            r[3] = static_cast<std::uint8_t>(layer.code);
            r[4] = static_cast<std::uint8_t>(static_cast<std::int8_t>(layer.level));
            r[5] = static_cast<std::uint8_t>(static_cast<std::int8_t>(layer.transpose));
            r[6] = static_cast<std::uint8_t>(static_cast<std::int8_t>(layer.tune));
            if (layer.id)
                std::copy(layer.id->begin(), layer.id->end(), r.begin() + 12);
            data.insert(data.end(), r.begin(), r.end());
        }
    return data;
}

struct SetFixture {
    FixtureResources resources;
    std::vector<FixtureSound> sounds;
    std::vector<std::pair<std::uint8_t, formats::ByteVector>> drumKits; // slot in bank 11, data
    bool withKmp = true;
    std::optional<Bytes> kmpBytes; // in place of the container of `resources`
    std::vector<std::uint8_t> pcmBanks{0, 1};
    std::set<std::string> unreadable; // listed, but gone when read again
    // Loop points written into a sample's header (by its id) in place of the fixture's.
    std::vector<std::pair<Id8, std::pair<std::uint32_t, std::uint32_t>>> loops;

    // The bank with each sample's loop fields rewritten: they follow its id in its chunk body at 50 and 54.
    Bytes withLoops(Bytes bank) const
    {
        for (const auto& [id, loop] : loops) {
            for (std::size_t at = 0; at + 58 <= bank.size(); ++at) {
                if (!std::equal(id.begin(), id.end(), bank.begin() + static_cast<std::ptrdiff_t>(at)) ||
                    (bank[at + 9] != 0x10 && bank[at + 9] != 0x80))
                    continue;
                for (int i = 0; i < 4; ++i) {
                    bank[at + 50 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(loop.first >> (24 - 8 * i));
                    bank[at + 54 + static_cast<std::size_t>(i)] =
                        static_cast<std::uint8_t>(loop.second >> (24 - 8 * i));
                }
            }
        }
        return bank;
    }

    merge::ResourceIndexPtr build() const
    {
        merge::ResourceIndexBuilder builder;
        merge::ResourceIndexOptions options;
        const auto add = [&](const std::string& path, const formats::ByteVector& bytes) {
            builder.addFile(path, formats::SharedBytes(bytes));
            if (!unreadable.contains(path))
                options.files[path] = formats::SharedBytes(bytes);
        };
        if (withKmp)
            add("MULTISMP/RAM.KMP", kmpBytes ? *kmpBytes : kmpContainer(resources));
        for (const std::uint8_t bank : pcmBanks)
            add("PCM/RAM0" + std::to_string(bank + 1) + ".PCM", withLoops(pcmBank(resources, bank).bytes));
        add("BANK/USER01.PCG", pcgBank(sounds));
        KorfBankBuilder kits;
        for (const auto& [slot, data] : drumKits)
            kits.add(KorfRecordFields{"Kit " + std::to_string(slot), 4, 11, slot, 0x10, 0}, 0x1005, data, true);
        add("BANK/USERDK01.PCG", kits.build());
        return builder.build(std::move(options));
    }
};

} // namespace brovane::testing
