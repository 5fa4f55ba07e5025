/*
 * Builds a SoundFont 2 file in memory from 16-bit samples, their rates and loops, and presets
 * whose zones are given singly or as groups of voices. Both build functions end in writeFile,
 * which first has checkFits count and check the input, then writes the INFO, sdta and pdta lists
 * through one FileImage. A preset becomes one instrument under a single preset zone, so the three
 * share an index. The tables refer to one another by position, so the passes over the zones must
 * keep one order and agree on the generator counts. The remaining functions turn decibels and
 * sample windows into the values zones carry.
 */
#include "app/synth_model/sound_font_writer.h"

#include "app/shell/translate.h"
#include "app/synth_model/riff_encoders.h"
#include "app/synth_model/sound_font_bank.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <string_view>
#include <utility>

namespace brovane::synth_model {

namespace {

using Bytes = std::vector<std::uint8_t>;

// Appends to a buffer reserved for the whole file, so nothing is moved while it grows; chunk sizes are written
// when a chunk ends.
class FileImage {
  public:
    explicit FileImage(std::size_t expectedSize) { m_bytes.reserve(expectedSize); }

    // `data` must not point into this buffer, as the insert may move the bytes it reads from.
    void raw(const void* data, std::size_t size)
    {
        const auto* from = static_cast<const std::uint8_t*>(data);
        m_bytes.insert(m_bytes.end(), from, from + size);
    }
    void zeros(std::size_t count) { m_bytes.insert(m_bytes.end(), count, 0); }
    void text(std::string_view text) { raw(text.data(), text.size()); }
    void u8(int v) { m_bytes.push_back(static_cast<std::uint8_t>(v)); }
    // Values are cut to their width, two's complement for negative ones.
    void u16(long long v)
    {
        const std::uint8_t b[2] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)};
        raw(b, 2);
    }
    void u32(long long v)
    {
        const std::uint8_t b[4] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                                   static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
        raw(b, 4);
    }
    // Room for `size` bytes at the end, to be filled in place.
    std::uint8_t* grow(std::size_t size)
    {
        // The new bytes are zero. Use the pointer before anything else is appended, because growth
        // past the reserved size moves the buffer.
        const std::size_t at = m_bytes.size();
        m_bytes.resize(at + size);
        return m_bytes.data() + at;
    }
    void name(std::string_view text)
    {
        // The fixed record sizes count on 20 bytes here: a phdr record is 38 bytes, 18 of them
        // after the name.
        m_scratch.clear();
        packName(m_scratch, text);
        raw(m_scratch.data(), m_scratch.size());
    }
    void frames(std::span<const std::int16_t> data)
    {
        // The file is little-endian, so on such a machine the frames are copied as one block;
        // elsewhere each is split into bytes by u16.
        if constexpr (std::endian::native == std::endian::little) {
            raw(data.data(), data.size_bytes());
        }
        else {
            for (const std::int16_t v : data) {
                u16(v);
            }
        }
    }

