// Our SF2 reader and writer against two independent ones: FluidSynth lists the same presets of the system's GM
// bank and plays our written bank at our engine's pitch and a KMP folder's library at its zones' roots, and
// libInstPatch reads the same zones from that GM bank and the generators our writer wrote.
#include "app/synth_engine/synth_engine.h"
#include "app/synth_model/kmp_library.h"
#include "app/synth_model/set_sound_fonts.h"
#include "app/synth_model/set_sound_source.h"
#include "app/synth_model/sound_font_bank.h"
#include "app/synth_model/sound_font_writer.h"
#include "testing/audio_measures.h"
#include "testing/korg_multisample_fixtures.h"
#include "testing/scratch_folder.h"
#include "testing/set_sound_fixtures.h"

#include <fluidsynth.h>
#include <gtest/gtest.h>
#include <libinstpatch/libinstpatch.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <set>
#include <tuple>

namespace brovane::synth_model {
namespace {

// Read straight from the system, so the GM bank test fails instead of skipping on a machine that
// lacks it.
const std::filesystem::path gmBank = "/usr/share/sounds/sf2/TimGM6mb.sf2";
// Both engines render at this one rate, so a frame index means the same moment in either output,
// and renderRate frames are one second.
constexpr int renderRate = 48000;

std::vector<std::uint8_t> readAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    // Stream-buffer iterators take raw bytes, whitespace included. A file that can't be opened
    // gives an empty vector, not an error.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeAll(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes)
{
    // The stream is a temporary that closes at the end of this statement, so the bytes are on disk
    // before a caller hands the path to another reader.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string trimmed(std::string s)
{
    // Names stored in fixed-width fields may be padded with spaces or zero bytes. The padding is
    // dropped so that only the text itself is compared.
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) {
        s.pop_back();
    }
    while (!s.empty() && s.front() == ' ') {
        s.erase(s.begin());
    }
    return s;
}

// Owns one FluidSynth with a single bank loaded. A failed load leaves the object usable only for
// loaded(), so tests assert that before they call presets() or play().
class Fluid {
  public:
    explicit Fluid(const std::filesystem::path& sf2)
    {
        m_settings = new_fluid_settings();
        // The sample rate and the effect switches have to be set before the synth is created from
        // these settings.
        fluid_settings_setnum(m_settings, "synth.sample-rate", renderRate);
        // Reverb and chorus are off, so a render holds the dry note and its measured pitch isn't
        // blurred by chorus modulation or a reverb tail.
        fluid_settings_setint(m_settings, "synth.reverb.active", 0);
        fluid_settings_setint(m_settings, "synth.chorus.active", 0);
        m_synth = new_fluid_synth(m_settings);
        m_font = fluid_synth_sfload(m_synth, sf2.c_str(), 0);
    }
    ~Fluid()
    {
        // The synth was built on the settings object and goes first; the settings must outlive it.
        delete_fluid_synth(m_synth);
        delete_fluid_settings(m_settings);
    }
    Fluid(const Fluid&) = delete;
    Fluid& operator=(const Fluid&) = delete;
    bool loaded() const { return m_font != FLUID_FAILED; }

    // Gives bank, program and trimmed name as a set, so the order in which FluidSynth lists its
    // presets doesn't matter to a comparison.
    std::set<std::tuple<int, int, std::string>> presets() const
    {
        std::set<std::tuple<int, int, std::string>> out;
        fluid_sfont_t* font = fluid_synth_get_sfont_by_id(m_synth, m_font);
        // The font keeps a single iteration cursor, so it has to be rewound here before the loop;
        // otherwise a second call would find nothing left.
        fluid_sfont_iteration_start(font);
        while (fluid_preset_t* p = fluid_sfont_iteration_next(font)) {
            out.emplace(fluid_preset_get_banknum(p), fluid_preset_get_num(p), trimmed(fluid_preset_get_name(p)));
        }
        return out;
    }

    // The left channel of a held note.
    std::vector<double> play(int bank, int program, int key, int frames)
    {
        // Selects by font id, bank and program together, so the note doesn't depend on a default
        // program or on how bank-select messages would be read.
        fluid_synth_program_select(m_synth, 0, m_font, bank, program);
        fluid_synth_noteon(m_synth, 0, key, 127);
        std::vector<float> left(static_cast<std::size_t>(frames)), right(left.size());
        fluid_synth_write_float(m_synth, frames, left.data(), 0, 1, right.data(), 0, 1);
        // Channel -1 means all channels. One Fluid plays several keys in a row, and without this
        // the note still held would sound into the next render.
        fluid_synth_all_sounds_off(m_synth, -1);
        return {left.begin(), left.end()};
    }

