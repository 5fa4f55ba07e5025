#include "app/devices/audio_checks.h"

#include "app/devices/engine_binding.h"
#include "app/shell/user_error.h"

#include <cmath>
#include <exception>
#include <memory>

namespace brovane::devices {

std::map<LatencyKey, double>& measuredLatencyTable()
{
    static std::map<LatencyKey, double> table;
    return table;
}

double expectedLatencyMs(int bufferFrames, int sampleRate, bool exclusive, bool engineLoaded)
{
    const auto& table = measuredLatencyTable();
    if (const auto hit = table.find({bufferFrames, sampleRate, exclusive}); hit != table.end())
        return hit->second;
    if (sampleRate <= 0)
        return 0.0;
    if (engineLoaded)
        return (2.0 * bufferFrames + 128.0) * 1000.0 / sampleRate;
    return bufferBlocksLatencyMs(bufferFrames, sampleRate);
}

TestToneRender::TestToneRender(int sampleRate) : step(sampleRate > 0 ? 2764.601535159018 / sampleRate : 0.0) {}

void TestToneRender::operator()(std::int16_t* samples, std::size_t count)
{
    for (std::size_t i = 0; i + 1 < count; i += 2) {
        const auto s = static_cast<std::int16_t>(std::lround(std::sin(phase) * 6000.0));
        phase += step;
        samples[i] = s;
        samples[i + 1] = s;
    }
}

void playTestTone(shell::UiThread& ui, int bits, std::uint32_t device, bool exclusive, int bufferFrames, int sampleRate,
                  std::function<void(const TestToneResult&)> done,
                  std::function<void(const shell::FailureText&)> failed)
{
    std::shared_ptr<AudioOutput> output = openAudioOutput(bits, device, bufferFrames, sampleRate, exclusive);
    output->setIgnoreHeavyScreens(true);
    try {
        // The tone's state is its own: a gate nobody else takes lets it play from the render thread.
        output->start(TestToneRender(sampleRate), std::make_shared<std::recursive_mutex>());
    }
    catch (...) {
        output->close();
        throw;
    }
    ui.startOneShot(std::chrono::milliseconds(800), [output, done = std::move(done), failed = std::move(failed)] {
        TestToneResult result;
        std::optional<shell::FailureText> error;
        try {
            result.totalMs = output->latencyMs();
            result.exclusive = output->isEngineStream() && engineExclusiveActive();
            result.asio = output->isEngineStream() && callEngineInt("bv_asio_on") == 1;
            result.deviceMs = output->deviceLatencyMs();
            result.queueMs = output->queueMs();
            result.underruns = output->dropouts().value_or(0);
        }
        catch (const std::exception& e) {
            error = shell::userErrorSource(e);
        }
        output->close();
        if (error) {
            if (failed)
                failed(*error);
        }
        else if (done) {
            done(result);
        }
    });
}

} // namespace brovane::devices
