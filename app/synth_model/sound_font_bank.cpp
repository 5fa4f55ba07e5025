#include "app/synth_model/sound_font_bank.h"

#include "app/formats/kst_archive.h"
#include "app/shell/translate.h"
#include "app/synth_engine/synth_zone.h"
#include "app/synth_engine/voice_functions.h"
#include "platform/file_io.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <set>
#include <string_view>
#include <utility>

namespace brovane::synth_model {

namespace {

using synth_engine::SampleFrames;
using synth_engine::SynthZone;
using synth_engine::ZoneList;

constexpr std::size_t presetRecord = 38;
constexpr std::size_t bagRecord = 4;
constexpr std::size_t generatorRecord = 4;
constexpr std::size_t instrumentRecord = 22;
constexpr std::size_t sampleRecord = 46;
constexpr std::size_t modulatorRecord = 10;

enum Operator : int {
    startOffset = 0,
    endOffset = 1,
    loopStartOffset = 2,
    loopEndOffset = 3,
    startCoarse = 4,
    filterFc = 8,
    filterQ = 9,
    modEnvToFc = 11,
    endCoarse = 12,
    panOp = 17,
    attackOp = 34,
    holdOp = 35,
    decayOp = 36,
    sustainOp = 37,
    releaseOp = 38,
    instrumentOp = 41,
    keyRangeOp = 43,
    velRangeOp = 44,
    loopStartCoarse = 45,
    attenuationOp = 48,
    loopEndCoarse = 50,
    coarseTuneOp = 51,
    fineTuneOp = 52,
    sampleIdOp = 53,
    sampleModesOp = 54,
    rootKeyOp = 58,
    operatorCount = 61,
};

// The ranges SF2 2.04 gives the generators that have one, by operator: a value outside is taken as the nearest
// end, so no file can tune a zone to an infinite step or boost it past full scale. Generators without a range
// (offsets, key and velocity ranges, sample modes, ids) are not listed.
struct GeneratorRange {
    int op;
    int low;
    int high;
};
constexpr std::array<GeneratorRange, 39> generatorRanges{{
    {5, -12000, 12000}, // modLfoToPitch
    {6, -12000, 12000}, // vibLfoToPitch
    {7, -12000, 12000}, // modEnvToPitch
    {filterFc, 1500, 13500},
    {filterQ, 0, 960},
    {10, -12000, 12000}, // modLfoToFilterFc
    {modEnvToFc, -12000, 12000},
    {13, -960, 960}, // modLfoToVolume
    {15, 0, 1000},   // chorusEffectsSend
    {16, 0, 1000},   // reverbEffectsSend
    {panOp, -500, 500},
    {21, -12000, 5000}, // delayModLFO
    {22, -16000, 4500}, // freqModLFO
    {23, -12000, 5000}, // delayVibLFO
    {24, -16000, 4500}, // freqVibLFO
    {25, -12000, 5000}, // delayModEnv
    {26, -12000, 8000}, // attackModEnv
    {27, -12000, 5000}, // holdModEnv
    {28, -12000, 8000}, // decayModEnv
    {29, 0, 1000},      // sustainModEnv
    {30, -12000, 8000}, // releaseModEnv
    {31, -1200, 1200},  // keynumToModEnvHold
    {32, -1200, 1200},  // keynumToModEnvDecay
    {33, -12000, 5000}, // delayVolEnv
    {attackOp, -12000, 8000},
    {holdOp, -12000, 5000},
    {decayOp, -12000, 8000},
    {sustainOp, 0, 1440},
    {releaseOp, -12000, 8000},
    {39, -1200, 1200}, // keynumToVolEnvHold
    {40, -1200, 1200}, // keynumToVolEnvDecay
    {46, 0, 127},      // keynum
    {47, 0, 127},      // velocity
    {attenuationOp, 0, 1440},
    {coarseTuneOp, -120, 120},
    {fineTuneOp, -99, 99},
    {56, 0, 1200}, // scaleTuning
    {57, 0, 127},  // exclusiveClass
    {rootKeyOp, 0, 127},
}};

// `value` of `op` within its range; operators without one keep every value.
constexpr int inRange(int op, int value)
{
    for (const GeneratorRange& range : generatorRanges) {
        if (range.op == op) {
            return std::clamp(value, range.low, range.high);
        }
    }
    return value;
}

// What an operator means where no level of the zone gives it.
constexpr int defaultOf(int op)
{
    switch (op) {
    case filterFc:
        return 13500;
    case 21: // delayModLFO
    case 23: // delayVibLFO
    case 25: // delayModEnv
    case 26: // attackModEnv
    case 27: // holdModEnv
    case 28: // decayModEnv
    case 30: // releaseModEnv
    case 33: // delayVolEnv
    case attackOp:
    case holdOp:
    case decayOp:
    case releaseOp:
        return -12000;
    case 56: // scaleTuning
        return 100;
    default:
        return 0;
    }
}

// The generators of one zone by operator; a later generator of the same operator wins.
struct Generators {
    std::array<std::uint16_t, operatorCount> amount{};
    std::array<bool, operatorCount> present{};

    bool has(int op) const { return present[static_cast<std::size_t>(op)]; }
    int value(int op) const { return has(op) ? static_cast<std::int16_t>(amount[static_cast<std::size_t>(op)]) : 0; }
    // The value within its range, for an instrument level, whose values stand as they are.
    int ranged(int op) const { return inRange(op, value(op)); }
    int raw(int op) const { return amount[static_cast<std::size_t>(op)]; }
    void set(int op, std::uint16_t v)
    {
        if (op >= 0 && op < operatorCount) {
            amount[static_cast<std::size_t>(op)] = v;
            present[static_cast<std::size_t>(op)] = true;
        }
    }
    // `over`'s own values win.
    Generators mergedUnder(const Generators& over) const
    {
        Generators out = *this;
        for (int op = 0; op < operatorCount; ++op) {
            if (over.has(op)) {
                out.set(op, static_cast<std::uint16_t>(over.raw(op)));
            }
        }
        return out;
    }
};

struct Chunk {
    std::size_t offset = 0;
    std::size_t size = 0;
};

// One modulator record as the file has it.
struct Modulator {
    std::uint16_t source = 0;
    std::uint16_t destination = 0;
    std::int16_t amount = 0;
    std::uint16_t amountSource = 0;
    std::uint16_t transform = 0;

