/*
 * Checks how the settings file is loaded, edited and saved, with real files in a temporary folder.
 * SettingsTest gives a test an empty folder and the path of a file that does not exist yet; a
 * typical test writes raw text there, loads it into an AppSettings, looks at values() and
 * loadProblems(), then saves and loads again to see that the result is stable. The tests outside
 * the fixture cover texts that are not UTF-8, the ordered parser and the stored fuzz seeds.
 */
#include "app/shell/app_settings.h"
#include "app/shell/fuzz/settings_fuzz.h"
#include "app/shell/own_files.h"
#include "app/shell/safe_write.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

namespace brovane::shell {
namespace {

namespace fs = std::filesystem;

class SettingsTest : public ::testing::Test {
  protected:
    fs::path folder;
    fs::path file;
    void SetUp() override
    {
        // The process number and the test name keep test programs that run side by side out of
        // each other's files.
        folder = fs::temp_directory_path() / ("brovane-settings-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
        file = folder / "cilesimet.json";
    }
    void TearDown() override
    {
        // UnwritableFolderLeavesOldFileIntact takes the write right away from the folder. If it
        // ends before giving the right back, remove_all could not delete what is inside.
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(folder);
    }
    // The stream is a temporary, so it is flushed and closed before write() returns and the next
    // line can read the file. Binary mode keeps damaged bytes as they are.
    void write(const std::string& text) { std::ofstream(file, std::ios::binary) << text; }
};

TEST_F(SettingsTest, ReadWholeFileReadsEveryByteWhateverSizeTheFileStates)
{
    std::string binary(3 << 20, '\0');
    // 7 is odd, so an aligned run of 256 bytes holds every byte value once. i >> 13 moves the
    // pattern by one every 8 KiB: byte 0 is 0 and byte 8192 is 1, so blocks put together in the
    // wrong order show up.
    for (std::size_t i = 0; i < binary.size(); ++i)
        binary[i] = static_cast<char>(i * 7 + (i >> 13));
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {{"empty", ""}, {"one byte", "x"}, {"three megabytes of every byte value", binary}};
    for (const auto& c : cases) {
        write(c.bytes);
        EXPECT_EQ(readWholeFile(file), c.bytes) << c.what;
    }
    // A file that states size 0 and still holds text is read to its end.
    const std::string status = readWholeFile("/proc/self/status");
    EXPECT_TRUE(status.starts_with("Name:")) << status.substr(0, 40);
    EXPECT_NE(status.find("VmRSS"), std::string::npos);
    EXPECT_THROW(readWholeFile(folder / "missing"), fs::filesystem_error);
}

TEST_F(SettingsTest, MissingFileGivesEveryDefault)
{
    const AppSettings s = AppSettings::load(file);
    // values() holds stored keys and no defaults; get() falls back to the default listed in
    // knownKeys(). A missing file is no problem to report either.
    EXPECT_TRUE(s.values().empty());
    EXPECT_TRUE(s.loadProblems().empty());
    for (const auto& [key, fallback] : AppSettings::knownKeys())
        EXPECT_EQ(s.get(key), fallback) << key;
    EXPECT_EQ(s.getInt("sampleRate"), 48000);
    EXPECT_EQ(s.getInt("bufferFrames"), 512);
    EXPECT_TRUE(s.getBool("exclusiveAudio"));
    EXPECT_DOUBLE_EQ(s.getReal("metronomeVolume"), 0.7);
    EXPECT_EQ(s.getText("ribbonMode"), "pitch");
    EXPECT_EQ(s.targetModel(), "pa4x");
    EXPECT_FALSE(s.midiIn().has_value());
}

TEST_F(SettingsTest, RoundTripKeepsValuesOrderAndUnknownKeys)
{
    AppSettings s(file);
    s.set("sampleRate", 44100);
    s.set("futureKey", Json{{"a", 1}});
    s.set("midiIn", "Pa4X MIDI");
    s.set("quantPresets", Json{{"zeta", {{"grid", 4}}}, {"alpha", {{"grid", 8}}}});
    const auto before = settingsSaveCount();
    ASSERT_TRUE(s.save());
    EXPECT_EQ(settingsSaveCount(), before + 1);

    const AppSettings back = AppSettings::load(file);
    EXPECT_EQ(back.values(), s.values());
    EXPECT_EQ(back.getInt("sampleRate"), 44100);
    EXPECT_EQ(back.midiIn(), "Pa4X MIDI");
    // Preset maps keep the order in which names were first stored.
    const Json presets = back.get("quantPresets");
    EXPECT_EQ(presets.begin().key(), "zeta");
    EXPECT_FALSE(fs::exists(file.string() + ".tmp"));
}

TEST_F(SettingsTest, BadValuesResetOnlyTheirOwnKey)
{
    // One bad value for each rule: wrong type, number out of range, unknown mode name, and bad
    // entries inside a map. bufferFrames and the unknown key are good and must come through.
    write(R"({"sampleRate":"fast","bufferFrames":256,"synthOctave":9,"outputVolume":-2,"ribbonMode":"wobble",
             "mergePlayedOnly":1,"toneDesigns":{"good":{"cat":"Pad"},"bad":3},
             "synthScales":{"ok":[0,1,2,3,4,5,6,7,8,9,10,250],"short":[1,2]},"unknown":{"kept":true}})");
    AppSettings s = AppSettings::load(file);
    EXPECT_EQ(s.getInt("sampleRate"), 48000);
    EXPECT_EQ(s.getInt("bufferFrames"), 256);
    // A number out of range moves to the nearest limit, here 9 to 3 and further down -2 to 0.0,
    // while a wrong type, as in sampleRate, falls back to the default.
    EXPECT_EQ(s.getInt("synthOctave"), 3);
    EXPECT_DOUBLE_EQ(s.getReal("outputVolume"), 0.0);
    EXPECT_EQ(s.getText("ribbonMode"), "pitch");
    EXPECT_FALSE(s.getBool("mergePlayedOnly"));
    // Maps are checked entry by entry: bad goes, good stays. In synthScales 250 becomes 100, and
    // the list of 2 numbers is dropped while the one of 12 is kept.
    EXPECT_EQ(s.get("toneDesigns"), (Json{{"good", {{"cat", "Pad"}}}}));
    EXPECT_EQ(s.get("synthScales"), (Json{{"ok", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 100}}}));
    EXPECT_EQ(s.get("unknown"), (Json{{"kept", true}}));
    EXPECT_FALSE(s.loadProblems().empty());

