#pragma once
// SF2 files assembled generator by generator, for the reader's cases the writer never makes: preset-level
// generators, global zones, missing or damaged chunks and numbers that point past their chunks.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace brovane::synth_model::test {

using Bytes = std::vector<std::uint8_t>;
using GeneratorList = std::vector<std::pair<int, int>>; // (operator, 16-bit amount)

inline int range(int low, int high)
{
    return low | (high << 8);
}

struct RawSample {
    std::uint32_t start = 0, end = 0, loopStart = 0, loopEnd = 0, rate = 44100;
    int key = 60, correction = 0;
};

// One modulator record: source, destination generator, amount, amount source and transform.
struct RawModulator {
    int source = 0, destination = 0, amount = 0, amountSource = 0, transform = 0;
};
using ModulatorLists = std::vector<std::vector<RawModulator>>; // by zone; a zone past the end has none

struct RawPreset {
    std::string name;
    int program = 0, bank = 0;
    std::vector<GeneratorList> zones;
    ModulatorLists modulators;
};

struct RawFont {
    std::vector<std::int16_t> samples;
    std::vector<RawSample> headers;
    std::vector<RawPreset> presets;
    std::vector<std::vector<GeneratorList>> instruments;
    // By instrument. The modulator lists (pmod, imod) are written only when some preset or instrument has one.
    std::vector<ModulatorLists> instrumentModulators;
    // (identifier, data) of the leaf chunks in the order written; edit it before assemble().
    std::vector<std::pair<std::string, Bytes>> chunks() const;
};

inline void put16(Bytes& out, int v)
{
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}
inline void put32(Bytes& out, std::uint32_t v)
{
    put16(out, static_cast<int>(v & 0xFFFF));
    put16(out, static_cast<int>(v >> 16));
}
inline void putName(Bytes& out, const std::string& name)
{
    Bytes field(20, 0);
    for (std::size_t i = 0; i < name.size() && i < 19; ++i) {
        field[i] = static_cast<std::uint8_t>(name[i]);
    }
    out.insert(out.end(), field.begin(), field.end());
}

inline std::vector<std::pair<std::string, Bytes>> RawFont::chunks() const
{
    Bytes smpl, phdr, pbag, pgen, inst, ibag, igen, shdr, pmod, imod;
    for (const std::int16_t s : samples) {
        put16(smpl, s);
    }
    const auto zoneTable = [](Bytes& bag, Bytes& gen, Bytes& mod, int& bags, int& gens, int& mods,
                              const std::vector<GeneratorList>& zones, const ModulatorLists& modulators) {
        for (std::size_t z = 0; z < zones.size(); ++z) {
            put16(bag, gens);
            put16(bag, mods);
            ++bags;
            for (const auto& [op, amount] : zones[z]) {
                put16(gen, op);
                put16(gen, amount);
                ++gens;
            }
            for (const RawModulator& m : z < modulators.size() ? modulators[z] : std::vector<RawModulator>{}) {
                for (const int v : {m.source, m.destination, m.amount, m.amountSource, m.transform}) {
                    put16(mod, v);
                }
                ++mods;
            }
        }
    };
    int bags = 0, gens = 0, mods = 0;
    for (const RawPreset& p : presets) {
        putName(phdr, p.name);
        put16(phdr, p.program);
        put16(phdr, p.bank);
        put16(phdr, bags);
        phdr.insert(phdr.end(), 12, 0);
        zoneTable(pbag, pgen, pmod, bags, gens, mods, p.zones, p.modulators);
    }
    putName(phdr, "EOP");
    put16(phdr, 0);
    put16(phdr, 0);
    put16(phdr, bags);
    phdr.insert(phdr.end(), 12, 0);
    put16(pbag, gens);
    put16(pbag, mods);
    pgen.insert(pgen.end(), 4, 0);
    pmod.insert(pmod.end(), 10, 0);
    int ibags = 0, igens = 0, imods = 0;
    for (std::size_t i = 0; i < instruments.size(); ++i) {
        putName(inst, "I" + std::to_string(i));
        put16(inst, ibags);
        zoneTable(ibag, igen, imod, ibags, igens, imods, instruments[i],
                  i < instrumentModulators.size() ? instrumentModulators[i] : ModulatorLists{});
    }
    putName(inst, "EOI");
    put16(inst, ibags);
    put16(ibag, igens);
    put16(ibag, imods);
    igen.insert(igen.end(), 4, 0);
    imod.insert(imod.end(), 10, 0);
    for (const RawSample& h : headers) {
        putName(shdr, "S");
        put32(shdr, h.start);
        put32(shdr, h.end);
        put32(shdr, h.loopStart);
        put32(shdr, h.loopEnd);
        put32(shdr, h.rate);
        shdr.push_back(static_cast<std::uint8_t>(h.key));
        shdr.push_back(static_cast<std::uint8_t>(h.correction));
        put16(shdr, 0);
        put16(shdr, 1);
    }
    putName(shdr, "EOS");
    shdr.insert(shdr.end(), 26, 0);
    if (mods == 0 && imods == 0) {
        return {{"smpl", smpl}, {"phdr", phdr}, {"pbag", pbag}, {"pgen", pgen},
                {"inst", inst}, {"ibag", ibag}, {"igen", igen}, {"shdr", shdr}};
    }
    return {{"smpl", smpl}, {"phdr", phdr}, {"pbag", pbag}, {"pmod", pmod}, {"pgen", pgen},
            {"inst", inst}, {"ibag", ibag}, {"imod", imod}, {"igen", igen}, {"shdr", shdr}};
}

