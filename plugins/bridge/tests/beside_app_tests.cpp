// The Bridge's tests beside a running program of the same user: the built `brovane --synth` (test mode, a data
// folder of its own, no display) plays into the block a DAW's Bridge holds, while this test runs the Bridge's round
// trip on a block of its own. The program's block is neither removed nor written by the test, and the program plays
// on.
#include "plugins/bridge/tests/bridge_fixture.h"

#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace brovane::plugins::bridge::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The inode of the shared memory object under `name`; 0 when there is none.
ino_t objectOf(const std::string& name)
{
    const int fd = ::shm_open(name.c_str(), O_RDONLY, 0);
    if (fd < 0)
        return 0;
    struct stat info {};
    const ino_t inode = ::fstat(fd, &info) == 0 ? info.st_ino : 0;
    ::close(fd);
    return inode;
}

struct BesideTheApp : BridgeTest {
    void SetUp() override
    {
        char pattern[] = "/tmp/brovane-beside-app-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        data = pattern;
    }
    void TearDown() override
    {
        if (program > 0) {
            ::kill(program, SIGKILL);
            int ignored = 0;
            ::waitpid(program, &ignored, 0);
        }
        daw.reset();
        platform::SharedMemory::remove(programBlock);
        std::error_code ignored;
        fs::remove_all(data, ignored);
        BridgeTest::TearDown();
    }
    // The program, started as a user starts it from the DAW, with the environment of this test.
    void start()
    {
        const std::pair<const char*, std::string> settings[] = {{"BROVANE_TEST_MODE", "1"},
                                                                {"BROVANE_DATA", data.string()},
                                                                {"QT_QPA_PLATFORM", "offscreen"},
                                                                {"BROVANE_BRIDGE_BLOCK", programBlock}};
        for (const auto& [key, value] : settings)
            ::setenv(key, value.c_str(), 1);
        const auto started = platform::spawnProgram(BROVANE_EXECUTABLE, {"--synth"});
        ::unsetenv("BROVANE_BRIDGE_BLOCK");
        ASSERT_TRUE(started.has_value());
        program = *started;
    }
    bool programRuns()
    {
        int status = 0;
        return program > 0 && ::waitpid(program, &status, WNOHANG) == 0;
    }
    // One DAW block of the program's Bridge, on the steady clock.
    void dawBlock()
    {
        Block block(256);
        daw->process(block.data);
    }
    // DAW blocks every few milliseconds until `done` or the wait runs out.
    bool playUntil(const std::function<bool()>& done, std::chrono::seconds wait)
    {
        const auto until = std::chrono::steady_clock::now() + wait;
        while (std::chrono::steady_clock::now() < until) {
            dawBlock();
            if (done())
                return true;
            if (!programRuns())
                return false;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }

    fs::path data;
    std::string programBlock = "/BrovaneBridge-beside-app-" + std::to_string(::getpid());
    std::unique_ptr<Bridge, void (*)(Bridge*)> daw{nullptr, [](Bridge* b) { b->release(); }};
    pid_t program = -1;
};

TEST_F(BesideTheApp, TheRoundTripOnItsOwnBlockLeavesTheProgramsBlockAndTheProgramAlone)
{
    platform::SharedMemory::remove(programBlock);
    daw.reset(new Bridge(programBlock));
    daw->initialize(nullptr);
    ASSERT_NE(daw->block(), nullptr);
    Steinberg::Vst::ProcessSetup setup{Steinberg::Vst::kRealtime, Steinberg::Vst::kSample32, 256, 48000.0};
    daw->setupProcessing(setup);
    start();
    BridgeBlock& served = *daw->block();
    ASSERT_TRUE(playUntil([&] { return daw->status() == BridgeStatus::connected && served.audioWrite > 4096; }, 60s))
        << (programRuns() ? "the program did not link to its block" : "the program ended");
    const ino_t object = objectOf(programBlock);
    ASSERT_NE(object, 0u);

    // The round trip on this test's own block: a note goes out, the app's frames come back.
    Bridge& mine = bridge();
    app().attach();
    app().writeFrames(512);
    Block block(256);
    block.events.noteOn(10, 64, 0.5f);
    mine.process(block.data);
    EXPECT_EQ(block.left[0], frameMark(0));
    EXPECT_EQ(block.left[255], frameMark(255));
    const auto midi = app().takeMidi();
    ASSERT_EQ(midi.size(), 1u);
    EXPECT_EQ(midi[0].message & 0xFFFF, 0x90u | 64u << 8);
    EXPECT_EQ(midi[0].frameTime, 10u);
    mine.terminate();
    m_app.reset();
    platform::SharedMemory::remove(name);

    // The program's block is the one it had, still linked, and the program keeps filling it.
    EXPECT_EQ(objectOf(programBlock), object);
    EXPECT_EQ(served.magic, BridgeBlock::magicWord);
    EXPECT_EQ(served.ownerToken, daw->token());
    const std::uint32_t written = shared::load(served.audioWrite);
    EXPECT_TRUE(playUntil([&] { return shared::load(served.audioWrite) - written > 4096; }, 20s));
    EXPECT_EQ(daw->status(), BridgeStatus::connected);
    EXPECT_TRUE(programRuns());
}

} // namespace
} // namespace brovane::plugins::bridge::testing
