// Streaming from a folder the test's mount table marks removable: connecting and disconnecting, which files of a
// stream path load, banks viewing their mapping, libraries inside a performance archive, and a stick pulled out
// while its bank plays.
#include "app/synth_model/library_banks.h"
#include "app/synth_model/performance_archive.h"
#include "app/synth_model/sound_font_writer.h"
#include "app/synth_model/synth_library.h"
#include "app/synth_model/synth_streaming.h"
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

std::vector<std::uint8_t> soundFont(std::size_t frames = 64)
{
    SoundFontZoneSpec zone;
    zone.rootKey = 69;
    return buildSoundFontBytes("S", {std::vector<std::int16_t>(frames, 8000)}, {48000}, {}, {{"Lead", 0, 0, {zone}}});
}

void write(const fs::path& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void bigEndian(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(v >> shift));
    }
}

// The archive layout: magic, version, the set's JSON, then each entry's name (padded to an even end in version 2)
// and data.
std::vector<std::uint8_t> archive(int version, const std::string& json,
                                  const std::vector<std::pair<std::string, std::vector<std::uint8_t>>>& entries)
{
    std::vector<std::uint8_t> out{'V', 'E', 'X', 'S', 'Y', 'N', 'T', 'H', static_cast<std::uint8_t>(version)};
    bigEndian(out, static_cast<std::uint32_t>(json.size()));
    out.insert(out.end(), json.begin(), json.end());
    bigEndian(out, static_cast<std::uint32_t>(entries.size()));
    for (const auto& [name, data] : entries) {
        bigEndian(out, static_cast<std::uint32_t>(name.size()));
        out.insert(out.end(), name.begin(), name.end());
        if (version == 2 && out.size() % 2 == 1) {
            out.push_back(0);
        }
        bigEndian(out, static_cast<std::uint32_t>(data.size()));
        out.insert(out.end(), data.begin(), data.end());
    }
    return out;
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
    std::string connect(const fs::path& path)
    {
        std::string message;
        connectStreamPath(actions, path.string(), [&message](const std::string& m) { message = m; });
        return message;
    }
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
    EXPECT_EQ(libraryLoadErrors().at((stick / "empty.sf2").string()), "Skedar bosh");
    const auto streamed = banksStreamingFrom(stick.string());
    ASSERT_EQ(streamed.size(), 1u);
    EXPECT_NE(streamed[0]->sampleData().mapping(), nullptr);
    EXPECT_EQ(librarySampleBytes(), 2 * streamed[0]->sampleData().size());
    EXPECT_EQ(shown, (std::vector<std::string>{"Big.sf2"}));
    EXPECT_EQ(message, "U lidh \"" + stick.string() +
                           "\": 1 biblioteka lexohen direkt nga disku (1.0 MB), pa u ngarkuar në RAM. "
                           "Mos e hiq USB / SD-në ndërsa luan.");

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
        return std::string("imported");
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
    };
    for (const auto& c : refused) {
        EXPECT_FALSE(decodeVexSynthArchive(c.bytes)) << c.what;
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
    EXPECT_EQ(libraryLoadErrors().at(path), "USB / SD u hoq: " + path);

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
