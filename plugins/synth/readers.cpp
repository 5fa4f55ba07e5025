/*
 * Turns SoundFont 2 and WAV files into library sounds whose zones point into 16-bit sample
 * buffers. For a SoundFont, the chunks are located first, then presets are followed through
 * instruments to sample headers; generator lists are gathered per zone, laid over their global
 * zone, and both levels are combined by makeZone. A WAV becomes one mono sound with a single zone.
 * Zones hold raw pointers, so the buffer appended to sampleData has to outlive the sounds appended
 * with it. Both loaders append only after their last check, so a false return leaves the caller's
 * lists as they were.
 */
#include "plugins/synth/readers.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <new>
#include <string>

namespace brovane::plugins::synth {

namespace fs = std::filesystem;

namespace {

// Joins the bytes low one first whatever the host's byte order: 0x34 0x12 gives 0x1234.
std::uint16_t u16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t u32(const std::uint8_t* p)
{
    // Each byte is widened before its shift; as an int, a top byte of 0x80 or more shifted by 24
    // would not fit.
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::int64_t s16(std::uint32_t amount)
{
    // Generator amounts are stored as raw 16 bits and get their sign here: 0xFF9C becomes -100.
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(amount));
}

bool readAt(std::ifstream& in, std::uint64_t offset, void* into, std::size_t length)
{
    // An earlier read that met the end of the file leaves the stream failed, and seeking or
    // reading would then do nothing.
    in.clear();
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(static_cast<char*>(into), static_cast<std::streamsize>(length));
    // A short read counts as failure, so callers never go on with a half-filled block.
    return static_cast<std::size_t>(in.gcount()) == length;
}

std::uint64_t fileLength(std::ifstream& in)
{
    in.seekg(0, std::ios::end);
    const auto end = in.tellg();
    // A failed seek gives -1, reported as length 0, which both loaders refuse as too short.
    return end < 0 ? 0 : static_cast<std::uint64_t>(end);
}

// A chunk may be present and empty, so being found is kept apart from the length.
struct ChunkPlace {
    std::uint64_t offset = 0;
    std::uint32_t length = 0;
    bool found = false;
};

// Key or velocity range: low byte and high byte, 0..127 when not given.
void rangeOf(const GeneratorSet& set, int generator, std::int32_t& lo, std::int32_t& hi)
{
    if (set.set[static_cast<std::size_t>(generator)]) {
        // An amount of 0x7F3C gives 60 for the low end and 127 for the high end.
        lo = static_cast<std::int32_t>(set.amounts[static_cast<std::size_t>(generator)] & 0xFF);
        hi = static_cast<std::int32_t>((set.amounts[static_cast<std::size_t>(generator)] >> 8) & 0xFF);
    }
    else {
        lo = 0;
        hi = 127;
    }
}

bool fitsInt32(std::int64_t v)
{
    return v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max();
}

// The few SF2 2.04 generator ranges this reader applies (the app's reader keeps the whole table; the plug-in
// links nothing of the app): a value outside plays as the nearest end, so no bank can tune a zone to an infinite
// step or boost it past full scale.
std::int64_t inRange(int generator, std::int64_t value)
{
    switch (generator) {
    case 33: // delayVolEnv
    case 35: // holdVolEnv
        return std::clamp<std::int64_t>(value, -12000, 5000);
    case 34: // attackVolEnv
    case 36: // decayVolEnv
    case 38: // releaseVolEnv
        return std::clamp<std::int64_t>(value, -12000, 8000);
    case 37: // sustainVolEnv
    case 48: // initialAttenuation
        return std::clamp<std::int64_t>(value, 0, 1440);
    case 51: // coarseTune
        return std::clamp<std::int64_t>(value, -120, 120);
    case 52: // fineTune
        return std::clamp<std::int64_t>(value, -99, 99);
    case 39: // keynumToVolEnvHold
    case 40: // keynumToVolEnvDecay
        return std::clamp<std::int64_t>(value, -1200, 1200);
    case 5:  // modLfoToPitch
    case 6:  // vibLfoToPitch
    case 7:  // modEnvToPitch
    case 10: // modLfoToFilterFc
    case 11: // modEnvToFilterFc
        return std::clamp<std::int64_t>(value, -12000, 12000);
    case 13: // modLfoToVolume
        return std::clamp<std::int64_t>(value, -960, 960);
    case 21: // delayModLFO
    case 23: // delayVibLFO
        return std::clamp<std::int64_t>(value, -12000, 5000);
    case 22: // freqModLFO
    case 24: // freqVibLFO
        return std::clamp<std::int64_t>(value, -16000, 4500);
    case 25: // delayModEnv
    case 27: // holdModEnv
        return std::clamp<std::int64_t>(value, -12000, 5000);
    case 26: // attackModEnv
    case 28: // decayModEnv
    case 30: // releaseModEnv
        return std::clamp<std::int64_t>(value, -12000, 8000);
    case 29: // sustainModEnv
        return std::clamp<std::int64_t>(value, 0, 1000);
    case 31: // keynumToModEnvHold
    case 32: // keynumToModEnvDecay
        return std::clamp<std::int64_t>(value, -1200, 1200);
    case 8: // initialFilterFc
        // In absolute cents above 8.176 Hz this runs from about 19 Hz to about 19.9 kHz.
        return std::clamp<std::int64_t>(value, 1500, 13500);
    case 9: // initialFilterQ
        return std::clamp<std::int64_t>(value, 0, 960);
    case 15: // chorusEffectsSend
    case 16: // reverbEffectsSend
        return std::clamp<std::int64_t>(value, 0, 1000);
    case 57: // exclusiveClass
    case 58: // overridingRootKey
        return std::clamp<std::int64_t>(value, 0, 127);
    default:
        // Pan and the sample address offsets have no case because makeZone does not send them
        // through here; it bounds them itself.
        return value;
    }
}

// Builds the zone of instrument level I and preset level P over sample header `header`; false drops the zone.
bool makeZone(const GeneratorSet& i, const GeneratorSet& p, const std::uint8_t* header, std::int64_t sampleCount,
              SoundZone& zone)
{
    auto at = [](const GeneratorSet& g, int n) { return s16(g.amounts[static_cast<std::size_t>(n)]); };
    // The instrument's value held to its range, a preset's added and the sum held again.
    auto summed = [&](int n) { return inRange(n, inRange(n, at(i, n)) + at(p, n)); };
    // The zone answers where both levels agree: instrument keys 36..60 under preset keys 48..127
    // give 48..60. Ranges that do not meet leave the low end above the high end, where no key can
    // lie.
    std::int32_t ilo, ihi, plo, phi;
    rangeOf(i, 43, ilo, ihi);
    rangeOf(p, 43, plo, phi);
    zone.keyLo = std::max(ilo, plo);
    zone.keyHi = std::min(ihi, phi);
    rangeOf(i, 44, ilo, ihi);
    rangeOf(p, 44, plo, phi);
    zone.velLo = std::max(ilo, plo);
    zone.velHi = std::min(ihi, phi);

    // Header fields plus coarse offsets of 32768 frames do not fit 32 bits: everything is worked out in 64.
    const std::int64_t start = std::int64_t{u32(header + 20)} + at(i, 0) + 32768 * at(i, 4);
    // The offsets come from the instrument level alone; a coarse one counts 32768 frames, so 2
    // moves the point by 65536. Capping the end at sampleCount keeps a header that points past the
    // sample data from reaching beyond the buffer.
    const std::int64_t end = std::min(std::int64_t{u32(header + 24)} + at(i, 1) + 32768 * at(i, 12), sampleCount);
    const std::int64_t loopStart = std::int64_t{u32(header + 28)} + at(i, 2) + 32768 * at(i, 45);
    std::int64_t loopEnd = std::int64_t{u32(header + 32)} + at(i, 3) + 32768 * at(i, 50);
    const std::uint32_t rate = u32(header + 36);
    // At least two frames must remain: start 100 with end 101 is dropped, with end 102 it plays. A
    // rate above the signed 32-bit maximum would turn negative when stored.
    if (start < 0 || start + 1 >= end || rate < 1 || rate > 2147483647u)
        return false;
    // Modes 1 and 3 loop; 3 only while the key is down.
    const std::uint32_t mode = i.amounts[54] & 3;
    zone.loop = mode == 1 || mode == 3;
    zone.loopUntilRelease = mode == 3;
    // A loop that reaches the zone's end would meet the end test before it wraps and stop the note: it ends one
    // frame earlier instead.
    if (zone.loop)
        loopEnd = std::min(loopEnd, end - 1);
    // The start needs no test of its own, being at least 0 and below the end, which is tested.
    if (!fitsInt32(end) || !fitsInt32(loopStart) || !fitsInt32(loopEnd))
        return false;
    zone.start = static_cast<std::int32_t>(start);
    zone.end = static_cast<std::int32_t>(end);
    zone.loopStart = static_cast<std::int32_t>(loopStart);
    zone.loopEnd = static_cast<std::int32_t>(loopEnd);
    zone.sampleRate = static_cast<std::int32_t>(rate);
    // The instrument's own root key wins unless it is negative, -1 meaning not given. Then the
    // header's key counts, and a header value above 127, such as 255 for a sound without pitch,
    // falls back to 60.
    zone.rootKey = i.set[58] && at(i, 58) >= 0 ? static_cast<std::int32_t>(inRange(58, at(i, 58)))
                                               : (header[40] <= 127 ? header[40] : 60);
    // The header's last term is a signed correction in cents: coarse 1, fine -20 and correction 5
    // add up to 85 cents.
    zone.tuneCents = static_cast<float>(100 * summed(51) + summed(52) + static_cast<std::int8_t>(header[41]));
    // The attenuation generator counts at 0.4 of its centibels, as on the hardware the format was made for: banks
    // are voiced that way.
    zone.gain = static_cast<float>(std::pow(10.0, -0.4 * static_cast<double>(summed(48)) / 200.0));
    // Amounts are tenths of a percent to either side, so -250 becomes -0.5 and 500 is fully to one
    // side; the sum of both levels may go past that and is clamped.
    zone.pan = std::clamp(static_cast<float>(at(i, 17) + at(p, 17)) / 500.0f, -1.0f, 1.0f);
    // Envelope times in timecents: the instrument's (-12000, about a millisecond, when not given) plus the preset's,
    // held to the generator's range.
    auto seconds = [&](int n) {
        // A preset's time is an offset, so over an instrument without one it counts from -12000:
        // 2400 gives -9600 timecents, 2^-8 or about 4 ms. As factors, 1200 timecents double a
        // time.
        const std::int64_t own = i.set[static_cast<std::size_t>(n)] ? inRange(n, at(i, n)) : -12000;
        return static_cast<float>(std::exp2(static_cast<double>(inRange(n, own + at(p, n))) / 1200.0));
    };
    zone.soundFont = true;
    // Without this test a delay that neither level gives would come out as the shortest time,
    // about a millisecond, instead of none.
    zone.delay = i.set[33] || p.set[33] ? seconds(33) : 0.0f;
    zone.attack = seconds(34);
    zone.hold = seconds(35);
    zone.decay = seconds(36);
    // The generator says how far the level falls in centibels: 0 keeps full level, 200 is 20 dB
    // down, a factor of 0.1.
    zone.sustain = static_cast<float>(std::pow(10.0, -static_cast<double>(summed(37)) / 200.0));
    zone.release = seconds(38);
    // Taken from the instrument alone; a preset's value for it is not added.
    zone.exclusiveClass = static_cast<std::int32_t>(inRange(57, at(i, 57)));
    zone.keyToHold = static_cast<float>(summed(39));
    zone.keyToDecay = static_cast<float>(summed(40));
    // An instrument that gives no cutoff leaves the filter open; a preset's cents move it from there.
    zone.cutoffCents = static_cast<float>(inRange(8, (i.set[8] ? inRange(8, at(i, 8)) : 13500) + at(p, 8)));
    zone.filterQ = static_cast<float>(summed(9));
    zone.modEnvToCutoff = static_cast<float>(summed(11));
    zone.modDelay = i.set[25] || p.set[25] ? seconds(25) : 0.0f;
    zone.modAttack = seconds(26);
    zone.modHold = seconds(27);
    zone.modDecay = seconds(28);
    // Here the amount is a decrease in tenths of a percent, not centibels: 250 leaves 0.75, and
    // 1000 leaves 0.
    zone.modSustain = 1 - static_cast<float>(summed(29)) / 1000.0f;
    zone.modRelease = seconds(30);
    zone.modKeyToHold = static_cast<float>(summed(31));
    zone.modKeyToDecay = static_cast<float>(summed(32));
    zone.modEnvToPitch = static_cast<float>(summed(7));
    // An LFO's delay at the format's shortest (-12000 timecents, about a millisecond) stands for none; its rate is
    // in absolute cents, 0 being 8.176 Hz.
    auto lfoDelay = [&](int n) {
        const std::int64_t own = i.set[static_cast<std::size_t>(n)] ? inRange(n, at(i, n)) : -12000;
        const std::int64_t total = inRange(n, own + at(p, n));
        return total <= -12000 ? 0.0f : static_cast<float>(std::exp2(static_cast<double>(total) / 1200.0));
    };
    auto lfoHz = [&](int n) { return static_cast<float>(8.176 * std::exp2(static_cast<double>(summed(n)) / 1200.0)); };
    zone.vibLfoDelay = lfoDelay(23);
    zone.vibLfoHz = lfoHz(24);
    zone.vibLfoToPitch = static_cast<float>(summed(6));
    zone.modLfoDelay = lfoDelay(21);
    zone.modLfoHz = lfoHz(22);
    zone.modLfoToPitch = static_cast<float>(summed(5));
    zone.modLfoToCutoff = static_cast<float>(summed(10));
    zone.modLfoToVolume = static_cast<float>(summed(13));
    // Tenths of a percent again: 200 from the instrument and 100 from the preset give a send of
    // 0.3.
    zone.reverbSend = static_cast<float>(summed(16)) / 1000.0f;
    zone.chorusSend = static_cast<float>(summed(15)) / 1000.0f;
    return true;
}

void toNative(SampleBuffer& samples)
{
    // The samples are read from the file as raw little-endian words, so a big-endian host has to
    // swap each one; elsewhere this compiles to nothing.
    if constexpr (std::endian::native == std::endian::big) {
        for (std::int16_t& s : samples) {
            const auto u = static_cast<std::uint16_t>(s);
            s = static_cast<std::int16_t>(static_cast<std::uint16_t>((u >> 8) | (u << 8)));
        }
    }
}

} // namespace

std::vector<GeneratorSet> readZoneGenerators(const std::uint8_t* bags, std::size_t bagLength,
                                             const std::uint8_t* generators, std::size_t generatorLength,
                                             std::uint32_t first, std::uint32_t end)
{
    std::vector<GeneratorSet> zones;
    // A bag record holds only where its generators start; they end where the next record's start.
    // Zone b therefore needs record b + 1 as well, hence 4 * b + 8. The 64-bit counters keep these
    // products from wrapping.
    for (std::uint64_t b = first; b < end && 4 * b + 8 <= bagLength; ++b) {
        GeneratorSet set;
        const std::uint32_t from = u16(bags + 4 * b);
        const std::uint32_t to = u16(bags + 4 * b + 4);
        for (std::uint64_t g = from; g < to && 4 * g + 4 <= generatorLength; ++g) {
            const std::uint16_t op = u16(generators + 4 * g);
            // Higher numbers have no place in the arrays and are skipped. When a zone gives a
            // generator twice, the later amount stays.
            if (op < 64) {
                set.amounts[op] = u16(generators + 4 * g + 2);
                set.set[op] = true;
            }
        }
        zones.push_back(set);
    }
    return zones;
}

void overlayGenerators(GeneratorSet& target, const GeneratorSet& source)
{
    // Only what the source gives is copied, so the target keeps its amounts elsewhere; calling
    // with a global zone as target makes it the set of defaults.
    for (std::size_t n = 0; n < 64; ++n) {
        if (source.set[n]) {
            target.amounts[n] = source.amounts[n];
            target.set[n] = true;
        }
    }
}

bool loadSoundFontFile(const fs::path& path, std::vector<LibrarySound>& sounds,
                       std::vector<std::shared_ptr<SampleBuffer>>& sampleData)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    const std::uint64_t length = fileLength(in);
    std::uint8_t head[12];
    if (length < 12 || !readAt(in, 0, head, 12) || std::memcmp(head, "RIFF", 4) != 0 ||
        std::memcmp(head + 8, "sfbk", 4) != 0)
        return false;

