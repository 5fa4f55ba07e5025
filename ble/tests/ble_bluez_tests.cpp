// The library on BlueZ's D-Bus interface: Debian's python-dbusmock BlueZ template on a private bus stands in for
// the Bluetooth service, with one paired device that offers the BLE-MIDI service.
#include "ble/tests/ble_library.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <mutex>
#include <sstream>

namespace brovane::ble::testing {
namespace {

// The stand-in script, driven through its stdin and stdout.
class BluezStandIn {
  public:
    BluezStandIn()
    {
        ::signal(SIGPIPE, SIG_IGN); // a stand-in that died must fail the test, not end it
        int in[2];
        int out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0) {
            return;
        }
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::close(in[1]);
            ::close(out[0]);
            const std::string script = std::string(BROVANE_SOURCE_DIR) + "/ble/tests/bluez_standin.py";
            ::execl("/usr/bin/python3", "/usr/bin/python3", script.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        m_commands = ::fdopen(in[1], "w");
        m_answers = ::fdopen(out[0], "r");
        std::istringstream ready(readLine());
        std::string word;
        ready >> word >> m_address >> devicePath_;
        if (word != "READY") {
            m_address.clear();
        }
    }
    ~BluezStandIn()
    {
        if (m_commands != nullptr) {
            std::fputs("quit\n", m_commands);
            std::fclose(m_commands);
        }
        if (m_answers != nullptr) {
            std::fclose(m_answers);
        }
        if (m_pid > 0) {
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    bool running() const { return !m_address.empty(); }
    const std::string& address() const { return m_address; }
    const std::string& devicePath() const { return devicePath_; }

    bool command(const std::string& line)
    {
        std::fputs((line + "\n").c_str(), m_commands);
        std::fflush(m_commands);
        return readLine() == "OK";
    }

  private:
    std::string readLine()
    {
        char buffer[512];
        if (m_answers == nullptr || std::fgets(buffer, sizeof buffer, m_answers) == nullptr) {
            return {};
        }
        std::string line(buffer);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
            line.pop_back();
        }
        return line;
    }

    pid_t m_pid = -1;
    std::FILE* m_commands = nullptr;
    std::FILE* m_answers = nullptr;
    std::string m_address;
    std::string devicePath_;
};

// The stand-in running, the library's system bus made the stand-in's, and the library bound. MIDI ports of a JACK
// server that other tests may run are kept out of the listings by naming a server that does not run.
class BleOnBluez : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(bluez.running()) << "the BlueZ stand-in did not start (python3-dbusmock, dbus-daemon)";
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", bluez.address().c_str(), 1);
        ::setenv("JACK_DEFAULT_SERVER", "brovane-no-server-here", 1);
        ASSERT_TRUE(ble.load()) << ble.library.lastError();
    }

    BluezStandIn bluez;
    BleLibrary ble;
};

std::mutex receivedMutex;
std::vector<std::array<std::int32_t, 3>> received;

void onMessage(std::int32_t, std::int32_t status, std::int32_t data1, std::int32_t data2)
{
    std::lock_guard lock(receivedMutex);
    received.push_back({status, data1, data2});
}

TEST_F(BleOnBluez, APairedMidiDeviceIsListedConnectsDeliversAndDrops)
{

    const std::u16string text = ble.listText();
    const std::string id = "BLEGATT:" + bluez.devicePath();
    EXPECT_NE(narrow(text).find("Keys\t" + id + "\n"), std::string::npos) << narrow(text);

    const std::u16string id16(id.begin(), id.end());
    const auto h = static_cast<std::int32_t>(ble.open(id16.c_str(), &onMessage));
    ASSERT_TRUE(eventually([&] { return ble.state(h) == 1; })) << narrow(ble.noteOf(h));
    EXPECT_EQ(ble.noteOf(h), u"direct: ok");

    ASSERT_TRUE(bluez.command("value 80 80 90 3C 64"));
    ASSERT_TRUE(eventually([] {
        std::lock_guard lock(receivedMutex);
        return !received.empty();
    }));
    {
        std::lock_guard lock(receivedMutex);
        EXPECT_THAT(received, ::testing::ElementsAre(std::array<std::int32_t, 3>{0x90, 0x3C, 0x64}));
    }

    ASSERT_TRUE(bluez.command("connected 0"));
    ASSERT_TRUE(eventually([&] { return ble.noteOf(h) == u"direct: disconnected"; })) << narrow(ble.noteOf(h));
    EXPECT_EQ(ble.state(h), -1);
    ble.close(h);
}

TEST_F(BleOnBluez, DevicesThatBluezDoesNotKnowAreNotFound)
{
    struct Case {
        const char16_t* id;
        const char16_t* note;
    };
    const Case cases[] = {
        {u"BLEGATT:/org/bluez/hci0/dev_00_00_00_00_00_01", u"direct: device null"},
        {u"BLEGATT:ADDR:000000000001", u"direct: device not in range"},
    };
    for (const Case& c : cases) {
        const auto h = static_cast<std::int32_t>(ble.open(c.id, &onMessage));
        ASSERT_TRUE(eventually([&] { return ble.state(h) == -1; })) << narrow(c.id);
        EXPECT_EQ(ble.noteOf(h), c.note) << narrow(c.id);
        ble.close(h);
    }
}

TEST_F(BleOnBluez, DiscoveredMidiDevicesJoinTheListByAddress)
{
    // The first listing starts discovery; what is found afterwards shows in later ones.
    EXPECT_EQ(narrow(ble.listText()).find("BLEGATT:ADDR:"), std::string::npos);
    ASSERT_TRUE(bluez.command("advertise 00:00:00:00:12:34 Synth"));
    EXPECT_TRUE(eventually([&] {
        return narrow(ble.listText()).find("Synth\tBLEGATT:ADDR:000000001234\n") != std::string::npos;
    })) << narrow(ble.listText());
}

} // namespace
} // namespace brovane::ble::testing
