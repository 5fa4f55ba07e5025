// Hosting VST 3 instruments through the exports, played by the test ASIO driver one buffer switch at a time, with
// the test instrument's log telling what the host did.

#include "engine/tests/engine_library.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <sstream>

namespace brovane::engine::testing {
namespace {

// Loads test instruments through the engine's exports and compares return codes, texts, samples
// and logged plug-in calls with expected values. The fixture sets the environment, opens the
// engine, the driver and the log, then picks the fake driver as audio device. A live MIDI message
// is checked after play() has stepped the driver, since that is when the engine's block runs;
// samples then come from the driver's record and actions from the log. Rendering tests call
// render_note or render_note2, which fill the caller's buffer before returning. The log collects
// across slots and calls, so tests clear it before the step they measure.
const std::string kModuleDir = BROVANE_TEST_VST3_DIR;

// Each byte becomes one UTF-16 unit, so directory and bundle names have to be ASCII. An empty
// bundle name gives the module directory itself.
std::u16string module(const std::string& bundle)
{
    const std::string path = kModuleDir + "/" + bundle;
    return std::u16string(path.begin(), path.end());
}

// Must stay below kModuleDir: globals in one file are initialised in order of definition, and
// module() reads that string.
const std::u16string kInstruments = module("BrovaneTest.vst3");

// The test instrument's log, read from the same module file the engine loads.
struct InstrumentLog {
    platform::DynamicLibrary library;
    int (*read)(char*, int) = nullptr;
    void (*clear)() = nullptr;

    bool open()
    {
        // The dynamic loader maps one file once per process, so this handle reaches the same log
        // the engine's instances write to. A copy of the library under another path would have a
        // log of its own.
        if (!library.open(kModuleDir + "/BrovaneTest.vst3/Contents/x86_64-linux/BrovaneTest.so"))
            return false;
        read = library.function<int (*)(char*, int)>("brovane_test_log");
        clear = library.function<void (*)()>("brovane_test_log_clear");
        return read != nullptr && clear != nullptr;
    }
    // The actions logged for one class since the last clear, without the class name.
    std::vector<std::string> of(const std::string& className) const
    {
        // The call without a buffer gives the text's length; the extra unit makes room for the
        // terminating zero.
        std::string text(static_cast<std::size_t>(read(nullptr, 0)) + 1, '\0');
        read(text.data(), static_cast<int>(text.size()));
        std::vector<std::string> lines;
        // Going through c_str() drops the terminating zero, which would otherwise become part of
        // the stream.
        std::istringstream in(text.c_str());
        std::string line;
        // With the bar in the prefix, a class whose name merely begins with className does not
        // match.
        const std::string prefix = className + "|";
        while (std::getline(in, line)) {
            if (line.rfind(prefix, 0) == 0)
                lines.push_back(line.substr(prefix.size()));
        }
        return lines;
    }
    // Only the actions that start with one of the words.
    std::vector<std::string> of(const std::string& className, std::initializer_list<const char*> words) const
    {
        std::vector<std::string> kept;
        for (const std::string& line : of(className)) {
            for (const char* word : words) {
                const std::string w = word;
                // The word must be the whole line or be followed by a space: "on" keeps "on 0 60
                // 0.787402 0" and "destroyed" keeps the bare line. Words without spaces can match
                // a line at most once, provided the list has no duplicates.
                if (line.rfind(w, 0) == 0 && (line.size() == w.size() || line[w.size()] == ' '))
                    kept.push_back(line);
            }
        }
        return kept;
    }
};

// Reads the recorded bytes as 32-bit floats, so the driver's sample type has to be that one. The
// copy avoids reading a float through a byte pointer.
float floatAt(const FakeAsioRecord& record, int channel, int index)
{
    float v;
    std::memcpy(&v, record.lastOutput[channel] + 4 * index, 4);
    return v;
}

struct Hosting : ::testing::Test {
    EngineLibrary bv;
    FakeAsioDriver driver;
    InstrumentLog log;
    // Frames per buffer switch. useDriver() offers this as the sole size and requests the same, so
    // play() can size its vectors by it.
    static constexpr int kBuffer = 256;

    // The environment is set before the libraries open. The JACK server name carries the process
    // id and autostart is off, so no running server is joined. The crash setting goes back to 1
    // here because the environment outlives a test, and one test changes it to 3.
    void SetUp() override
    {
        ::setenv("JACK_DEFAULT_SERVER", ("brovane-none-" + std::to_string(::getpid())).c_str(), 1);
        ::setenv("JACK_NO_START_SERVER", "1", 1);
        ::setenv("BROVANE_TEST_MODE", "1", 1);
        ::setenv("BROVANE_ASIO_TEST", BROVANE_FAKE_ASIO_DRIVER, 1);
        ::setenv("BROVANE_TEST_CRASH_AT", "1", 1);
        ASSERT_TRUE(driver.open()) << driver.library.lastError();
        ASSERT_TRUE(bv.open()) << bv.library.lastError();
        ASSERT_TRUE(log.open()) << log.library.lastError();
        useDriver(FakeAsioSettings{});
        log.clear();
    }
    void TearDown() override
    {
        // TearDown also runs when an assertion in SetUp failed, and then the exports may not have
        // been found.
        if (bv.unload != nullptr) {
            // Slots are emptied before the device changes, so there is no loaded plug-in left to
            // set up again for the new configuration.
            bv.unloadAllSlots();
            bv.closeAllRings();
            bv.audio_config(nullptr, 48000, 512, 16, 0);
        }
    }