    // The chunk's id and a size to be filled in by endChunk; returns where its data starts.
    std::size_t beginChunk(std::string_view id)
    {
        text(id);
        // These four bytes end where the data starts, which is how endChunk finds them from the
        // returned position alone.
        zeros(4);
        return m_bytes.size();
    }
    std::size_t beginList(std::string_view listId, std::string_view type)
    {
        // The position is taken before the type is written, so the four bytes of the type count
        // towards the list's size, as RIFF requires.
        const std::size_t at = beginChunk(listId);
        text(type);
        return at;
    }
    // The size leaves out the pad byte that follows data of odd length.
    void endChunk(std::size_t dataStart)
    {
        // An inner chunk must be ended before the list around it: the outer size then takes in the
        // inner data and its pad byte.
        const auto size = static_cast<std::uint32_t>(m_bytes.size() - dataStart);
        for (int b = 0; b < 4; ++b) {
            m_bytes[dataStart - 4 + static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(size >> (8 * b));
        }
        if (size % 2 != 0) {
            m_bytes.push_back(0);
        }
    }
    template <class Write> void chunk(std::string_view id, Write write)
    {
        const std::size_t at = beginChunk(id);
        write();
        endChunk(at);
    }

    // Leaves the image without its bytes, so it comes last, after the outermost chunk has been
    // ended.
    Bytes take() { return std::move(m_bytes); }

  private:
    Bytes m_bytes;
    Bytes m_scratch;
};

int nearest(double x)
{
    // Halves go away from zero: 2.5 gives 3 and -2.5 gives -3.
    return static_cast<int>(std::round(x));
}

int timecents(double seconds)
{
    // Timecents are 1200 per doubling from one second: 1 s gives 0, 2 s gives 1200 and 0.5 s gives
    // -1200. A millisecond or less, zero and negative times included, takes the floor directly, so
    // the logarithm never sees them.
    if (seconds <= 0.001) {
        return -12000;
    }
    return std::clamp(nearest(1200.0 * std::log2(seconds)), -12000, 8000);
}

// The amounts that depend on a zone's envelope and filter alone. Unison voices and neighbouring key ranges of
// one oscillator share them, so they are worked out again only when they change from one zone to the next.
struct ShapeAmounts {
    int cutoff = 0;
    int resonance = 0;
    int filterEnv = 0;
    int attack = 0;
    int hold = 0;
    int decay = 0;
    int sustain = 0;
    int release = 0;
};

// Has to compare every field shapeAmounts reads; one left out would let a zone be written with the
// previous zone's amounts. For the optional times and sustain, an absent value differs from any
// present one.
bool sameShape(const SoundFontZoneSpec& a, const SoundFontZoneSpec& b)
{
    return a.cutoffHz == b.cutoffHz && a.resonance == b.resonance && a.filterEnvAmount == b.filterEnvAmount &&
           a.attack == b.attack && a.hold == b.hold && a.decay == b.decay && a.sustain == b.sustain &&
           a.release == b.release;
}

ShapeAmounts shapeAmounts(const SoundFontZoneSpec& zone)
{
    ShapeAmounts out;
    if (zone.cutoffHz > 0.0) {
        // Cents above 8.176 Hz: 440 Hz gives 6900. A cutoff of zero or less means no filter, and
        // the three filter amounts then stay 0 and are not written.
        out.cutoff = std::clamp(nearest(1200.0 * std::log2(zone.cutoffHz / 8.176)), 1500, 13500);
        // Centibels above a resonance of 0.707: 1.414 is twice that and gives 60. Anything lower
        // is raised to a ratio of 1 and gives 0.
        out.resonance = std::clamp(nearest(200.0 * std::log10(std::max(zone.resonance / 0.707, 1.0))), 0, 960);
        if (zone.filterEnvAmount != 0.0) {
            // Octaves to cents, so 2.5 octaves give 3000 and anything past ten octaves is held at
            // the limit.
            out.filterEnv = std::clamp(nearest(zone.filterEnvAmount * 1200.0), -12000, 12000);
        }
    }
    if (zone.attack) {
        out.attack = timecents(*zone.attack);
    }
    if (zone.hold) {
        out.hold = std::min(timecents(*zone.hold), 5000); // the longest hold the format allows, 18 s
    }
    if (zone.decay) {
        out.decay = timecents(*zone.decay);
    }
    if (zone.sustain) {
        // The format stores sustain as centibels below full level: 0.5 gives 60, and 1 or more
        // gives 0. Silence has no logarithm, so it takes the largest amount directly.
        out.sustain = *zone.sustain <= 0.0
                          ? 1440
                          : std::clamp(nearest(-200.0 * std::log10(std::min(*zone.sustain, 1.0))), 0, 1440);
    }
    out.release = timecents(zone.release);
    return out;
}

// Writes the zone's generators at `out`, which has room for generatorsOf(zone) of them.
void zoneGenerators(std::uint8_t* out, const SoundFontZoneSpec& zone, const ShapeAmounts& shape)
{
    // One record is a 16-bit generator number and a 16-bit amount, low byte first, negative
    // amounts in two's complement. `out` is captured by reference so that each call moves on to
    // the next record.
    const auto gen = [&out](int op, int amount) {
        out[0] = static_cast<std::uint8_t>(op);
        out[1] = static_cast<std::uint8_t>(op >> 8);
        out[2] = static_cast<std::uint8_t>(amount);
        out[3] = static_cast<std::uint8_t>(amount >> 8);
        out += 4;
    };
    // The low byte holds the lowest key and the high byte the highest: keys 36 to 60 give 0x3C24.
    // The format wants the key range first in a zone and the velocity range straight after it.
    gen(43, (zone.keyLow & 0xFF) | ((zone.keyHigh & 0xFF) << 8));
    gen(44, (zone.velocityLow & 0xFF) | ((zone.velocityHigh & 0xFF) << 8));
    // Each offset as its fine part and its coarse part of 32768 frames, both taking the offset's sign.
    const auto offset = [&gen](int fine, int coarse, int frames) {
        if (frames != 0) {
            // 70000 frames become fine 4464 and coarse 2, and -70000 becomes -4464 and -2. An
            // exact multiple such as 65536 still writes its fine part of 0, because
            // offsetGenerators counts a record for it.
            gen(fine, frames % 32768);
            if (frames / 32768 != 0) {
                gen(coarse, frames / 32768);
            }
        }
    };
    offset(0, 4, zone.startOffset);
    offset(1, 12, zone.endOffset);
    offset(2, 45, zone.loopStartOffset);
    offset(3, 50, zone.loopEndOffset);
    if (zone.pan != 0.0) {
        // The format's pan runs from -500 to 500, so half right, 0.5, becomes 250.
        gen(17, nearest(std::clamp(zone.pan, -1.0, 1.0) * 500.0));
    }
    if (zone.cutoffHz > 0.0) {
        gen(8, shape.cutoff);
        gen(9, shape.resonance);
        if (zone.filterEnvAmount != 0.0) {
            gen(11, shape.filterEnv);
        }
    }
    if (zone.attack) {
        gen(34, shape.attack);
    }
    if (zone.hold) {
        gen(35, shape.hold);
    }
    if (zone.decay) {
        gen(36, shape.decay);
    }
    if (zone.sustain) {
        gen(37, shape.sustain);
    }
    gen(38, shape.release);
    // Every amount within the range the format gives its generator, so that no reader takes it for another value.
    if (zone.attenuationCb != 0) {
        // The test before this looks at the unclamped value, as generatorsOf does, so a negative
        // attenuation still takes up a record, with amount 0.
        gen(48, std::clamp(zone.attenuationCb, 0, 1440));
    }
    if (zone.tuneCents != 0) {
        // The limit is 120 semitones and 99 cents. Division truncates towards zero, so both parts
        // share a sign: -250 cents become coarse -2 and fine -50.
        const int cents = std::clamp(zone.tuneCents, -12099, 12099);
        const int coarse = cents / 100;
        gen(51, coarse);
        gen(52, cents - 100 * coarse);
    }
    if (zone.loopOn) {
        // Mode 3 loops while the key is held and then plays on to the sample's end; mode 1 keeps
        // looping through the release.
        gen(54, zone.loopUntilRelease ? 3 : 1);
    }
    gen(58, std::clamp(zone.rootKey, 0, 127));
    // The sample number must close the zone: by the format, generators after it are ignored.
    gen(53, zone.sampleIndex);
}

int offsetGenerators(int frames)
{
    // Gives 0 for no offset, 1 for 100 frames and 2 for 70000, matching what the offset lambda in
    // zoneGenerators writes.
    return (frames != 0) + (frames / 32768 != 0);
}

// Must match zoneGenerators record for record, because its result sizes the room that function
// writes into and sets the generator indexes in ibag. One too few would have it write past its
// room; one too many would leave a stray zero record in the zone.
int generatorsOf(const SoundFontZoneSpec& zone)
{
    const bool filter = zone.cutoffHz > 0.0;
    // The five that are always written are the key range, velocity range, release, root key and
    // sample number.
    return 5 + offsetGenerators(zone.startOffset) + offsetGenerators(zone.endOffset) +
           offsetGenerators(zone.loopStartOffset) + offsetGenerators(zone.loopEndOffset) + (zone.pan != 0.0) +
           2 * filter + (filter && zone.filterEnvAmount != 0.0) + zone.attack.has_value() + zone.hold.has_value() +
           zone.decay.has_value() + zone.sustain.has_value() + (zone.attenuationCb != 0) + 2 * (zone.tuneCents != 0) +
           zone.loopOn;
}

struct FileCounts {
    // Includes the 46 silent frames that follow each sample.
    std::size_t frames = 0;
    std::size_t zones = 0;
    std::size_t generators = 0;
};

template <class Visit> void forEachZone(const SoundFontPresetSpec& preset, Visit&& visit)
{
    for (const SoundFontZoneSpec& zone : preset.zones) {
        visit(zone);
    }
}

template <class Visit> void forEachZone(const SoundFontVoicePresetSpec& preset, Visit&& visit)
{
    for (const SoundFontZoneVoices& group : preset.groups) {
        // One copy serves all voices of the group, so the visitor must not keep the reference. The
        // group's own tuning and pan are replaced by each voice's, and a group without voices
        // yields no zone.
        SoundFontZoneSpec zone = group.zone;
        for (const SoundFontVoiceSpec& voice : group.voices) {
            zone.tuneCents = voice.tuneCents;
            zone.pan = voice.pan;
            visit(std::as_const(zone));
        }
    }
}

std::size_t zoneCountOf(const SoundFontPresetSpec& preset)
{
    return preset.zones.size();
}

// Has to equal the number of visits forEachZone makes for the preset, since inst uses it to point
// into ibag.
std::size_t zoneCountOf(const SoundFontVoicePresetSpec& preset)
{
    std::size_t count = 0;
    for (const SoundFontZoneVoices& group : preset.groups) {
        count += group.voices.size();
    }
    return count;
}

template <class Preset>
FileCounts checkFits(const std::vector<std::span<const std::int16_t>>& samples, const std::vector<int>& sampleRates,
                     const std::vector<Preset>& presets)
{
    // Zone and generator indexes are stored in 16 bits, and the closing records hold the totals
    // themselves, so 65535 is the highest total that can be written.
    constexpr std::size_t limit16 = 65535;
    if (presets.size() > limit16) {
        throw SoundFontWriteError(tooManyPresetsText, {});
    }
    unsigned long long positions = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // A missing rate is refused just like zero or a negative one, and the error names the
        // sample as shdr would, "S0" for the first.
        if (i >= sampleRates.size() || sampleRates[i] <= 0) {
            throw SoundFontWriteError(missingRateText, "S" + std::to_string(i));
        }
        // Two samples of 1000 frames take 2092 positions, the silence after each included.
        positions += samples[i].size() + 46;
    }
    // The sample headers hold start, end and loop points as 32-bit frame positions in the whole
    // smpl chunk.
    if (positions > 0xFFFFFFFFull) {
        throw SoundFontWriteError(samplesPast32BitText, {});
    }
    std::size_t zones = 0;
    std::size_t generators = 0;
    const auto midi = [](int v) { return v >= 0 && v <= 127; };
    for (const Preset& preset : presets) {
        if (preset.bank < 0 || preset.bank > 65535 || preset.program < 0 || preset.program > 65535) {
            throw SoundFontWriteError(addressOutsideText, preset.name);
        }
        forEachZone(preset, [&](const SoundFontZoneSpec& zone) {
            if (zone.sampleIndex < 0 || static_cast<std::size_t>(zone.sampleIndex) >= samples.size()) {
                throw SoundFontWriteError(missingSampleText, preset.name);
            }
            if (!midi(zone.keyLow) || !midi(zone.keyHigh) || !midi(zone.velocityLow) || !midi(zone.velocityHigh)) {
                throw SoundFontWriteError(keyOutsideText, preset.name);
            }
            constexpr int coarseLimit = 32767;
            for (const int frames : {zone.startOffset, zone.endOffset, zone.loopStartOffset, zone.loopEndOffset}) {
                // The coarse part is a signed 16-bit amount, so offsets up to 1073741823 frames
                // either way pass.
                if (frames / 32768 > coarseLimit || frames / 32768 < -coarseLimit) {
                    throw SoundFontWriteError(offsetOutsideText, preset.name);
                }
            }
            ++zones;
            // Zones are counted as they will be written, one for each voice of a group.
            generators += static_cast<std::size_t>(generatorsOf(zone));
        });
    }
    if (zones > limit16) {
        throw SoundFontWriteError(tooManyZonesText, {});
    }
    if (generators > limit16) {
        throw SoundFontWriteError(tooManyGeneratorsText, {});
    }
    return {static_cast<std::size_t>(positions), zones, generators};
}

} // namespace

