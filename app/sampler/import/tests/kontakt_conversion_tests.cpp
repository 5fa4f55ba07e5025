// Kontakt instruments turned into sounds: which groups and zones play, keyswitch articulations as sounds of their
// own, levels and tuning carried over, the refusals when nothing could be made, and .nki files through the import.
#include "app/formats/korg_format_exception.h"
#include "app/sampler/import/kontakt/kontakt_conversion.h"
#include "format_message.h"
#include "testing/kontakt_fixtures.h"
#include "testing/sampler_fixtures.h"
#include "testing/scratch_folder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace brovane::sampler {
namespace {

namespace fs = std::filesystem;
using brovane::testing::ScratchFolder;
using formats::ByteVector;
using test::formatMessageOf;

// Builds a 16-bit WAV with a sine that peaks at 8000, well inside the 16-bit range. At 0.1 radians
// a frame one cycle takes about 63 frames, so 400 frames hold roughly six.
ByteVector toneWav(int frames)
{
    std::vector<int> values(static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i) {
        values[static_cast<std::size_t>(i)] = static_cast<int>(8000.0 * std::sin(i * 0.1));
    }
    return testing::wavFile(
        {testing::fmtChunk(1, 1, 44100, 16, 2), testing::wavChunk("data", testing::le16Bytes(values))});
}

// A library as installed: Instruments/Piano.nki beside Samples/ with a.wav, b.wav, c.wav and a broken bad.wav.
struct Library {
    ScratchFolder folder;
    // Only the path is set; the constructor writes no file there. Conversion tests hand over a
    // ready KontaktInstrument and use the path for its folder, where samples are looked up, and
    // for its name.
    fs::path nki;
    Library()
    {
        testing::writeTree(folder.path(), {{"Instruments/Samples/a.wav", toneWav(400)},
                                           {"Instruments/Samples/b.wav", toneWav(400)},
                                           {"Instruments/Samples/c.wav", toneWav(400)},
                                           {"Instruments/Samples/bad.wav", testing::bytesOf("RIFF....WAVEjunk")}});
        nki = folder / "Instruments/Piano.nki";
    }
};

// Without a keyswitch the group is keyless, and its zones join every keyswitch sound of the
// program.
KontaktGroup group(const std::string& name, std::optional<int> keyswitch = std::nullopt)
{
    KontaktGroup g;
    g.name = name;
    g.keyswitch = keyswitch;
    return g;
}

KontaktZone zone(int groupIndex, const std::string& sample = "a.wav")
{
    KontaktZone z;
    z.groupIndex = groupIndex;
    z.samplePath = "Samples/" + sample;
    return z;
}

// Gives each group one zone with the same index, playing a.wav. Tests lean on this: zones[i]
// belongs to groups[i], and a changed zone must keep its groupIndex to stay in the right group.
KontaktProgram program(const std::string& name, std::vector<KontaktGroup> groups)
{
    KontaktProgram p;
    p.name = name;
    for (std::size_t i = 0; i < groups.size(); ++i) {
        p.groups[static_cast<int>(i)] = groups[i];
        p.zones.push_back(zone(static_cast<int>(i)));
    }
    return p;
}

// The version set here reappears in the import summary as "Kontakt 5-7".
KontaktInstrument instrumentOf(std::vector<KontaktProgram> programs)
{
    KontaktInstrument instrument;
    instrument.version = "5-7";
    instrument.programs = std::move(programs);
    return instrument;
}

// Changes a copy and returns it, so group flags can be set inside a braced list. The plain
// function pointer accepts only lambdas without captures.
KontaktGroup with(KontaktGroup g, void (*change)(KontaktGroup&))
{
    change(g);
    return g;
}

// Runs small programs through convertKontaktSounds and compares sound names in order, zones per
// sound and the counts of what was left out.
TEST(KontaktConversion, GroupsAndKeyswitchesBecomeSounds)
{
    const Library library;
    const struct {
        const char* what;
        std::vector<KontaktProgram> programs;
        // Names are the program name plus the group name when there are at least two keyswitches.
        // Unnamed or blank groups use the key number plus one, ordered by key: 38 and 36 become
        // "Keys 37" and "Keys 39". A single keyswitch does not split the program.
        std::vector<std::string> names;
        std::vector<std::size_t> zonesPerSound;
        // zoneCount counts a zone once even if several sounds use it: in the first case the
        // keyless Noise zone is in both sounds, giving 2 + 2 zones per sound but a count of 3. The
        // other two count zones left out. For round robin the lowest position present stays, so of
        // 3, 2 and 4 the group at 2 plays and two are dropped.
        int zoneCount, roundRobin, releaseTrigger;
    } cases[] = {
        {"two keyswitches and a keyless group",
         {program("Keys", {group("Legato", 36), group("Staccato", 37), group("Noise")})},
         {"Keys - Legato", "Keys - Staccato"},
         {2, 2},
         3,
         0,
         0},
        {"unnamed keyswitch groups",
         {program("Keys", {group(" ", 38), group("", 36)})},
         {"Keys 37", "Keys 39"},
         {1, 1},
         2,
         0,
         0},
        {"one keyswitch only", {program("Keys", {group("A", 40), group("B")})}, {"Keys"}, {2}, 2, 0, 0},
        {"round robin 2, 3 and 4",
         {program("RR", {with(group("a"), [](KontaktGroup& g) { g.roundRobinPosition = 3; }),
                         with(group("b"), [](KontaktGroup& g) { g.roundRobinPosition = 2; }),
                         with(group("c"), [](KontaktGroup& g) { g.roundRobinPosition = 4; })})},
         {"RR"},
         {1},
         1,
         2,
         0},
        {"release trigger",
         {program("Rel", {group("a"), with(group("r"), [](KontaktGroup& g) { g.releaseTrigger = true; })})},
         {"Rel"},
         {1},
         1,
         0,
         1},
        {"solo on: a muted soloed group plays, others not",
         [] {
             // The group is soloed and muted at once to show which flag wins: with solo on, being
             // soloed is enough to play.
             KontaktProgram p = program(
                 "Solo", {with(group("s"), [](KontaktGroup& g) { g.soloed = g.muted = true; }), group("other")});
             // Soloed flags have an effect only with this switch on; the next case leaves it off
             // and all groups that are not muted play.
             p.soloEnabled = true;
             return std::vector{p};
         }(),
         {"Solo"},
         {1},
         1,
         0,
         0},
        {"solo off: soloed flags do nothing, muted groups are left out",
         {program("Solo", {with(group("s"), [](KontaktGroup& g) { g.soloed = true; }),
                           with(group("m"), [](KontaktGroup& g) { g.muted = true; }), group("plain")})},
         {"Solo"},
         {2},
         2,
         0,
         0},
        {"sequencer-only group",
         {program("Seq", {with(group("q"), [](KontaktGroup& g) { g.sequencerOnly = true; }), group("p")})},
         {"Seq"},
         {1},
         1,
         0,
         0},
        {"a single \"Instrument \" program takes the file's name",
         {program("Instrument 1", {group("g")})},
         {"Piano"},
         {1},
         1,
         0,
         0},
        {"two \"Instrument \" programs keep theirs",
         {program("Instrument 1", {group("g")}), program("Instrument 2", {group("g")})},
         {"Instrument 1", "Instrument 2"},
         {1, 1},
         2,
         0,
         0},
        {"an empty name takes the file's name", {program("  ", {group("g")})}, {"Piano"}, {1}, 1, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The library path ends in Piano.nki, which is where the expected name "Piano" comes from
        // when a program's own name is blank or a lone "Instrument 1".
        const KontaktSounds sounds = convertKontaktSounds(library.nki, instrumentOf(c.programs));
        std::vector<std::string> names;
        std::vector<std::size_t> zonesPerSound;
        for (const SoundFontPresetSpec& preset : sounds.instrument.presets) {
            names.push_back(preset.name);
            zonesPerSound.push_back(preset.zones.size());
        }
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(zonesPerSound, c.zonesPerSound);
        EXPECT_EQ(sounds.details.zoneCount, c.zoneCount);
        EXPECT_EQ(sounds.details.roundRobinZones, c.roundRobin);
        EXPECT_EQ(sounds.details.releaseTriggerZones, c.releaseTrigger);
        EXPECT_EQ(sounds.details.soundCount, static_cast<int>(c.names.size()));
    }
}

// Each row sets zone and group values apart, so the expected figures show how the two combine:
// volumes and tunes multiply, pans add.
TEST(KontaktConversion, ZoneLevelsTuningPanAndRelease)
{
    const Library library;
    // Stands for a value that is not a number. The last row expects finite results from it: 0
    // cents for the tune and 1.0 for the pan.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* what;
        double zoneVolume, groupVolume, zoneTune, groupTune, zonePan, groupPan;
        // With no release set the sound gets 0.2 seconds. A stated one is kept, as 0.5 is, but not
        // below 0.01, which is what 0.001 becomes.
        std::optional<double> release;
        int lowVelocity;
        // Volume 0.5 x 0.5 = 0.25 is about 12 dB down, or 300 steps of 0.4 cB. Volume 0 has no
        // finite level in decibels and becomes 1440. A tune ratio of 2 is 1200 cents; 32 x 16 =
        // 512 would be nine octaves, 10800 cents, and is held at 9600.
        int attenuationCb, tuneCents;
        // Pans of 0.3 and 0.2 give 0.5, while 0.8 and 0.5 would give 1.3 and stop at 1.0.
        double pan, releaseSeconds;
        // A lowest velocity of 1 is widened to 0, so the zone covers the bottom of the range; 2
        // and 5 stay as they are.
        int velocityLow;
    } cases[] = {
        {"unity", 1, 1, 1, 1, 0, 0, std::nullopt, 1, 0, 0, 0.0, 0.2, 0},
        {"0.5 x 0.5 is -12 dB", 0.5, 0.5, 1, 1, 0, 0, 0.5, 1, 300, 0, 0.0, 0.5, 0}, // at 0.4 cB a step
        {"silence", 0, 1, 1, 1, 0, 0, 0.001, 5, 1440, 0, 0.0, 0.01, 5},
        {"an octave up", 1, 1, 2, 1, 0.3, 0.2, std::nullopt, 0, 0, 1200, 0.5, 0.2, 0},
        {"past nine octaves", 1, 1, 32, 16, 0.8, 0.5, std::nullopt, 2, 0, 9600, 1.0, 0.2, 2},
        {"no pan, no tune", 1, 1, nan, 1, nan, 0, std::nullopt, 1, 0, 0, 1.0, 0.2, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KontaktGroup g = group("g");
        g.volume = c.groupVolume;
        g.tune = c.groupTune;
        g.pan = c.groupPan;
        g.release = c.release;
        // The group is copied into the program, so its values must be set before this call. The
        // zone exists only afterwards and is changed in place.
        KontaktProgram p = program("P", {g});
        p.zones[0].volume = c.zoneVolume;
        p.zones[0].tune = c.zoneTune;
        p.zones[0].pan = c.zonePan;
        p.zones[0].lowVelocity = c.lowVelocity;
        const KontaktSounds sounds = convertKontaktSounds(library.nki, instrumentOf({p}));
        ASSERT_EQ(sounds.instrument.presets.size(), 1u);
        const SoundFontZoneSpec& z = sounds.instrument.presets[0].zones.at(0);
        EXPECT_EQ(z.attenuationCb, c.attenuationCb);
        EXPECT_EQ(z.tuneCents, c.tuneCents);
        EXPECT_DOUBLE_EQ(z.pan, c.pan);
        EXPECT_DOUBLE_EQ(z.release, c.releaseSeconds);
        EXPECT_EQ(z.velocityLow, c.velocityLow);
    }
}

TEST(KontaktConversion, AtMost512SoundsAreKept)
{
    const Library library;
    std::vector<KontaktProgram> programs;
    for (int i = 0; i < 300; ++i) {
        // Two keyswitches make two sounds of each program, so 300 programs offer 600 sounds, more
        // than the limit.
        programs.push_back(program("P" + std::to_string(i), {group("x", 36), group("y", 37)}));
    }
    const KontaktSounds sounds = convertKontaktSounds(library.nki, instrumentOf(programs));
    // Must stop the test on failure, since back() on an empty list would be undefined.
    ASSERT_EQ(sounds.instrument.presets.size(), maxKontaktSounds);
    // Sounds fill banks of 128 programs in turn. The last of 512 has index 511 = 3 x 128 + 127,
    // hence bank 3, program 127.
    EXPECT_EQ(sounds.instrument.presets.back().bank, 3);
    EXPECT_EQ(sounds.instrument.presets.back().program, 127);
    // Every zone plays the same window of a.wav: one pool entry.
    EXPECT_EQ(sounds.instrument.pool.size(), 1u);
}

TEST(KontaktConversion, RefusalsWhenNothingCouldBeMade)
{
    const Library library;
    // Replaces the zone that program() made, so the instrument's fate hangs on one zone and a
    // single reason for refusal.
    const auto only = [](KontaktZone z) {
        KontaktProgram p = program("P", {group("g")});
        p.zones = {std::move(z)};
        return instrumentOf({p});
    };
    // The path still points to a.wav, which exists on disk, so the archive flag alone must decide
    // the refusal.
    KontaktZone locked = zone(0);
    locked.inLibraryArchive = true;
    KontaktZone noPath = zone(0);
    // A zone without a path is not reported as a missing sample; it counts as one that does not
    // play.
    noPath.samplePath.reset();
    const struct {
        const char* what;
        KontaktInstrument instrument;
        std::string message;
    } cases[] = {
        {"protected", only(locked), kontaktSamplesProtectedText},
        {"missing", only(zone(0, "gone.wav")),
         "Samples nuk u gjetën (p.sh. gone.wav). Lëre skedarin .nki brenda dosjes së librarisë, me dosjen Samples "
         "pranë, si në origjinal."},
        {"nothing plays", only(noPath), kontaktNoPlayingZonesText},
        {"unreadable", only(zone(0, "bad.wav")), "Samples nuk u lexuan: bad.wav: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string message = formatMessageOf([&] { convertKontaktSounds(library.nki, c.instrument); });
        // Compares only the beginning, because the text for bad.wav goes on after the colon with
        // the reason it could not be read.
        EXPECT_EQ(message.substr(0, c.message.size()), c.message);
        // formatMessageOf gives this text when nothing was thrown. An empty expected text would
        // match any message, so the check still demands a refusal.
        EXPECT_NE(message, "(no error)");
    }
}

TEST(KontaktConversion, SummarySaysWhatWasLeftOut)
{
    const Library library;
    // One program collects every kind of loss. The release group and one round robin group drop
    // out, leaving three zones that play: Legato, Staccato and rr2, which has no keyswitch and so
    // goes into both sounds.
    KontaktProgram p = program("Keys", {group("Legato", 36), group("Staccato", 37),
                                        with(group("r"), [](KontaktGroup& g) { g.releaseTrigger = true; }),
                                        with(group("rr"), [](KontaktGroup& g) { g.roundRobinPosition = 2; }),
                                        with(group("rr2"), [](KontaktGroup& g) { g.roundRobinPosition = 1; })});
    // rr2 has position 1 and must win although rr comes before it. Giving it b.wav makes that
    // visible: the summary counts two samples, a.wav and b.wav, and would count one if rr had been
    // kept.
    p.zones[4] = zone(4, "b.wav");
    // Both added zones belong to groups that keep a playable zone, so a missing file and a locked
    // sample are reported in the summary and do not refuse the import.
    p.zones.push_back(zone(0, "gone.wav"));
    KontaktZone locked = zone(1, "c.wav");
    locked.inLibraryArchive = true;
    p.zones.push_back(locked);
    // The output rate equals the 44100 Hz of the tone files, so the summary can say that all
    // samples already have the standard format.
    const ImportResult result = convertKontaktInstrument(library.nki, instrumentOf({p}), 44100);
    EXPECT_FALSE(result.first.empty());
    EXPECT_EQ(result.second.summary(),
              "2 samples, të gjitha tashmë në formatin standard. Kontakt 5-7: 3 zona në 2 tinguj. Çdo artikulim me "
              "keyswitch u bë tingull më vete. Nga round robin u mor vetëm kampioni i parë (1 zona të tjera u lanë "
              "jashtë). 1 zona release-trigger u lanë jashtë. Mungojnë 1 samples (p.sh. gone.wav). 1 zona kanë "
              "samples brenda arkivit të mbrojtur dhe u lanë jashtë.");
}

TEST(KontaktConversion, NkiFilesImportThroughTheInstrumentImport)
{
    using namespace testing::kontakt;
    const Library library;
    const ByteVector container = niItem({appIdFrame(2), presetFrame(onePianoPreset("Grand", "a.wav"))});
    // inner.wav is not in the Samples folder on disk, so the Mono.nki import can succeed only by
    // reading the sample stored inside the monolith.
    const ByteVector embedded = niItem({appIdFrame(2), presetFrame(onePianoPreset("Inside", "inner.wav"))});
    // Adds the files to the library's existing tree, so Piano.nki finds a.wav beside it. Cut.nki
    // keeps only the first 40 bytes of the container and must be refused as damaged.
    testing::writeTree(
        library.folder.path(),
        {{"Instruments/Piano.nki", container},
         {"Instruments/Mono.nki", monolith57({{1, "Mono.nki", embedded}, {2, "inner.wav", toneWav(300)}})},
         {"Instruments/Cut.nki", ByteVector(container.begin(), container.begin() + 40)}});
    const struct {
        const char* file;
        std::string version, error;
    } cases[] = {
        {"Piano.nki", "5-7", ""},
        {"Mono.nki", "5-7 monolith", ""},
        {"Cut.nki", "", kontaktDamagedText},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path path = library.folder / ("Instruments/" + std::string(c.file));
        // A case with an error text expects the import to throw, so it has no result to inspect.
        if (!c.error.empty()) {
            EXPECT_EQ(formatMessageOf([&] { importInstrumentFile(path, 44100); }), c.error);
            continue;
        }
        const ImportResult result = importInstrumentFile(path, 44100);
        // The shorter of the two samples is 300 frames of 2 bytes, so output over 600 bytes has
        // room for the audio as well as its headers.
        EXPECT_GT(result.first.size(), 300u * 2);
        // kontaktDetails is dereferenced below, so the test has to stop here if it is not set.
        ASSERT_TRUE(result.second.kontaktDetails);
        EXPECT_EQ(result.second.kontaktDetails->version, c.version);
        EXPECT_EQ(result.second.kontaktDetails->soundCount, 1);
        EXPECT_EQ(result.second.kontaktDetails->zoneCount, 1);
    }
}

} // namespace
} // namespace brovane::sampler