    void useDriver(FakeAsioSettings settings, int rate = 48000)
    {
        // The limits are overwritten in the local copy, so a test passes settings just for the
        // sample type, the failure and the like. The driver has to be configured before the engine
        // opens it, since it takes its starting rate when it is created. An assertion failing here
        // ends this function, not the calling test.
        settings.minimum = settings.maximum = settings.preferred = kBuffer;
        driver.configure(&settings);
        ASSERT_EQ(bv.audio_config(u"ASIO: Brovane Test", rate, kBuffer, 16, 0), 0);
    }

    // Drops the error text; tests that check it call bv.load directly.
    int load(int slot, const std::u16string& className, const std::u16string& path = kInstruments)
    {
        char16_t error[1024];
        return bv.load(slot, path.c_str(), className.c_str(), error, 1024);
    }

    std::u16string name(int slot)
    {
        char16_t text[512] = u"";
        return bv.name(slot, text, 512) == 1 ? std::u16string(text) : u"(none)";
    }

    std::u16string programName(int slot)
    {
        // Starts with a marker, so a call that reports success without writing anything returns
        // "untouched" instead of an empty name.
        char16_t text[512] = u"untouched";
        return bv.program_name(slot, text, 512) == 1 ? std::u16string(text) : u"(none)";
    }

