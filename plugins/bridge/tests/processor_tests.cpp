/*
 * Calls the Bridge as a DAW would and checks what comes out: MIDI messages, parameter values and
 * texts, buses, the editor view and the module's factory. Events and parameter points go in
 * through a Block; collectEvents leaves the messages in a pending list, while process carries them
 * on to the app's ring with a frame time. A message is packed with the status byte lowest, then
 * the two data bytes. A parameter id is channel * 131 + controller, where 0 to 127 are the CCs,
 * 128 is pressure, 129 pitch bend and 130 program, which makes 16 * 131 = 2096 ids.
 */
#include "plugins/bridge/status_view.h"
#include "plugins/bridge/tests/bridge_fixture.h"

#include "pluginterfaces/vst/ivstunits.h"

namespace brovane::plugins::bridge::testing {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

// Keeps the low byte of each unit, which is enough for the plain ASCII names and numbers compared
// here but would garble other text.
std::string narrow(const char16* text)
{
    std::string out;
    for (; *text != 0; ++text)
        out += static_cast<char>(*text);
    return out;
}

TEST_F(BridgeTest, EventsAndParameterPointsBecomeTheirMidiMessages)
{
    // One input and the single message it must give; what names the case in a failure.
    struct Case {
        const char* what;
        std::function<void(Block&)> add;
        std::uint32_t message;
    };
    // A velocity of 0.001 must become 1 and not 0, because MIDI reads a note-on with velocity 0 as
    // a note-off; a true 0 is sent as a note-off outright. Bend has 14 bits: 0.5 gives 8192, sent
    // as low 0 and high 64, and 1.0 gives 16383, sent as 127 and 127. Id 260 is 131 + 129, the
    // bend of channel 2. Values outside 0 to 1 are limited, so 2.0 gives 127 and -0.5 gives 0.
    const Case cases[] = {
        {"soft note-on", [](Block& b) { b.events.noteOn(0, 60, 0.001f); }, 0x90u | 60u << 8 | 1u << 16},
        {"note-on at 0", [](Block& b) { b.events.noteOn(0, 60, 0.0f, 3); }, 0x83u | 60u << 8},
        {"note-off", [](Block& b) { b.events.noteOff(0, 61, 17); }, 0x81u | 61u << 8},
        {"bend 0.5, channel 2",
         [](Block& b) {
             b.changes.add(260, {{0, 0.5}});
         },
         0xE1u | 0u << 8 | 64u << 16},
        {"bend 1.0",
         [](Block& b) {
             b.changes.add(129, {{0, 1.0}});
         },
         0xE0u | 127u << 8 | 127u << 16},
        {"CC 7 full",
         [](Block& b) {
             b.changes.add(7, {{0, 1.0}});
         },
         0xB0u | 7u << 8 | 127u << 16},
        {"program 0.5",
         [](Block& b) {
             b.changes.add(130, {{0, 0.5}});
         },
         0xC0u | 64u << 8},
        {"pressure, channel 16",
         [](Block& b) {
             b.changes.add(15 * 131 + 128, {{0, 2.0}});
         },
         0xDFu | 127u << 8},
        {"CC below 0",
         [](Block& b) {
             b.changes.add(131 + 1, {{0, -0.5}});
         },
         0xB1u | 1u << 8},
    };
    Bridge& b = bridge();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Block block(64);
        c.add(block);
        b.collectEvents(block.data);
        // The same Bridge serves all cases, so a count of 1 also shows that collectEvents begins a
        // new list for each block.
        ASSERT_EQ(b.pendingCount(), 1);
        EXPECT_EQ(b.pendingAt(0).message, c.message);
    }
    // A polyphonic pressure event, and one of a kind the Bridge ignores.
    Block block(64);
    Event pressure{};
    pressure.type = Event::kPolyPressureEvent;
    // Channel 2, key 64, pressure 0.5 and no note id; 0.5 * 127 = 63.5 rounds to 64.
    pressure.polyPressure = {2, 64, 0.5f, -1};
    block.events.events.push_back(pressure);
    Event other{};
    other.type = Event::kDataEvent;
    block.events.events.push_back(other);
    b.collectEvents(block.data);
    // The data event adds nothing, so the pressure message stands alone.
    ASSERT_EQ(b.pendingCount(), 1);
    EXPECT_EQ(b.pendingAt(0).message, 0xA2u | 64u << 8 | 64u << 16);
}

