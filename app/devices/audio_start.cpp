#include "app/devices/audio_start.h"

#include "app/devices/audio_output.h"
#include "app/devices/auto_buffer.h"
#include "app/devices/engine_binding.h"
#include "app/devices/virtual_outputs.h"
#include "app/shell/translate.h"

#include <charconv>
#include <filesystem>
#include <system_error>

namespace brovane::devices {
namespace {

void loadStoredStalls(const shell::AppSettings& settings)
{
    auto& stalls = measuredStallsMs();
    stalls = {0.0, 0.0};
    const shell::Json stored = settings.get("autoBufferMs");
    if (!stored.is_array())
        return;
    for (std::size_t i = 0; i < 2 && i < stored.size(); ++i) {
        if (stored[i].is_number() && stored[i].get<double>() >= 0.0)
            stalls[i] = stored[i].get<double>();
    }
}

std::optional<int> slotOf(const std::string& key)
{
    int slot = -1;
    const auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), slot);
    if (error != std::errc() || end != key.data() + key.size() || slot < 0 || slot > 16)
        return std::nullopt;
    return slot;
}

} // namespace

void applyStoredAudioConfig(const shell::AppSettings& settings)
{
    if (!engineAvailable())
        return;
    configureEngineAudio(settings.getText("audioOut").value_or(std::string()),
                         static_cast<int>(settings.getInt("sampleRate")),
                         static_cast<int>(settings.getInt("bufferFrames")),
                         static_cast<int>(settings.getInt("bitDepth")), settings.getBool("exclusiveAudio"));
}

void startAudioDevices(shell::AppSettings& settings, const AudioStartOptions& options)
{
    setAutoBufferEnabled(settings.getBool("autoBuffer"));
    if (options.fastEngineInput != nullptr)
        *options.fastEngineInput = settings.getBool("synthFast");
    loadStoredStalls(settings);
    setMeasuredStallsSaveCallback([&settings] {
        const auto& stalls = measuredStallsMs();
        settings.set("autoBufferMs", shell::Json::array({stalls[0], stalls[1]}));
        settings.save();
    });
    setOutputVolume(settings.getReal("outputVolume"));
    if (!engineAvailable())
        return;
    applyStoredAudioConfig(settings);
    if (options.ui == nullptr || options.outputs == nullptr)
        return;
    const shell::Json slots = settings.get("vst");
    if (!slots.is_object())
        return;
    for (const auto& [key, value] : slots.items()) {
        const auto slot = slotOf(key);
        if (!slot || !value.is_string())
            continue;
        const std::string text = value.get<std::string>();
        const auto bar = text.find('|');
        const std::string path = text.substr(0, bar);
        std::optional<std::string> className;
        if (bar != std::string::npos)
            className = text.substr(bar + 1);
        std::error_code error;
        if (path.empty() || !std::filesystem::exists(path, error))
            continue;
        auto report = options.report;
        loadVstPlugin(*options.ui, *options.outputs, settings, *slot, path, className,
                      [report, slot](std::optional<shell::FailureText> failure) {
                          if (failure && report)
                              report(std::to_string(*slot) + ": " + shell::translate(failure->source, failure->params));
                      });
    }
}

} // namespace brovane::devices
