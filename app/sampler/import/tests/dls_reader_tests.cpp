// DLS banks into SF2 presets: banks and programs from the instrument headers, zones from the regions, one pool
// sample per wave however many regions use it, and the damaged tables and chunks that drop a region or refuse the
// file.
#include "app/sampler/import/dls_reader.h"
#include "app/sampler/import/tests/format_message.h"
#include "testing/instrument_file_fixtures.h"
#include "testing/sampler_fixtures.h"

#include <gtest/gtest.h>

namespace brovane::sampler {
namespace {

using namespace brovane::testing;
using test::formatMessageOf;

// Three zones draw on two waves, so the checks can tell pool entries, which are a wave with its
// loop, from the frame buffers behind them.
TEST(DlsReader, InstrumentsBecomePresetsWithTheirBanksProgramsAndZones)
{
    const ByteVector bytes = dlsFile(drumAndMelodicDls());
    const ImportedInstrument contents = readDls(bytes, "bank");
    ASSERT_EQ(contents.presets.size(), 2u);
    const SoundFontPresetSpec& kit = contents.presets[0];
    EXPECT_EQ(kit.name, "Kit");
    // Bank 128 is where SF2 keeps percussion, so the drum instrument has to land there whatever
    // bank its header carries.
    EXPECT_EQ(kit.bank, 128);
    EXPECT_EQ(kit.program, 5);
    ASSERT_EQ(kit.zones.size(), 2u);
    const SoundFontZoneSpec& kick = kit.zones[0];
    EXPECT_EQ(std::tuple(kick.keyLow, kick.keyHigh, kick.velocityLow, kick.velocityHigh), std::tuple(36, 36, 0, 127));
    // 1 dB is 10 centibels, and 10 / 0.4 gives 25 steps.
    EXPECT_EQ(std::tuple(kick.rootKey, kick.tuneCents, kick.attenuationCb, kick.loopOn),
              std::tuple(36, -12, 25, true)); // 1 dB
    EXPECT_DOUBLE_EQ(kick.release, 0.2);
    const SoundFontZoneSpec& snare = kit.zones[1];
    EXPECT_EQ(std::tuple(snare.velocityLow, snare.velocityHigh, snare.attenuationCb), std::tuple(10, 90, 0));
    // The shared wave is held once; each region plays it with its own loop, neither rewriting the other's.
    const auto kickAt = static_cast<std::size_t>(kick.sampleIndex);
    const auto snareAt = static_cast<std::size_t>(snare.sampleIndex);
    EXPECT_EQ(contents.pool.origins[kickAt], contents.pool.origins[snareAt]);
    // Loops are held as a start and an exclusive end.
    EXPECT_EQ(contents.pool.loops[kickAt], (std::pair{100, 300}));
    EXPECT_EQ(contents.pool.loops[snareAt], (std::pair{300, 700}));

    const SoundFontPresetSpec& melodic = contents.presets[1];
    EXPECT_EQ(melodic.name, "Instrument");
    EXPECT_EQ(std::tuple(melodic.bank, melodic.program), std::tuple(1, 3));
    ASSERT_EQ(melodic.zones.size(), 1u);
    const SoundFontZoneSpec& plain = melodic.zones[0];
    EXPECT_EQ(std::tuple(plain.keyLow, plain.rootKey, plain.tuneCents, plain.loopOn), std::tuple(127, 60, 0, false));
    // Frames are counted per wave, not per zone: kick and snare share buffer 0, and the melodic
    // zone has buffer 1.
    ASSERT_EQ(contents.pool.frames.size(), 2u);
    const auto plainAt = static_cast<std::size_t>(plain.sampleIndex);
    EXPECT_EQ(contents.pool.origins[plainAt], 1);
    EXPECT_FALSE(contents.pool.loops[plainAt]); // the WAV smpl chunk's loop is no DLS loop
    EXPECT_EQ(contents.pool.rates[kickAt], 44100);
    // Rates are indexed by pool entry, like loops and origins, and not by buffer.
    EXPECT_EQ(contents.pool.rates[plainAt], 22050);
    EXPECT_EQ(contents.pool.window(plainAt).size(), 4000u);

    const ImportResult result = importDls(bytes, "bank", std::nullopt);
    // The reported count is 2 waves, not the 3 zones that play them.
    EXPECT_EQ(result.second.sampleCount, 2);
    EXPECT_FALSE(result.first.empty());
}

// Every row damages the melodic instrument's only region or its wave and leaves the kit playable.
// The file must still load, without that instrument, instead of being refused.
TEST(DlsReader, RegionsWithoutAUsableWaveAreDroppedAndDamagedTablesNeverReadOutside)
{
    const struct {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing; they work only
        // on the spec they are handed.
        void (*change)(DlsSpec&);
    } cases[] = {
        {"no wave link", [](DlsSpec& s) { s.instruments[1].regions[0].wave.reset(); }},
        {"wave beyond the table", [](DlsSpec& s) { s.instruments[1].regions[0].wave = 2; }},
        {"cue offset outside the pool",
         [](DlsSpec& s) {
             // The cue table has two offsets. The first stays at 0 so that the kit's wave is still
             // found, and the second points far past the pool.
             s.cueOverrides = {0, 0x7FFFFFF0u};
         }},
        {"cue offset at the pool's last bytes",
         [](DlsSpec& s) {
             // Adding the 8 bytes of a chunk head to 0xFFFFFFFF wraps to 7 in 32 bits, which would
             // look like a valid place near the pool's start.
             s.cueOverrides = {0, 0xFFFFFFFFu};
         }},
        {"wave inside another wave's data",
         [](DlsSpec& s) {
             // A whole wave list hidden in the first wave's data, 44 bytes into it (list head, fmt, data head).
             ByteVector hidden = dlsWave(std::vector<int>(5000, 1), 44100);
             // The list type goes in front so that the hidden bytes form a complete wave list.
             // Nothing about them is malformed, so only their position inside another wave can
             // rule them out.
             hidden.insert(hidden.begin(), {'w', 'a', 'v', 'e'});
             ByteVector outer = fmtChunk(1, 1, 44100, 16, 2);
             const ByteVector data = wavChunk("data", wavChunk("LIST", hidden));
             outer.insert(outer.end(), data.begin(), data.end());
             s.waves[0] = outer;
             // 12 bytes of list head, 24 of fmt chunk and 8 of data head make 44. A cue counts
             // only when it meets the start of a wave that the walk over the pool itself found.
             s.cueOverrides = {0, 44};
         }},
        {"loop record outside the wsmp",
         [](DlsSpec& s) {
             s.instruments[1].regions[0].wsmp = true;
             s.instruments[1].regions[0].loop = std::pair{0u, 10u};
             // The loop record is looked for after the header size given here. 0xFFFFFFF0 plus the
             // record's 16 bytes wraps to 0 in 32 bits, so the bound has to be checked without
             // that sum overflowing.
             s.instruments[1].regions[0].wsmpHeaderSize = 0xFFFFFFF0u;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh spec for each row keeps one row's damage from carrying over into the next.
        DlsSpec spec = drumAndMelodicDls();
        c.change(spec);
        const ImportedInstrument contents = readDls(dlsFile(spec), "bank");
        ASSERT_EQ(contents.presets.size(), 1u); // the melodic instrument lost its one region
        EXPECT_EQ(contents.presets[0].name, "Kit");
        // One buffer remains because a wave is put in the pool only when a kept region plays it.
        EXPECT_EQ(contents.pool.frames.size(), 1u);
    }
}

// Both cues hold offset 0, so the melodic region's cue 1 leads to the first wave. Sharing goes by
// the wave reached and not by the cue number; otherwise the same frames would be stored twice.
TEST(DlsReader, CuesNamingOneWaveShareItsSample)
{
    DlsSpec spec = drumAndMelodicDls();
    spec.cueOverrides = {0, 0};
    const ImportedInstrument contents = readDls(dlsFile(spec), "bank");
    ASSERT_EQ(contents.presets.size(), 2u);
    EXPECT_EQ(contents.pool.frames.size(), 1u);
    EXPECT_EQ(contents.pool.origins[static_cast<std::size_t>(contents.presets[1].zones[0].sampleIndex)], 0);
}

// A bank with nothing playable is refused as a whole, in contrast to the single lost regions
// above.
TEST(DlsReader, FilesThatAreNotBanksOrHoldNoSoundsAreRefused)
{
    DlsSpec withoutTable = drumAndMelodicDls();
    withoutTable.poolTable = false;
    DlsSpec withoutInstruments = drumAndMelodicDls();
    withoutInstruments.instruments.clear();
    DlsSpec withoutRegions = drumAndMelodicDls();
    for (DlsInstrumentSpec& instrument : withoutRegions.instruments) {
        for (DlsRegionSpec& region : instrument.regions) {
            // Index 7 lies beyond the cue table, so every region is dropped, then every
            // instrument, and the bank ends up empty.
            region.wave = 7;
        }
    }
    ByteVector riffWave = dlsFile(drumAndMelodicDls());
    // Byte 8 begins the form type after the RIFF mark and the size, so the file stays a RIFF file
    // but is no longer a DLS one.
    riffWave[8] = 'W';
    ByteVector cut = dlsFile(drumAndMelodicDls());
    cut.resize(40); // the instrument list now runs past the end: its walk stops before it
    // The first two rows fail on the head itself, 11 bytes being one short of a RIFF head. The
    // others pass that check and fail only once no sound is left.
    const struct {
        const char* what;
        ByteVector bytes;
        const char* message;
    } cases[] = {
        {"short", ByteVector(11, 0), "Skedari nuk është DLS"},
        {"another form", riffWave, "Skedari nuk është DLS"},
        {"no pool table", dlsFile(withoutTable), "DLS pa tinguj"},
        {"no instrument", dlsFile(withoutInstruments), "DLS pa tinguj"},
        {"no usable region", dlsFile(withoutRegions), "DLS pa tinguj"},
        {"cut short", cut, "DLS pa tinguj"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(formatMessageOf([&] { readDls(c.bytes, "x"); }), c.message);
    }
    // A wave the WAV reader refuses ends the import with its message.
    DlsSpec emptyWave = drumAndMelodicDls();
    // The cue finds this wave, but it has no data chunk. That is an error and not a reason to drop
    // the region, so the WAV reader's exception has to pass through readDls unchanged.
    emptyWave.waves[0] = fmtChunk(1, 1, 44100, 16, 2);
    EXPECT_EQ(formatMessageOf([&] { readDls(dlsFile(emptyWave), "x"); }), "WAV pa të dhëna");
}

// The walk reports a chunk only when its whole body lies within the given range, and it ends at
// the first one that does not.
TEST(DlsReader, ChunkWalkStopsAtAChunkThatPassesItsParent)
{
    // The odd body of 3 bytes is followed by a pad byte that its size leaves out. The next head is
    // therefore at 8 + 3 + 1 = 12 and its data at 20; without the pad every later chunk would be
    // misread.
    ByteVector bytes = wavChunk("abcd", ByteVector(3, 1));
    formats::appendBytes(bytes, wavChunk("LIST", {'t', 'y', 'p', 'e'}));
    // It claims 100 bytes where 4 and one more chunk head follow. Neither it nor the sound chunk
    // after it may be reported.
    formats::appendBytes(bytes, wavChunk("long", ByteVector(4, 0), 100));
    formats::appendBytes(bytes, wavChunk("next", {}));
    std::vector<std::string> seen;
    walkRiffChunks(bytes, 0, bytes.size(),
                   [&](const std::string& id, std::size_t data, std::size_t size, const std::string& type) {
                       // The type is filled in for a LIST and empty for a plain chunk. A list's
                       // data offset and size still include the four type letters, so a caller
                       // walking into it has to skip them.
                       seen.push_back(id + "@" + std::to_string(data) + "+" + std::to_string(size) + ":" + type);
                   });
    EXPECT_EQ(seen, (std::vector<std::string>{"abcd@8+3:", "LIST@20+4:type"}));
}

} // namespace
} // namespace brovane::sampler