    // The standard calls two modulators identical when all but their amounts agree.
    bool sameAs(const Modulator& other) const
    {
        return source == other.source && destination == other.destination && amountSource == other.amountSource &&
               transform == other.transform;
    }
};
using ModulatorList = std::vector<Modulator>;

// The default modulators of the standard. The engine applies some by itself: velocity to attenuation (concave,
// 960 cB) where the voice starts, and the volume (CC7), expression (CC11), pan (CC10), effects sends (CC91, CC93)
// and the pitch wheel over its range as it renders. The two vibratos, of the modulation wheel and of channel
// pressure, are the zone's live modulators.
//
// The standard's velocity-to-cutoff default (-2400 cents at velocity 0) is not among them: FluidSynth, the renderer
// banks are checked against, leaves it out, so banks are voiced without it (a zone with no filter of its own stays
// open at any velocity), and many switch it off zone by zone besides. A bank that wants velocity to close its filter
// says so with a modulator of its own, which then applies in full.
constexpr Modulator velocityToAttenuation{0x0502, 48, 960, 0, 0};
constexpr Modulator pressureToVibrato{0x000D, 6, 50, 0, 0};
constexpr Modulator wheelToVibrato{0x0081, 6, 50, 0, 0};
constexpr Modulator volumeToAttenuation{0x0587, 48, 960, 0, 0};
constexpr Modulator panToPan{0x028A, 17, 1000, 0, 0};
constexpr Modulator expressionToAttenuation{0x058B, 48, 960, 0, 0};
constexpr Modulator reverbToSend{0x00DB, 16, 200, 0, 0};
constexpr Modulator chorusToSend{0x00DD, 15, 200, 0, 0};
constexpr Modulator bendToPitch{0x020E, 52, 12700, 0x0010, 0};
struct DefaultModulator {
    Modulator modulator;
    bool applied; // by the engine itself
};
constexpr std::array<DefaultModulator, 9> defaultModulators{{{velocityToAttenuation, true},
                                                             {pressureToVibrato, false},
                                                             {wheelToVibrato, false},
                                                             {volumeToAttenuation, true},
                                                             {panToPan, true},
                                                             {expressionToAttenuation, true},
                                                             {reverbToSend, true},
                                                             {chorusToSend, true},
                                                             {bendToPitch, true}}};

// `over` laid on `under`: a modulator identical to one of `under` takes its place, the others are added.
ModulatorList modulatorsOver(ModulatorList under, const ModulatorList& over)
{
    for (const Modulator& m : over) {
        auto same = std::ranges::find_if(under, [&](const Modulator& u) { return u.sameAs(m); });
        if (same == under.end() && m.amount == 0) {
            // Amount 0 switches off the modulator of the same source, destination and transform, whatever amount
            // source either names: banks switch defaults off so, and mean the zone to sound without them.
            same = std::ranges::find_if(under, [&](const Modulator& u) {
                return u.source == m.source && u.destination == m.destination && u.transform == m.transform;
            });
            if (same != under.end()) {
                same->amount = 0;
                continue;
            }
        }
        if (same != under.end()) {
            *same = m;
        }
        else {
            under.push_back(m);
        }
    }
    return under;
}

// A modulator's source as the engine reads it; none for one the standard does not define, a controller it does not
// let feed a modulator (bank select, data entry, the parameter numbers, the mode messages), or a link from another
// modulator's output, which the engine does not follow.
std::optional<synth_engine::NoteModulator::Source> sourceOf(std::uint16_t source, bool amountSource)
{
    using Source = synth_engine::NoteModulator::Source;
    using Input = synth_engine::NoteModulator::Input;
    const int index = source & 0x7F;
    const int type = source >> 10;
    if (type > 3) {
        return std::nullopt;
    }
    Source s;
    s.curve = static_cast<synth_engine::NoteModulator::Curve>(type);
    s.negative = (source & 0x100) != 0;
    s.bipolar = (source & 0x200) != 0;
    if ((source & 0x80) != 0) {
        const bool reserved =
            index == 0 || index == 6 || index == 32 || index == 38 || (index >= 98 && index <= 101) || index >= 120;
        if (reserved) {
            return std::nullopt;
        }
        s.input = Input::Controller;
        s.controller = static_cast<std::uint8_t>(index);
        return s;
    }
    if (index == 0) { // no controller: 1 as an amount's source, nothing as the modulator's own
        return amountSource ? std::optional<Source>(Source{}) : std::nullopt;
    }
    constexpr std::array<std::pair<int, Input>, 6> general{{{2, Input::Velocity},
                                                            {3, Input::Key},
                                                            {10, Input::PolyPressure},
                                                            {13, Input::ChannelPressure},
                                                            {14, Input::PitchWheel},
                                                            {16, Input::BendRange}}};
    const auto found = std::ranges::find(general, index, &std::pair<int, Input>::first);
    if (found == general.end()) {
        return std::nullopt;
    }
    s.input = found->second;
    return s;
}

// The generators a modulator may move; none for others, and for a link to another modulator (bit 15).
std::optional<synth_engine::NoteModulator::Target> targetOf(std::uint16_t destination)
{
    using Target = synth_engine::NoteModulator::Target;
    constexpr std::array<std::pair<int, Target>, 16> targets{{{48, Target::Attenuation},
                                                              {8, Target::Cutoff},
                                                              {17, Target::Pan},
                                                              {attackOp, Target::Attack},
                                                              {holdOp, Target::Hold},
                                                              {decayOp, Target::Decay},
                                                              {sustainOp, Target::Sustain},
                                                              {releaseOp, Target::Release},
                                                              {fineTuneOp, Target::FineTune},
                                                              {filterQ, Target::Resonance},
                                                              {6, Target::VibLfoPitch},
                                                              {5, Target::ModLfoPitch},
                                                              {10, Target::ModLfoCutoff},
                                                              {13, Target::ModLfoVolume},
                                                              {16, Target::ReverbSend},
                                                              {15, Target::ChorusSend}}};
    const auto found = std::ranges::find(targets, static_cast<int>(destination), &std::pair<int, Target>::first);
    return found == targets.end() ? std::nullopt : std::optional<Target>(found->second);
}

bool noteFed(const synth_engine::NoteModulator::Source& s)
{
    using Input = synth_engine::NoteModulator::Input;
    return s.input == Input::One || s.input == Input::Velocity || s.input == Input::Key;
}

struct ZoneModulators {
    std::vector<synth_engine::NoteModulator> note; // fed by the note-on alone, worked out where the voice starts
    std::vector<synth_engine::NoteModulator> live; // worked out as the voice renders
};

// The modulators of a zone's two levels the engine plays beyond what it applies by itself. At the instrument level
// the default ones stand under the zone's own, so one identical to a default the engine applies only changes its
// amount: what it adds is the difference. The preset level's add to all of those. Records the engine cannot read
// (an unknown source or destination, a link, a transform the standard does not define) are left out, and so are
// those that move the level envelope's times or sustain from anything but the note-on.
ZoneModulators zoneModulatorsOf(const ModulatorList& instrument, const ModulatorList& preset)
{
    ZoneModulators out;
    const auto add = [&out](const Modulator& m, double amount) {
        const auto source = sourceOf(m.source, false);
        const auto amountSource = sourceOf(m.amountSource, true);
        const auto target = targetOf(m.destination);
        // Transforms other than linear (0) and absolute value (2) are not the standard's: such a modulator is off.
        if (!source || !amountSource || !target || amount == 0 || (m.transform != 0 && m.transform != 2)) {
            return;
        }
        const synth_engine::NoteModulator modulator{*source, *amountSource, *target, amount, m.transform == 2};
        const bool noteTarget = *target <= synth_engine::NoteModulator::Target::Release;
        if (noteTarget && noteFed(*source) && noteFed(*amountSource)) {
            out.note.push_back(modulator);
        }
        else if (!noteTarget || *target == synth_engine::NoteModulator::Target::Attenuation ||
                 *target == synth_engine::NoteModulator::Target::Cutoff ||
                 *target == synth_engine::NoteModulator::Target::Pan) {
            out.live.push_back(modulator);
        }
    };
    ModulatorList defaults;
    for (const DefaultModulator& d : defaultModulators) {
        defaults.push_back(d.modulator);
    }
    for (const Modulator& m : modulatorsOver(defaults, instrument)) {
        const auto standard =
            std::ranges::find_if(defaultModulators, [&](const DefaultModulator& d) { return d.modulator.sameAs(m); });
        const bool applied = standard != defaultModulators.end() && standard->applied;
        add(m, m.amount - (applied ? standard->modulator.amount : 0));
    }
    for (const Modulator& m : preset) {
        add(m, m.amount);
    }
    return out;
}

// The chunks a bank is read from, in the order a missing one is reported; the modulator lists after them may be
// missing.
constexpr std::array<std::string_view, 10> chunkIds{"smpl", "phdr", "pbag", "pgen", "inst",
                                                    "ibag", "igen", "shdr", "pmod", "imod"};
constexpr std::size_t requiredChunks = 8;
enum ChunkIndex : std::size_t {
    smplChunk,
    phdrChunk,
    pbagChunk,
    pgenChunk,
    instChunk,
    ibagChunk,
    igenChunk,
    shdrChunk,
    pmodChunk,
    imodChunk
};
using ChunkTable = std::array<std::optional<Chunk>, chunkIds.size()>;

// How deep LIST chunks may nest: the format's one level, and a little slack for writers that wrap it again.
constexpr int mostListDepth = 4;

class Reader {
  public:
    explicit Reader(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}