int attenuationGeneratorCb(double decibels)
{
    // Written as a negation so that NaN also gives 0, along with zero and negative values.
    if (!(decibels > 0))
        return 0;
    // Dividing by the scale undoes what a reader applies: 6 dB is stored as 150 centibels, of
    // which 0.4 is 60, or 6 dB. Values from 57.6 dB up reach the cap of 1440.
    return static_cast<int>(std::min(1440.0, std::round(decibels * 10 / soundFontAttenuationScale)));
}

namespace {

std::string filled(std::string text, const std::string& what)
{
    // Only the first marker is replaced, and a text without one comes back unchanged.
    if (const auto at = text.find("{what}"); at != std::string::npos) {
        text.replace(at, 6, what);
    }
    return text;
}

} // namespace

// The base is initialised before the members, so the message is built from `what` before it is
// moved into m_subject.
SoundFontWriteError::SoundFontWriteError(const char* source, std::string what)
    : std::runtime_error(filled(source, what)), m_source(source), m_subject(std::move(what))
{
}

std::string SoundFontWriteError::userText() const
{
    // Translates the text with its marker still in place and fills in the subject afterwards,
    // since the filled message would differ with every subject.
    return shell::translate(m_source, {{"what", m_subject}});
}

namespace {

template <class Preset>
Bytes writeFile(const std::string& name, const std::vector<std::span<const std::int16_t>>& samples,
                const std::vector<int>& sampleRates, const std::vector<SoundFontLoop>& loops,
                const std::vector<Preset>& presets)
{
    // Comes before any writing, so refused input throws without the file's buffer being reserved.
    const FileCounts counts = checkFits(samples, sampleRates, presets);
    // Each of these tables ends in a closing record, hence one row more than there are presets.
    const std::size_t presetRows = presets.size() + 1;
    // The chunk headers, the INFO texts (at most 202 bytes for the name), then each chunk's records.
    FileImage file(512 + 2 * counts.frames + 46 * (samples.size() + 1) + (38 + 4 + 4 + 22) * presetRows +
                   4 * (counts.zones + 1) + 4 * (counts.generators + 1));
    const std::size_t riff = file.beginChunk("RIFF");
    file.text("sfbk");

    const std::size_t info = file.beginList("LIST", "INFO");
    file.chunk("ifil", [&] {
        file.u16(2);
        file.u16(1);
    });
    file.chunk("isng", [&] {
        file.text("EMU8000");
        // The terminating zero, which also makes the length even.
        file.zeros(1);
    });
    const Bytes inam = infoText(name);
    file.chunk("INAM", [&] { file.raw(inam.data(), inam.size()); });
    file.endChunk(info);

    const std::size_t sdta = file.beginList("LIST", "sdta");
    // The frames go in as they are: 16-bit PCM is this chunk's own form, so a 16-bit source reaches the file
    // bit for bit (its readers pass it through unscaled) and only other depths were converted on the way in.
    file.chunk("smpl", [&] {
        for (const auto& data : samples) {
            file.frames(data);
            // 46 zero frames, the gap the format asks for after each sample. The same 46 is in
            // checkFits and in the step of `start` in shdr; changing one alone would shift every
            // later sample.
            file.zeros(92);
        }
    });
    file.endChunk(sdta);

    const std::size_t pdta = file.beginList("LIST", "pdta");
    const int presetCount = static_cast<int>(presets.size());
    file.chunk("phdr", [&] {
        for (int p = 0; p < presetCount; ++p) {
            const Preset& preset = presets[static_cast<std::size_t>(p)];
            file.name(preset.name);
            file.u16(preset.program);
            file.u16(preset.bank);
            // The preset's first bag. Each preset has exactly one, so the bag number equals the
            // preset number.
            file.u16(p);
            file.zeros(12);
        }
        // A reader finds where a preset's bags end from the next record, so the last preset needs
        // this closing one, holding the total.
        file.name("EOP");
        file.u16(0);
        file.u16(0);
        file.u16(presetCount);
        file.zeros(12);
    });
    file.chunk("pbag", [&] {
        // Runs to presetCount inclusive to add the closing bag. Each preset zone has a single
        // generator, so the generator index is p as well.
        for (int p = 0; p <= presetCount; ++p) {
            file.u16(p);
            file.u16(0);
        }
    });
    // Just the closing record of 10 bytes, as the presets have no modulators.
    file.chunk("pmod", [&] { file.zeros(10); });
    file.chunk("pgen", [&] {
        for (int p = 0; p < presetCount; ++p) {
            // Generator 41 names the instrument, and instrument p is the one written for preset p
            // below.
            file.u16(41);
            file.u16(p);
        }
        file.zeros(4);
    });
    file.chunk("inst", [&] {
        std::size_t zoneCount = 0;
        for (const Preset& preset : presets) {
            file.name(preset.name);
            // The instrument's first zone in ibag: presets with 3 and 2 zones give 0 and 3, and
            // the closing record gives 5.
            file.u16(static_cast<long long>(zoneCount));
            zoneCount += zoneCountOf(preset);
        }
        file.name("EOI");
        file.u16(static_cast<long long>(zoneCount));
    });
    file.chunk("ibag", [&] {
        // grow returns zeroed bytes, so the modulator index in each bag's last two bytes stays 0
        // without being written.
        std::uint8_t* at = file.grow(4 * (counts.zones + 1));
        int generatorCount = 0;
        const auto bag = [&at](int first) {
            at[0] = static_cast<std::uint8_t>(first);
            at[1] = static_cast<std::uint8_t>(first >> 8);
            at += 4; // no modulators
        };
        for (const Preset& preset : presets) {
            forEachZone(preset, [&](const SoundFontZoneSpec& zone) {
                // Written before the zone's own generators are added: zones of 6 and 8 generators
                // start at 0 and 6, and the closing bag holds 14.
                bag(generatorCount);
                generatorCount += generatorsOf(zone);
            });
        }
        bag(generatorCount);
    });
    file.chunk("imod", [&] { file.zeros(10); });
    file.chunk("igen", [&] {
        // A copy of the zone the current amounts came from, not a pointer, since a visited zone
        // may be a temporary that changes with the next voice.
        std::optional<SoundFontZoneSpec> shapeOf;
        ShapeAmounts shape;
        for (const Preset& preset : presets) {
            forEachZone(preset, [&](const SoundFontZoneSpec& zone) {
                if (!shapeOf || !sameShape(*shapeOf, zone)) {
                    shape = shapeAmounts(zone);
                    shapeOf = zone;
                }
                // Takes exactly the room generatorsOf promises, so the records land where ibag
                // says the zone starts.
                zoneGenerators(file.grow(4 * static_cast<std::size_t>(generatorsOf(zone))), zone, shape);
            });
        }
        file.zeros(4);
    });
    file.chunk("shdr", [&] {
        std::uint32_t start = 0;
        for (std::size_t i = 0; i < samples.size(); ++i) {
            const auto length = static_cast<std::uint32_t>(samples[i].size());
            // A sample without a loop gets its whole length as the header loop; placeZoneWindow
            // assumes the same when it has no header loop.
            std::uint32_t loopStart = 0;
            std::uint32_t loopEnd = length;
            if (i < loops.size() && loops[i]) {
                // Keeps the loop inside the sample and its end at or after its start: 100 to 5000
                // in a sample of 2000 frames becomes 100 to 2000.
                const long long s = std::clamp<long long>(loops[i]->first, 0, length);
                loopStart = static_cast<std::uint32_t>(s);
                loopEnd = static_cast<std::uint32_t>(std::clamp<long long>(loops[i]->second, s, length));
            }
            file.name("S" + std::to_string(i));
            file.u32(start);
            file.u32(start + length);
            file.u32(start + loopStart);
            file.u32(start + loopEnd);
            file.u32(i < sampleRates.size() ? sampleRates[i] : 0);
            file.u8(60); // original pitch
            file.u8(0);  // pitch correction
            file.u16(0);
            // Type 1 marks a mono sample, so the link before it is 0.
            file.u16(1);
            // Steps over the silence too: after a first sample of 1000 frames, the next starts at
            // 1046.
            start += length + 46;
        }
        file.name("EOS");
        file.zeros(26);
    });
    file.endChunk(pdta);
    file.endChunk(riff);
    return file.take();
}

} // namespace