TEST_F(BridgeTest, MessagesAreOrderedByOffsetWithNotesFirstAtEqualOffsets)
{
    Bridge& b = bridge();
    Block block(512);
    block.events.noteOn(100, 60, 0.5f);
    block.events.noteOn(300, 62, 0.5f);
    block.changes.add(7, {{100, 0.0}, {200, 1.0}});
    // The points are out of order on purpose: the one at 50 has to come out before everything at
    // 100.
    block.changes.add(10, {{100, 0.5}, {50, 0.5}});
    b.collectEvents(block.data);
    std::vector<std::pair<int, std::uint32_t>> order;
    for (int i = 0; i < b.pendingCount(); ++i)
        order.emplace_back(b.pendingAt(i).sampleOffset, b.pendingAt(i).message & 0xFFFF);
    // The mask leaves the status and the first data byte, so 0x3C90 is the note-on of key 60 and
    // 0x07B0 is CC 7. At offset 100 the note leads, and the two controllers follow in the order in
    // which they were added.
    EXPECT_EQ(order, (std::vector<std::pair<int, std::uint32_t>>{
                         {50, 0x0AB0}, {100, 0x3C90}, {100, 0x07B0}, {100, 0x0AB0}, {200, 0x07B0}, {300, 0x3E90}}));
    // The points set the parameters as they pass.
    EXPECT_EQ(b.getParamNormalized(7), 1.0);
}

TEST_F(BridgeTest, ABlockKeepsAtMost2048MessagesButStoresEveryValue)
{
    Bridge& b = bridge();
    Block block(64);
    // These notes fill the list, so the CC point after them finds no room. Its value must be
    // stored all the same, or the parameter would no longer match what the DAW sent.
    for (int i = 0; i < 2048; ++i)
        block.events.noteOn(0, 60, 0.5f);
    block.changes.add(9, {{0, 0.25}});
    b.collectEvents(block.data);
    EXPECT_EQ(b.pendingCount(), 2048);
    EXPECT_EQ(b.getParamNormalized(9), 0.25);
    // An id past the parameters is skipped.
    Block beyond(64);
    // 2096 is the first id past the last parameter, 15 * 131 + 130 = 2095.
    beyond.changes.add(2096, {{0, 1.0}});
    b.collectEvents(beyond.data);
    EXPECT_EQ(b.pendingCount(), 0);
}

TEST_F(BridgeTest, ABlockWithoutAStereoOutputStillSendsAndCountsFrames)
{
    Bridge& b = bridge();
    app().attach();
    Block block(100);
    block.bus.numChannels = 1;
    block.events.noteOn(5, 60, 0.5f);
    b.process(block.data);
    // The block still holds its note, so the second call sends it again, this time with no output
    // at all.
    block.data.numOutputs = 0;
    b.process(block.data);
    const auto taken = app().takeMidi();
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[0].frameTime, 5u);
    // The first block of 100 frames was counted although it had nowhere to put audio, so offset 5
    // of the second falls on frame 105.
    EXPECT_EQ(taken[1].frameTime, 105u);
}

TEST_F(BridgeTest, ParametersNamesTextsAndTheMidiMapping)
{
    Bridge& b = bridge();
    EXPECT_EQ(b.getParameterCount(), 2096);
    ParameterInfo info{};
    EXPECT_EQ(b.getParameterInfo(2096, info), kInvalidArgument);
    EXPECT_EQ(b.getParameterInfo(-1, info), kInvalidArgument);
    // The ids split into channel and controller: 131 + 128 is channel 2's pressure, and 2095 is 15
    // * 131 + 130, channel 16's program.
    const std::pair<int, const char*> titles[] = {
        {7, "Ch 1 CC 7"}, {131 + 128, "Ch 2 Aftertouch"}, {260, "Ch 2 Pitch Bend"}, {2095, "Ch 16 Program"}};
    for (const auto& [id, title] : titles) {
        ASSERT_EQ(b.getParameterInfo(id, info), kResultOk);
        EXPECT_EQ(info.id, static_cast<ParamID>(id));
        EXPECT_EQ(narrow(info.title), title);
        EXPECT_EQ(narrow(info.shortTitle), title);
        // The flags are compared as a whole, so the parameters must not be marked as automatable
        // either.
        EXPECT_EQ(info.flags, ParameterInfo::kIsHidden);
        EXPECT_EQ(info.unitId, kRootUnitId);
        // Pitch bend rests in the middle, where 0.5 means no bend; the other parameters listed
        // rest at 0.
        EXPECT_EQ(info.defaultNormalizedValue, id == 260 ? 0.5 : 0.0);
        EXPECT_EQ(b.getParamNormalized(static_cast<ParamID>(id)), info.defaultNormalizedValue);
    }

    // Bend is shown as a signed distance from the middle: 16383 - 8192 = 8191 at the top and -8192
    // at the bottom. A CC is shown as the value sent, so 0.5 reads 64 and 1.5 is limited to 127.
    const std::tuple<ParamID, double, const char*> texts[] = {{260, 0.5, "0"}, {260, 1.0, "8191"}, {260, 0.0, "-8192"},
                                                              {7, 1.0, "127"}, {7, 1.5, "127"},    {7, 0.5, "64"}};
    for (const auto& [id, value, text] : texts) {
        String128 out{};
        b.getParamStringByValue(id, value, out);
        EXPECT_EQ(narrow(out), text) << id << " " << value;
    }

    EXPECT_EQ(b.setParamNormalized(5, 1.7), kResultOk);
    // The value is kept as given; limiting happens only when a text or a message is made from it.
    EXPECT_EQ(b.getParamNormalized(5), 1.7);
    EXPECT_EQ(b.getParamNormalized(2096), 0.0);

    ParamID id = 0;
    // Channel and controller count from 0, so this is the last id. The three calls after it each
    // go one step too far: in controller, in bus and in channel.
    EXPECT_EQ(b.getMidiControllerAssignment(0, 15, 130, id), kResultTrue);
    EXPECT_EQ(id, 2095u);
    EXPECT_EQ(b.getMidiControllerAssignment(0, 0, 131, id), kResultFalse);
    EXPECT_EQ(b.getMidiControllerAssignment(1, 0, 7, id), kResultFalse);
    EXPECT_EQ(b.getMidiControllerAssignment(0, 16, 7, id), kResultFalse);
}