    std::uint32_t u16(std::size_t at) const { return m_bytes[at] | (std::uint32_t{m_bytes[at + 1]} << 8); }
    std::uint32_t u32(std::size_t at) const { return u16(at) | (u16(at + 2) << 16); }
    std::string id(std::size_t at) const { return std::string(reinterpret_cast<const char*>(&m_bytes[at]), 4); }
    std::uint8_t byte(std::size_t at) const { return m_bytes[at]; }
    std::size_t size() const { return m_bytes.size(); }
    std::span<const std::uint8_t> bytes() const { return m_bytes; }

    // Records the chunks of chunkIds, entering LIST chunks; a later chunk replaces an earlier one. A bank holds
    // its chunks one LIST below the RIFF; lists nested deeper than a little slack over that are refused rather
    // than followed, so that the depth of the recursion never comes from the file.
    void walk(std::size_t pos, std::size_t end, ChunkTable& chunks, int depth = 0) const
    {
        while (end - pos >= 8) {
            const std::string_view chunkId(reinterpret_cast<const char*>(&m_bytes[pos]), 4);
            const std::size_t size = u32(pos + 4);
            const std::size_t data = pos + 8;
            if (size > end - data) {
                throw SoundFontError(damagedSoundFontText);
            }
            if (chunkId == "LIST") {
                if (depth >= mostListDepth) {
                    throw SoundFontError(soundFontNestedTooDeepText);
                }
                if (size >= 4) {
                    walk(data + 4, data + size, chunks, depth + 1);
                }
            }
            else if (const auto known = std::ranges::find(chunkIds, chunkId); known != chunkIds.end()) {
                chunks[static_cast<std::size_t>(known - chunkIds.begin())] = Chunk{data, size};
            }
            const std::size_t next = size + (size & 1);
            if (next > end - data) {
                return;
            }
            pos = data + next;
        }
    }