    static constexpr const char* wanted[8] = {"smpl", "phdr", "pbag", "pgen", "inst", "ibag", "igen", "shdr"};
    ChunkPlace places[8];
    // Ranges still to be searched, starting behind the 12-byte file header. A LIST adds its inside
    // as a further range, so nesting needs no recursion.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges{{12, length}};
    while (!ranges.empty()) {
        auto [offset, rangeEnd] = ranges.back();
        ranges.pop_back();
        // The padding byte of a last odd chunk can carry offset one past rangeEnd; the first test
        // keeps the unsigned difference from wrapping to a huge value then.
        while (offset < rangeEnd && rangeEnd - offset >= 8) {
            std::uint8_t header[8];
            if (!readAt(in, offset, header, 8))
                return false;
            const std::uint32_t chunkLength = u32(header + 4);
            // The sum is worked out in 64 bits, so a huge length cannot wrap past the test. It
            // also bounds the later allocations by the file's own size.
            if (offset + 8 + chunkLength > rangeEnd)
                return false;
            if (std::memcmp(header, "LIST", 4) == 0) {
                // The first four bytes inside a LIST are its type, so its chunks start 12 bytes
                // after the LIST header's start.
                if (chunkLength >= 4)
                    ranges.emplace_back(offset + 12, offset + 8 + chunkLength);
            }
            else {
                for (int k = 0; k < 8; ++k) {
                    // Should a chunk name occur more than once, the one met last is used.
                    if (std::memcmp(header, wanted[k], 4) == 0)
                        places[k] = {offset + 8, chunkLength, true};
                }
            }
            // Chunks start at even offsets: one of length 5 takes 8 + 5 + 1 = 14 bytes.
            offset += 8 + std::uint64_t{chunkLength} + (chunkLength & 1);
        }
    }
    for (const ChunkPlace& place : places) {
        if (!place.found)
            return false;
    }

