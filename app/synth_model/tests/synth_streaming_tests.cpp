// Streaming from a folder the test's mount table marks removable: connecting and disconnecting, which files of a
// stream path load, banks viewing their mapping, libraries inside a performance archive, and a stick pulled out
// while its bank plays.
#include "app/shell/translator.h"
#include "app/synth_engine/synth_engine.h"
#include "app/synth_model/library_banks.h"
#include "app/synth_model/performance_archive.h"
#include "app/synth_model/sound_font_writer.h"
#include "app/synth_model/synth_library.h"
#include "app/synth_model/synth_streaming.h"
#include "app/synth_model/tests/archive_bytes.h"
#include "platform/drives.h"
#include "platform/temporary_folders.h"

#include "testing/fake_drives.h"
#include "testing/manual_ui_thread.h"
#include "testing/screens/inline_task_runner.h"

#include <gtest/gtest.h>

#include <fstream>

namespace brovane::synth_model {
namespace {

namespace fs = std::filesystem;

using test::archive;
using test::soundFont;

void write(const fs::path& path, const std::vector<std::uint8_t>& bytes)
{
    test::writeBytes(path, bytes);
}

std::vector<std::string> loadedNames()
{
    std::vector<std::string> names;
    for (const auto& bank : loadedLibraryBanks()) {
        names.push_back(bank->name());
    }
    return names;
}

class SynthStreaming : public ::testing::Test {
  protected:
    platform::OwnTemporaryFolder folder{"brovane-stream-", fs::temp_directory_path()};
    fs::path stick = folder.path() / "STICK";
    fs::path library = folder.path() / "Synth Library";
    shell::AppSettings settings{folder.path() / "settings.json"};
    testing::InlineTaskRunner tasks;
    std::vector<std::string> shown;
    StreamActions actions{settings, tasks, {}, [this](const std::string& name) { shown.push_back(name); }};