TEST_F(BridgeTest, BusesArrangementsLatencyAndTheEditor)
{
    Bridge& b = bridge();
    EXPECT_EQ(b.getBusCount(kAudio, kOutput), 1);
    EXPECT_EQ(b.getBusCount(kAudio, kInput), 0);
    EXPECT_EQ(b.getBusCount(kEvent, kInput), 1);
    BusInfo bus{};
    ASSERT_EQ(b.getBusInfo(kEvent, kInput, 0, bus), kResultOk);
    EXPECT_EQ(narrow(bus.name), "MIDI");
    EXPECT_EQ(bus.channelCount, 16);
    EXPECT_EQ(b.getBusInfo(kAudio, kOutput, 1, bus), kInvalidArgument);
    EXPECT_EQ(b.getBusInfo(kAudio, kInput, 0, bus), kInvalidArgument);
    SpeakerArrangement stereo = SpeakerArr::kStereo;
    SpeakerArrangement mono = SpeakerArr::kMono;
    EXPECT_EQ(b.setBusArrangements(nullptr, 0, &stereo, 1), kResultTrue);
    EXPECT_EQ(b.setBusArrangements(nullptr, 0, &mono, 1), kResultFalse);
    // There is no audio input bus, so an arrangement that brings one is refused even though its
    // output is fine.
    EXPECT_EQ(b.setBusArrangements(&stereo, 1, &stereo, 1), kResultFalse);
    EXPECT_EQ(b.canProcessSampleSize(kSample64), kResultFalse);
    EXPECT_EQ(b.getLatencySamples(), 1024u);
    EXPECT_EQ(b.getTailSamples(), 1024u);

    EXPECT_EQ(b.createView("other"), nullptr);
    IPlugView* view = b.createView(ViewType::kEditor);
    ASSERT_NE(view, nullptr);
    ViewRect size{};
    view->getSize(&size);
    EXPECT_EQ(size.getWidth(), 440);
    EXPECT_EQ(size.getHeight(), 190);
    EXPECT_EQ(view->isPlatformTypeSupported(kPlatformTypeHWND), kResultFalse);
    EXPECT_EQ(view->attached(nullptr, kPlatformTypeHWND), kResultFalse);
    // The view holds a reference to its Bridge, so the Bridge outlives an open editor. Releasing
    // the view must give that reference back, or the Bridge would never be destroyed.
    EXPECT_EQ(b.referenceCount(), 2u);
    EXPECT_EQ(view->release(), 0u);
    EXPECT_EQ(b.referenceCount(), 1u);
}

TEST(BridgeFactory, TheModuleOffersTheBridgeAsAnExternalInstrument)
{
    common::Factory& factory = common::moduleFactory();
    ASSERT_EQ(factory.countClasses(), 1);
    PClassInfo2 info{};
    ASSERT_EQ(factory.getClassInfo2(0, &info), kResultOk);
    EXPECT_STREQ(info.name, "Brovane Bridge");
    EXPECT_STREQ(info.subCategories, "Instrument|External");
    EXPECT_STREQ(info.vendor, "Brovane");
    EXPECT_STREQ(info.version, "1.0.0");
    EXPECT_STREQ(info.sdkVersion, "VST 3.8.1");
    void* object = nullptr;
    TUID unknownClass{};
    EXPECT_NE(factory.createInstance(unknownClass, IComponent::iid, &object), kResultOk);
    // A failed call must leave no object behind that the host might go on to use.
    EXPECT_EQ(object, nullptr);
}

} // namespace
} // namespace brovane::plugins::bridge::testing
