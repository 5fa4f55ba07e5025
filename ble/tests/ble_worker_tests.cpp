// Listing and connection rules on the scripted backend, whose clock lets seconds of pauses pass at once.
#include "ble/port.h"
#include "ble/tests/ble_library.h"
#include "ble/text.h"
#include "platform/bluetooth/scripted_bluetooth.h"
#include "platform/text.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace brovane::ble::testing {
namespace {

using bt::Call;
using bt::GattStatus;
using bt::ScriptedDevice;
using bt::ScriptedPort;

// Global because the library's callbacks are plain functions without a user argument. The mutex
// guards both lists, and SetUp() empties them so that no test sees messages of the one before.
struct Received {
    std::mutex mutex;
    std::vector<std::array<std::int32_t, 4>> messages;
    std::vector<std::uint32_t> tapped;
};
Received received;

void onMessage(std::int32_t handle, std::int32_t status, std::int32_t data1, std::int32_t data2)
{
    std::lock_guard lock(received.mutex);
    received.messages.push_back({handle, status, data1, data2});
}

// The tap gets a message packed into one number, status in the lowest byte: 90 3C 64 becomes
// 0x643C90. It gets no handle.
void onTap(std::uint32_t message)
{
    std::lock_guard lock(received.mutex);
    received.tapped.push_back(message);
}

// Puts the scripted backend and clock under the library for one test. Both belong to the fixture,
// so no worker may outlive a test: TearDown() closes the handles and waits for the workers before
// it takes the backend away.
class Scripted : public ::testing::Test {
  protected:
    void SetUp() override
    {
        useBackend(&backend, &clock);
        std::lock_guard lock(received.mutex);
        received.messages.clear();
        received.tapped.clear();
    }
    void TearDown() override
    {
        // A test may end with the clock held. Workers asleep on it would not wake up to see that
        // their handle is closed, so the clock is let go first.
        clock.hold(false);
        // Includes handles that the test has closed itself, so closing a handle twice must do no
        // harm.
        for (std::int32_t h : handles) {
            brovane_ble_close(h);
        }
        // Workers use the backend and the clock until they end, so both must stay in place until
        // the count is zero.
        EXPECT_TRUE(eventually([] { return runningWorkers() == 0; }));
        brovane_ble_tap(nullptr);
        useBackend(nullptr, nullptr);
    }

    // Tests open through this helper so that TearDown() knows the handle. The export returns 64
    // bits, of which a valid handle needs 32.
    std::int32_t open(const std::u16string& id)
    {
        const std::int64_t handle = brovane_ble_open(id.c_str(), &onMessage);
        EXPECT_GE(handle, 1);
        handles.push_back(static_cast<std::int32_t>(handle));
        return static_cast<std::int32_t>(handle);
    }

    std::u16string noteOf(std::int32_t handle)
    {
        std::u16string text(256, u'\0');
        const std::int32_t length = brovane_ble_note(handle, text.data(), 256);
        // A negative length, as for an unknown handle, gives an empty text.
        text.resize(static_cast<std::size_t>(std::max(length, 0)));
        return text;
    }

    // One call with a large buffer, not a first one for the length: each call lists anew, and
    // tests count how often a listing asks a device.
    std::u16string list()
    {
        std::u16string text(4096, u'\0');
        const std::int32_t length = brovane_ble_list(text.data(), 4096);
        if (length < 0) {
            return u"<failed>";
        }
        text.resize(static_cast<std::size_t>(length));
        return text;
    }

    std::vector<std::array<std::int32_t, 4>> messages()
    {
        // The copy is made under the lock, so the caller can compare it while other messages
        // arrive.
        std::lock_guard lock(received.mutex);
        return received.messages;
    }