    std::vector<std::uint8_t> tables[8];
    std::shared_ptr<SampleBuffer> buffer;
    try {
        // Starts at 1 because index 0 of wanted is the sample chunk, which is read apart into its
        // own buffer.
        for (int k = 1; k < 8; ++k) {
            tables[k].resize(places[k].length);
            if (!readAt(in, places[k].offset, tables[k].data(), places[k].length))
                return false;
        }
        // The samples go straight into their buffer: a file needs its size once.
        buffer = std::make_shared<SampleBuffer>(places[0].length / 2);
    }
    catch (const std::bad_alloc&) {
        return false;
    }
    if (!buffer->empty() && !readAt(in, places[0].offset, buffer->data(), buffer->size() * 2))
        return false;
    toNative(*buffer);

    const auto& phdr = tables[1];
    const auto& pbag = tables[2];
    const auto& pgen = tables[3];
    const auto& inst = tables[4];
    const auto& ibag = tables[5];
    const auto& igen = tables[6];
    const auto& shdr = tables[7];
    // The last record of each of these tables is a terminator that only closes the one before it,
    // so it is not counted. Signed arithmetic lets an empty table give -1, and its loop or index
    // test then admits nothing.
    const std::int64_t presetCount = static_cast<std::int64_t>(phdr.size() / 38) - 1;
    const std::int64_t instrumentCount = static_cast<std::int64_t>(inst.size() / 22) - 1;
    const std::int64_t sampleHeaderCount = static_cast<std::int64_t>(shdr.size() / 46) - 1;
    const auto sampleCount = static_cast<std::int64_t>(buffer->size());

