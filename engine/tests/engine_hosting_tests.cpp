// Hosting parts reached directly: the guard around process calls, with a processor of the test's own (results,
// exceptions and faults raised on the calling thread, more than once on one thread, and faults outside a process
// call left to the handler before ours); the render arguments at their limits.

#include "engine/offline_render.h"
#include "engine/plugin_slot.h"

#include <gtest/gtest.h>

#include <csignal>
#include <stdexcept>
#include <thread>

namespace brovane::engine {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

enum class Act { Ok, Error, Throw, RaiseSegv, RaiseFpe, RaiseBus };

class ScriptedProcessor : public IAudioProcessor {
  public:
    Act act = Act::Ok;
    tresult PLUGIN_API queryInterface(const TUID, void** obj) override
    {
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
    tresult PLUGIN_API setBusArrangements(SpeakerArrangement*, int32, SpeakerArrangement*, int32) override
    {
        return kResultOk;
    }
    tresult PLUGIN_API getBusArrangement(BusDirection, int32, SpeakerArrangement&) override { return kResultOk; }
    tresult PLUGIN_API canProcessSampleSize(int32) override { return kResultOk; }
    uint32 PLUGIN_API getLatencySamples() override { return 0; }
    tresult PLUGIN_API setupProcessing(ProcessSetup&) override { return kResultOk; }
    tresult PLUGIN_API setProcessing(TBool) override { return kResultOk; }
    tresult PLUGIN_API process(ProcessData&) override
    {
        switch (act) {
        case Act::Ok:
            return kResultOk;
        case Act::Error:
            return kInternalError;
        case Act::Throw:
            throw std::runtime_error("plug-in failure");
        case Act::RaiseSegv:
            std::raise(SIGSEGV);
            break;
        case Act::RaiseFpe:
            std::raise(SIGFPE);
            break;
        case Act::RaiseBus:
            std::raise(SIGBUS);
            break;
        }
        return kResultOk;
    }
    uint32 PLUGIN_API getTailSamples() override { return 0; }
};

volatile sig_atomic_t previousHandlerCalls = 0;
void previousHandler(int)
{
    previousHandlerCalls = previousHandlerCalls + 1;
}

TEST(SafeProcess, ResultsExceptionsAndFaultsOnTheCallingThread)
{
    // A handler installed before the guards', as a host application's crash reporter would be.
    struct sigaction mine {};
    mine.sa_handler = &previousHandler;
    sigemptyset(&mine.sa_mask);
    struct sigaction before {};
    ASSERT_EQ(sigaction(SIGBUS, &mine, &before), 0);
    prepareFaultGuards();

    ScriptedProcessor processor;
    ProcessData data;
    const struct {
        Act act;
        int result;
    } cases[] = {
        {Act::Ok, 1},         {Act::Error, 0},      {Act::Throw, -1},
        {Act::RaiseSegv, -1}, {Act::RaiseSegv, -1}, // the signal was unblocked after the first
        {Act::RaiseFpe, -1},  {Act::RaiseBus, -1},  {Act::Ok, 1},
    };
    for (const auto& c : cases) {
        processor.act = c.act;
        EXPECT_EQ(safeProcess(&processor, data), c.result) << static_cast<int>(c.act);
    }
    int onOtherThread = 0;
    std::thread([&] {
        processor.act = Act::RaiseFpe;
        onOtherThread = safeProcess(&processor, data);
    }).join();
    EXPECT_EQ(onOtherThread, -1);
    EXPECT_EQ(previousHandlerCalls, 0) << "faults inside a guarded call stay with the guard";

    std::raise(SIGBUS);
    EXPECT_EQ(previousHandlerCalls, 1) << "a fault outside any process call goes to the handler before ours";
    sigaction(SIGBUS, &before, nullptr);
}

TEST(RenderArguments, LimitsOfTheRenderExports)
{
    float out[2];
    const std::int32_t events[3] = {};
    const struct {
        const char* what;
        int slot, note, total, rate;
        bool withEvents;
        const std::int32_t* events;
        int count;
        int result;
    } cases[] = {
        {"ten minutes at 48 kHz", 0, 60, 28800000, 48000, false, nullptr, 0, 0},
        {"one frame more", 0, 60, 28800001, 48000, false, nullptr, 0, -1},
        {"ten minutes at 384 kHz does not overflow", 16, 127, 230400000, 384000, false, nullptr, 0, 0},
        {"lowest rate", 0, 0, 1, 8000, false, nullptr, 0, 0},
        {"events ignored by the plain export", 0, 60, 8, 48000, false, nullptr, 65, 0},
        {"64 events", 0, 60, 8, 48000, true, events, 64, 0},
        {"65 events", 0, 60, 8, 48000, true, events, 65, -1},
        {"null events", 0, 60, 8, 48000, true, nullptr, 1, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(checkRenderArguments(c.slot, out, c.note, c.total, c.rate, c.withEvents, c.events, c.count), c.result)
            << c.what;
}

} // namespace
} // namespace brovane::engine