SoundFontLoop widenedHeaderLoop(const SoundFontLoop& header, std::pair<long long, long long> zoneLoop)
{
    // Negative positions become 0 and those too large for an int become the largest one.
    const auto narrow = [](long long v) { return static_cast<int>(std::clamp<long long>(v, 0, INT32_MAX)); };
    if (!header) {
        return std::pair{narrow(zoneLoop.first), narrow(zoneLoop.second)};
    }
    return std::pair{std::min(header->first, narrow(zoneLoop.first)),
                     std::min(header->second, narrow(zoneLoop.second))};
}

void placeZoneWindow(SoundFontZoneSpec& zone, const SharedSampleWindow& window, long long frames,
                     const SoundFontLoop& header)
{
    const auto narrow = [](long long v) { return static_cast<int>(std::clamp<long long>(v, INT32_MIN, INT32_MAX)); };
    zone.startOffset = narrow(window.start);
    // The end offset counts from the sample's end, so it is negative when the window stops early:
    // 800 in 1000 frames gives -200.
    zone.endOffset = narrow(window.end - frames);
    zone.loopStartOffset = 0;
    zone.loopEndOffset = 0;
    if (window.loop) {
        // Loop offsets count from the loop in the sample's header, so `header` must be the loop
        // later written for this sample. With a header loop of 150 to 750, a window loop of 200 to
        // 700 gives offsets 50 and -50.
        const std::pair<long long, long long> at =
            header ? std::pair<long long, long long>(*header) : std::pair<long long, long long>(0, frames);
        zone.loopStartOffset = narrow(window.loop->first - at.first);
        zone.loopEndOffset = narrow(window.loop->second - at.second);
    }
}

std::vector<std::uint8_t> buildSoundFontFromFrames(const std::string& name,
                                                   const std::vector<std::span<const std::int16_t>>& samples,
                                                   const std::vector<int>& sampleRates,
                                                   const std::vector<SoundFontLoop>& loops,
                                                   const std::vector<SoundFontVoicePresetSpec>& presets)
{
    // The frames are read from the caller's memory until this returns, so the spans must stay
    // valid that long; the result is a buffer of its own.
    return writeFile(name, samples, sampleRates, loops, presets);
}

std::vector<std::uint8_t> buildSoundFontBytes(const std::string& name,
                                              const std::vector<std::vector<std::int16_t>>& samples,
                                              const std::vector<int>& sampleRates,
                                              const std::vector<SoundFontLoop>& loops,
                                              const std::vector<SoundFontPresetSpec>& presets)
{
    // These spans only view the caller's vectors, so the frames are copied just once, into the
    // file.
    const std::vector<std::span<const std::int16_t>> frames(samples.begin(), samples.end());
    return writeFile(name, frames, sampleRates, loops, presets);
}

} // namespace brovane::synth_model
