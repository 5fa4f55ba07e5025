#include "testing/korg_multisample_fixtures.h"

#include <fstream>

namespace brovane::testing {

namespace {

void be32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(v >> shift));
    }
}

void fixedText(std::vector<std::uint8_t>& out, const std::string& text, std::size_t width)
{
    for (std::size_t i = 0; i < width; ++i) {
        out.push_back(i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0);
    }
}

void chunk(std::vector<std::uint8_t>& out, const char* id, const std::vector<std::uint8_t>& body)
{
    out.insert(out.end(), id, id + 4);
    be32(out, static_cast<std::uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
}

} // namespace

std::vector<std::uint8_t> ksfBytes(const KsfSpec& spec)
{
    std::vector<std::uint8_t> smp1;
    fixedText(smp1, spec.name, 16);
    smp1.push_back(0); // default bank
    smp1.push_back(static_cast<std::uint8_t>(spec.start >> 16));
    smp1.push_back(static_cast<std::uint8_t>(spec.start >> 8));
    smp1.push_back(static_cast<std::uint8_t>(spec.start));
    be32(smp1, spec.start);
    be32(smp1, spec.loopStart);
    be32(smp1, spec.end.value_or(spec.frames.empty() ? 0 : static_cast<std::uint32_t>(spec.frames.size() - 1)));
    std::vector<std::uint8_t> smd1;
    be32(smd1, static_cast<std::uint32_t>(spec.sampleRate));
    smd1.push_back(spec.loopOff ? 0x80 : 0x00);
    smd1.push_back(0); // loop tune
    smd1.push_back(static_cast<std::uint8_t>(spec.channels));
    smd1.push_back(static_cast<std::uint8_t>(spec.bits));
    be32(smd1, static_cast<std::uint32_t>(spec.frames.size()));
    for (const std::int16_t frame : spec.frames) {
        if (spec.bits == 8) {
            smd1.push_back(static_cast<std::uint8_t>(frame >> 8));
        }
        else {
            smd1.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(frame) >> 8));
            smd1.push_back(static_cast<std::uint8_t>(frame));
        }
    }
    std::vector<std::uint8_t> out;
    chunk(out, "SMP1", smp1);
    chunk(out, "SMD1", smd1);
    chunk(out, "SNO1", {0, 0, 0, 0});
    return out;
}

std::vector<std::uint8_t> kmpBytes(const std::string& name, const std::vector<KmpZoneSpec>& zones,
                                   const std::optional<std::string>& longName)
{
    std::vector<std::uint8_t> msp1;
    fixedText(msp1, name, 16);
    msp1.push_back(static_cast<std::uint8_t>(zones.size()));
    msp1.push_back(0); // attributes
    std::vector<std::uint8_t> rlp1;
    for (const KmpZoneSpec& zone : zones) {
        rlp1.push_back(static_cast<std::uint8_t>((zone.originalKey & 0x7F) | (zone.fixedPitch ? 0x80 : 0)));
        rlp1.push_back(static_cast<std::uint8_t>(zone.topKey));
        rlp1.push_back(static_cast<std::uint8_t>(static_cast<std::int8_t>(zone.tune)));
        rlp1.push_back(0); // level
        rlp1.push_back(0); // pan
        rlp1.push_back(0); // cutoff
        fixedText(rlp1, zone.sampleFile, 12);
    }
    std::vector<std::uint8_t> out;
    chunk(out, "MSP1", msp1);
    if (longName) {
        std::vector<std::uint8_t> body;
        fixedText(body, *longName, 24);
        chunk(out, "NAME", body);
    }
    chunk(out, "RLP1", rlp1);
    chunk(out, "MNO1", {0, 0, 0, 0});
    return out;
}

void writeBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

} // namespace brovane::testing