  private:
    std::span<const std::uint8_t> m_bytes;
};

// Latin-1 bytes of a 20-byte name, cut at the first zero and trimmed, as UTF-8.
std::string recordName(const Reader& in, std::size_t at)
{
    const auto* bytes = reinterpret_cast<const char*>(in.bytes().data() + at);
    const auto* zero = static_cast<const char*>(std::memchr(bytes, 0, 20));
    std::string_view latin(bytes, zero != nullptr ? static_cast<std::size_t>(zero - bytes) : 20);
    const auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!latin.empty() && space(latin.back())) {
        latin.remove_suffix(1);
    }
    while (!latin.empty() && space(latin.front())) {
        latin.remove_prefix(1);
    }
    // Plain ASCII, as nearly every name is, reads as it is.
    if (std::ranges::all_of(latin, [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        return std::string(latin);
    }
    return formats::kstNameToText(latin);
}

struct SampleHeader {
    long long start = 0;
    long long end = 0;
    long long loopStart = 0;
    long long loopEnd = 0;
    int rate = 0;
    int key = 60;
    int correction = 0;
};

struct MappedCopy {
    const std::uint8_t* from;
    std::int16_t* to;
    std::size_t count;
};

// The samples of the "smpl" chunk: viewed in place in a mapping, or in memory `owner` keeps, when they are aligned
// there, else a copy.
synth_engine::SampleView sampleDataOf(const Reader& in, const Chunk& smpl,
                                      const std::shared_ptr<const platform::FileMapping>& mapping,
                                      const std::shared_ptr<const void>& owner)
{
    const std::uint8_t* first = in.bytes().data() + smpl.offset;
    const std::size_t count = smpl.size / 2;
    if constexpr (std::endian::native == std::endian::little) {
        if (reinterpret_cast<std::uintptr_t>(first) % alignof(std::int16_t) == 0) {
            const auto* frames = reinterpret_cast<const std::int16_t*>(first);
            if (mapping != nullptr)
                return {mapping, std::span(frames, count), mapping.get()};
            if (owner != nullptr)
                return {owner, std::span(frames, count), nullptr};
        }
    }
    auto samples = std::make_shared<SampleFrames>(count);
    if (mapping == nullptr) {
        if constexpr (std::endian::native == std::endian::little) {
            if (count > 0)
                std::memcpy(samples->data(), first, count * sizeof(std::int16_t));
        }
        else {
            for (std::size_t k = 0; k < count; ++k) {
                (*samples)[k] = static_cast<std::int16_t>(in.u16(smpl.offset + 2 * k));
            }
        }
        return std::shared_ptr<const SampleFrames>(std::move(samples));
    }
    MappedCopy copy{first, samples->data(), count};
    const bool read = platform::readMappedGuarded(
        *mapping,
        [](void* context) {
            const auto& c = *static_cast<const MappedCopy*>(context);
            for (std::size_t k = 0; k < c.count; ++k) {
                c.to[k] = static_cast<std::int16_t>(c.from[2 * k] | (c.from[2 * k + 1] << 8));
            }
        },
        &copy);
    if (!read) {
        throw platform::FileMappingError(platform::mappingFailedText, mapping->path());
    }
    return std::shared_ptr<const SampleFrames>(std::move(samples));
}

// The zones of a preset or instrument: the bag records from `firstBag` up to `nextBag`, each a generator map.
// A bag or generator number past its chunk is a damaged file.
class ZoneTable {
  public:
    ZoneTable(const Reader& in, Chunk bags, Chunk generators, Chunk modulators = {})
        : m_in(in), m_bags(bags), m_generators(generators), m_modulators(modulators)
    {
    }

    std::size_t bagCount() const { return m_bags.size / bagRecord; }

    // Throws where zones() would.
    void check(std::size_t firstBag, std::size_t nextBag) const
    {
        if (nextBag <= firstBag) {
            return;
        }
        if (nextBag >= bagCount()) {
            throw SoundFontError(damagedSoundFontText);
        }
        const std::size_t generatorCount = m_generators.size / generatorRecord;
        for (std::size_t bag = firstBag; bag <= nextBag; ++bag) {
            if (m_in.u16(m_bags.offset + bag * bagRecord) > generatorCount) {
                throw SoundFontError(damagedSoundFontText);
            }
        }
    }

    // The last amount of `op` in the zone of `bag`, whose numbers check() has passed.
    std::optional<int> lastAmount(std::size_t bag, int op) const
    {
        std::optional<int> amount;
        const std::size_t to = m_in.u16(m_bags.offset + (bag + 1) * bagRecord);
        for (std::size_t g = m_in.u16(m_bags.offset + bag * bagRecord); g < to; ++g) {
            const std::size_t at = m_generators.offset + g * generatorRecord;
            if (static_cast<int>(m_in.u16(at)) == op) {
                amount = static_cast<int>(m_in.u16(at + 2));
            }
        }
        return amount;
    }

    std::vector<Generators> zones(std::size_t firstBag, std::size_t nextBag) const
    {
        std::vector<Generators> out;
        check(firstBag, nextBag);
        for (std::size_t bag = firstBag; bag < nextBag; ++bag) {
            const std::size_t from = m_in.u16(m_bags.offset + bag * bagRecord);
            const std::size_t to = m_in.u16(m_bags.offset + (bag + 1) * bagRecord);
            Generators zone;
            for (std::size_t g = from; g < to; ++g) {
                const std::size_t at = m_generators.offset + g * generatorRecord;
                zone.set(static_cast<int>(m_in.u16(at)), static_cast<std::uint16_t>(m_in.u16(at + 2)));
            }
            out.push_back(zone);
        }
        return out;
    }

    // The modulators of each zone of zones(); a zone whose numbers point outside the list has none, as has every
    // zone of a bank without the list.
    std::vector<ModulatorList> modulatorLists(std::size_t firstBag, std::size_t nextBag) const
    {
        std::vector<ModulatorList> out;
        const std::size_t count = m_modulators.size / modulatorRecord;
        for (std::size_t bag = firstBag; bag < nextBag; ++bag) {
            ModulatorList& list = out.emplace_back();
            const std::size_t from = m_in.u16(m_bags.offset + bag * bagRecord + 2);
            const std::size_t to = m_in.u16(m_bags.offset + (bag + 1) * bagRecord + 2);
            if (from >= to || to > count) {
                continue;
            }
            for (std::size_t m = from; m < to; ++m) {
                const std::size_t at = m_modulators.offset + m * modulatorRecord;
                list.push_back(
                    Modulator{static_cast<std::uint16_t>(m_in.u16(at)), static_cast<std::uint16_t>(m_in.u16(at + 2)),
                              static_cast<std::int16_t>(m_in.u16(at + 4)), static_cast<std::uint16_t>(m_in.u16(at + 6)),
                              static_cast<std::uint16_t>(m_in.u16(at + 8))});
            }
        }
        return out;
    }

  private:
    const Reader& m_in;
    Chunk m_bags;
    Chunk m_generators;
    Chunk m_modulators;
};

std::pair<int, int> rangeOf(const Generators& g, int op)
{
    if (!g.has(op)) {
        return {0, 127};
    }
    return {g.raw(op) & 0xFF, g.raw(op) >> 8};
}

// A preset level adds to the instrument's value (its default where it has none); the sum is held to the range.
int summed(const Generators& i, const Generators& p, int op)
{
    const int instrument = i.has(op) ? i.ranged(op) : defaultOf(op);
    return inRange(op, instrument + p.value(op));
}

// Seconds of a time in timecents.
double secondsOf(int timecents)
{
    return std::exp2(timecents / 1200.0);
}

// Positions outside the data are pulled in and a loop that leaves start..end is off, so no zone reaches past the
// samples whatever the file says.
std::optional<SoundFontZone> buildZone(const Generators& i, const Generators& p, const SampleHeader& h,
                                       long long sampleCount)
{
    if (h.rate <= 0) {
        return std::nullopt;
    }
    SoundFontZone z;
    const auto [ikl, ikh] = rangeOf(i, keyRangeOp);
    const auto [pkl, pkh] = rangeOf(p, keyRangeOp);
    z.keyLow = std::max(ikl, pkl);
    z.keyHigh = std::min(ikh, pkh);
    const auto [ivl, ivh] = rangeOf(i, velRangeOp);
    const auto [pvl, pvh] = rangeOf(p, velRangeOp);
    z.velocityLow = std::max(ivl, pvl);
    z.velocityHigh = std::min(ivh, pvh);

    const long long start = h.start + i.value(startOffset) + 32768LL * i.value(startCoarse);
    const long long end = h.end + i.value(endOffset) + 32768LL * i.value(endCoarse);
    const long long loopStart = h.loopStart + i.value(loopStartOffset) + 32768LL * i.value(loopStartCoarse);
    const long long loopEnd = h.loopEnd + i.value(loopEndOffset) + 32768LL * i.value(loopEndCoarse);
    const long long safeStart = std::clamp(start, 0LL, sampleCount);
    const long long safeEnd = std::clamp(end, safeStart, sampleCount);
    const bool loopInside =
        loopStart >= safeStart && loopStart <= safeEnd && loopEnd >= safeStart && loopEnd <= safeEnd;
    z.start = static_cast<int>(safeStart);
    z.end = static_cast<int>(safeEnd);
    z.loopStart = static_cast<int>(std::clamp(loopStart, safeStart, safeEnd));
    z.loopEnd = static_cast<int>(std::clamp(loopEnd, safeStart, safeEnd));
    z.loopOn = (i.raw(sampleModesOp) & 1) != 0 && i.has(sampleModesOp) && loopInside;

    z.sampleRate = h.rate;
    // An unpitched sample's key (255) or any other past 127 plays as middle C.
    const int headerKey = h.key <= 127 ? h.key : 60;
    z.rootKey = i.has(rootKeyOp) && (i.raw(rootKeyOp) & 0x8000) == 0 ? i.ranged(rootKeyOp) : headerKey;
    z.tuneCents = 100 * summed(i, p, coarseTuneOp) + summed(i, p, fineTuneOp) + h.correction;
    z.attenuationDb = summed(i, p, attenuationOp) * soundFontAttenuationScale / 10.0;
    z.pan = summed(i, p, panOp) / 500.0;
    z.delay = secondsOf(summed(i, p, 33));
    z.attack = secondsOf(summed(i, p, attackOp));
    z.hold = secondsOf(summed(i, p, holdOp));
    z.decay = secondsOf(summed(i, p, decayOp));
    z.release = secondsOf(summed(i, p, releaseOp));
    z.sustain = std::pow(10.0, -summed(i, p, sustainOp) / 200.0);
    z.holdKeyCents = summed(i, p, 39);
    z.decayKeyCents = summed(i, p, 40);
    // The shortest delay the format can say (-12000 timecents, a millisecond) stands for none.
    if (summed(i, p, 33) <= -12000)
        z.delay = 0;
    const int fc = summed(i, p, filterFc);
    z.cutoffHz = fc < 13500 ? 8.176 * std::exp2(fc / 1200.0) : 0;
    z.cutoffCents = fc;
    z.reverbSend = summed(i, p, 16) / 1000.0;
    z.chorusSend = summed(i, p, 15) / 1000.0;
    z.resonance = 0.707 * std::pow(10.0, summed(i, p, filterQ) / 200.0);
    z.filterEnvAmount = summed(i, p, modEnvToFc) / 1200.0;
    z.modDelay = summed(i, p, 25) <= -12000 ? 0 : secondsOf(summed(i, p, 25));
    z.modAttack = secondsOf(summed(i, p, 26));
    z.modHold = secondsOf(summed(i, p, 27));
    z.modDecay = secondsOf(summed(i, p, 28));
    z.modSustain = 1 - summed(i, p, 29) / 1000.0;
    z.modRelease = secondsOf(summed(i, p, 30));
    z.modHoldKeyCents = summed(i, p, 31);
    z.modDecayKeyCents = summed(i, p, 32);
    z.modEnvPitchCents = summed(i, p, 7);
    const auto delayOf = [&](int op) { return summed(i, p, op) <= -12000 ? 0.0 : secondsOf(summed(i, p, op)); };
    z.vibLfoDelay = delayOf(23);
    z.vibLfoHz = 8.176 * std::exp2(summed(i, p, 24) / 1200.0);
    z.vibLfoPitch = summed(i, p, 6);
    z.modLfoDelay = delayOf(21);
    z.modLfoHz = 8.176 * std::exp2(summed(i, p, 22) / 1200.0);
    z.modLfoPitch = summed(i, p, 5);
    z.modLfoCutoff = summed(i, p, 10);
    z.modLfoVolume = summed(i, p, 13);
    // Sample modes and exclusive classes belong to the instrument alone.
    z.sampleMode = i.has(sampleModesOp) ? i.raw(sampleModesOp) & 3 : 0;
    z.exclusiveClass = i.ranged(57);
    return z;
}

std::vector<SampleHeader> sampleHeaders(const Reader& in, const Chunk& shdr)
{
    std::vector<SampleHeader> headers(shdr.size / sampleRecord);
    for (std::size_t s = 0; s < headers.size(); ++s) {
        const std::size_t at = shdr.offset + s * sampleRecord;
        headers[s] = SampleHeader{in.u32(at + 20),
                                  in.u32(at + 24),
                                  in.u32(at + 28),
                                  in.u32(at + 32),
                                  static_cast<int>(std::min<std::uint32_t>(in.u32(at + 36), 1u << 30)),
                                  in.byte(at + 40),
                                  static_cast<std::int8_t>(in.byte(at + 41))};
    }
    return headers;
}

// The chunks the zones of the presets are read from.
struct PresetData {
    Chunk pbag;
    Chunk pgen;
    Chunk inst;
    Chunk ibag;
    Chunk igen;
    Chunk shdr;
    Chunk pmod; // empty when the bank has none
    Chunk imod;
};

// A preset's bags, from the first up to the next preset's first.
using BagRange = std::pair<std::size_t, std::size_t>;

// The zones of the preset of `bags`; `zoneTotal` counts the zones of the whole bank against `zoneLimit`.
std::vector<SoundFontZone> presetZones(const Reader& in, const PresetData& data,
                                       const std::vector<SampleHeader>& headers, long long sampleCount, BagRange bags,
                                       std::size_t& zoneTotal, std::size_t zoneLimit)
{
    const ZoneTable presetTable(in, data.pbag, data.pgen, data.pmod);
    const ZoneTable instrumentTable(in, data.ibag, data.igen, data.imod);
    const std::size_t instrumentCount = data.inst.size / instrumentRecord;
    std::vector<SoundFontZone> out;
    const auto zones = presetTable.zones(bags.first, bags.second);
    const auto presetModulators = presetTable.modulatorLists(bags.first, bags.second);
    const bool presetHasGlobal = !zones.empty() && !zones.front().has(instrumentOp);
    const Generators presetGlobal = presetHasGlobal ? zones.front() : Generators{};
    const ModulatorList presetGlobalModulators = presetHasGlobal ? presetModulators.front() : ModulatorList{};
    for (std::size_t pz = 0; pz < zones.size(); ++pz) {
        const Generators& presetZone = zones[pz];
        if (!presetZone.has(instrumentOp)) {
            continue;
        }
        const std::size_t instrument = static_cast<std::size_t>(presetZone.raw(instrumentOp));
        if (instrument + 1 >= instrumentCount) {
            continue;
        }
        const std::size_t instAt = data.inst.offset + instrument * instrumentRecord;
        const std::size_t firstBag = in.u16(instAt + 20), nextBag = in.u16(instAt + instrumentRecord + 20);
        const auto instZones = instrumentTable.zones(firstBag, nextBag);
        const auto instModulators = instrumentTable.modulatorLists(firstBag, nextBag);
        const bool instHasGlobal = !instZones.empty() && !instZones.front().has(sampleIdOp);
        const Generators instGlobal = instHasGlobal ? instZones.front() : Generators{};
        const ModulatorList instGlobalModulators = instHasGlobal ? instModulators.front() : ModulatorList{};
        const Generators presetLevel = presetGlobal.mergedUnder(presetZone);
        const ModulatorList presetLevelModulators = modulatorsOver(presetGlobalModulators, presetModulators[pz]);
        for (std::size_t iz = 0; iz < instZones.size(); ++iz) {
            const Generators& instZone = instZones[iz];
            if (!instZone.has(sampleIdOp)) {
                continue;
            }
            const std::size_t sample = static_cast<std::size_t>(instZone.raw(sampleIdOp));
            if (sample >= headers.size()) {
                continue;
            }
            auto zone = buildZone(instGlobal.mergedUnder(instZone), presetLevel, headers[sample], sampleCount);
            if (!zone) {
                continue;
            }
            if (++zoneTotal > zoneLimit) {
                throw SoundFontError(damagedSoundFontText);
            }
            ZoneModulators modulators =
                zoneModulatorsOf(modulatorsOver(instGlobalModulators, instModulators[iz]), presetLevelModulators);
            zone->noteModulators = std::move(modulators.note);
            zone->liveModulators = std::move(modulators.live);
            out.push_back(std::move(*zone));
        }
    }
    return out;
}

// The most zones the presets can have, throwing where reading their zones would: the bag and generator numbers
// are checked without reading the generators of the instruments.
std::size_t zoneBound(const Reader& in, const PresetData& data, const std::vector<BagRange>& presetBags)
{
    const ZoneTable presetTable(in, data.pbag, data.pgen);
    const ZoneTable instrumentTable(in, data.ibag, data.igen);
    const std::size_t instrumentCount = data.inst.size / instrumentRecord;
    std::size_t bound = 0;
    for (const auto& [firstBag, nextBag] : presetBags) {
        presetTable.check(firstBag, nextBag);
        for (std::size_t bag = firstBag; bag < nextBag; ++bag) {
            const auto instrument = presetTable.lastAmount(bag, instrumentOp);
            if (!instrument || static_cast<std::size_t>(*instrument) + 1 >= instrumentCount) {
                continue;
            }
            const std::size_t instAt = data.inst.offset + static_cast<std::size_t>(*instrument) * instrumentRecord;
            const std::size_t first = in.u16(instAt + 20);
            const std::size_t next = in.u16(instAt + instrumentRecord + 20);
            instrumentTable.check(first, next);
            bound += next > first ? next - first : 0;
        }
    }
    return bound;
}

// The record a voice plays a zone of `preset` from: every value of the bank's, and the rules of the values that
// depend on the note.
SynthZone synthZoneOf(const SoundFontZone& z, const synth_engine::SampleView& sampleData, const void* preset)
{
    const int length = static_cast<int>(sampleData.size());
    SynthZone zone;
    zone.sampleData = sampleData;
    zone.start = z.start;
    zone.end = std::clamp(z.end, 0, length);
    zone.loopStart = z.loopStart;
    zone.loopEnd = z.loopEnd;
    zone.loopOn = z.loopOn;
    zone.sampleRate = z.sampleRate;
    zone.rootKey = z.rootKey;
    zone.tuneCents = z.tuneCents;
    zone.gain = std::pow(10.0, -z.attenuationDb / 20.0);
    zone.pan = z.pan;
    zone.attack = z.attack;
    zone.sustain = z.sustain;
    zone.release = z.release;
    zone.cutoffHz = z.cutoffHz;
    zone.centsCutoff = true;
    zone.cutoffCents = z.cutoffCents;
    zone.resonance = z.resonance;
    zone.filterEnvAmount = z.filterEnvAmount;
    zone.decibelEnvelope = true;
    zone.concaveVolume = true;
    zone.delay = z.delay;
    // Key numbers below 60 lengthen hold and decay by the zone's cents a key, those above shorten them.
    zone.hold = z.hold;
    zone.decay = z.decay;
    zone.holdKeyCents = z.holdKeyCents;
    zone.decayKeyCents = z.decayKeyCents;
    // The modulation envelope runs as the filter's wherever it moves the cutoff or the pitch.
    if (z.filterEnvAmount != 0 || z.modEnvPitchCents != 0) {
        zone.filterDelay = z.modDelay;
        zone.filterAttack = z.modAttack;
        zone.filterHold = z.modHold;
        zone.filterDecay = z.modDecay;
        zone.filterHoldKeyCents = z.modHoldKeyCents;
        zone.filterDecayKeyCents = z.modDecayKeyCents;
        zone.filterSustain = z.modSustain;
        zone.filterRelease = z.modRelease;
        zone.filterEnvPitch = z.modEnvPitchCents;
        zone.bankFilterEnvelope = true;
    }
    zone.loopUntilRelease = z.sampleMode == 3 && z.loopOn;
    zone.vibLfoDelay = z.vibLfoDelay;
    zone.vibLfoHz = z.vibLfoHz;
    zone.vibLfoPitch = z.vibLfoPitch;
    zone.modLfoDelay = z.modLfoDelay;
    zone.modLfoHz = z.modLfoHz;
    zone.modLfoPitch = z.modLfoPitch;
    zone.modLfoCutoff = z.modLfoCutoff;
    zone.modLfoVolume = z.modLfoVolume;
    zone.exclusiveClass = z.exclusiveClass;
    zone.exclusiveScope = preset;
    zone.noteModulators = z.noteModulators;
    zone.liveModulators = z.liveModulators;
    zone.modulatorVibrato = true;
    zone.reverbSend = z.reverbSend;
    zone.chorusSend = z.chorusSend;
    zone.bankControllerSends = true;
    return zone;
}

ZoneList readyZonesOf(const SoundFontPreset& preset, const synth_engine::SampleView& sampleData)
{
    ZoneList out;
    out.reserve(preset.zones.size());
    for (const SoundFontZone& z : preset.zones)
        out.push_back(std::make_shared<const SynthZone>(synthZoneOf(z, sampleData, &preset)));
    return out;
}

} // namespace

// The preset data of a bank viewed in a mapping, copied out of it through the guard the first time a preset's
// zones are asked for, so that a file gone since the link leaves presets without zones instead of a fault.
class SoundFontZoneReader {
  public:
    SoundFontZoneReader(std::shared_ptr<const platform::FileMapping> mapping, std::span<const std::uint8_t> bytes,
                        const PresetData& data, long long sampleCount, std::vector<BagRange> presetBags)
        : m_mapping(std::move(mapping)), m_bytes(bytes), data_(data), m_sampleCount(sampleCount),
          m_presetBags(std::move(presetBags)), m_built(std::make_unique<std::once_flag[]>(m_presetBags.size()))
    {
    }