    ASSERT_TRUE(s.save());
    const AppSettings again = AppSettings::load(file);
    EXPECT_EQ(again.getInt("bufferFrames"), 256);
    EXPECT_EQ(again.get("unknown"), (Json{{"kept", true}}));
}

TEST_F(SettingsTest, DamagedFilesKeepWhatCouldBeRead)
{
    struct Case {
        const char* text;
        Json expected;
    };
    // The last two texts are cut off. One ends inside synthLive, so that key is lost whole instead
    // of being kept half read, while the finished vst map stays; the other ends inside a key name.
    const Case cases[] = {
        {"this is not json", Json::object()},
        {"[1,2,3]", Json::object()},
        {R"({"bufferFrames":256,"midiOut":"Out","vst":{"1":"/a.vst3|X"},"synthLive":{"rows":[1,2)",
         Json{{"bufferFrames", 256}, {"midiOut", "Out"}, {"vst", {{"1", "/a.vst3|X"}}}}},
        {R"({"bufferFrames":256,"midi)", Json{{"bufferFrames", 256}}},
    };
    for (const auto& c : cases) {
        write(c.text);
        AppSettings s = AppSettings::load(file);
        EXPECT_EQ(s.values(), c.expected) << c.text;
        ASSERT_TRUE(s.save());
        EXPECT_EQ(AppSettings::load(file).values(), c.expected) << c.text;
    }
}

TEST_F(SettingsTest, UnwritableFolderLeavesOldFileIntact)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root ignores folder permissions";
    write(R"({"sampleRate":44100})");
    AppSettings s = AppSettings::load(file);
    s.set("sampleRate", 96000);
    // Without the write right no temporary sibling can be created in the folder, but the old file
    // can still be read.
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_FALSE(s.save());
    // A failed save drops no edit: the new value stays in memory while the disk keeps the old one.
    EXPECT_EQ(s.getInt("sampleRate"), 96000);
    fs::permissions(folder, fs::perms::owner_all);
    EXPECT_EQ(readWholeFile(file), R"({"sampleRate":44100})");
}

TEST_F(SettingsTest, FailedSaveLeavesOldFileIntact)
{
    // A folder where the temporary sibling must go blocks the write for every user, root included.
    write(R"({"sampleRate":44100})");
    AppSettings s = AppSettings::load(file);
    s.set("sampleRate", 96000);
    // The folder inside makes the blocking one non-empty, so a plain remove cannot clear it out of
    // the way.
    fs::create_directories(folder / "cilesimet.json.tmp" / "inside");
    EXPECT_FALSE(s.save());
    EXPECT_EQ(s.getInt("sampleRate"), 96000);
    EXPECT_EQ(readWholeFile(file), R"({"sampleRate":44100})");
}