  private:
    fluid_settings_t* m_settings = nullptr;
    fluid_synth_t* m_synth = nullptr;
    int m_font = FLUID_FAILED;
};

// Our engine's left channel of a held note.
std::vector<double> ourNote(const std::shared_ptr<const SoundFontBank>& bank, int program, int key, int frames)
{
    // A new engine for each note, so no voice or controller state carries over between keys. No
    // bank select is sent: the program is looked up in the bank the engine starts with.
    synth_engine::SynthEngine engine(synth_engine::SoundSourceList{bank}, renderRate);
    engine.handleMidi({0xC0, static_cast<std::uint8_t>(program)});
    engine.handleMidi({0x90, static_cast<std::uint8_t>(key), 127});
    std::vector<std::int16_t> out(static_cast<std::size_t>(frames) * 2);
    // Renders in blocks of at most 512 frames. For 48000 frames that is 93 full blocks and a last
    // one of 384.
    for (int done = 0; done < frames; done += 512) {
        const int n = std::min(512, frames - done);
        // The buffer is interleaved stereo, so offset and length count samples, two a frame: 512
        // frames are 1024 values.
        engine.render(out.data() + 2 * done, static_cast<std::size_t>(2 * n));
    }
    return testing::splitStereo(out).left;
}

// libInstPatch's view of a file, opened once for the test program.
class InstPatch {
  public:
    // Any failure to open or load leaves sf2() null. The error text is discarded, so tests check
    // the pointer before they walk the tree.
    explicit InstPatch(const std::filesystem::path& path)
    {
        // The library has to be initialised before its first object is made. The function-local
        // static runs that once, however many InstPatch objects follow.
        static const bool initialised = [] {
            ipatch_init();
            return true;
        }();
        (void)initialised;
        IpatchSF2File* file = ipatch_sf2_file_new();
        ipatch_file_set_name(IPATCH_FILE(file), path.c_str());
        GError* error = nullptr;
        IpatchFileHandle* handle = ipatch_file_open(IPATCH_FILE(file), nullptr, "r", &error);
        if (handle != nullptr) {
            IpatchSF2Reader* reader = ipatch_sf2_reader_new(handle);
            m_sf2 = ipatch_sf2_reader_load(reader, &error);
            g_object_unref(reader);
        }
        if (error != nullptr) {
            g_error_free(error);
        }
        g_object_unref(file);
    }
    ~InstPatch()
    {
        if (m_sf2 != nullptr) {
            g_object_unref(m_sf2);
        }
    }
    InstPatch(const InstPatch&) = delete;
    InstPatch& operator=(const InstPatch&) = delete;
    // A borrowed pointer: this object keeps the reference, so it must outlive whatever is walked
    // from here.
    IpatchSF2* sf2() const { return m_sf2; }