    // Reads the zones of `target` and makes their records over `sampleData` into `ready`, once.
    void fill(std::size_t preset, SoundFontPreset& target, ZoneList& ready, const synth_engine::SampleView& sampleData)
    {
        std::call_once(m_built[preset], [&] {
            target.zones = zonesOf(preset);
            ready = readyZonesOf(target, sampleData);
        });
    }

  private:
    struct Piece {
        const std::uint8_t* from;
        std::uint8_t* to;
        std::size_t size;
    };
    using Pieces = std::array<Piece, 8>;

    std::vector<SoundFontZone> zonesOf(std::size_t preset)
    {
        std::call_once(m_copied, [this] { copy(); });
        if (!m_readable) {
            return {};
        }
        std::size_t zoneTotal = 0;
        try {
            return presetZones(Reader(m_copy), m_copiedData, m_headers, m_sampleCount, m_presetBags[preset], zoneTotal,
                               std::numeric_limits<std::size_t>::max());
        }
        catch (const SoundFontError&) {
            // Only a file rewritten in place since the link can fail here.
            return {};
        }
    }

    void copy()
    {
        Chunk* const chunks[] = {&m_copiedData.pbag, &m_copiedData.pgen, &m_copiedData.inst, &m_copiedData.ibag,
                                 &m_copiedData.igen, &m_copiedData.shdr, &m_copiedData.pmod, &m_copiedData.imod};
        m_copiedData = data_;
        std::size_t total = 0;
        for (const Chunk* chunk : chunks) {
            total += chunk->size;
        }
        m_copy.resize(total);
        Pieces pieces{};
        std::size_t at = 0;
        for (std::size_t k = 0; k < pieces.size(); ++k) {
            pieces[k] = Piece{m_bytes.data() + chunks[k]->offset, m_copy.data() + at, chunks[k]->size};
            chunks[k]->offset = at;
            at += chunks[k]->size;
        }
        m_readable = platform::readMappedGuarded(
            *m_mapping,
            [](void* context) {
                for (const Piece& piece : *static_cast<const Pieces*>(context)) {
                    std::memcpy(piece.to, piece.from, piece.size);
                }
            },
            &pieces);
        if (m_readable) {
            m_headers = sampleHeaders(Reader(m_copy), m_copiedData.shdr);
        }
        else {
            m_copy = {};
        }
    }