std::string nested(std::size_t levels)
{
    return std::string(levels, '[') + std::string(levels, ']');
}

// Finds the copies of a damaged file that a save puts beside it. rfind with position 0 tests the
// start of the name. The order is the folder's own, so a caller may use front() once it knows
// there is exactly one.
std::vector<fs::path> keptAside(const fs::path& folder)
{
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().rfind("cilesimet.json.bad-", 0) == 0)
            found.push_back(entry.path());
    return found;
}

TEST_F(SettingsTest, ABadValueCostsOnlyItsOwnKeyAndTheFileIsKeptAside)
{
    // Above INT64_MAX, so it fits no signed 64-bit integer: sampleRate ends at INT64_MAX and
    // synthOctave at its limit of 3.
    const std::uint64_t huge = UINT64_MAX;
    struct Case {
        const char* what;
        std::string text;
        Json expected; // every readable key, after load and after save and load
    };
    // The texts, except the cut-off one, put their damage first and end with this tail, which also
    // closes the object. Finding both tail keys shows that reading went on after the damage.
    const std::string tail = R"(,"bufferFrames":256,"futureKey":{"a":[1]}})";
    const Json kept = {{"bufferFrames", 256}, {"futureKey", {{"a", {1}}}}};
    // The depth limit counts the file's object as a level: nested(64) makes 65 and the key is
    // dropped, while nested(63) after the loop makes 64 and is kept.
    const Case cases[] = {
        {"invalid UTF-8", "{\"midiOut\":\"Out\xff\"" + tail, kept},
        {"NaN", R"({"outputVolume":NaN)" + tail, kept},
        {"1e400", R"({"metronomeVolume":1e400)" + tail, kept},
        {"wrong type", R"({"sampleRate":"fast")" + tail, kept},
        {"garbage in place of a key", R"({"sampleRate":44100, oops)" + tail,
         Json{{"sampleRate", 44100}, {"bufferFrames", 256}, {"futureKey", {{"a", {1}}}}}},
        {"key not UTF-8", "{\"k\xc0\":1" + tail, kept},
        {"nested 100,000 deep", R"({"synthLive":)" + nested(100000) + tail, kept},
        {"unknown key nested 64 deep, 65 with the file's object", R"({"deep":)" + nested(64) + tail, kept},
        {"cut off inside a value", R"({"bufferFrames":256,"futureKey":{"a":[1]},"midiOut":"Ou)", kept},
        {"2^64-1 in integer keys",
         R"({"sampleRate":)" + std::to_string(huge) + R"(,"synthOctave":)" + std::to_string(huge) + tail,
         Json{{"sampleRate", INT64_MAX}, {"synthOctave", 3}, {"bufferFrames", 256}, {"futureKey", {{"a", {1}}}}}},
    };
    for (const auto& c : cases) {
        // Emptied so that keptAside() counts this case's copy and not those of earlier cases.
        fs::remove_all(folder);
        fs::create_directories(folder);
        write(c.text);
        AppSettings s = AppSettings::load(file);
        EXPECT_EQ(s.values(), c.expected) << c.what;
        ASSERT_TRUE(s.save()) << c.what;
        EXPECT_EQ(AppSettings::load(file).values(), c.expected) << c.what;
        const auto aside = keptAside(folder);
        // An ASSERT, because front() on an empty vector is undefined. The copy must hold the
        // damaged bytes unchanged.
        ASSERT_EQ(aside.size(), 1u) << c.what;
        EXPECT_EQ(readWholeFile(aside.front()), c.text) << c.what;
        // Only the first save keeps the damaged file.
        ASSERT_TRUE(s.save());
        EXPECT_EQ(keptAside(folder).size(), 1u) << c.what;
    }
    // 64 levels with the file's object are still a value.
    write(R"({"deep":)" + nested(63) + "}");
    const AppSettings deepest = AppSettings::load(file);
    EXPECT_TRUE(deepest.contains("deep"));
    EXPECT_TRUE(deepest.loadProblems().empty());
}