    // Left and right of the last switch.
    std::pair<std::vector<float>, std::vector<float>> play(int switches = 1)
    {
        // A step runs the engine's callback on this thread and returns when it is done, so nothing
        // has to be waited for. The result is 0 when no driver is started, which is the case while
        // no slot is loaded.
        EXPECT_EQ(driver.step(switches), 1);
        const FakeAsioRecord record = driver.record();
        std::vector<float> left(kBuffer), right(kBuffer);
        for (int i = 0; i < kBuffer; ++i) {
            left[static_cast<std::size_t>(i)] = floatAt(record, 0, i);
            right[static_cast<std::size_t>(i)] = floatAt(record, 1, i);
        }
        return {left, right};
    }
};

// Largest absolute value, or 0 for an empty vector.
float peakOf(const std::vector<float>& samples)
{
    float peak = 0.0f;
    for (float v : samples)
        peak = std::max(peak, std::fabs(v));
    return peak;
}

TEST_F(Hosting, ClassesAreChosenAndEachFailureHasItsCodeAndTextAndKeepsThePreviousPlugin)
{
    // Slot 3 holds this instrument before each case, so a failed load can be seen to leave it
    // there. The loop loads it again after each success.
    ASSERT_EQ(load(3, u"Brovane Test Mono"), 0);
    struct Case {
        std::u16string path;
        std::u16string className;
        int code;
        std::u16string text; // the whole text, or its start for code 1
        std::u16string name; // the slot's plug-in afterwards
    };
    // Code 2 covers a class that is an effect, a class that does not exist and a module without
    // instruments. The empty bundle name passes the directory that holds the bundles: it exists,
    // but is no package with a library.
    const Case cases[] = {
        {kInstruments, u"", 0, u"", u"Brovane Synth"},
        {kInstruments, u"Brovane Test Mono", 0, u"", u"Brovane Test Mono"},
        {kInstruments, u"Brovane Test Effect", 2, u"Ky skedar s'ka synth (Instrument) VST3.", u"Brovane Test Mono"},
        {kInstruments, u"No Such Class", 2, u"Ky skedar s'ka synth (Instrument) VST3.", u"Brovane Test Mono"},
        {module("BrovaneTestEffect.vst3"), u"", 2, u"Ky skedar s'ka synth (Instrument) VST3.", u"Brovane Test Mono"},
        {kInstruments, u"Brovane Test No Init", 3, u"Plugin-i nuk u nis.", u"Brovane Test Mono"},
        {kInstruments, u"Brovane Test No Processor", 4, u"Plugin-i s'ka përpunues audio.", u"Brovane Test Mono"},
        {kInstruments, u"Brovane Test Bad Setup", 6, u"Plugin-i nuk pranoi formatin audio.", u"Brovane Test Mono"},
        {kInstruments, u"Brovane Test No Activate", 7, u"Plugin-i nuk u aktivizua.", u"Brovane Test Mono"},
        {module("Missing.vst3"), u"", 1, u"Plugin-i nuk u hap: shtegu nuk ekziston", u"Brovane Test Mono"},
        {module(""), u"", 1, u"Plugin-i nuk u hap: paketa s'ka bibliotekën", u"Brovane Test Mono"},
        {module("Empty.vst3"), u"", 1, u"Plugin-i nuk u hap: paketa s'ka bibliotekën", u"Brovane Test Mono"},
        {module("Text.vst3"), u"", 1, u"Plugin-i nuk u hap: ", u"Brovane Test Mono"},
        {module("NoEntry.vst3"), u"", 1, u"Plugin-i nuk u hap: moduli s'ka pikat e hyrjes", u"Brovane Test Mono"},
    };
    for (const Case& c : cases) {
        const std::string what =
            std::string(c.path.begin(), c.path.end()) + " / " + std::string(c.className.begin(), c.className.end());
        // The marker makes the successful cases prove something too: they expect an empty text, so
        // the engine has to have overwritten the "x".
        char16_t error[1024] = u"x";
        EXPECT_EQ(bv.load(3, c.path.c_str(), c.className.c_str(), error, 1024), c.code) << what;
        const std::u16string text(error);
        // Code 1 carries a detail after its fixed start, so the text must begin with c.text and be
        // longer than it.
        if (c.code == 1) {
            EXPECT_TRUE(text.rfind(c.text, 0) == 0 && text.size() > c.text.size()) << what;
        }
        else {
            EXPECT_TRUE(text == c.text) << what;
        }
        EXPECT_TRUE(name(3) == c.name) << what;
        if (c.code == 0) {
            ASSERT_EQ(load(3, u"Brovane Test Mono"), 0);
        }
    }
    // A null class name chooses like an empty one; the failed loads left the module's instance playing.
    char16_t error[64];
    EXPECT_EQ(bv.load(3, kInstruments.c_str(), nullptr, error, 64), 0);
    EXPECT_TRUE(name(3) == u"Brovane Synth");
    // The log has not been cleared since SetUp, so it covers each time this class was loaded. Its
    // last entry has to be the deactivation caused by the load with the null class name.
    const auto monoActions = log.of("Brovane Test Mono", {"setActive"});
    EXPECT_EQ(monoActions.back(), "setActive 0") << "replaced only by the last successful load";
}

TEST_F(Hosting, ListingNamesAndBadSlots)
{
    char16_t text[1024] = u"untouched";
    // The effect class in the same module is neither counted nor listed.
    EXPECT_EQ(bv.list(kInstruments.c_str(), text, 1024), 8);
    EXPECT_TRUE(std::u16string(text) ==
                u"Brovane Synth\nBrovane Test Mono\nBrovane Test Throw\nBrovane Test Fault\nBrovane Test No Init\n"
                u"Brovane Test No Processor\nBrovane Test Bad Setup\nBrovane Test No Activate\n");
    // Eight units hold the seven letters of "Brovane" and the terminating zero. The count returned
    // stays 8, so a caller can't tell from it that the text was cut.
    EXPECT_EQ(bv.list(kInstruments.c_str(), text, 8), 8);
    EXPECT_TRUE(std::u16string(text) == u"Brovane");
    EXPECT_EQ(bv.list(module("BrovaneTestEffect.vst3").c_str(), text, 1024), 0);
    EXPECT_TRUE(std::u16string(text).empty());
    std::u16string before = u"untouched";
    // Puts the marker back after the empty list overwrote it, so that the next call can show that
    // -1 leaves the buffer alone.
    std::copy(before.begin(), before.end() + 1, text);
    EXPECT_EQ(bv.list(module("Missing.vst3").c_str(), text, 1024), -1);
    EXPECT_TRUE(std::u16string(text) == before);

    // The values on either side of slots 0 to 16, that is slot 0 and one slot for each of the
    // sixteen MIDI channels.
    for (int slot : {-1, 17}) {
        char16_t error[64] = u"untouched";
        EXPECT_EQ(bv.load(slot, kInstruments.c_str(), u"", error, 64), -1);
        EXPECT_TRUE(std::u16string(error) == u"untouched");
        EXPECT_EQ(bv.name(slot, error, 64), 0);
        EXPECT_EQ(bv.program_name(slot, error, 64), 0);
        // The text buffer serves as a non-null output: 64 units are 128 bytes, enough for ten
        // stereo frames of 80 bytes. The call has to refuse the slot before writing there.
        EXPECT_EQ(bv.render_note(slot, 60, 100, 10, 10, 48000, reinterpret_cast<float*>(error)), -1);
        bv.unload(slot);
    }
    // A null buffer of length 0 just asks whether the slot is loaded.
    EXPECT_EQ(bv.name(0, nullptr, 0), 0);
    ASSERT_EQ(load(0, u""), 0);
    EXPECT_EQ(bv.name(0, nullptr, 0), 1);
    // Six units take five letters and the terminating zero.
    char16_t shortName[6];
    EXPECT_EQ(bv.name(0, shortName, 6), 1);
    EXPECT_TRUE(std::u16string(shortName) == u"Brova");
}

TEST_F(Hosting, TheHostIsNamedAndTheSlotIsSetUpAtTheDeviceRate)
{
    ASSERT_EQ(load(0, u""), 0);
    // The order is part of the check, because VST 3 wants setupProcessing while the component is
    // inactive and setProcessing once it is active. The bus lines read as media type, direction,
    // index and state: audio output 0 on, then event input 0 on. The setup line reads as mode,
    // sample size, largest block and rate.
    EXPECT_EQ(log.of("Brovane Synth", {"initialize", "activateBus", "setupProcessing", "setActive", "setProcessing",
                                       "setComponentState"}),
              (std::vector<std::string>{"initialize My VST3 HostApplication", "setComponentState",
                                        "activateBus 0 1 0 1", "activateBus 1 0 0 1", "setupProcessing 0 0 4096 48000",
                                        "setActive 1", "setProcessing 1"}));
    log.clear();
    bv.unload(0);
    // Not filtered, so an extra call on the way down would fail the test as well. The steps undo
    // the start in reverse: processing stops before the component is deactivated and terminated.
    EXPECT_EQ(log.of("Brovane Synth"),
              (std::vector<std::string>{"setProcessing 0", "setActive 0", "terminate", "destroyed"}));
}

TEST_F(Hosting, TheDeviceOpensWithTheFirstSlotAndClosesWithTheLast)
{
    EXPECT_EQ(bv.asio_on(), 0);
    ASSERT_EQ(load(0, u""), 0);
    // With slot 0 unloaded first, the device can be seen to depend on whether some slot is loaded,
    // not on slot 0.
    ASSERT_EQ(load(5, u"Brovane Test Mono"), 0);
    EXPECT_EQ(bv.asio_on(), 1);
    bv.unload(0);
    EXPECT_EQ(bv.asio_on(), 1) << "slot 5 still needs it";
    bv.unload(5);
    EXPECT_EQ(bv.asio_on(), 0);
}

TEST_F(Hosting, ADeviceThatCannotOpenGivesCode5)
{
    FakeAsioSettings failing;
    failing.failure = kFakeAsioFailInit;
    // Choosing the device succeeds although its init will fail, because the driver is first opened
    // by a load.
    useDriver(failing);
    char16_t error[128];
    EXPECT_EQ(bv.load(0, kInstruments.c_str(), u"", error, 128), 5);
    EXPECT_TRUE(std::u16string(error) == u"Karta e zërit nuk u hap.");
    EXPECT_EQ(bv.name(0, nullptr, 0), 0);
    // The plug-in already exists when the device fails, so it has to be destroyed again and the
    // slot stays empty.
    EXPECT_EQ(log.of("Brovane Synth").back(), "destroyed");
}

TEST_F(Hosting, MidiReachesTheRightSlotAsTheRightEvents)
{
    ASSERT_EQ(load(0, u"Brovane Synth"), 0);
    ASSERT_EQ(load(4, u"Brovane Test Mono"), 0);
    // Channel n belongs to slot n + 1, which receives its notes as channel 0: status 0x93 is
    // channel 3 and goes to slot 4. A channel whose slot is empty falls back to slot 0 and keeps
    // its number, as 0x95 arrives there as channel 5.
    struct Row {
        int status, data1, data2;
        std::vector<std::string> synth; // what slot 0 received
        std::vector<std::string> mono;  // what slot 4 (channel 3) received
    };
    // The rows build on each other: the first 0xB3 123 releases the note 60 of the first row, and
    // the second finds nothing held. Values are data / 127, and pitch bend is the 14-bit value /
    // 16383, so 0xE0 0 64 gives 8192 / 16383 = 0.500031. Surplus bits are masked off: 0x1190,
    // 0x13C, 0x164 become 0x90, 60, 100. Volume on 0xB3 is taken as the slot's own gain and makes
    // no parameter change, while on slot 0 it is passed to the plug-in.
    const std::vector<Row> rows = {
        {0x93, 60, 100, {}, {"on 0 60 0.787402 0"}},
        {0x95, 61, 127, {"on 5 61 1.000000 0"}, {}},
        {0x85, 61, 0, {"off 5 61 0"}, {}},
        {0x95, 62, 0, {"off 5 62 0"}, {}},
        {0xB3, 7, 64, {}, {}},
        {0xB0, 7, 64, {"param 1007 0 0.503937"}, {}},
        {0xB3, 123, 0, {}, {"off 0 60 0"}},
        {0xB3, 123, 0, {}, {}},
        {0xB1, 123, 0, {}, {}},
        {0xE0, 0, 64, {"param 1129 0 0.500031"}, {}},
        {0xE2, 127, 127, {"param 1129 0 1.000000"}, {}},
        {0xC0, 5, 0, {"param 100 0 0.039370"}, {}},
        {0xC3, 5, 0, {}, {}},
        {0xD0, 64, 0, {"param 1128 0 0.503937"}, {}},
        {0xA0, 60, 10, {}, {}},
        {0xF8, 0, 0, {}, {}},
        {0x1190, 0x13C, 0x164, {"on 0 60 0.787402 0"}, {}},
        {0x90, 0xBC, 0xFF, {"on 0 60 1.000000 0"}, {}},
        {0xB0, 120, 0, {"off 0 60 0"}, {}},
    };
    for (const Row& row : rows) {
        log.clear();
        bv.midi(row.status, row.data1, row.data2);
        // The message waits until a block runs, so without this switch the log would stay empty.
        play();
        const std::string what = "status " + std::to_string(row.status) + " " + std::to_string(row.data1);
        EXPECT_EQ(log.of("Brovane Synth", {"on", "off", "param"}), row.synth) << what;
        EXPECT_EQ(log.of("Brovane Test Mono", {"on", "off", "param"}), row.mono) << what;
    }
    bv.unload(0);
    log.clear();
    // Slot 4 is still loaded and keeps the driver running, so the switch below does take place.
    bv.midi(0x90, 60, 100);
    play();
    EXPECT_TRUE(log.of("Brovane Synth", {"on"}).empty());
    EXPECT_TRUE(log.of("Brovane Test Mono", {"on"}).empty()) << "channel 0 has no slot and slot 0 is empty: dropped";
}

TEST_F(Hosting, AllNotesOffOnEveryChannelReleasesEveryNoteEvenBeyondOneBlocksEvents)
{
    ASSERT_EQ(load(0, u"Brovane Synth"), 0);
    for (int channel = 0; channel < 16; ++channel)
        for (int note = 0; note < 128; ++note)
            bv.midi(0x90 + channel, note, 100);
    // 16 channels by 128 notes are 2048 events, more than one block passes on; sixteen switches
    // leave room for an average of 128 each.
    play(16);
    for (int channel = 0; channel < 16; ++channel)
        bv.midi(0xB0 + channel, 123, 0);
    play(16);
    const auto ons = log.of("Brovane Synth", {"on"});
    const auto offs = log.of("Brovane Synth", {"off"});
    EXPECT_EQ(ons.size(), 2048u);
    ASSERT_EQ(offs.size(), 2048u);
    std::map<std::string, int> seen;
    for (const std::string& off : offs)
        ++seen[off];
    // 2048 entries with 2048 different texts mean that no note was released twice and none was
    // missed.
    EXPECT_EQ(seen.size(), 2048u) << "each note once";
    EXPECT_EQ(offs.front(), "off 0 0 0");
    EXPECT_EQ(offs.back(), "off 15 127 0") << "in order";
    bv.all_off();
    play(2);
    // The log was not cleared, so an unchanged total shows that all_off added no releases.
    EXPECT_EQ(log.of("Brovane Synth", {"off"}).size(), 2048u) << "nothing left to release";
}

TEST_F(Hosting, ProgramNames)
{
    ASSERT_EQ(load(0, u"Brovane Synth"), 0);
    ASSERT_EQ(load(5, u"Brovane Test Mono"), 0);
    ASSERT_EQ(load(6, u"", module("BrovaneTestTwoLists.vst3")), 0);
    EXPECT_TRUE(programName(0) == u"Program A");
    bv.midi(0xC0, 64, 0); // the program parameter at 64 / 127, about 0.5 over three programs
    play();
    EXPECT_TRUE(programName(0) == u"Program B");
    bv.midi(0xC0, 127, 0);
    play();
    EXPECT_TRUE(programName(0) == u"Program C");
    EXPECT_TRUE(programName(5) == u"Program A") << "one list and no program parameter: its first program";
    EXPECT_TRUE(programName(6) == u"(none)") << "two lists and no program parameter: no name";
    EXPECT_TRUE(programName(3) == u"(none)") << "empty slot";
    char16_t text[4] = u"abc";
    // A length of 0 has no room even for the terminating zero, so the call fails and writes
    // nothing. A length of 4 cuts the name to three letters.
    EXPECT_EQ(bv.program_name(0, text, 0), 0);
    EXPECT_TRUE(std::u16string(text) == u"abc");
    EXPECT_EQ(bv.program_name(0, text, 4), 1);
    EXPECT_TRUE(std::u16string(text) == u"Pro");
}

TEST_F(Hosting, ChannelSlotsArePannedWithTheirVolumeAndExpressionAndSlotZeroPlaysAsItIs)
{
    ASSERT_EQ(load(2, u"Brovane Synth"), 0); // MIDI channel 1
    bv.midi(0xB1, 7, 100);
    bv.midi(0xB1, 11, 90);
    bv.midi(0xB1, 10, 0);
    bv.midi(0x91, 69, 127);
    // The first switch takes in the controllers and the note; the second is the one measured. Note
    // 69 is 440 Hz, about 109 frames a period, so 256 frames hold two full periods and their peak
    // comes close to the amplitude.
    play();
    auto [left, right] = play();
    // Volume times expression times the square root of 2 that a fully panned side gets: 0.7874 *
    // 0.7087 * 1.4142 is about 0.789. Velocity 127 adds a factor of 1.
    const float level = 100.0f / 127.0f * (90.0f / 127.0f) * 1.4142135f;
    EXPECT_NEAR(peakOf(left), level, 0.002f);
    EXPECT_EQ(peakOf(right), 0.0f);

    bv.midi(0xB1, 10, 127);
    play();
    std::tie(left, right) = play();
    EXPECT_NEAR(peakOf(right), level, 0.002f);
    EXPECT_LT(peakOf(left), 0.0001f);
    EXPECT_GT(peakOf(left), 0.0f) << "the pan law's cosine is not exactly 0 at 127";

    bv.unload(2);
    ASSERT_EQ(load(0, u"Brovane Test Mono"), 0);
    bv.midi(0x90, 69, 64);
    play();
    std::tie(left, right) = play();
    // Slot 0 gets neither the channel gains nor the pan factor, so the peak is the bare velocity,
    // 64 / 127 or about 0.504.
    EXPECT_NEAR(peakOf(left), 64.0f / 127.0f, 0.002f);
    EXPECT_EQ(left, right) << "a mono instrument in slot 0 is heard equally on both sides";
}

TEST_F(Hosting, ACrashingPluginIsSkippedAndTheBlockGoesOn)
{
    for (const char* crashing : {"Brovane Test Throw", "Brovane Test Fault"}) {
        SCOPED_TRACE(crashing);
        // Both slots are loaded anew for each kind of crash, because a crashed plug-in stays out
        // of use while it remains in its slot.
        ASSERT_EQ(load(0, u"Brovane Synth"), 0);
        const std::string c = crashing;
        ASSERT_EQ(load(3, std::u16string(c.begin(), c.end())), 0);
        bv.midi(0x90, 69, 64);
        bv.midi(0x92, 60, 64);
        play();
        auto [left, right] = play();
        EXPECT_NEAR(peakOf(left), 64.0f / 127.0f, 0.002f) << "slot 0 still plays";
        // The crashed plug-in still occupies its slot and gives its name, but has no program name
        // and refuses to render with -2.
        EXPECT_EQ(bv.name(3, nullptr, 0), 1);
        EXPECT_TRUE(programName(3) == u"(none)");
        float out[2 * 16];
        EXPECT_EQ(bv.render_note(3, 60, 100, 8, 16, 48000, out), -2);
        log.clear();
        play(3);
        EXPECT_TRUE(log.of(c, {"on", "off"}).empty());
        bv.unload(3);
        bv.unload(0);
    }
}

TEST_F(Hosting, ANewDeviceRateSetsEveryLoadedSlotUpAgain)
{
    ASSERT_EQ(load(0, u"Brovane Synth"), 0);
    ASSERT_EQ(load(7, u"Brovane Test Mono"), 0);
    log.clear();
    useDriver(FakeAsioSettings{}, 44100);
    EXPECT_EQ(bv.rate(), 44100);
    for (const char* className : {"Brovane Synth", "Brovane Test Mono"})
        EXPECT_EQ(log.of(className, {"setupProcessing", "setActive"}),
                  (std::vector<std::string>{"setActive 0", "setupProcessing 0 0 4096 44100", "setActive 1"}))
            << className;
}

// Offline rendering.

struct Rendering : Hosting {
    static constexpr float kTwoPi = 6.283185307f;
    // The expected sample: note 69 is 440 Hz, twelve notes double the frequency, and velocity /
    // 127 is the amplitude. Note 60 is about 261.6 Hz. The phase is 0 at the note's first frame,
    // so an offset of a single frame would show.
    static float sine(int note, int velocity, int frame, double rate = 48000.0)
    {
        const double hz = 440.0 * std::pow(2.0, (note - 69) / 12.0);
        return static_cast<float>(velocity / 127.0 * std::sin(2.0 * M_PI * hz * frame / rate));
    }
};

TEST_F(Rendering, ANoteIsCapturedFromItsFirstFrameAndReleasedAtItsOffset)
{
    ASSERT_EQ(load(0, u"Brovane Synth"), 0);
    // Filled with 7, a value no sine sample reaches, so frames left unwritten stand out. Samples
    // are interleaved, left at 2 * i and right at 2 * i + 1.
    std::vector<float> out(2 * 100, 7.0f);
    ASSERT_EQ(bv.render_note(0, 69, 100, 200, 100, 48000, out.data()), 100);
    for (int i = 0; i < 100; ++i) {
        ASSERT_NEAR(out[2 * static_cast<std::size_t>(i)], sine(69, 100, i), 1e-5f) << i;
        ASSERT_EQ(out[2 * static_cast<std::size_t>(i) + 1], out[2 * static_cast<std::size_t>(i)]);
    }

    log.clear();
    out.assign(2 * 1000, 7.0f);
    ASSERT_EQ(bv.render_note(0, 60, 127, 300, 1000, 48000, out.data()), 1000);
    // The release at frame 300 falls in the second block of 256 frames, at 300 - 256 = 44.
    EXPECT_EQ(log.of("Brovane Synth", {"off"}).front(), "off 0 60 44") << "second block, offset 44";
    EXPECT_NEAR(out[2 * 299], sine(60, 127, 299), 1e-5f);
    EXPECT_LT(std::fabs(out[2 * 330]), std::fabs(sine(60, 127, 330)) + 1e-6f);
    // The instrument fades for 64 frames after the release, so 300 + 64 = 364 is the first frame
    // that has to be silent.
    for (int i = 364; i < 1000; ++i)
        ASSERT_EQ(out[2 * static_cast<std::size_t>(i)], 0.0f) << "released by frame 364";

    log.clear();
    out.assign(2 * 600, 0.0f);
    ASSERT_EQ(bv.render_note(0, 60, 127, 600, 600, 48000, out.data()), 600);
    const auto offs = log.of("Brovane Synth", {"off"});
    EXPECT_TRUE(std::find(offs.begin(), offs.end(), "off 0 60 0") != offs.end())
        << "released by the closing all-notes-off";
    // A release sent inside the third block would carry some other offset, such as 600 - 512 = 88,
    // so offset 0 alone shows that the note was not cut within the render.
    EXPECT_EQ(std::count_if(offs.begin(), offs.end(), [](const std::string& s) { return s != "off 0 60 0"; }), 0);
    EXPECT_NEAR(out[2 * 599], sine(60, 127, 599), 1e-5f) << "held to the last frame";
}

TEST_F(Rendering, AnotherRateIsRenderedOfflineAndTheSlotGoesBack)
{
    ASSERT_EQ(load(0, u"Brovane Synth"), 0);
    std::vector<float> out(2 * 300);
    log.clear();
    ASSERT_EQ(bv.render_note(0, 69, 127, 300, 300, 44100, out.data()), 300);
    EXPECT_NEAR(out[2 * 50], sine(69, 127, 50, 44100.0), 1e-5f);
    // Mode 2 is offline and mode 0 is realtime: the slot is set up for the requested rate, then
    // put back to the device's.
    EXPECT_EQ(log.of("Brovane Synth", {"setupProcessing"}),
              (std::vector<std::string>{"setupProcessing 2 0 4096 44100", "setupProcessing 0 0 4096 48000"}));
    log.clear();
    ASSERT_EQ(bv.render_note(0, 69, 127, 300, 300, 48000, out.data()), 300);
    // At the device's own rate the slot is used as it is, without a new setup or activation.
    EXPECT_TRUE(log.of("Brovane Synth", {"setupProcessing", "setActive"}).empty());
}

TEST_F(Rendering, EventsBeforeTheNote)
{
    ASSERT_EQ(load(0, u"Brovane Synth"), 0);
    ASSERT_EQ(load(5, u"Brovane Test Mono"), 0);
    std::vector<float> out(2 * 256);
    // Each event is three numbers: status, data1, data2. Here program 2 arrives as 2 / 127 =
    // 0.015748, ahead of the note in the same render.
    const std::int32_t program[] = {0xC0, 2, 0};
    log.clear();
    ASSERT_EQ(bv.render_note2(0, 60, 100, 256, 256, 48000, program, 1, out.data()), 256);
    auto synth = log.of("Brovane Synth", {"param", "on"});
    ASSERT_EQ(synth.size(), 2u);
    EXPECT_EQ(synth[0], "param 100 0 0.015748");
    EXPECT_EQ(synth[1], "on 0 60 0.787402 0");
    ASSERT_EQ(bv.render_note2(5, 60, 100, 256, 256, 48000, program, 1, out.data()), 256);
    EXPECT_TRUE(log.of("Brovane Test Mono", {"param"}).empty()) << "program changes reach only Brovane Synth";

    // Volume, expression and pan of a channel slot change its live gains, not what is rendered.
    std::vector<float> plain(2 * 256);
    ASSERT_EQ(bv.render_note(5, 60, 100, 256, 256, 48000, plain.data()), 256);
    // The events go to the slot given in the call, so status channel 0 still changes the gains of
    // slot 5.
    const std::int32_t gains[] = {0xB0, 7, 20, 0xB0, 11, 30, 0xB0, 10, 0};
    ASSERT_EQ(bv.render_note2(5, 60, 100, 256, 256, 48000, gains, 3, out.data()), 256);
    EXPECT_EQ(out, plain);
    EXPECT_GT(peakOf(plain), 0.7f);
    for (std::size_t i = 0; i < plain.size(); i += 2)
        ASSERT_EQ(plain[i], plain[i + 1]) << "mono on both sides";
    bv.midi(0x94, 69, 127);
    play();
    auto [left, right] = play();
    // The gains set during the render now apply live: 20 / 127 * 30 / 127 * 1.4142 is about 0.053,
    // with pan 0 leaving the right side silent.
    EXPECT_NEAR(peakOf(left), 20.0f / 127.0f * 30.0f / 127.0f * 1.4142135f, 0.002f);
    EXPECT_EQ(peakOf(right), 0.0f);
}

TEST_F(Rendering, ACrashInTheThirdCapturedBlockKeepsTwoBlocks)
{
    ::setenv("BROVANE_TEST_CRASH_AT", "3", 1);
    for (const char* crashing : {"Brovane Test Throw", "Brovane Test Fault"}) {
        SCOPED_TRACE(crashing);
        const std::string c = crashing;
        ASSERT_EQ(load(1, std::u16string(c.begin(), c.end())), 0);
        std::vector<float> out(2 * 1024, 7.0f);
        // Blocks are 256 frames, so the two finished ones are the 512 frames kept. The remainder
        // has to be cleared to 0, not left at the 7 it was filled with.
        EXPECT_EQ(bv.render_note(1, 69, 127, 1024, 1024, 48000, out.data()), -3);
        for (int i = 0; i < 512; ++i)
            ASSERT_NEAR(out[2 * static_cast<std::size_t>(i)], sine(69, 127, i), 1e-5f) << i;
        for (std::size_t i = 2 * 512; i < out.size(); ++i)
            ASSERT_EQ(out[i], 0.0f) << i;
        // The crash has put the plug-in out of use, so a second render gives -2 at once instead of
        // another -3. The next pass loads over it without an unload.
        EXPECT_EQ(bv.render_note(1, 69, 127, 1024, 1024, 48000, out.data()), -2);
        EXPECT_EQ(bv.name(1, nullptr, 0), 1);
    }
}

TEST_F(Rendering, ArgumentsAreCheckedInOrder)
{
    ASSERT_EQ(load(0, u"Brovane Synth"), 0);
    float out[2 * 8];
    // Sized for 65 events, so the case that is one over the limit still points at real memory.
    // Events of zeros are accepted, as the case with 64 shows.
    const std::int32_t events[3 * 65] = {};
    struct Case {
        const char* what;
        int slot, note, total, rate;
        float* out;
        const std::int32_t* events;
        int eventCount;
        int result;
    };
    // Limits are tested just outside: rates 8000 to 384000, notes 0 to 127, at most 64 events.
    // 28800001 frames are one more than 600 seconds at 48000. Bad arguments give -1, while good
    // ones on an empty slot give -2.
    const Case cases[] = {
        {"slot -1 before a null out", -1, 60, 8, 48000, nullptr, nullptr, 0, -1},
        {"slot 17", 17, 60, 8, 48000, out, nullptr, 0, -1},
        {"null out", 0, 60, 8, 48000, nullptr, nullptr, 0, -1},
        {"note -1", 0, -1, 8, 48000, out, nullptr, 0, -1},
        {"note 128", 0, 128, 8, 48000, out, nullptr, 0, -1},
        {"no frames", 0, 60, 0, 48000, out, nullptr, 0, -1},
        {"rate 7999", 0, 60, 8, 7999, out, nullptr, 0, -1},
        {"rate 384001", 0, 60, 8, 384001, out, nullptr, 0, -1},
        {"over ten minutes", 0, 60, 28800001, 48000, out, nullptr, 0, -1},
        {"65 events", 0, 60, 8, 48000, out, events, 65, -1},
        {"negative events", 0, 60, 8, 48000, out, events, -1, -1},
        {"null events", 0, 60, 8, 48000, out, nullptr, 1, -1},
        {"empty slot", 6, 60, 8, 48000, out, nullptr, 0, -2},
        {"64 events", 0, 60, 8, 48000, out, events, 64, 8},
        {"no events, null pointer", 0, 60, 8, 8000, out, nullptr, 0, 8},
    };
    for (const Case& c : cases)
        EXPECT_EQ(bv.render_note2(c.slot, c.note, 100, 4, c.total, c.rate, c.events, c.eventCount, c.out), c.result)
            << c.what;
    EXPECT_EQ(bv.render_note(0, 60, 0, 0, 8, 48000, out), 8) << "velocity and length are clamped, not refused";
}

} // namespace
} // namespace brovane::engine::testing
