// Banks read straight from a mapped file: samples viewed in place and played as from memory, a copy where they
// would be misaligned, presets whose zones are read when first asked for and equal to those of a read from memory,
// the mapping kept for as long as any sounding zone needs it, and a file replaced, rewritten or cut short under
// its mapping.
#include "app/synth_engine/synth_engine.h"
#include "app/synth_model/sound_font_bank.h"
#include "app/synth_model/sound_font_writer.h"
#include "app/synth_model/synth_library.h"
#include "app/synth_model/tests/sound_font_test_files.h"
#include "platform/file_mapping.h"
#include "platform/temporary_folders.h"

#include "testing/audio_measures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <numbers>
#include <tuple>

namespace brovane::synth_model {
namespace {

namespace fs = std::filesystem;
using platform::mapFileForReading;

// Two seconds of a 440 Hz tone at 48 kHz, played once.
std::vector<std::uint8_t> toneFont(const std::string& presetName, double amplitude = 12000)
{
    std::vector<std::int16_t> tone(96000);
    for (std::size_t i = 0; i < tone.size(); ++i) {
        tone[i] =
            static_cast<std::int16_t>(std::lround(amplitude * std::sin(2 * std::numbers::pi * 440 * i / 48000.0)));
    }
    SoundFontZoneSpec zone;
    zone.rootKey = 69;
    zone.attack = 0.001;
    zone.release = 0.05;
    return buildSoundFontBytes("Tone", {tone}, {48000}, {}, {{presetName, 0, 0, {zone}}});
}

void writeFile(const fs::path& path, const std::vector<std::uint8_t>& bytes, std::size_t prefix = 0)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    const std::string pad(prefix, '\0');
    out.write(pad.data(), static_cast<std::streamsize>(pad.size()));
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A source whose bank the test can take away while its notes still sound, as a library reload does.
struct DroppableSource final : synth_engine::SoundSource {
    std::shared_ptr<const SoundFontBank> bank;
    std::string name() const override { return "droppable"; }
    synth_engine::ZoneList zonesFor(int msb, int lsb, int program, int key, int velocity, bool isDrum) const override
    {
        return bank ? bank->zonesFor(msb, lsb, program, key, velocity, isDrum) : synth_engine::ZoneList{};
    }
};

struct Player {
    std::shared_ptr<DroppableSource> source = std::make_shared<DroppableSource>();
    synth_engine::SynthEngine engine;