    void SetUp() override
    {
        fs::create_directories(stick);
        fs::create_directories(library);
        ::setenv("BROVANE_SYNTH_LIBRARY", library.c_str(), 1);
        // The stick is a removable disk of its own.
        testing::useFakeDrives(folder.path(), stick.string());
    }
    void TearDown() override
    {
        platform::setDriveTables({});
        ::unsetenv("BROVANE_SYNTH_LIBRARY");
        setLibraryStreamPaths({});
        setLoadedLibraryBanks({});
    }
    // The message as an Albanian page shows it; `lastMessage` keeps its source texts.
    std::string connect(const fs::path& path)
    {
        lastMessage.reset();
        connectStreamPath(actions, path.string(), [this](const StatusText& m) { lastMessage = m; });
        EXPECT_TRUE(lastMessage);
        return lastMessage ? shownIn(*lastMessage, "sq") : std::string();
    }
    static std::string shownIn(const StatusText& text, const std::string& language)
    {
        const shell::Translator translator(language);
        return shownStatusText(text, translator);
    }
    std::optional<StatusText> lastMessage;
};

TEST_F(SynthStreaming, ConnectingStreamsTheFirstLevelOfAFolderOnceAndViewsTheMapping)
{
    write(stick / "Big.sf2", soundFont(524288));
    write(stick / "Piano.SF2", soundFont());
    write(stick / "empty.sf2", {});
    write(stick / "notes.txt", soundFont());
    fs::create_directory(stick / "deeper");
    write(stick / "deeper" / "Hidden.sf2", soundFont());
    // A library of the library folder keeps its place; the stick's file of that name is left out.
    write(library / "Piano.SF2", soundFont());

    const std::string message = connect(stick);
    EXPECT_EQ(loadedNames(), (std::vector<std::string>{"Piano.SF2", "Big.sf2"}));
    EXPECT_EQ(formats::filledSourceText(libraryLoadErrors().at((stick / "empty.sf2").string())), "Skedar bosh");
    const auto streamed = banksStreamingFrom(stick.string());
    ASSERT_EQ(streamed.size(), 1u);
    EXPECT_NE(streamed[0]->sampleData().mapping(), nullptr);
    EXPECT_EQ(librarySampleBytes(), 2 * streamed[0]->sampleData().size());
    EXPECT_EQ(shown, (std::vector<std::string>{"Big.sf2"}));
    EXPECT_EQ(message, "U lidh \"" + stick.string() +
                           "\": 1 biblioteka lexohen direkt nga disku (1.0 MB), pa u ngarkuar në RAM. "
                           "Mos e hiq USB / SD-në ndërsa luan.");
    // Whole in English on an English page, the drive's warning included.
    ASSERT_TRUE(lastMessage);
    EXPECT_EQ(shownIn(*lastMessage, "en"), "Linked \"" + stick.string() +
                                               "\": 1 library is read straight from the disk (1.0 MB), without "
                                               "loading them into RAM. Do not remove the USB / SD while playing.");

    // The same folder again, written another way: one entry; nothing grows, so the message gives the banks' size.
    const std::string again = connect(stick / "." / "");
    EXPECT_EQ(settings.get("streamPaths"), shell::Json::array({stick.string()}));
    EXPECT_NE(again.find("(1.0 MB)"), std::string::npos) << again;
    // The same bank object: a file is parsed once while it stays the same.
    EXPECT_EQ(banksStreamingFrom(stick.string()).at(0), streamed[0]);

    // One file as a stream path streams that file; a folder elsewhere is not on the stick.
    const fs::path single = folder.path() / "Single.sf2";
    write(single, soundFont());
    const std::string one = connect(single);
    EXPECT_EQ(banksStreamingFrom(single.string()).size(), 1u);
    EXPECT_EQ(one.find("Mos e hiq"), std::string::npos) << one;
}

TEST_F(SynthStreaming, DisconnectingRemovesEveryEqualEntry)
{
    write(stick / "Big.sf2", soundFont());
    settings.set("streamPaths", shell::Json::array({stick.string(), "/elsewhere", stick.string() + "/"}));
    const std::string status = disconnectStreamPath(actions, stick.string());
    EXPECT_EQ(status,
              "\"" + stick.string() + "\" u shkëput. Tingujt që janë te pjesët mbeten deri në rindezjen e programit.");
    EXPECT_EQ(settings.get("streamPaths"), shell::Json::array({"/elsewhere"}));
    EXPECT_EQ(shell::AppSettings::load(settings.file()).get("streamPaths"), shell::Json::array({"/elsewhere"}));
    EXPECT_TRUE(banksStreamingFrom(stick.string()).empty());
}

TEST_F(SynthStreaming, LibrariesInsideAPerformanceArchiveStreamFromIt)
{
    const auto bank = soundFont(500);
    // Version 2 pads every entry to an even start; version 1 does not, and an odd entry gets a copy.
    write(stick / "Live.vexsynth", archive(2, R"({"kind":"set"})", {{"Pads.sf2", bank}, {"readme.txt", {1, 2}}}));
    write(stick / "Old.vexsynth", archive(1, "{}", {{"Odd1.sf2", bank}}));
    std::vector<std::string> imported;
    actions.importArchive = [&imported](const std::string& path) {
        imported.push_back(path);
        return StatusText{"imported"};
    };
    const std::string message = connect(stick);
    EXPECT_EQ(imported,
              (std::vector<std::string>{(stick / "Live.vexsynth").string(), (stick / "Old.vexsynth").string()}));
    EXPECT_NE(message.find("RAM. imported imported Mos"), std::string::npos) << message;
    EXPECT_EQ(loadedNames(), (std::vector<std::string>{"Pads.sf2", "Odd1.sf2"}));
    const auto streamed = banksStreamingFrom(stick.string());
    ASSERT_EQ(streamed.size(), 1u);
    EXPECT_EQ(streamed[0]->streamPath(), (stick / "Live.vexsynth").string());
}

TEST(PerformanceArchive, RefusesAnythingButOneWholeArchive)
{
    const std::vector<std::uint8_t> data{1, 2, 3};
    const auto good = archive(2, R"({"kind":"set"})", {{"a:b?.sf2", data}, {"x", {}}, {"a:b?.sf2", {9}}});
    const auto read = decodeVexSynthArchive(good);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->set, nlohmann::ordered_json::parse(R"({"kind":"set"})"));
    ASSERT_EQ(read->entries.size(), 2u);
    EXPECT_EQ(read->entries[0].first, "a_b_.sf2");
    EXPECT_EQ(std::vector<std::uint8_t>(read->entries[0].second.begin(), read->entries[0].second.end()),
              std::vector<std::uint8_t>{9});
    EXPECT_EQ(decodeVexSynthArchive(archive(1, "{}", {{"line\nbreak", data}}))->entries[0].first, "line_break");