    bt::ScriptedBluetooth backend;
    bt::ScriptedClock clock;
    std::vector<std::int32_t> handles;
};

// The container id is left unset. The address matters only to tests that open the device by it.
ScriptedDevice device(const std::u16string& id, const std::u16string& name, bool paired = true,
                      std::uint64_t address = 0)
{
    ScriptedDevice d;
    d.info = {id, name, {}};
    d.paired = paired;
    d.address = address;
    return d;
}

// With midi false the service is missing from the advertisement, as when a device sends its name
// and its services separately.
bt::Advertisement advert(std::uint64_t address, std::u16string name, bool midi = true)
{
    bt::Advertisement a;
    a.address = address;
    a.localName = std::move(name);
    if (midi) {
        a.serviceUuids.push_back(bt::midiServiceUuid);
    }
    return a;
}

TEST_F(Scripted, ListingShowsEachSourceOnceInThreeGroups)
{
    // The first group, MIDI ports. Paired devices with a MIDI service follow, then devices that
    // were merely heard advertising.
    backend.addPort({{u"jack:keys", u"Keys (Bluetooth MIDI IN)", {}}});
    backend.addPort({{u"jack:usb", u"USB Piano", {}}});
    backend.addDevice(device(u"/dev/keys", u"KEYS")); // same device as the port
    backend.addDevice(device(u"/dev/empty", u""));    // no name: never listed
    auto drums = device(u"/dev/drums", u"Drums");     // answers: no MIDI service
    drums.hasService = false;
    backend.addDevice(drums);
    auto piano = device(u"/dev/piano", u"Piano"); // does not answer in time
    piano.cachedServiceCall = Call::timeout();
    backend.addDevice(piano);
    backend.addDevice(device(u"/dev/organ", u"Organ"));
    backend.addDevice(device(u"/dev/away", u"Away", false)); // not paired

    // The watcher starts with the first listing, so advertisements show from the second on.
    EXPECT_EQ(list(), u"Keys (Bluetooth MIDI IN)\tjack:keys\nUSB Piano\tjack:usb\nOrgan\tBLEGATT:/dev/organ\n");
    // Has no name, so it is listed as "Bluetooth MIDI" with its address in twelve digits.
    ASSERT_TRUE(backend.advertise(advert(0x1234, u"")));
    // Matches "Organ" because ASCII case is ignored, so the paired entry stands for both.
    ASSERT_TRUE(backend.advertise(advert(0x2000, u"organ")));     // a paired device listed already
    ASSERT_TRUE(backend.advertise(advert(0x3000, u"\u00C9lan"))); // É: not lower-cased, so both are listed
    ASSERT_TRUE(backend.advertise(advert(0x3001, u"\u00E9lan")));
    ASSERT_TRUE(backend.advertise(advert(0x4000, u"Plain", false))); // no MIDI service, never seen with it
    ASSERT_TRUE(backend.advertise(advert(0x1234, u"", false)));      // a later one without the service still counts

    const std::u16string withAdverts =
        u"Keys (Bluetooth MIDI IN)\tjack:keys\nUSB Piano\tjack:usb\nOrgan\tBLEGATT:/dev/organ\n"
        u"Bluetooth MIDI 000000001234\tBLEGATT:ADDR:000000001234\n"
        u"\u00C9lan\tBLEGATT:ADDR:000000003000\n\u00E9lan\tBLEGATT:ADDR:000000003001\n";
    EXPECT_EQ(list(), withAdverts);

    // A negative answer is kept; a missing one is asked again at every listing.
    EXPECT_EQ(backend.count("cachedServices /dev/drums"), 1u);
    EXPECT_EQ(backend.count("cachedServices /dev/piano"), 2u);
    // A device that is dropped by name, because a port has the same one or because it is empty, is
    // not asked for its services at all.
    EXPECT_EQ(backend.count("cachedServices /dev/keys"), 0u);
    EXPECT_EQ(backend.count("cachedServices /dev/empty"), 0u);
    EXPECT_EQ(backend.watchersStarted(), 1);

    // Thirty seconds after the last advertisement a device drops out, and its next one brings it back.
    clock.advanceMs(30'000);
    EXPECT_EQ(list(), withAdverts);
    clock.advanceMs(1);
    EXPECT_EQ(list(), u"Keys (Bluetooth MIDI IN)\tjack:keys\nUSB Piano\tjack:usb\nOrgan\tBLEGATT:/dev/organ\n");
    // This advertisement lacks the service, yet the device comes back: that it has MIDI is
    // remembered beyond the thirty seconds. Its new name replaces the one made from the address.
    // The other two stay away, as they have not advertised again.
    ASSERT_TRUE(backend.advertise(advert(0x1234, u"Named now", false)));
    EXPECT_EQ(list(), u"Keys (Bluetooth MIDI IN)\tjack:keys\nUSB Piano\tjack:usb\nOrgan\tBLEGATT:/dev/organ\n"
                      u"Named now\tBLEGATT:ADDR:000000001234\n");

    // A stopped watcher is started again by the next listing.
    backend.stopWatcher();
    // The text does not matter here, only that listing starts the watcher.
    list();
    EXPECT_EQ(backend.watchersStarted(), 2);
}

TEST_F(Scripted, ListingFailsOnlyWithThePortList)
{
    EXPECT_EQ(list(), u"");
    // Without a buffer the call just returns the length, which is 0 for an empty list and not an
    // error.
    EXPECT_EQ(brovane_ble_list(nullptr, 0), 0);
    backend.addDevice(device(u"/dev/organ", u"Organ"));
    // The paired devices cannot be read and the watcher does not start, so those two groups are
    // missing. The listing itself still succeeds, with Organ left out.
    backend.setLeListCall(Call::timeout());
    backend.setWatcherStarts(false);
    EXPECT_EQ(list(), u"");
    backend.setPortListFails(true);
    // Filled with a mark to show that a failed listing leaves the buffer alone and does not even
    // write an ending zero.
    std::u16string buffer(8, u'#');
    EXPECT_EQ(brovane_ble_list(buffer.data(), 8), -1);
    EXPECT_EQ(buffer, std::u16string(8, u'#'));
}

TEST_F(Scripted, AnOpenedPortDeliversShortMessagesToTheTapAndTheCallbackAndTheWorkerEnds)
{
    backend.addPort({{u"jack:keys", u"Keys", {}}});
    brovane_ble_tap(&onTap);
    const std::int32_t h = open(u"jack:keys");
    ASSERT_TRUE(eventually([&] { return brovane_ble_state(h) == 1; }));
    // An open port needs no watching, so its worker ends while the handle stays connected.
    // Messages then come through the handler that the backend holds.
    EXPECT_TRUE(eventually([] { return runningWorkers() == 0; }));
    EXPECT_EQ(noteOf(h), u"MIDI port: ok");

    backend.sendPortMessage(u"jack:keys", {0x90, 0x3C, 0x64});
    backend.sendPortMessage(u"jack:keys", {0xF0, 0x7E, 0x7F, 0x09, 0xF7});
    backend.sendPortMessage(u"jack:keys", {0xC1, 0x05});
    // From here on just the callback is served: F8 below is the third message there, while the tap
    // stays at two. The exclusive message before it reached neither.
    brovane_ble_tap(nullptr);
    backend.sendPortMessage(u"jack:keys", {0xF8});
    // Compared without waiting, which relies on the scripted backend running its handlers before
    // sendPortMessage() returns.
    EXPECT_THAT(messages(), ::testing::ElementsAre(std::array<std::int32_t, 4>{h, 0x90, 0x3C, 0x64},
                                                   std::array<std::int32_t, 4>{h, 0xC1, 0x05, 0},
                                                   std::array<std::int32_t, 4>{h, 0xF8, 0, 0}));
    {
        std::lock_guard lock(received.mutex);
        EXPECT_THAT(received.tapped, ::testing::ElementsAre(0x643C90u, 0x05C1u));
    }
    brovane_ble_close(h);
    // Closing takes the handler off the port, so the message sent next finds nobody and the count
    // stays at three.
    EXPECT_EQ(backend.openPortHandlers(u"jack:keys"), 0);
    backend.sendPortMessage(u"jack:keys", {0x80, 0x3C, 0x00});
    EXPECT_EQ(messages().size(), 3u);
}

TEST_F(Scripted, APortThatDoesNotOpenIsTriedInEveryThirdAttempt)
{
    struct Case {
        ScriptedPort port;
        std::u16string note;
    };
    // Three ways not to open: no answer in time, no such port, and an error code. The note names
    // them as timeout, null and the code in hex.
    ScriptedPort timesOut{{u"jack:slow", u"Slow", {}}};
    timesOut.open = Call::timeout();
    ScriptedPort missing{{u"jack:gone", u"Gone", {}}};
    missing.exists = false;
    ScriptedPort failing{{u"jack:bad", u"Bad", {}}};
    failing.open = Call::failure(0x8007001F);
    const Case cases[] = {
        {timesOut, u"MIDI port: timeout; direct: no BLE device"},
        {missing, u"MIDI port: null; direct: no BLE device"},
        {failing, u"MIDI port: 0x8007001F; direct: no BLE device"},
    };
    for (const Case& c : cases) {
        backend.addPort(c.port);
        const std::int32_t h = open(c.port.info.id);
        const std::string opens = "openPort " + bt::narrow(c.port.info.id);
        // The third opening belongs to attempt 6, counted from 0, so two full rounds are in the
        // log by then. The clock is not held, so the pauses take no real time.
        ASSERT_TRUE(backend.waitFor(opens, 3));
        EXPECT_EQ(noteOf(h), c.note);
        EXPECT_EQ(brovane_ble_state(h), -1);
        brovane_ble_close(h);
        // With the worker gone the log no longer grows while it is read.
        ASSERT_TRUE(eventually([] { return runningWorkers() == 0; }));
        // Attempts: the port, then a direct try; the port again only in attempts 3 and 6.
        std::string pattern;
        // A direct try shows as "portInfo", because it reads the port's data to look for a
        // matching device. Attempt 0 gives "Pd", attempts 1 and 2 give "d", and attempt 3 begins
        // again with "Pd".
        for (const std::string& entry : backend.log()) {
            if (entry == opens) {
                pattern += 'P';
            }
            else if (entry == "portInfo " + bt::narrow(c.port.info.id)) {
                pattern += 'd';
            }
        }
        // Only the start is compared, since more attempts may have run before the handle was
        // closed.
        EXPECT_EQ(pattern.rfind("PdddPdddP", 0), 0u) << pattern;
    }
}

TEST_F(Scripted, DirectAttemptsWriteTheirOutcomeIntoTheNote)
{
    struct Case {
        const char* what;
        // Changes one step of a device that would otherwise connect, so the note can come from
        // that step alone.
        std::function<void(ScriptedDevice&)> script;
        std::u16string note;
    };
    // Ordered as the connection proceeds: device, services, characteristic, notifications. A
    // status without a name reads "?". A timeout while subscribing reads "unreachable", unlike
    // those of earlier steps, and an empty characteristic list still shows the status it came
    // with, "ok".
    const Case cases[] = {
        {"lookup times out", [](ScriptedDevice& d) { d.lookup = Call::timeout(); }, u"direct: device timeout"},
        {"lookup fails", [](ScriptedDevice& d) { d.lookup = Call::failure(0xFFFFFF92); }, u"direct: 0xFFFFFF92"},
        {"services time out", [](ScriptedDevice& d) { d.serviceCall = Call::timeout(); }, u"direct: service timeout"},
        {"services unreachable", [](ScriptedDevice& d) { d.serviceStatus = GattStatus::unreachable; },
         u"direct: service unreachable"},
        {"services other status", [](ScriptedDevice& d) { d.serviceStatus = static_cast<GattStatus>(7); },
         u"direct: service ?"},
        {"no MIDI service", [](ScriptedDevice& d) { d.hasService = false; }, u"direct: no MIDI service"},
        {"characteristic times out", [](ScriptedDevice& d) { d.characteristicCall = Call::timeout(); },
         u"direct: characteristic timeout"},
        {"characteristic protocol error", [](ScriptedDevice& d) { d.characteristicStatus = GattStatus::protocolError; },
         u"direct: characteristic protocol error"},
        {"no characteristic", [](ScriptedDevice& d) { d.hasCharacteristic = false; }, u"direct: characteristic ok"},
        {"notify times out", [](ScriptedDevice& d) { d.notifyCall = Call::timeout(); }, u"direct: notify unreachable"},
        {"notify denied", [](ScriptedDevice& d) { d.notifyStatus = GattStatus::accessDenied; },
         u"direct: notify access denied"},
        {"connected", [](ScriptedDevice&) {}, u"direct: ok"},
    };
    int n = 0;
    for (const Case& c : cases) {
        // A fresh id per case, because the backend keeps the devices of earlier cases.
        const std::u16string id = u"/dev/d" + platform::utf8ToUtf16(std::to_string(n++).c_str());
        ScriptedDevice d = device(id, u"Dev");
        c.script(d);
        backend.addDevice(d);
        const std::int32_t h = open(u"BLEGATT:" + id);
        const bool connected = c.note == u"direct: ok";
        ASSERT_TRUE(eventually([&] { return brovane_ble_state(h) == (connected ? 1 : -1); })) << c.what;
        EXPECT_EQ(noteOf(h), c.note) << c.what;
        // Found by id, a device is never paired.
        EXPECT_EQ(backend.count("pair " + bt::narrow(id)), 0u) << c.what;
        brovane_ble_close(h);
    }
    const std::int32_t unknown = open(u"BLEGATT:/dev/unknown");
    ASSERT_TRUE(eventually([&] { return brovane_ble_state(unknown) == -1; }));
    EXPECT_EQ(noteOf(unknown), u"direct: device null");
    // No device has this address. That reads differently from an unknown id above, where the
    // lookup gives null.
    const std::int32_t off = open(u"BLEGATT:ADDR:000000001234");
    ASSERT_TRUE(eventually([&] { return brovane_ble_state(off) == -1; }));
    EXPECT_EQ(noteOf(off), u"direct: device not in range");
}

TEST_F(Scripted, APortFindsItsDeviceByContainerFirstThenByName)
{
    ScriptedPort port{{u"jack:keys", u"Keys (Bluetooth MIDI IN)", {}}};
    // The port must fail, or the direct way, where the device is looked for, would not be taken.
    port.open = Call::timeout();
    port.info.containerId[0] = 7;
    backend.addPort(port);
    // Matches the port by name, since both come down to "keys", and is added first. Neither may
    // win over the container id that the port shares with the other device.
    backend.addDevice(device(u"/dev/by-name", u"KEYS"));
    ScriptedDevice byContainer = device(u"/dev/by-container", u"Other");
    byContainer.info.containerId[0] = 7;
    backend.addDevice(byContainer);
    const std::int32_t h = open(u"jack:keys");
    ASSERT_TRUE(eventually([&] { return brovane_ble_state(h) == 1; }));
    EXPECT_EQ(noteOf(h), u"MIDI port: timeout; direct: ok");
    EXPECT_EQ(backend.count("deviceFromId /dev/by-container"), 1u);
    EXPECT_EQ(backend.count("deviceFromId /dev/by-name"), 0u);
}

TEST_F(Scripted, ADroppedConnectionIsNoticedAfterSixPollsAndMadeAgainWithAClearedRunningStatus)
{
    backend.addDevice(device(u"/dev/keys", u"Keys", true, 0xABC));
    // Held from the start, so the worker stops in its first sleep and the test decides how many
    // polls it gets.
    clock.hold(true);
    const std::int32_t h = open(u"BLEGATT:ADDR:ABC");
    // Waiting for the sleeper too makes sure the worker has reached its poll loop before the
    // connection is dropped.
    ASSERT_TRUE(eventually([&] { return brovane_ble_state(h) == 1 && clock.sleepers() == 1; }));
    backend.notify(u"/dev/keys", {0x80, 0x80, 0x90, 0x3C, 0x64});
    backend.notify(u"/dev/keys", {0x80, 0x80, 0x90, 0x3E}); // incomplete: the next packet could continue it

    backend.setConnected(u"/dev/keys", false);
    // Five polls of 500 ms make 2500 ms, and the handle still counts as connected. The sixth, at
    // 3000 ms, changes that.
    clock.allow(5);
    ASSERT_TRUE(eventually([&] { return clock.sleptMs() == 2500 && clock.sleepers() == 1; }));
    EXPECT_EQ(brovane_ble_state(h), 1);
    clock.allow(1);
    ASSERT_TRUE(eventually([&] { return brovane_ble_state(h) == -1; }));
    EXPECT_EQ(noteOf(h), u"direct: disconnected");
    // The old handler must be gone before the next connection adds its own, or packets would be
    // delivered twice.
    EXPECT_EQ(backend.valueHandlers(u"/dev/keys"), 0);

    backend.setConnected(u"/dev/keys", true);
    clock.hold(false);
    // The first subscription is in the log already, so the second entry is the new connection. The
    // state may follow a moment later and is waited for separately.
    ASSERT_TRUE(backend.waitFor("notify /dev/keys", 2));
    ASSERT_TRUE(eventually([&] { return brovane_ble_state(h) == 1; }));
    // After 3 s of pause: 6 polls and 60 slices of 50 ms.
    EXPECT_GE(clock.sleptMs(), 3000 + 3000);
    // Had the running status 0x90 survived the break, these two bytes would arrive as the message
    // 90 40 00.
    backend.notify(u"/dev/keys", {0x80, 0x40, 0x00}); // data without a status of this connection
    backend.notify(u"/dev/keys", {0x80, 0x80, 0xB0, 0x07, 0x7F});
    EXPECT_THAT(messages(), ::testing::ElementsAre(std::array<std::int32_t, 4>{h, 0x90, 0x3C, 0x64},
                                                   std::array<std::int32_t, 4>{h, 0xB0, 0x07, 0x7F}));
}

TEST_F(Scripted, RefusedNotificationsPairOnceAndOnlyConfirmOnlyRequestsOfThatDevice)
{
    struct Case {
        std::u16string id;
        std::uint64_t address;
        // What the system asks while pairing: the device it asks about and the kind of consent.
        // The answers below are those expected from the library, in the same order.
        std::vector<std::pair<std::u16string, bt::PairingKind>> requests;
        bt::PairingResult result;
        std::vector<bool> answers;
        std::u16string note;
    };
    // Consent is given when the request is for the device being opened and wants a plain
    // confirmation. The third case breaks one condition in each of its requests: another device
    // first, then the right device with a PIN to enter.
    const Case cases[] = {
        {u"/dev/a",
         0xA,
         {{u"/dev/a", bt::PairingKind::confirmOnly}},
         bt::PairingResult::paired,
         {true},
         u"direct: paired, retrying"},
        {u"/dev/b",
         0xB,
         {{u"/dev/b", bt::PairingKind::confirmOnly}},
         bt::PairingResult::alreadyPaired,
         {true},
         u"direct: paired, retrying"},
        {u"/dev/c",
         0xC,
         {{u"/dev/other", bt::PairingKind::confirmOnly}, {u"/dev/c", bt::PairingKind::providePin}},
         bt::PairingResult::paired,
         {false, false},
         u"direct: pairing refused"},
        {u"/dev/d",
         0xD,
         {{u"/dev/d", bt::PairingKind::displayPin}},
         bt::PairingResult::paired,
         {false},
         u"direct: pairing refused"},
        {u"/dev/e", 0xE, {}, bt::PairingResult::failed, {}, u"direct: pairing refused"},
    };
    std::size_t answersSoFar = 0;
    for (const Case& c : cases) {
        // Not paired, and opened by its address below, as a device opened by id is not paired at
        // all.
        ScriptedDevice d = device(c.id, u"Dev", false, c.address);
        // Stays refused after pairing as well, so attempts go on and would show a second pairing.
        d.notifyStatus = GattStatus::accessDenied;
        d.pairingRequests = c.requests;
        d.pairResult = c.result;
        backend.addDevice(d);
        const std::int32_t h = open(u"BLEGATT:ADDR:" + addressText(c.address));
        const std::string notifies = "notify " + bt::narrow(c.id);
        // Four subscriptions prove that the worker kept trying. A single "pair" entry then shows
        // that pairing was not repeated with them.
        ASSERT_TRUE(backend.waitFor(notifies, 4)) << bt::narrow(c.id);
        EXPECT_EQ(backend.count("pair " + bt::narrow(c.id)), 1u) << bt::narrow(c.id);
        // Later attempts end with the refused notifications again; the pairing note stays only until then.
        EXPECT_EQ(noteOf(h), u"direct: notify access denied") << bt::narrow(c.id);
        brovane_ble_close(h);
        ASSERT_TRUE(eventually([] { return runningWorkers() == 0; }));
        // The backend collects answers over all cases, so this one's begin where the last ended:
        // after the first two cases the offset is 2, and the third adds two refusals.
        const std::vector<bool> answers = backend.pairingAnswers();
        EXPECT_EQ(std::vector<bool>(answers.begin() + static_cast<std::ptrdiff_t>(answersSoFar), answers.end()),
                  c.answers)
            << bt::narrow(c.id);
        answersSoFar = answers.size();
    }
}

TEST_F(Scripted, PairingLeavesItsOutcomeInTheNoteUntilTheNextAttempt)
{
    ScriptedDevice d = device(u"/dev/p", u"Dev", false, 0x5);
    d.notifyStatus = GattStatus::accessDenied;
    d.pairingRequests = {{u"/dev/p", bt::PairingKind::confirmOnly}};
    backend.addDevice(d);
    // Without the hold the next attempt would follow at once and replace the pairing note by
    // "notify access denied".
    clock.hold(true);
    const std::int32_t h = open(u"BLEGATT:ADDR:5");
    ASSERT_TRUE(eventually([&] { return clock.sleepers() == 1; })); // in the pause after the first attempt
    EXPECT_EQ(noteOf(h), u"direct: paired, retrying");
    EXPECT_EQ(brovane_ble_state(h), -1);
}

TEST_F(Scripted, CloseDuringThePauseEndsTheWorkerWithinOneSlice)
{
    backend.addDevice(device(u"/dev/x", u"X", true, 0x77));
    // Without the MIDI service the first attempt fails, which takes the worker into the pause this
    // test needs.
    backend.changeDevice(u"/dev/x", [](ScriptedDevice& d) { d.hasService = false; });
    clock.hold(true);
    const std::int32_t h = open(u"BLEGATT:ADDR:77");
    ASSERT_TRUE(eventually([&] { return clock.sleepers() == 1; }));
    const std::int64_t slept = clock.sleptMs();
    brovane_ble_close(h);
    // The handle is gone at once although its worker still sleeps: closing does not wait for it.
    EXPECT_EQ(brovane_ble_state(h), -2);
    clock.hold(false);
    ASSERT_TRUE(eventually([] { return runningWorkers() == 0; }));
    // The slice that was under way is finished and counted, 50 ms of the 3000 ms pause. The worker
    // then sees the closed handle and makes no second attempt.
    EXPECT_EQ(clock.sleptMs() - slept, 50);
    EXPECT_EQ(backend.count("deviceFromAddress"), 1u);
}

TEST_F(Scripted, CloseDuringAnAttemptStoresNothingInTheClosedHandle)
{
    backend.addDevice(device(u"/dev/y", u"Y", true, 0x78));
    // The gate stops the worker inside its subscription, so the handle is closed at a known point
    // in the middle of an attempt.
    backend.gate("notify /dev/y");
    const std::int32_t h = open(u"BLEGATT:ADDR:78");
    ASSERT_TRUE(backend.waitFor("notify /dev/y", 1));
    // Still 0, connecting: the outcome is stored after the subscription returns.
    EXPECT_EQ(brovane_ble_state(h), 0);
    brovane_ble_close(h);
    backend.release("notify /dev/y");
    ASSERT_TRUE(eventually([] { return runningWorkers() == 0; }));
    // The subscription succeeds after the handle is closed, so the worker itself has to undo it:
    // it removes the handler, closes the device once and does not try again.
    EXPECT_EQ(backend.valueHandlers(u"/dev/y"), 0);
    EXPECT_EQ(backend.count("closeDevice /dev/y"), 1u);
    EXPECT_EQ(backend.count("notify /dev/y"), 1u);
    backend.notify(u"/dev/y", {0x80, 0x80, 0x90, 0x3C, 0x64});
    EXPECT_TRUE(messages().empty());
}

TEST(BleParserState, PacketsContinueWhatTheLastOneLeftOpen)
{
    struct Case {
        const char* what;
        std::vector<std::uint8_t> first;
        std::vector<std::uint8_t> second;
        // Three numbers per message, in one flat list.
        std::vector<std::int32_t> fromSecond; // with the state of the first
    };
    // In the first case 03 04 still belong to the open exclusive message, F7 ends it, and the note
    // follows. In the second the lone 3C of the first packet is dropped but its status 90 stays:
    // joined, the result would have been 90 3C 3C.
    const Case cases[] = {
        {"system exclusive across packets",
         {0x80, 0x80, 0xF0, 0x01, 0x02},
         {0x81, 0x03, 0x04, 0x82, 0xF7, 0x82, 0x90, 0x40, 0x7F},
         {0x90, 0x40, 0x7F}},
        {"running status across packets", {0x80, 0x80, 0x90, 0x3C}, {0x80, 0x3C, 0x00}, {0x90, 0x3C, 0x00}},
    };
    for (const Case& c : cases) {
        // One state for both packets of a case and a new one for the next case.
        ParserState state;
        std::vector<std::int32_t> out;
        const auto collect = [&](std::uint8_t s, std::uint8_t d1, std::uint8_t d2) {
            out.insert(out.end(), {s, d1, d2});
        };
        parseBleMidiPacket(c.first.data(), c.first.size(), state, collect);
        EXPECT_TRUE(out.empty()) << c.what;
        parseBleMidiPacket(c.second.data(), c.second.size(), state, collect);
        EXPECT_EQ(out, c.fromSecond) << c.what;
        // The export starts afresh every time.
        EXPECT_EQ(brovane_ble_decode(c.second.data(), static_cast<std::int32_t>(c.second.size()), nullptr, 0),
                  c.what == std::string("running status across packets") ? 0 : 1)
            << c.what;
    }
}

TEST(BleText, NamesAndCodes)
{
    EXPECT_EQ(normalizePortName(u"Keys (Bluetooth MIDI IN)"), u"keys");
    // Only the last bracket is cut off, along with the spaces around it. The same word further
    // forward belongs to the name.
    EXPECT_EQ(normalizePortName(u"A (bluetooth) B (Bluetooth MIDI IN)  "), u"a (bluetooth) b");
    EXPECT_EQ(normalizePortName(u"(bluetooth"), u"(bluetooth"); // shorter than 11 units
    EXPECT_EQ(normalizePortName(u"Piano  "), u"piano");
    // Only A to Z are changed, which is why the listing shows two entries for names that differ in
    // an accented capital.
    EXPECT_EQ(lowercaseText(u"AZaz\u00C9"), u"azaz\u00C9");
    EXPECT_EQ(hresultText(static_cast<std::uint32_t>(-2)), u"0xFFFFFFFE");
    // Padded to eight digits, as addresses are to twelve.
    EXPECT_EQ(hresultText(0x1F), u"0x0000001F");
    EXPECT_EQ(addressText(0x1234), u"000000001234");
    // Reading stops at the first character that is not a hex digit, so the part from the colon on
    // is ignored. With no digit at all the result is 0.
    EXPECT_EQ(parseHexAddress(u"0a1B:zz"), 0xA1Bu);
    EXPECT_EQ(parseHexAddress(u"xyz"), 0u);
}

} // namespace
} // namespace brovane::ble::testing