    std::shared_ptr<const platform::FileMapping> m_mapping;
    std::span<const std::uint8_t> m_bytes;
    PresetData data_;
    long long m_sampleCount;
    std::vector<BagRange> m_presetBags;
    std::unique_ptr<std::once_flag[]> m_built;
    std::once_flag m_copied;
    bool m_readable = false;
    std::vector<std::uint8_t> m_copy;
    PresetData m_copiedData;
    std::vector<SampleHeader> m_headers;
};

SoundFontError::SoundFontError(const char* source, std::string id)
    : std::runtime_error(id.empty() ? std::string(source) : std::string("SoundFont pa ") + id), m_source(source),
      m_id(std::move(id))
{
}

std::string SoundFontError::userText() const
{
    return shell::translate(m_source, {{"id", m_id}});
}

SoundFontBank::SoundFontBank(std::string name, synth_engine::SampleView sampleData,
                             std::vector<SoundFontPreset> presets, std::optional<std::string> streamPath)
    : SoundFontBank(std::move(name), std::move(sampleData), std::move(presets), std::move(streamPath), nullptr)
{
}

SoundFontBank::SoundFontBank(std::string name, synth_engine::SampleView sampleData,
                             std::vector<SoundFontPreset> presets, std::optional<std::string> streamPath,
                             std::shared_ptr<SoundFontZoneReader> zones)
    : m_name(std::move(name)), m_sampleData(std::move(sampleData)), m_presets(std::move(presets)),
      m_streamPath(std::move(streamPath)), m_zoneReader(std::move(zones))
{
    m_ready.resize(m_presets.size());
    if (m_zoneReader == nullptr)
        for (std::size_t i = 0; i < m_presets.size(); ++i)
            m_ready[i] = readyZonesOf(m_presets[i], m_sampleData);
    m_presetIndex.reserve(m_presets.size());
    for (std::size_t i = 0; i < m_presets.size(); ++i) {
        m_presetIndex.push_back({{m_presets[i].bank, m_presets[i].program}, i});
    }
    // Sorted by address, then place: of presets sharing an address, the first in the file comes first and answers.
    std::ranges::sort(m_presetIndex);
}

SoundFontBank::~SoundFontBank() = default;

const SoundFontPreset& SoundFontBank::preset(std::size_t index) const
{
    if (m_zoneReader != nullptr) {
        m_zoneReader->fill(index, m_presets[index], m_ready[index], m_sampleData);
    }
    return m_presets[index];
}

const std::vector<SoundFontPreset>& SoundFontBank::presets() const
{
    for (std::size_t i = 0; m_zoneReader != nullptr && i < m_presets.size(); ++i) {
        preset(i);
    }
    return m_presets;
}

std::vector<LibraryPreset> SoundFontBank::libraryPresetList() const
{
    std::vector<LibraryPreset> out;
    out.reserve(m_presets.size());
    for (const auto& preset : m_presets)
        out.push_back({preset.bank, preset.program, preset.name});
    return out;
}

const SoundFontPreset* SoundFontBank::presetAt(int bank, int program) const
{
    const std::pair address{bank, program};
    const auto it = std::ranges::lower_bound(m_presetIndex, address, {}, &PresetIndexEntry::first);
    return it == m_presetIndex.end() || it->first != address ? nullptr : &preset(it->second);
}

std::vector<platform::PageRange> SoundFontBank::prefetchRanges(int bank, int program) const
{
    constexpr long long headFrames = 65536;
    const SoundFontPreset* preset = presetAt(bank, program);
    const platform::FileMapping* mapping = m_sampleData.mapping();
    if (preset == nullptr || !m_streamPath || mapping == nullptr || !mapping->holds(m_sampleData.data())) {
        return {};
    }
    const auto base = reinterpret_cast<std::uintptr_t>(m_sampleData.data());
    const auto length = static_cast<long long>(m_sampleData.size());
    const auto range = [base](long long from, long long frames) {
        return platform::PageRange{base + 2 * static_cast<std::uintptr_t>(from), 2 * static_cast<std::size_t>(frames)};
    };
    std::vector<platform::PageRange> heads;
    std::vector<platform::PageRange> rests;
    std::set<std::pair<long long, long long>> seen;
    for (const SoundFontZone& zone : preset->zones) {
        const long long start = std::clamp<long long>(zone.start, 0, length);
        const long long end = std::clamp<long long>(zone.end, start, length);
        if (end == start || !seen.emplace(start, end).second) {
            continue;
        }
        const long long head = std::min(end, start + headFrames);
        heads.push_back(range(start, head - start));
        if (end > head) {
            rests.push_back(range(head, end - head));
        }
    }
    heads.insert(heads.end(), rests.begin(), rests.end());
    std::uint64_t budget = 805306368;
    std::vector<platform::PageRange> out;
    for (platform::PageRange r : heads) {
        if (budget == 0) {
            break;
        }
        r.bytes = static_cast<std::size_t>(std::min<std::uint64_t>(r.bytes, budget));
        budget -= r.bytes;
        out.push_back(r);
    }
    return out;
}

const ZoneList& SoundFontBank::readyZones(const SoundFontPreset& preset) const
{
    return m_ready[static_cast<std::size_t>(&preset - m_presets.data())];
}

ZoneList SoundFontBank::zonesOfPreset(const SoundFontPreset* preset, int key, int velocity) const
{
    ZoneList out;
    appendZonesOfPreset(preset, key, velocity, out);
    for (auto& zone : out) {
        zone = synth_engine::zoneForNote(zone, key, velocity);
    }
    return out;
}

const SoundFontPreset* SoundFontBank::presetFor(int msb, int lsb, int program, int key, bool isDrum) const
{
    const SoundFontPreset* preset = nullptr;
    if (isDrum) {
        preset = presetAt(128, program);
        const SoundFontPreset* standard = presetAt(128, 0);
        if (preset == nullptr) {
            preset = standard;
        }
        const auto holdsKey = [key](const SoundFontZone& z) { return z.keyLow <= key && key <= z.keyHigh; };
        if (preset != nullptr && standard != nullptr &&
            std::none_of(preset->zones.begin(), preset->zones.end(), holdsKey)) {
            preset = standard;
        }
    }
    else {
        for (const int bank : {lsb, msb, 0}) {
            if ((preset = presetAt(bank, program)) != nullptr) {
                break;
            }
        }
    }
    return preset;
}

ZoneList SoundFontBank::zonesFor(int msb, int lsb, int program, int key, int velocity, bool isDrum) const
{
    return zonesOfPreset(presetFor(msb, lsb, program, key, isDrum), key, velocity);
}

void SoundFontBank::appendZones(int msb, int lsb, int program, int key, int velocity, bool isDrum, ZoneList& out) const
{
    appendZonesOfPreset(presetFor(msb, lsb, program, key, isDrum), key, velocity, out);
}

void SoundFontBank::appendZonesOfPreset(const SoundFontPreset* preset, int key, int velocity, ZoneList& out) const
{
    if (preset == nullptr) {
        return;
    }
    const ZoneList& ready = readyZones(*preset);
    for (std::size_t k = 0; k < preset->zones.size() && k < ready.size(); ++k) {
        const SoundFontZone& z = preset->zones[k];
        if (key >= z.keyLow && key <= z.keyHigh && velocity >= z.velocityLow && velocity <= z.velocityHigh) {
            out.push_back(ready[k]);
        }
    }
}

namespace {

std::shared_ptr<const SoundFontBank> parseBank(const std::string& name, std::span<const std::uint8_t> bytes,
                                               std::shared_ptr<const platform::FileMapping> mapping,
                                               const std::shared_ptr<const void>& owner)
{
    const Reader in(bytes);
    if (bytes.size() < 12 || in.id(0) != "RIFF" || in.id(8) != "sfbk") {
        throw SoundFontError(notSoundFontText);
    }
    ChunkTable chunks;
    in.walk(12, bytes.size(), chunks);
    for (std::size_t k = 0; k < requiredChunks; ++k) {
        if (!chunks[k]) {
            throw SoundFontError(soundFontWithoutText, std::string(chunkIds[k]));
        }
    }
    const Chunk smpl = *chunks[smplChunk];
    const Chunk phdr = *chunks[phdrChunk];
    const Chunk inst = *chunks[instChunk];
    const Chunk shdr = *chunks[shdrChunk];

    // Zones address samples with int positions.
    if (smpl.size / 2 > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        throw SoundFontError(damagedSoundFontText);
    }
    // Only bytes wholly inside the mapping are viewed through it.
    if (mapping != nullptr && (bytes.data() < mapping->bytes().data() ||
                               bytes.data() + bytes.size() > mapping->bytes().data() + mapping->bytes().size())) {
        mapping = nullptr;
    }
    const synth_engine::SampleView samples = sampleDataOf(in, smpl, mapping, mapping ? nullptr : owner);
    const auto sampleCount = static_cast<long long>(samples.size());
    const PresetData data{*chunks[pbagChunk],
                          *chunks[pgenChunk],
                          inst,
                          *chunks[ibagChunk],
                          *chunks[igenChunk],
                          shdr,
                          chunks[pmodChunk].value_or(Chunk{}),
                          chunks[imodChunk].value_or(Chunk{})};
    const std::size_t presetCount = phdr.size / presetRecord;
    std::vector<SoundFontPreset> presets;
    std::vector<BagRange> presetBags;
    if (presetCount > 1) {
        presets.reserve(presetCount - 1);
        presetBags.reserve(presetCount - 1);
    }
    for (std::size_t p = 0; p + 1 < presetCount; ++p) {
        const std::size_t at = phdr.offset + p * presetRecord;
        SoundFontPreset& preset = presets.emplace_back();
        preset.name = recordName(in, at);
        preset.program = static_cast<int>(in.u16(at + 20));
        preset.bank = static_cast<int>(in.u16(at + 22));
        presetBags.emplace_back(in.u16(at + 24), in.u16(at + presetRecord + 24));
    }
    if (presets.empty()) {
        throw SoundFontError(soundFontWithoutSoundsText);
    }
    // Presets may share instruments, so the zones are not bounded by the generators alone.
    const std::size_t zoneLimit = 65536 + bytes.size() / 16;
    const platform::FileMapping* viewed = samples.mapping();
    auto streamPath = viewed != nullptr ? std::optional(viewed->path().string()) : std::nullopt;
    if (viewed != nullptr && zoneBound(in, data, presetBags) <= zoneLimit) {
        auto zones = std::make_shared<SoundFontZoneReader>(mapping, bytes, data, sampleCount, std::move(presetBags));
        return std::make_shared<const SoundFontBank>(name, samples, std::move(presets), std::move(streamPath),
                                                     std::move(zones));
    }
    const std::vector<SampleHeader> headers = sampleHeaders(in, shdr);
    std::size_t zoneTotal = 0;
    for (std::size_t p = 0; p < presets.size(); ++p) {
        presets[p].zones = presetZones(in, data, headers, sampleCount, presetBags[p], zoneTotal, zoneLimit);
    }
    return std::make_shared<const SoundFontBank>(name, samples, std::move(presets), std::move(streamPath));
}

} // namespace

std::shared_ptr<const SoundFontBank> parseSoundFont(const std::string& name, std::span<const std::uint8_t> bytes,
                                                    std::shared_ptr<const platform::FileMapping> mapping)
{
    return parseBank(name, bytes, std::move(mapping), nullptr);
}

std::shared_ptr<const SoundFontBank> parseSoundFont(const std::string& name, std::shared_ptr<const std::string> file)
{
    if (file == nullptr)
        throw SoundFontError(notSoundFontText);
    const std::span bytes(reinterpret_cast<const std::uint8_t*>(file->data()), file->size());
    return parseBank(name, bytes, nullptr, file);
}

std::shared_ptr<const SoundFontBank> readSoundFontFile(const std::string& name, const std::filesystem::path& path)
{
    std::uint64_t stated = 0;
    const platform::Fd fd =
        platform::openRegularFileFollowingLinks(path, std::numeric_limits<std::size_t>::max() / 2, stated);
    const auto size = static_cast<std::size_t>(stated);
    // Left unset: every byte the bank sees is read into it.
    const std::shared_ptr<std::uint8_t[]> buffer(new std::uint8_t[std::max<std::size_t>(size, 1)]);
    // A file that shrinks meanwhile is parsed as far as it goes (and refused as damaged where that cuts a chunk).
    const std::size_t got = platform::readUpTo(fd.get(), buffer.get(), size, path);
    return parseBank(name, std::span<const std::uint8_t>(buffer.get(), got), nullptr,
                     std::shared_ptr<const void>(buffer, buffer.get()));
}

void checkSoundFont(const std::string& name, std::span<const std::uint8_t> bytes)
{
    parseSoundFont(name, bytes);
    const Reader in(bytes);
    ChunkTable chunks;
    in.walk(12, bytes.size(), chunks);
    const Chunk shdr = *chunks[shdrChunk];
    const auto sampleCount = static_cast<long long>(chunks[smplChunk]->size / 2);
    // The last record ends the list; samples in a ROM (type bit 0x8000) live outside the file.
    for (std::size_t s = 0; s + 1 < shdr.size / sampleRecord; ++s) {
        const std::size_t at = shdr.offset + s * sampleRecord;
        if ((in.u16(at + 44) & 0x8000u) != 0) {
            continue;
        }
        const long long start = in.u32(at + 20);
        const long long end = in.u32(at + 24);
        if (start >= end || end > sampleCount || in.u32(at + 36) == 0) {
            throw SoundFontError(damagedSampleText, recordName(in, at));
        }
    }
}

} // namespace brovane::synth_model