  private:
    IpatchSF2* m_sf2 = nullptr;
};

// Calls each for the container's children of one type, in list order. The list is released
// afterwards, so a callback shouldn't keep an item without taking its own reference.
template <class Each> void forChildren(gpointer container, GType type, Each each)
{
    IpatchList* list = ipatch_container_get_children(IPATCH_CONTAINER(container), type);
    for (GList* item = list->items; item != nullptr; item = item->next) {
        each(item->data);
    }
    g_object_unref(list);
}

// An unset range comes back as 0 to 127, the whole keyboard. The result therefore can't tell an
// unset range from an explicit full one; callers that need to know ask amountOf as well.
std::pair<int, int> rangeOf(gpointer item, guint generator)
{
    IpatchSF2GenAmount amount;
    if (!ipatch_sf2_gen_item_get_amount(IPATCH_SF2_GEN_ITEM(item), generator, &amount)) {
        return {0, 127};
    }
    return {amount.range.low, amount.range.high};
}

// Keeps an unset generator apart from one set to zero. The amount is read as a signed word, so raw
// 0xFF06 is -250; for a key range only the presence of a value is meaningful.
std::optional<int> amountOf(gpointer item, guint generator)
{
    IpatchSF2GenAmount amount;
    if (!ipatch_sf2_gen_item_get_amount(IPATCH_SF2_GEN_ITEM(item), generator, &amount)) {
        return std::nullopt;
    }
    return amount.sword;
}

// (key low, key high, sample frames, sample rate, root key) of every zone as heard through a preset.
using ZoneFacts = std::vector<std::tuple<int, int, int, int, int>>;

// Flattens preset and instrument zones into what a key reaches. A zone's own key range replaces
// its parent's global one, and the preset and instrument ranges then intersect: a preset zone of 0
// to 63 over an instrument zone of 40 to 127 gives 40 to 63.
ZoneFacts instPatchZones(IpatchSF2Preset* preset)
{
    ZoneFacts out;
    const auto [gLow, gHigh] = rangeOf(preset, IPATCH_SF2_GEN_NOTE_RANGE);
    forChildren(preset, IPATCH_TYPE_SF2_PZONE, [&](gpointer pzone) {
        auto* inst = reinterpret_cast<IpatchSF2Inst*>(ipatch_sf2_zone_peek_link_item(IPATCH_SF2_ZONE(pzone)));
        // A preset zone that links to no instrument makes no sound and adds no entry; the same
        // goes below for an instrument zone without a sample.
        if (inst == nullptr) {
            return;
        }
        const auto [pLow, pHigh] = rangeOf(pzone, IPATCH_SF2_GEN_NOTE_RANGE);
        const auto [iLowGlobal, iHighGlobal] = rangeOf(inst, IPATCH_SF2_GEN_NOTE_RANGE);
        forChildren(inst, IPATCH_TYPE_SF2_IZONE, [&](gpointer izone) {
            auto* sample = reinterpret_cast<IpatchSF2Sample*>(ipatch_sf2_zone_peek_link_item(IPATCH_SF2_ZONE(izone)));
            if (sample == nullptr) {
                return;
            }
            auto [iLow, iHigh] = rangeOf(izone, IPATCH_SF2_GEN_NOTE_RANGE);
            // rangeOf alone would hide a missing range behind 0 to 127, so presence is tested
            // separately before the instrument's global range is taken instead.
            if (!amountOf(izone, IPATCH_SF2_GEN_NOTE_RANGE)) {
                std::tie(iLow, iHigh) = std::pair{iLowGlobal, iHighGlobal};
            }
            const int presetLow = amountOf(pzone, IPATCH_SF2_GEN_NOTE_RANGE) ? pLow : gLow;
            const int presetHigh = amountOf(pzone, IPATCH_SF2_GEN_NOTE_RANGE) ? pHigh : gHigh;
            guint frames = 0, rate = 0, rootNote = 0;
            g_object_get(sample, "sample-size", &frames, "sample-rate", &rate, "root-note", &rootNote, nullptr);
            const auto root = amountOf(izone, IPATCH_SF2_GEN_ROOT_NOTE_OVERRIDE);
            // A root override of -1 means the override is unused, so a negative value falls back
            // to the root note stored with the sample.
            out.emplace_back(std::max(iLow, presetLow), std::min(iHigh, presetHigh), static_cast<int>(frames),
                             static_cast<int>(rate), root && *root >= 0 ? *root : static_cast<int>(rootNote));
        });
    });
    return out;
}

TEST(SoundFontPeer, TheGmBankReadsAsFluidSynthAndLibInstPatchReadIt)
{
    ASSERT_TRUE(std::filesystem::exists(gmBank));
    const auto bank = parseSoundFont("TimGM6mb.sf2", readAll(gmBank));
    Fluid fluid(gmBank);
    ASSERT_TRUE(fluid.loaded());
    std::set<std::tuple<int, int, std::string>> ours;
    for (const SoundFontPreset& p : bank->presets()) {
        ours.emplace(p.bank, p.program, p.name);
    }
    // General MIDI has 128 melodic programs, so more than 128 distinct entries shows that banks
    // beyond the first are read. It also keeps two empty sets from passing as equal.
    EXPECT_GT(ours.size(), 128u);
    EXPECT_EQ(ours, fluid.presets());

    const InstPatch peer(gmBank);
    ASSERT_NE(peer.sf2(), nullptr);
    int compared = 0;
    forChildren(peer.sf2(), IPATCH_TYPE_SF2_PRESET, [&](gpointer item) {
        auto* preset = IPATCH_SF2_PRESET(item);
        int bankNumber = 0, program = 0;
        ipatch_sf2_preset_get_midi_locale(preset, &bankNumber, &program);
        const SoundFontPreset* ourPreset = bank->presetAt(bankNumber, program);
        // Inside a lambda this returns from the one call and the walk goes on to the next preset,
        // so several missing presets are reported in one run.
        ASSERT_NE(ourPreset, nullptr) << bankNumber << ":" << program;
        ZoneFacts facts;
        for (const SoundFontZone& z : ourPreset->zones) {
            facts.emplace_back(z.keyLow, z.keyHigh, z.end - z.start, z.sampleRate, z.rootKey);
        }
        // The facts are vectors, so the zones have to agree in order and number as well as in
        // content.
        EXPECT_EQ(facts, instPatchZones(preset)) << ourPreset->name;
        ++compared;
    });
    // The walk shows that libInstPatch's presets exist in ours; the equal count shows that ours
    // holds no extra ones.
    EXPECT_EQ(compared, static_cast<int>(bank->presets().size()));
}

std::vector<std::int16_t> sine(double cyclesPerFrame, int frames)
{
    std::vector<std::int16_t> out(static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i) {
        out[static_cast<std::size_t>(i)] =
            static_cast<std::int16_t>(std::lround(12000 * std::sin(2 * std::numbers::pi * cyclesPerFrame * i)));
    }
    return out;
}

// Two samples, a loop, pan, tuning, attenuation and a filter.
std::vector<std::uint8_t> ourBank()
{
    // The two zones split the keyboard between 63 and 64 and use different values in nearly every
    // field, so a generator written to the wrong zone or dropped shows up in the tests that read
    // this bank.
    SoundFontZoneSpec low;
    low.keyHigh = 63;
    low.rootKey = 60;
    low.tuneCents = -150;
    low.pan = -0.5;
    low.loopOn = true;
    low.release = 0.1;
    SoundFontZoneSpec high;
    high.keyLow = 64;
    high.sampleIndex = 1;
    high.rootKey = 69;
    high.tuneCents = 30;
    high.attenuationCb = 60;
    high.cutoffHz = 4000;
    high.resonance = 1.414;
    high.loopOn = true;
    high.attack = 0.01;
    high.sustain = 0.5;
    high.release = 0.2;
    // 441 Hz at 44100 Hz and 440 Hz at 48000 Hz, both looped over whole periods.
    return buildSoundFontBytes("Peer", {sine(1 / 100.0, 4410), sine(440.0 / 48000, 4800)}, {44100, 48000},
                               {std::pair{100, 4400}, std::pair{0, 4800}}, {{"Pair", 0, 0, {low, high}}});
}

TEST(SoundFontPeer, OurBankPlaysInFluidSynthAtOurPitch)
{
    const testing::ScratchFolder folder;
    const auto bytes = ourBank();
    writeAll(folder / "peer.sf2", bytes);
    Fluid fluid(folder / "peer.sf2");
    ASSERT_TRUE(fluid.loaded());
    EXPECT_EQ(fluid.presets(), (std::set<std::tuple<int, int, std::string>>{{0, 0, "Pair"}}));
    const auto bank = parseSoundFont("peer.sf2", bytes);
    // The first three keys fall in the low zone, the others in the high one. Key 60 should sound
    // 441 Hz lowered by 150 cents, about 404.4 Hz, and key 69 440 Hz raised by 30 cents, about
    // 447.7 Hz. The check itself only compares the two engines.
    for (const int key : {48, 60, 62, 64, 69, 76}) {
        const auto theirs = fluid.play(0, 0, key, renderRate);
        const auto ours = ourNote(bank, 0, key, renderRate);
        // Measuring starts at frame 4800, 0.1 s in, well after the high zone's 10 ms attack, and
        // ends before the one-second render does.
        const double theirPitch = testing::dominantFrequency(theirs, renderRate, 4800, 38400);
        const double ourPitch = testing::dominantFrequency(ours, renderRate, 4800, 38400);
        EXPECT_NEAR(testing::centsBetween(ourPitch, theirPitch), 0, 2) << key;
    }
}

// A set's multisampled Sound, a 441 Hz tone recorded at 44.1 kHz with its root on A4, built into a bank: FluidSynth
// plays the bank at the pitch our engine plays the set itself.
TEST(SoundFontPeer, ABankBuiltFromASetSoundsInFluidSynthAtTheSetsPitch)
{
    const testing::ScratchFolder folder;
    ::setenv("BROVANE_SYNTH_LIBRARY", folder.path().c_str(), 1);
    testing::FixtureSample tone{"Tone", testing::fixtureId(0x45, 0x2b, 9)};
    // Two seconds of tone. Even at key 76, which runs the sample about 1.498 times as fast, it
    // lasts 1.33 s and outlives the one-second render without needing a loop.
    tone.audio = sine(441.0 / 44100.0, 88200);
    tone.rootKey = 69;
    testing::FixtureResources resources;
    resources.samples = {tone};
    const auto multisample = testing::fixtureId(0x05, 0x31, 0x220);
    resources.multisamples = {{"Tone", multisample, {{0, 127, 69}}}};
    testing::SetFixture set{resources, {{"Tone", 9, 0, {multisample}}}};
    set.pcmBanks = {0};
    const auto index = set.build();
    // Writes the bank into the folder named by the environment variable, which is why the file is
    // opened from there below. The variable is cleared before the first assertion, so a failure
    // can't leave it set for later tests.
    const auto built = buildSoundFontFromSet(index, "Set Tone.sf2");
    ::unsetenv("BROVANE_SYNTH_LIBRARY");
    ASSERT_EQ(built.presetCount, 1);
    const auto& [address, sound] = *index->userSoundsByAddress().begin();
    Fluid fluid(folder.path() / "Set Tone.sf2");
    ASSERT_TRUE(fluid.loaded());
    const auto source = std::make_shared<synth_engine::SetSoundSource>(index);
    for (const int key : {57, 69, 76}) {
        // FluidSynth takes the bank as one number, the MSB times 128 plus the LSB: 1 and 2 would
        // be bank 130. Our engine receives the same two halves as controllers 0 and 32.
        const auto theirs = fluid.play(address.msb * 128 + address.lsb, address.program, key, renderRate);
        synth_engine::SynthEngine engine(synth_engine::SoundSourceList{source}, renderRate);
        // Bank select takes effect with the next program change, so both controllers go before it,
        // and the note comes last.
        engine.handleMidi({0xB0, 0, static_cast<std::uint8_t>(address.msb)});
        engine.handleMidi({0xB0, 32, static_cast<std::uint8_t>(address.lsb)});
        engine.handleMidi({0xC0, static_cast<std::uint8_t>(address.program)});
        engine.handleMidi({0x90, static_cast<std::uint8_t>(key), 127});
        std::vector<std::int16_t> out(static_cast<std::size_t>(renderRate) * 2);
        for (int done = 0; done < renderRate; done += 512) {
            const int n = std::min(512, renderRate - done);
            engine.render(out.data() + 2 * done, static_cast<std::size_t>(2 * n));
        }
        const auto ours = testing::splitStereo(out).left;
        const double theirPitch = testing::dominantFrequency(theirs, renderRate, 4800, 38400);
        const double ourPitch = testing::dominantFrequency(ours, renderRate, 4800, 38400);
        EXPECT_NEAR(testing::centsBetween(ourPitch, theirPitch), 0, 2) << key;
        // Agreement alone would pass if both were wrong in the same way, so the pitch is also held
        // to the tone itself: 441 Hz at key 69, 220.5 Hz at 57 and about 660.8 Hz at 76.
        EXPECT_NEAR(testing::centsBetween(ourPitch, 440 * std::exp2((key - 69) / 12.0) * 441 / 440), 0, 5) << key;
    }
}

TEST(SoundFontPeer, LibInstPatchReadsOurGeneratorsAsWritten)
{
    const testing::ScratchFolder folder;
    writeAll(folder / "peer.sf2", ourBank());
    const InstPatch peer(folder / "peer.sf2");
    ASSERT_NE(peer.sf2(), nullptr);
    std::vector<std::map<int, int>> zones;
    forChildren(peer.sf2(), IPATCH_TYPE_SF2_INST, [&](gpointer inst) {
        forChildren(inst, IPATCH_TYPE_SF2_IZONE, [&](gpointer izone) {
            std::map<int, int> generators;
            for (const guint g :
                 {IPATCH_SF2_GEN_PAN, IPATCH_SF2_GEN_FILTER_CUTOFF, IPATCH_SF2_GEN_FILTER_Q,
                  IPATCH_SF2_GEN_VOL_ENV_ATTACK, IPATCH_SF2_GEN_VOL_ENV_SUSTAIN, IPATCH_SF2_GEN_VOL_ENV_RELEASE,
                  IPATCH_SF2_GEN_ATTENUATION, IPATCH_SF2_GEN_COARSE_TUNE, IPATCH_SF2_GEN_FINE_TUNE_OVERRIDE,
                  IPATCH_SF2_GEN_SAMPLE_MODES, IPATCH_SF2_GEN_ROOT_NOTE_OVERRIDE}) {
                // Generators a zone doesn't set stay out of the map, so the expected list also
                // checks what the writer leaves out.
                if (const auto amount = amountOf(izone, g)) {
                    generators[static_cast<int>(g)] = *amount;
                }
            }
            zones.push_back(generators);
        });
    });
    // Keys are SF2 generator numbers, amounts are in the format's units. Times are 1200 log2 of
    // the seconds: 0.1 s is -3986, 0.2 s -2786, 0.01 s -7973. Tuning splits into semitones and
    // cents, -150 into -1 and -50. Pan -0.5 is -250, the 0.5 sustain is 60 centibels down, and
    // 4000 Hz is 10721 cents.
    const std::vector<std::map<int, int>> expected = {
        {{17, -250}, {38, -3986}, {51, -1}, {52, -50}, {54, 1}, {58, 60}},
        {{8, 10721}, {9, 60}, {34, -7973}, {37, 60}, {38, -2786}, {48, 60}, {51, 0}, {52, 30}, {54, 1}, {58, 69}},
    };
    EXPECT_EQ(zones, expected);
}

// A KMP folder's library in FluidSynth: a zone plays its sample at its recorded root key and shifts with the key;
// a fixed-pitch zone plays its sample at the recorded pitch on every key of its range.
TEST(SoundFontPeer, FluidSynthPlaysTheKmpLibraryAtItsRoots)
{
    testing::ScratchFolder folder;
    const auto sine = [](double hz) {
        testing::KsfSpec spec;
        for (int i = 0; i < 44100; ++i) {
            spec.frames.push_back(static_cast<std::int16_t>(12000 * std::sin(2 * std::numbers::pi * hz * i / 44100)));
        }
        // From here to the sample's end are 39690 frames, exactly 396 periods of 440 Hz or 792 of
        // 880 Hz, so the loop joins without a jump in phase.
        spec.loopStart = 4410;
        return spec;
    };
    testing::writeBytes(folder / "A440.KSF", testing::ksfBytes(sine(440)));
    testing::writeBytes(folder / "A880.KSF", testing::ksfBytes(sine(880)));
    testing::writeBytes(folder / "Lead.KMP",
                        testing::kmpBytes("Lead", {{69, false, 71, 0, "A440.KSF"}, {81, true, 84, 0, "A880.KSF"}}));
    // The KMP names its samples by file name, so the KSF files have to be in the folder before the
    // library is built.
    const KmpLibrary library = buildKmpLibrary(folder.path(), "Lead (Korg KMP)");
    ASSERT_EQ(library.used, 1);
    writeAll(folder / "lead.sf2", library.bytes);
    Fluid fluid(folder / "lead.sf2");
    ASSERT_TRUE(fluid.loaded());
    EXPECT_EQ(fluid.presets(), (std::set<std::tuple<int, int, std::string>>{{0, 0, "Lead"}}));
    // Keys up to 71 belong to the first zone, rooted at 69: key 57 is an octave down at 220 Hz,
    // key 60 about 261.6 Hz. Keys 72 to 84 belong to the fixed-pitch zone, where the low, middle
    // and top key must all give 880 Hz.
    const struct {
        int key;
        double hz;
    } cases[] = {{69, 440}, {57, 220}, {60, 440 * std::pow(2.0, -9.0 / 12)}, {72, 880}, {78, 880}, {84, 880}};
    for (const auto& c : cases) {
        const std::vector<double> left = fluid.play(0, 0, c.key, 16384);
        // Rules out silence first, since a dominant frequency measured on an empty render would
        // mean nothing.
        EXPECT_GT(testing::rmsLevel(left, 4096), 0.01) << c.key;
        EXPECT_NEAR(testing::centsBetween(testing::dominantFrequency(left, renderRate, 4096, 8192), c.hz), 0, 5)
            << c.key;
    }
}

} // namespace
} // namespace brovane::synth_model