TEST_F(SettingsTest, OnlyARegularFileWithinTheCapIsRead)
{
    // make is a function because the entry has to be created in the loop, after the folder was
    // emptied.
    struct Case {
        const char* what;
        std::function<void()> make;
    };
    // A FIFO without a writer can block its reader and /dev/zero never ends, so a loader that
    // simply reads would hang. The last text is valid JSON, but its 1,048,576 letters and the rest
    // pass 1 MiB, and then not even its bufferFrames is taken.
    const Case cases[] = {
        {"FIFO", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
        {"link to /dev/zero", [&] { fs::create_symlink("/dev/zero", file); }},
        {"folder", [&] { fs::create_directory(file); }},
        {"over 1 MiB", [&] { write(R"({"bufferFrames":256,"pad":")" + std::string(1 << 20, 'x') + "\"}"); }},
    };
    for (const auto& c : cases) {
        fs::remove_all(folder);
        fs::create_directories(folder);
        c.make();
        AppSettings s = AppSettings::load(file);
        EXPECT_TRUE(s.values().empty()) << c.what;
        ASSERT_EQ(s.loadProblems().size(), 1u) << c.what;
        EXPECT_NE(s.loadProblems().front().find("default"), std::string::npos) << c.what;
        if (std::string_view(c.what) == "folder")
            continue; // nothing can be saved over a folder
        s.set("bufferFrames", 128);
        ASSERT_TRUE(s.save()) << c.what;
        EXPECT_EQ(AppSettings::load(file).getInt("bufferFrames"), 128) << c.what;
        EXPECT_EQ(keptAside(folder).size(), 1u) << c.what;
    }
    // A link to a settings file kept elsewhere is followed.
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::ofstream(folder / "elsewhere.json") << R"({"bufferFrames":64})";
    fs::create_symlink(folder / "elsewhere.json", file);
    EXPECT_EQ(AppSettings::load(file).getInt("bufferFrames"), 64);
}

TEST_F(SettingsTest, AHundredThousandKeysKeepTheirOrderThroughLoadEditAndSave)
{
    // Keys in no sorted order, one given twice (its first place, its last value), and a known map of many entries,
    // all within the size a settings file may have.
    constexpr int kKeys = 100000;
    constexpr int kTags = 2000;
    // 7919 shares no factor with 100000, so the products modulo kKeys are all different and in
    // scattered order. The largest, 99999 * 7919, still fits an int. In base 36, i = 1 gives 7919
    // and K63z; i = 0 gives K0, because name.empty() lets the loop run once.
    const auto keyName = [](int i) {
        std::string name;
        for (int n = (i * 7919) % kKeys; n > 0 || name.empty(); n /= 36)
            name.insert(name.begin(), "0123456789abcdefghijklmnopqrstuvwxyz"[n % 36]);
        return "K" + name; // no key this version knows
    };
    std::string text = "{";
    for (int i = 0; i < kKeys; ++i)
        text += "\"" + keyName(i) + "\":" + std::to_string(i % 10) + ",";
    text += "\"" + keyName(5) + "\":\"again\",\"tags\":{";
    for (int i = 0; i < kTags; ++i)
        text += std::string(i == 0 ? "" : ",") + "\"/" + keyName(i) + "\":[\"t\"]";
    text += "}}";
    // Past the cap the loader would take nothing, and the checks below would fail for that reason.
    ASSERT_LT(text.size(), kSettingsFileCap);
    write(text);

    AppSettings s = AppSettings::load(file);
    ASSERT_EQ(s.values().size(), kKeys + 1u);
    EXPECT_EQ(s.get("tags").size(), static_cast<std::size_t>(kTags));
    EXPECT_EQ(s.get("tags").begin().key(), "/" + keyName(0));
    std::size_t at = 0;
    for (const auto& [key, value] : s.values().items()) {
        if (at < kKeys) {
            ASSERT_EQ(key, keyName(static_cast<int>(at)));
            ASSERT_EQ(value, at == 5 ? Json("again") : Json(at % 10)) << key;
        }
        ++at;
    }

    // Edits after a removal still find every key where it is.
    s.remove(keyName(10));
    EXPECT_FALSE(s.contains(keyName(10)));
    // This key moved from place 11 to 10, so an index of places kept from before the removal would
    // give a wrong value here.
    EXPECT_EQ(s.get(keyName(11)), 1);
    EXPECT_EQ(s.get(keyName(kKeys - 1)), (kKeys - 1) % 10);
    s.set(keyName(12), "changed");
    s.set("kNew", true);
    EXPECT_EQ(s.values().back(), true);
    ASSERT_TRUE(s.save());

    // Indented, the file would pass the size the next start reads: it is written without the spaces.
    EXPECT_LE(fs::file_size(file), kSettingsFileCap);
    const AppSettings back = AppSettings::load(file);
    EXPECT_EQ(back.values(), s.values());
    EXPECT_EQ(back.get(keyName(12)), "changed");
    EXPECT_TRUE(back.loadProblems().empty());

    // Grown past what can be read again, it is not saved: the last readable file stays.
    s.set("big", std::string(kSettingsFileCap, 'x'));
    EXPECT_FALSE(s.save());
    EXPECT_EQ(AppSettings::load(file).values(), back.values());
}