inline Bytes chunkBytes(const std::string& id, const Bytes& data)
{
    Bytes out(id.begin(), id.end());
    put32(out, static_cast<std::uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    if (data.size() % 2 != 0) {
        out.push_back(0);
    }
    return out;
}

// RIFF "sfbk" with the chunks inside one LIST "pdta".
inline Bytes assemble(const std::vector<std::pair<std::string, Bytes>>& chunks)
{
    Bytes list{'p', 'd', 't', 'a'};
    for (const auto& [id, data] : chunks) {
        const Bytes c = chunkBytes(id, data);
        list.insert(list.end(), c.begin(), c.end());
    }
    Bytes body{'s', 'f', 'b', 'k'};
    const Bytes l = chunkBytes("LIST", list);
    body.insert(body.end(), l.begin(), l.end());
    return chunkBytes("RIFF", body);
}

// The chunks in the three lists of a whole bank (INFO with its version and names, sdta, pdta), as other readers
// insist on.
inline Bytes wholeBank(const RawFont& font)
{
    const auto list = [](const char* kind, const std::vector<std::pair<std::string, Bytes>>& chunks) {
        Bytes body(kind, kind + 4);
        for (const auto& [id, data] : chunks) {
            const Bytes c = chunkBytes(id, data);
            body.insert(body.end(), c.begin(), c.end());
        }
        return chunkBytes("LIST", body);
    };
    const auto text = [](const char* t) {
        Bytes out(t, t + std::strlen(t) + 1);
        if (out.size() % 2 != 0)
            out.push_back(0);
        return out;
    };
    auto chunks = font.chunks();
    // The modulator lists follow the bag lists: where the font has none, each only its closing record.
    for (const char* bags : {"pbag", "ibag"}) {
        const std::string modulators = bags[0] == 'p' ? "pmod" : "imod";
        if (std::ranges::find(chunks, modulators, &std::pair<std::string, Bytes>::first) != chunks.end())
            continue;
        const auto at = std::ranges::find(chunks, std::string(bags), &std::pair<std::string, Bytes>::first);
        chunks.insert(at + 1, {modulators, Bytes(10, 0)});
    }
    const Bytes version{2, 0, 4, 0};
    Bytes body{'s', 'f', 'b', 'k'};
    for (const Bytes& l : {list("INFO", {{"ifil", version}, {"isng", text("EMU8000")}, {"INAM", text("Peer")}}),
                           list("sdta", {chunks.front()}), list("pdta", std::vector(chunks.begin() + 1, chunks.end()))})
        body.insert(body.end(), l.begin(), l.end());
    return chunkBytes("RIFF", body);
}

// One instrument with one zone over one 100-frame sample, played by one preset.
inline RawFont oneZoneFont(GeneratorList instrumentZone = {}, GeneratorList presetZone = {})
{
    RawFont f;
    f.samples.assign(146, 1000);
    f.headers = {RawSample{0, 100, 10, 90, 44100, 60, 0}};
    instrumentZone.emplace_back(53, 0);
    f.instruments = {{instrumentZone}};
    presetZone.emplace_back(41, 0);
    f.presets = {RawPreset{"Piano", 0, 0, {presetZone}}};
    return f;
}

// oneZoneFont with a bag or generator number pointing past its chunk: each a damaged file.
inline std::vector<std::pair<std::string, Bytes>> fontsWithNumbersPastTheirChunks()
{
    const auto patched = [](const char* id, std::size_t at, std::uint8_t value) {
        auto chunks = oneZoneFont().chunks();
        std::find_if(chunks.begin(), chunks.end(), [&](const auto& c) { return c.first == id; })->second[at] = value;
        return assemble(chunks);
    };
    return {
        {"preset bag past pbag", patched("phdr", 38 + 24, 200)},
        {"instrument bag past ibag", patched("inst", 22 + 20, 200)},
        {"generator past pgen", patched("pbag", 4, 200)},
        {"generator past igen", patched("ibag", 0 + 4, 200)},
    };
}

} // namespace brovane::synth_model::test