    std::vector<LibrarySound> found;
    for (std::int64_t p = 0; p < presetCount; ++p) {
        const std::uint8_t* record = phdr.data() + 38 * p;
        LibrarySound sound;
        // A name that fills all 20 bytes has no terminating zero, so the length is bounded.
        sound.name.assign(reinterpret_cast<const char*>(record), strnlen(reinterpret_cast<const char*>(record), 20));
        sound.program = u16(record + 20);
        sound.bank = u16(record + 22);
        sound.source = path.string();
        // The second index is read from the following record. That is always inside the table, as
        // the terminator follows the last preset.
        const std::vector<GeneratorSet> presetZones = readZoneGenerators(
            pbag.data(), pbag.size(), pgen.data(), pgen.size(), u16(record + 24), u16(record + 38 + 24));
        GeneratorSet presetGlobal;
        // A first zone that names no instrument (generator 41) holds defaults for the preset's
        // other zones. The loop below skips it, along with any later zone that lacks one.
        if (!presetZones.empty() && !presetZones.front().set[41])
            presetGlobal = presetZones.front();
        for (const GeneratorSet& presetZone : presetZones) {
            if (!presetZone.set[41])
                continue;
            const std::uint32_t instrument = presetZone.amounts[41];
            // The index comes from the file; one that points at the terminator or beyond skips
            // this zone, not the whole preset.
            if (instrument >= instrumentCount)
                continue;
            const std::uint8_t* instRecord = inst.data() + 22 * instrument;
            const std::vector<GeneratorSet> instZones = readZoneGenerators(
                ibag.data(), ibag.size(), igen.data(), igen.size(), u16(instRecord + 20), u16(instRecord + 22 + 20));
            GeneratorSet instGlobal;
            // The same rule one level down, where generator 53 names the sample.
            if (!instZones.empty() && !instZones.front().set[53])
                instGlobal = instZones.front();
            for (const GeneratorSet& instZone : instZones) {
                if (!instZone.set[53])
                    continue;
                const std::uint32_t sample = instZone.amounts[53];
                if (sample >= sampleHeaderCount)
                    continue;
                // The order decides who wins: the global zone is copied first and the zone's own
                // amounts are laid over it. Preset and instrument stay separate sets, since
                // makeZone adds the two levels rather than replacing one by the other.
                GeneratorSet i = instGlobal;
                overlayGenerators(i, instZone);
                GeneratorSet pz = presetGlobal;
                overlayGenerators(pz, presetZone);
                SoundZone zone;
                if (makeZone(i, pz, shdr.data() + 46 * sample, sampleCount, zone)) {
                    // The pointer stays good when the buffer's shared_ptr is moved below, because
                    // the samples themselves do not move; resizing the buffer later would break
                    // it.
                    zone.samples = buffer->data();
                    sound.zones.push_back(zone);
                }
            }
        }
        // A preset whose zones were all dropped is left out, yet the file still counts as loaded.
        if (!sound.zones.empty())
            found.push_back(std::move(sound));
    }
    for (LibrarySound& sound : found)
        sounds.push_back(std::move(sound));
    sampleData.push_back(std::move(buffer));
    return true;
}

