// Takes the engine library decision in a fresh process, from the environment it was started with, and prints
// what the binding answers, one "key=value" line each.
#include "app/devices/engine_binding.h"
#include "app/devices/tests/engine/engine_stub.h"
#include "platform/dynlib.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

using namespace brovane::devices;

int main(int argc, char** argv)
{
    // Several threads ask at once: one decision, one library.
    const bool threads = argc > 1 && std::strcmp(argv[1], "threads") == 0;
    std::vector<const void*> seen(8, nullptr);
    if (threads) {
        std::vector<std::thread> workers;
        for (std::size_t i = 0; i < seen.size(); ++i)
            workers.emplace_back([&seen, i] { seen[i] = vstLibrary(); });
        for (auto& w : workers)
            w.join();
        bool same = true;
        for (const void* p : seen)
            same = same && p == seen[0];
        std::printf("same=%d\n", same ? 1 : 0);
    }
    std::printf("available=%d\n", engineAvailable() ? 1 : 0);
    if (argc > 1 && std::strcmp(argv[1], "decide") == 0) {
        const auto path = vstLibraryPath();
        std::printf("path=%s\n", path ? path->string().c_str() : "none");
        return 0;
    }
    configureEngineAudio("Speakers", 48000, 256, 24, true);
    std::printf("stream=%d\n", openEngineStream());
    std::printf("sincePull=%d\n", engineSincePullUs());
    std::printf("pullFrames=%d\n", enginePullFrames());
    std::printf("asioOn=%d\n", callEngineInt("bv_asio_on"));
    std::printf("master=%d\n", setEngineMasterGain(0.5) ? 1 : 0);
    std::printf("drivers=%zu\n", listEngineAsioDrivers().size());
    std::printf("program=%s\n", pluginProgramName(0).value_or("none").c_str());
    std::printf("slot=%s\n", vstSlotName(0).value_or("none").c_str());
    std::printf("load=%s\n", loadVstPluginNow(0, "/x.vst3", std::nullopt).value_or("none").c_str());
    if (engineAvailable()) {
        brovane::platform::DynamicLibrary same;
        if (same.open(std::getenv("BROVANE_VST_DLL"))) {
            auto state = same.function<EngineStubState* (*)()>("stub_state")();
            std::printf("silent=%d\n", state->silentValue);
            std::printf("silentCalls=%d\n", state->silentCalls);
            std::printf("exclusive=%d\n", state->exclusive);
        }
    }
    return 0;
}