TEST(RawTexts, AnyBytesComeBackFromTheirJsonForm)
{
    using namespace std::string_literals;
    // The %41 must come back as these three characters and not as the letter A. The last text
    // needs its s suffix, or it would end at its first byte.
    const std::string texts[] = {
        "",
        "FAVORITE01.STY",
        "Këngë 100%",
        "FAVORITE01\xE9.STY",
        "\xFF\xFE%41",
        "\xED\xA0\x80 surrogate",
        "\xC0\x80 overlong",
        "\xF4\x90\x80\x80 above U+10FFFF",
        "\xE2\x82 cut",
        "\0starts with NUL"s,
    };
    for (const std::string& raw : texts) {
        const std::string stored = rawTextForJson(raw);
        EXPECT_TRUE(isValidUtf8(stored)) << raw;
        // A NUL at the start marks an encoded text, so a raw text is stored unchanged exactly when
        // it is valid UTF-8 and does not itself begin with NUL.
        EXPECT_EQ(stored == raw, isValidUtf8(raw) && raw.find('\0') != 0) << raw;
        EXPECT_EQ(rawTextFromJson(stored), raw) << raw;
        Json value = Json::object({{raw, Json::array({raw, 1})}});
        const Json before = value;
        encodeRawTexts(value);
        const std::string dumped = value.dump(); // throws on a text that is not UTF-8
        Json back = parseOrderedJson(dumped);
        decodeRawTexts(back);
        EXPECT_EQ(back, before) << raw;
    }
    // After the mark, % needs two hex digits: one digit, a G and nothing at all are refused.
    for (const std::string& bad : {"\0%4"s, "\0%G1"s, "\0%"s})
        EXPECT_FALSE(rawTextFromJson(bad).has_value());

    // The linear parser gives what the library's own parser gives, a repeated key included.
    const char* repeated = R"({"b":1,"a":[{"x":1,"x":[2]}],"b":3})";
    EXPECT_EQ(parseOrderedJson(repeated), Json::parse(repeated));
    EXPECT_EQ(parseOrderedJson(repeated).begin().key(), "b");
    EXPECT_TRUE(parseOrderedJson(R"({"a":)").is_discarded());
}

TEST(SettingsFuzzReplay, EverySeedReadsWritesAndReadsBackTheSame)
{
    int seeds = 0;
    for (const auto& entry : fs::directory_iterator(fs::path(BROVANE_SOURCE_DIR) / "app/shell/fuzz/settings_seeds")) {
        const std::string bytes = readWholeFile(entry.path());
        EXPECT_TRUE(settingsFuzzCase(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()))
            << entry.path().filename();
        ++seeds;
    }
    // Without a lower bound an empty seeds folder would pass with nothing checked.
    EXPECT_GE(seeds, 5);
}

TEST_F(SettingsTest, SetRejectsValuesItCannotRead)
{
    AppSettings s(file);
    EXPECT_THROW(s.set("sampleRate", "x"), std::invalid_argument);
    Json deep = Json::array();
    for (int i = 0; i < 100000; ++i)
        deep = Json::array({std::move(deep)});
    EXPECT_THROW(s.set("futureKey", std::move(deep)), std::invalid_argument);
    // A folder name that is not UTF-8 (from an old file system) must not stop every later save, and comes back as
    // its very bytes, in a value and in a key.
    s.set("library", Json::array({"/sets/\xff", "/sets/ok"}));
    s.set("vst", Json{{"/plug-ins/Sint\xe9.vst3", "/plug-ins/Sint\xe9.vst3|X"}});
    ASSERT_TRUE(s.save());
    EXPECT_TRUE(isValidUtf8(readWholeFile(file)));
    const AppSettings back = AppSettings::load(file);
    EXPECT_EQ(back.get("library"), Json::array({"/sets/\xff", "/sets/ok"}));
    EXPECT_EQ(back.get("vst"), s.get("vst"));
    EXPECT_TRUE(back.loadProblems().empty());
    // A number out of range is accepted and limited, 40 to 12, unlike the wrong type above, which
    // throws. Setting null removes the key.
    s.set("synthTranspose", 40);
    EXPECT_EQ(s.getInt("synthTranspose"), 12);
    s.set("midiIn", nullptr);
    EXPECT_FALSE(s.contains("midiIn"));
}

} // namespace
} // namespace brovane::shell