    auto trailing = good;
    trailing.push_back(0);
    auto hugeLength = archive(2, "{}", {{"a", data}});
    hugeLength[hugeLength.size() - 7] = 0xFF; // the entry's data length
    auto badVersion = good;
    badVersion[8] = 3;
    auto versionZero = good;
    versionZero[8] = 0;
    auto wrongFirst = good;
    wrongFirst[0] = 'W';
    auto highMagic = good;
    highMagic[3] = 'S' | 0x80;
    // Lengths near 4 GiB: an offset that wrapped in 32 bits would land back inside the bytes.
    auto hugeJson = archive(2, "{}", {{"a", data}});
    hugeJson[9] = hugeJson[10] = hugeJson[11] = 0xFF;
    hugeJson[12] = 0xF0;
    auto hugeCount = archive(1, "{}", {{"a", data}});
    auto hugeName = hugeCount;
    for (int i = 0; i < 4; ++i) {
        hugeCount[static_cast<std::size_t>(15 + i)] = 0xFF;
        hugeName[static_cast<std::size_t>(19 + i)] = 0xFF;
    }
    auto badUtf8Json = archive(2, "{\"a\":\"x\"}", {});
    badUtf8Json[19] = 0xC3; // the "x", now the start of a sequence without its second byte
    const struct {
        const char* what;
        std::vector<std::uint8_t> bytes;
    } refused[] = {
        {"16 bytes", std::vector<std::uint8_t>(good.begin(), good.begin() + 16)},
        {"trailing byte", trailing},
        {"cut short", std::vector<std::uint8_t>(good.begin(), good.end() - 1)},
        {"length past the end", hugeLength},
        {"version 3", badVersion},
        {"not an object", archive(2, "[1]", {})},
        {"bad JSON", archive(2, "{", {})},
        {"dot name", archive(2, "{}", {{".hidden", data}})},
        {"empty name", archive(2, "{}", {{"", data}})},
        {"a path out of the folder", archive(2, "{}", {{"../x.sf2", data}})},
        {"version 0", versionZero},
        {"wrong first byte", wrongFirst},
        {"magic byte above 127", highMagic},
        {"JSON length near 4 GiB", hugeJson},
        {"name length near 4 GiB", hugeName},
        {"entry count near 4 GiB", hugeCount},
        {"JSON not UTF-8", badUtf8Json},
    };
    for (const auto& c : refused) {
        EXPECT_FALSE(decodeVexSynthArchive(c.bytes)) << c.what;
    }
    // Cut anywhere, the archive is refused.
    for (std::size_t size = 0; size < good.size(); ++size) {
        EXPECT_FALSE(decodeVexSynthArchive(std::span(good).first(size))) << size;
    }
}

TEST(PerformanceArchive, OnlyVersionTwoPadsANameThatEndsAtAnOddOffset)
{
    // 9 + 4 + 2 ("{}") + 4 + 4 + 2 ("ab") = 25: the name ends at an odd offset.
    const std::vector<std::uint8_t> data{7, 8, 9};
    const test::ArchiveEntries entries{{"ab", data}, {"c\xFF.sf2", data}};
    // Both names end at odd offsets.
    EXPECT_EQ(archive(2, "{}", entries).size(), archive(1, "{}", entries).size() + 2);
    for (const int version : {1, 2}) {
        const auto bytes = archive(version, "{}", entries);
        const auto read = decodeVexSynthArchive(bytes);
        ASSERT_TRUE(read) << version;
        ASSERT_EQ(read->entries.size(), 2u);
        for (const auto& [name, view] : read->entries) {
            EXPECT_EQ(std::vector<std::uint8_t>(view.begin(), view.end()), data) << version << name;
            // A view into the given bytes, not a copy.
            EXPECT_TRUE(view.data() >= bytes.data() && view.data() + view.size() <= bytes.data() + bytes.size());
        }
        EXPECT_EQ(read->entries[1].first, "c\uFFFD.sf2");
    }
    // Read as version 1, the pad byte of version 2 is taken for the data length's first byte.
    auto padded = archive(2, "{}", {{"ab", data}});
    padded[8] = 1;
    EXPECT_FALSE(decodeVexSynthArchive(padded));
}

TEST_F(SynthStreaming, EveryPresetOfAStreamedBankIsReadAtTheLinkNotAtItsFirstNote)
{
    // Three presets, of which no part takes any: their zones are read while the library loads, so a note reached
    // later by a program change finds them ready, even once the file is cut short and could no longer give them.
    SoundFontZoneSpec zone;
    zone.rootKey = 69;
    const std::vector<SoundFontPresetSpec> presets{
        {"A", 0, 0, {zone}}, {"B", 0, 5, {zone, zone}}, {"Kit", 128, 0, {zone}}};
    write(stick / "Three.sf2", buildSoundFontBytes("S", {std::vector<std::int16_t>(64, 8000)}, {48000}, {}, presets));
    connect(stick);
    const auto streamed = banksStreamingFrom(stick.string());
    ASSERT_EQ(streamed.size(), 1u);
    fs::resize_file(stick / "Three.sf2", 0);
    const struct {
        int program;
        bool drum;
        std::size_t zones;
    } notes[] = {{0, false, 1}, {5, false, 2}, {0, true, 1}};
    for (const auto& n : notes) {
        SCOPED_TRACE(n.program);
        synth_engine::ZoneList out;
        streamed[0]->appendZones(0, 0, n.program, 69, 100, n.drum, out);
        EXPECT_EQ(out.size(), n.zones);
    }
}

TEST_F(SynthStreaming, APulledStickSilencesItsBanksAndDropsThemWithAMessage)
{
    write(stick / "Tone.sf2", soundFont(96000));
    connect(stick);
    ASSERT_EQ(banksStreamingFrom(stick.string()).size(), 1u);
    const auto bank = banksStreamingFrom(stick.string()).front();
    synth_engine::SynthEngine engine(synth_engine::SoundSourceList{bank}, 48000);
    engine.handleMidi({0x90, 69, 127});
    std::vector<std::int16_t> out(2 * 512);
    engine.render(out.data(), out.size());
    EXPECT_GT(*std::max_element(out.begin(), out.end()), 1000);

    testing::ManualUiThread ui;
    int drops = 0;
    const StreamMountWatch watch(ui, [&drops] { ++drops; });
    ui.advance(std::chrono::seconds(2));
    EXPECT_EQ(drops, 0);

    // The file shrinks under its mapping: the voice falls silent at once, the watch drops the bank.
    fs::resize_file(stick / "Tone.sf2", 0);
    std::fill(out.begin(), out.end(), 0);
    engine.render(out.data(), out.size());
    EXPECT_EQ(*std::max_element(out.begin(), out.end()), 0);
    ui.advance(std::chrono::seconds(2));
    EXPECT_EQ(drops, 1);
    EXPECT_TRUE(loadedNames().empty());
    const std::string path = (stick / "Tone.sf2").string();
    EXPECT_EQ(formats::filledSourceText(libraryLoadErrors().at(path)), "USB / SD u hoq: " + path);

    // The stick itself goes: its banks go with it, and their voices stop before reading.
    write(stick / "Other.sf2", soundFont(96000));
    connect(stick);
    const auto other = banksStreamingFrom(stick.string()).at(0);
    EXPECT_EQ(other->name(), "Other.sf2");
    fs::remove_all(stick);
    EXPECT_TRUE(dropVanishedStreamedBanks());
    EXPECT_TRUE(other->sampleData().mapping()->dead());
    EXPECT_TRUE(banksStreamingFrom(stick.string()).empty());
}

} // namespace
} // namespace brovane::synth_model