    explicit Player(std::shared_ptr<const SoundFontBank> bank) : engine(synth_engine::SoundSourceList{source}, 48000)
    {
        source->bank = std::move(bank);
        engine.masterVolume = 1;
        engine.handleMidi({0xB0, 7, 127});
    }
    std::vector<std::int16_t> render(std::size_t frames)
    {
        std::vector<std::int16_t> out(frames * 2, 0);
        for (std::size_t done = 0; done < frames; done += 512) {
            const std::size_t n = std::min<std::size_t>(512, frames - done);
            engine.render(out.data() + 2 * done, 2 * n);
        }
        return out;
    }
};

std::vector<std::int16_t> played(std::shared_ptr<const SoundFontBank> bank, std::size_t frames)
{
    Player player(std::move(bank));
    player.engine.handleMidi({0x90, 69, 127});
    return player.render(frames);
}

class SoundFontMapping : public ::testing::Test {
  protected:
    platform::OwnTemporaryFolder folder{"brovane-sf2map-", fs::temp_directory_path()};
    fs::path file = folder.path() / "Tone.sf2";
    std::vector<std::uint8_t> bytes = toneFont("Tone");
};

TEST_F(SoundFontMapping, ViewsAlignedSamplesInPlaceAndCopiesMisalignedOnes)
{
    const auto inMemory = parseSoundFont("Tone", bytes);
    EXPECT_EQ(inMemory->sampleData().mapping(), nullptr);
    EXPECT_FALSE(inMemory->streamPath());
    const auto reference = played(inMemory, 24000);
    ASSERT_GT(testing::peakLevel(testing::splitStereo(reference).left, 0, 24000), 1000);

    // The file behind 0, 1 or 2 bytes of something else, as an entry of an archive lies behind its header.
    for (const std::size_t prefix : {0, 1, 2}) {
        const fs::path at = folder.path() / ("at" + std::to_string(prefix) + ".sf2");
        writeFile(at, bytes, prefix);
        const auto mapping = mapFileForReading(at);
        const auto bank = parseSoundFont("Tone", mapping->bytes().subspan(prefix), mapping);
        const bool aligned = prefix % 2 == 0;
        EXPECT_EQ(bank->sampleData().mapping() != nullptr, aligned) << prefix;
        EXPECT_EQ(mapping->holds(bank->sampleData().data()), aligned) << prefix;
        EXPECT_EQ(bank->streamPath().value_or(""), aligned ? fs::canonical(at).string() : "") << prefix;
        EXPECT_TRUE(std::ranges::equal(bank->sampleData().frames(), inMemory->sampleData().frames())) << prefix;
        EXPECT_EQ(played(bank, 24000), reference) << prefix;
    }

    // One mapping per file, however its path is written.
    writeFile(file, bytes);
    fs::create_directory(folder.path() / "sub");
    EXPECT_EQ(mapFileForReading(file), mapFileForReading(folder.path() / "sub" / ".." / "Tone.sf2"));
}

// The failure's message source, or "" when the read succeeds.
std::string failureOf(const std::function<void()>& parse)
{
    try {
        parse();
    }
    catch (const SoundFontError& e) {
        return e.source();
    }
    return "";
}

void expectSamePresets(const SoundFontBank& streamed, const SoundFontBank& inMemory)
{
    ASSERT_EQ(streamed.presets().size(), inMemory.presets().size());
    for (std::size_t p = 0; p < inMemory.presets().size(); ++p) {
        const SoundFontPreset& a = streamed.presets()[p];
        const SoundFontPreset& b = inMemory.presets()[p];
        EXPECT_EQ(std::tie(a.bank, a.program, a.name), std::tie(b.bank, b.program, b.name)) << p;
        EXPECT_TRUE(a.zones == b.zones) << b.name;
    }
}

TEST_F(SoundFontMapping, PresetsReadWhenFirstAskedForEqualThoseReadFromMemory)
{
    const fs::path generalMidi = "/usr/share/sounds/sf2/TimGM6mb.sf2";
    const auto inMemory = parseLibraryFile(generalMidi.string());
    const auto mapping = mapFileForReading(generalMidi);
    const auto streamed = parseSoundFont("TimGM6mb.sf2", mapping->bytes(), mapping);
    ASSERT_TRUE(streamed->streamPath());
    // A note and a read-ahead find a preset before the whole list is asked for.
    for (const auto& [bank, program, key] : {std::tuple{0, 0, 60}, {128, 0, 38}, {0, 40, 72}}) {
        const SoundFontPreset* a = streamed->presetAt(bank, program);
        const SoundFontPreset* b = inMemory->presetAt(bank, program);
        ASSERT_TRUE(a != nullptr && b != nullptr) << bank << " " << program;
        EXPECT_FALSE(a->zones.empty());
        EXPECT_TRUE(a->zones == b->zones) << b->name;
        EXPECT_EQ(streamed->zonesFor(0, 0, program, key, 100, bank == 128).size(),
                  inMemory->zonesFor(0, 0, program, key, 100, bank == 128).size());
        EXPECT_FALSE(streamed->prefetchRanges(bank, program).empty());
    }
    expectSamePresets(*streamed, *inMemory);

    // What is damaged in memory is damaged through a mapping, and so is a file whose shared instrument would
    // multiply its zones past the file; with half as many presets both read the same.
    test::RawFont shared = test::oneZoneFont();
    shared.instruments[0].assign(2000, {{53, 0}});
    shared.presets.assign(40, test::RawPreset{"Shared", 0, 0, {{{41, 0}}}});
    auto cases = test::fontsWithNumbersPastTheirChunks();
    cases.emplace_back("zones past the file", test::assemble(shared.chunks()));
    shared.presets.resize(20);
    cases.emplace_back("zones within the file", test::assemble(shared.chunks()));
    for (const auto& [what, font] : cases) {
        const fs::path at = folder.path() / "case.sf2";
        writeFile(at, font);
        const auto caseMapping = mapFileForReading(at);
        const auto fromMemory = failureOf([&font = font] { parseSoundFont("case.sf2", font); });
        EXPECT_EQ(failureOf([&] { parseSoundFont("case.sf2", caseMapping->bytes(), caseMapping); }), fromMemory)
            << what;
        EXPECT_EQ(fromMemory.empty(), what == std::string("zones within the file")) << what;
        if (fromMemory.empty()) {
            expectSamePresets(*parseSoundFont("case.sf2", caseMapping->bytes(), caseMapping),
                              *parseSoundFont("case.sf2", font));
        }
    }
}

TEST_F(SoundFontMapping, ModulatorListsReadThroughTheMappingAsFromMemory)
{
    // The modulator lists are copied out of the mapping with the other preset data.
    test::RawFont font = test::oneZoneFont();
    font.instrumentModulators = {{{{0x0002, 38, -1200 & 0xFFFF}, {0x0502, 48, 480}}}};
    font.presets[0].modulators = {{{0x0003, 17, 200}}};
    const auto raw = test::assemble(font.chunks());
    writeFile(file, raw);
    const auto mapping = mapFileForReading(file);
    const auto streamed = parseSoundFont("Tone.sf2", mapping->bytes(), mapping);
    ASSERT_TRUE(streamed->streamPath());
    const auto inMemory = parseSoundFont("Tone.sf2", raw);
    const SoundFontPreset* a = streamed->presetAt(0, 0);
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->zones.size(), 1u);
    EXPECT_EQ(a->zones[0].noteModulators.size(), 3u);
    EXPECT_TRUE(a->zones == inMemory->presetAt(0, 0)->zones);
}

TEST_F(SoundFontMapping, APresetFirstAskedForAfterItsFileVanishedHasNoZones)
{
    writeFile(file, bytes);
    const auto mapping = mapFileForReading(file);
    const auto bank = parseSoundFont("Tone", mapping->bytes(), mapping);
    fs::resize_file(file, 0);
    const SoundFontPreset* preset = bank->presetAt(0, 0);
    ASSERT_NE(preset, nullptr);
    EXPECT_EQ(preset->name, "Tone");
    EXPECT_TRUE(preset->zones.empty());
    EXPECT_TRUE(bank->zonesFor(0, 0, 0, 69, 127, false).empty());
    EXPECT_TRUE(mapping->dead());
}

TEST_F(SoundFontMapping, ZonesKeepTheMappingWhileTheyPlayAfterTheBankAndTheFileAreGone)
{
    const auto reference = played(parseSoundFont("Tone", bytes), 48000);
    writeFile(file, bytes);
    std::weak_ptr<const platform::FileMapping> oldMapping;
    std::weak_ptr<const SoundFontBank> oldBank;
    auto player = std::make_unique<Player>(nullptr);
    {
        const auto mapping = mapFileForReading(file);
        player->source->bank = parseSoundFont("Tone", mapping->bytes(), mapping);
        oldMapping = mapping;
        oldBank = player->source->bank;
    }
    player->engine.handleMidi({0x90, 69, 127});
    auto heard = player->render(24000);

    // The library drops the bank, and the file is replaced by a louder one, as a save over it does.
    player->source->bank = nullptr;
    const fs::path next = folder.path() / "next.sf2";
    writeFile(next, toneFont("Louder", 20000));
    fs::rename(next, file);
    const auto newMapping = mapFileForReading(file);
    EXPECT_NE(newMapping, oldMapping.lock());
    EXPECT_EQ(parseSoundFont("Tone", newMapping->bytes(), newMapping)->presets().at(0).name, "Louder");
    EXPECT_TRUE(oldBank.expired());
    EXPECT_FALSE(oldMapping.expired());

    const auto rest = player->render(24000);
    heard.insert(heard.end(), rest.begin(), rest.end());
    EXPECT_EQ(heard, reference);

    player->engine.handleMidi({0x80, 69, 0});
    player->render(9600);
    player.reset();
    EXPECT_TRUE(oldMapping.expired());
}

TEST_F(SoundFontMapping, AFileCutShortUnderItsMappingFallsSilentAndIsMappedNoMore)
{
    writeFile(file, bytes);
    const auto mapping = mapFileForReading(file);
    Player player(parseSoundFont("Tone", mapping->bytes(), mapping));
    player.engine.handleMidi({0x90, 69, 127});
    const auto before = testing::splitStereo(player.render(4800));
    EXPECT_GT(testing::peakLevel(before.left, 0, 4800), 1000);

    // The pages behind the samples vanish, as when the drive is pulled out.
    fs::resize_file(file, 0);
    const auto after = testing::splitStereo(player.render(9600));
    EXPECT_LT(testing::peakLevel(after.left, 0, 9600), 2);
    EXPECT_TRUE(mapping->dead());

    // A new note of the dead bank stays silent without touching the mapping again.
    player.engine.handleMidi({0x90, 72, 127});
    const auto again = testing::splitStereo(player.render(4800));
    EXPECT_LT(testing::peakLevel(again.left, 0, 4800), 2);

    try {
        mapFileForReading(file);
        FAIL();
    }
    catch (const platform::FileMappingError& e) {
        EXPECT_STREQ(e.source(), platform::emptyFileText);
    }

    // Shrunk to its headers: a fresh mapping of what is left reads as a damaged file, nothing past it.
    writeFile(file, std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 4096));
    const auto cut = mapFileForReading(file);
    EXPECT_THROW(parseSoundFont("Tone", cut->bytes(), cut), SoundFontError);
}

} // namespace
} // namespace brovane::synth_model