namespace {

// The file's name without its four-character extension, at most 40 bytes, never cut inside a UTF-8 character.
std::string waveSoundName(const fs::path& path)
{
    const std::string text = path.string();
    const std::size_t slash = text.find_last_of("/\\");
    std::string name = slash == std::string::npos ? text : text.substr(slash + 1);
    if (name.size() >= 4)
        name.resize(name.size() - 4);
    if (name.size() > 40) {
        std::size_t cut = 40;
        // name[cut] is the first byte to go. If a two-byte letter sits at bytes 39 and 40, the cut
        // moves back to 39 and drops it whole.
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
            --cut;
        name.resize(cut);
    }
    return name;
}

} // namespace

bool loadWaveFile(const fs::path& path, std::vector<LibrarySound>& sounds,
                  std::vector<std::shared_ptr<SampleBuffer>>& sampleData, unsigned waveIndex)
{
    // The index becomes the sound's program number, which in MIDI runs from 0 to 127.
    if (waveIndex > 127)
        return false;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    const std::uint64_t length = fileLength(in);
    // 44 bytes are the plain header with a 16-byte format chunk and no samples. The upper limit of
    // 64 MiB matters because the whole file is read into memory.
    if (length < 44 || length > 67108864)
        return false;
    std::vector<std::uint8_t> bytes(length);
    if (!readAt(in, 0, bytes.data(), length))
        return false;
    if (std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        return false;

    // These point into bytes and hold no copy, so they are valid only while that vector lives and
    // keeps its size.
    struct Chunk {
        const std::uint8_t* data = nullptr;
        std::uint64_t length = 0;
    } fmt, data, smpl;
    for (std::uint64_t offset = 12; offset < length && length - offset >= 8;) {
        const std::uint8_t* header = bytes.data() + offset;
        const std::uint64_t chunkLength = u32(header + 4);
        const bool isData = std::memcmp(header, "data", 4) == 0;
        if (offset + 8 + chunkLength > length) {
            // A recording stopped early: its samples run to the end of the file.
            if (isData)
                data = {header + 8, length - offset - 8};
            // No further chunk can be found behind one that overruns the file, so the walk ends
            // with what it has.
            break;
        }
        if (std::memcmp(header, "fmt ", 4) == 0)
            fmt = {header + 8, chunkLength};
        else if (isData)
            data = {header + 8, chunkLength};
        else if (std::memcmp(header, "smpl", 4) == 0)
            smpl = {header + 8, chunkLength};
        offset += 8 + chunkLength + (chunkLength & 1);
    }
    if (fmt.data == nullptr || fmt.length < 16 || data.data == nullptr)
        return false;
    std::uint16_t tag = u16(fmt.data);
    const std::uint16_t channels = u16(fmt.data + 2);
    const std::uint32_t rate = u32(fmt.data + 4);
    const std::uint16_t bits = u16(fmt.data + 14);
    if (tag == 0xFFFE) {
        // The extensible format carries the real tag in the first two bytes of its subformat, at
        // offset 24, so 26 bytes must be there.
        if (fmt.length < 26)
            return false;
        tag = u16(fmt.data + 24);
    }
    // Taken are 16 and 24-bit integers (tag 1) and 32-bit floats (tag 3). The conversion below
    // relies on this: whatever is neither 16 nor 24 bits is read as a float.
    const bool accepted = (tag == 1 && (bits == 16 || bits == 24)) || (tag == 3 && bits == 32);
    if (!accepted || (channels != 1 && channels != 2) || rate < 4000 || rate > 192000)
        return false;
    const std::uint64_t frameBytes = std::uint64_t{channels} * (bits / 8u);
    // Dividing drops a last frame that is incomplete, as in a recording that stopped early: 10
    // bytes of 16-bit stereo give 2 frames.
    const std::uint64_t frames = data.length / frameBytes;
    // 64 MiB of 16-bit mono would hold some 33.5 million frames, so this limit can still apply
    // there; it also keeps frames + 1 well inside 32 bits.
    if (frames < 2 || frames > 30000000)
        return false;

    std::shared_ptr<SampleBuffer> buffer;
    try {
        // The extra zero frame belongs to the zone, whose end is frames + 1. A loop up to the last
        // recorded frame so still ends one frame before the zone does: with 1000 frames the end is
        // 1001 and a loop may end at 1000.
        buffer = std::make_shared<SampleBuffer>(frames + 1, std::int16_t{0});
    }
    catch (const std::bad_alloc&) {
        return false;
    }
    for (std::uint64_t f = 0; f < frames; ++f) {
        double sum = 0;
        for (unsigned c = 0; c < channels; ++c) {
            const std::uint8_t* s = data.data + f * frameBytes + c * (bits / 8u);
            double value = 0;
            if (bits == 16) {
                value = static_cast<std::int16_t>(u16(s)) / 32768.0;
            }
            else if (bits == 24) {
                // The three bytes go to the top of the word and the shift back carries the sign
                // down: FF FF FF becomes 0xFFFFFF00, then -1.
                const std::int32_t raw = static_cast<std::int32_t>((static_cast<std::uint32_t>(s[0]) << 8) |
                                                                   (static_cast<std::uint32_t>(s[1]) << 16) |
                                                                   (static_cast<std::uint32_t>(s[2]) << 24)) >>
                                         8;
                value = raw / 8388608.0;
            }
            else {
                float f32;
                const std::uint32_t raw = u32(s);
                std::memcpy(&f32, &raw, 4);
                // A NaN or infinity in a float file would pass into the sum and spoil the frame,
                // so it counts as silence.
                value = std::isfinite(f32) ? f32 : 0.0;
            }
            sum += value;
        }
        // Stereo is averaged, so two equal channels keep their level. Float samples may exceed 1,
        // and the clamp keeps the product inside 16 bits; full scale becomes 32767 or -32767.
        const double mono = std::clamp(sum / channels, -1.0, 1.0);
        (*buffer)[f] = static_cast<std::int16_t>(std::round(mono * 32767.0));
    }

    LibrarySound sound;
    sound.name = waveSoundName(path);
    sound.bank = 16000;
    sound.program = static_cast<std::int32_t>(waveIndex);
    sound.source = path.string();
    SoundZone zone;
    zone.start = 0;
    zone.end = static_cast<std::int32_t>(frames + 1);
    zone.sampleRate = static_cast<std::int32_t>(rate);
    zone.rootKey = 60;
    zone.attack = 0.002f;
    zone.hold = 0;
    zone.decay = 0;
    zone.sustain = 1;
    zone.release = 0.25f;
    // The fixed part of this chunk takes 36 bytes; when it is missing or shorter, the root key
    // stays 60 and there is no loop.
    if (smpl.data != nullptr && smpl.length >= 36) {
        const std::uint32_t unity = u32(smpl.data + 12);
        if (unity < 128)
            zone.rootKey = static_cast<std::int32_t>(unity);
        // The count at 28 must not be 0, and the first loop record takes 24 bytes behind the fixed
        // part, hence 60. Further loops are not read.
        if (smpl.length >= 60 && u32(smpl.data + 28) != 0) {
            const std::uint64_t loopStart = u32(smpl.data + 44);
            // The file names the last frame played inside the loop, while the zone wants the one
            // after it: 99 becomes 100. The sum is 64-bit, so 0xFFFFFFFF does not wrap to 0.
            const std::uint64_t loopEnd = std::uint64_t{u32(smpl.data + 48)} + 1;
            // A loop that is empty, reversed or beyond the recording is ignored, and the sound
            // plays without one.
            if (loopEnd > loopStart && loopEnd <= frames) {
                zone.loop = true;
                zone.loopStart = static_cast<std::int32_t>(loopStart);
                zone.loopEnd = static_cast<std::int32_t>(loopEnd);
            }
        }
    }
    zone.samples = buffer->data();
    sound.zones.push_back(zone);
    sounds.push_back(std::move(sound));
    sampleData.push_back(std::move(buffer));
    return true;
}

} // namespace brovane::plugins::synth
