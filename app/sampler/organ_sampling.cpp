#include "app/sampler/organ_sampling.h"

#include "app/sampler/plugin_sampling.h"
#include "app/shell/text_helpers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace brovane::sampler {

int OrganSamplingSettings::noteCount() const
{
    return std::abs(highNote - lowNote) / std::max(step, 1) + 1;
}

double OrganSamplingSettings::estimatedSeconds() const
{
    return noteCount() * static_cast<double>(velocities.size()) * (holdSeconds + tailSeconds + 0.8);
}

std::optional<int> OrganSamplingState::midiByteField(std::string_view text)
{
    const std::string field = shell::trimmed(text);
    int value = -1;
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
    if (field.empty() || error != std::errc() || end != field.data() + field.size() || value < 0 || value > 127) {
        return std::nullopt;
    }
    return value;
}

std::vector<int> OrganSamplingState::velocities() const
{
    std::vector<int> result = typedVelocities(velocitiesText);
    std::sort(result.begin(), result.end());
    result.erase(std::unique(result.begin(), result.end()), result.end());
    return result;
}

std::optional<OrganSamplingSettings> OrganSamplingState::settings() const
{
    std::vector<int> layers = velocities();
    if (midiOutputs.empty() || layers.empty()) {
        return std::nullopt;
    }
    OrganSamplingSettings s;
    s.outputIndex = outputIndex;
    s.channel = std::clamp(channel, 0, 15);
    s.bankMsb = midiByteField(bankMsbText);
    s.bankLsb = midiByteField(bankLsbText);
    s.program = midiByteField(programText);
    s.inputDeviceId = inputDeviceId;
    s.lowNote = std::min(lowNote, highNote);
    s.highNote = std::max(lowNote, highNote);
    s.step = std::clamp(step, 1, 12);
    s.velocities = std::move(layers);
    s.holdSeconds = holdSeconds;
    s.tailSeconds = tailSeconds;
    s.autoLoop = autoLoop;
    s.name = shell::trimmed(nameText);
    if (s.name.empty()) {
        s.name = "Korg";
    }
    return s;
}

StatusPart OrganSamplingState::planLine() const
{
    const std::optional<OrganSamplingSettings> s = settings();
    if (!s) {
        return {midiOutputs.empty() ? "Nuk u gjet asnjë dalje MIDI. Lidh organon me USB dhe hape përsëri këtë dritare."
                                    : "Shkruaj të paktën një forcë (1-127).",
                {}};
    }
    const int notes = s->noteCount();
    const int layers = static_cast<int>(s->velocities.size());
    return {"{n} {n|notë|nota} × {v} {v|forcë|forca} = {j} {j|regjistrim|regjistrime}, rreth {m} {m|minutë|minuta}.",
            {{"n", std::to_string(notes)},
             {"v", std::to_string(layers)},
             {"j", std::to_string(notes * layers)},
             {"m", std::to_string(static_cast<int>(std::ceil(s->estimatedSeconds() / 60.0)))}}};
}

void OrganSamplingState::meterTick(double peak)
{
    if (!std::isfinite(peak)) {
        peak = 0;
    }
    level = peak > level ? peak : level * 0.8;
    peakHold = std::max(peakHold, peak);
}

StatusPart testNoteVerdict(double peakHold)
{
    if (peakHold < 0.01) {
        return {"Nuk erdhi zë te hyrja e audios. Kontrollo kabllon e audios, hyrjen e zgjedhur dhe daljen MIDI.", {}};
    }
    if (peakHold > 0.98) {
        return {"Zëri vjen shumë i fortë dhe pritet. Ule volumin e organos ose të hyrjes.", {}};
    }
    return {"Zëri mbërrin (niveli {p}%). Mund të nisësh.",
            {{"p", std::to_string(static_cast<int>(std::lround(peakHold * 100)))}}};
}

nlohmann::ordered_json OrganSamplingState::rememberedFields() const
{
    nlohmann::ordered_json fields = {
        {"output", outputIndex}, {"channel", channel},           {"lowNote", lowNote},         {"highNote", highNote},
        {"step", step},          {"holdSeconds", holdSeconds},   {"tailSeconds", tailSeconds}, {"autoLoop", autoLoop},
        {"name", nameText},      {"velocities", velocitiesText}, {"bankMsb", bankMsbText},     {"bankLsb", bankLsbText},
        {"program", programText}};
    if (inputDeviceId) {
        fields["input"] = *inputDeviceId;
    }
    return fields;
}

void OrganSamplingState::restoreRemembered(const nlohmann::ordered_json& fields)
{
    if (!fields.is_object()) {
        return;
    }
    const auto number = [&](const char* key, int low, int high, int& into) {
        if (const auto it = fields.find(key); it != fields.end() && it->is_number_integer()) {
            const auto value = it->get<long long>();
            if (value >= low && value <= high) {
                into = static_cast<int>(value);
            }
        }
    };
    const auto seconds = [&](const char* key, double low, double high, double& into) {
        if (const auto it = fields.find(key); it != fields.end() && it->is_number()) {
            const double value = it->get<double>();
            if (value >= low && value <= high) {
                into = value;
            }
        }
    };
    const auto text = [&](const char* key, std::string& into) {
        if (const auto it = fields.find(key); it != fields.end() && it->is_string()) {
            into = it->get<std::string>().substr(0, 200);
        }
    };
    number("output", 0, std::max(0, static_cast<int>(midiOutputs.size()) - 1), outputIndex);
    number("channel", 0, 15, channel);
    number("lowNote", 0, 127, lowNote);
    number("highNote", 0, 127, highNote);
    number("step", 1, 12, step);
    seconds("holdSeconds", 0.5, 10.0, holdSeconds);
    seconds("tailSeconds", 0.2, 6.0, tailSeconds);
    if (const auto it = fields.find("autoLoop"); it != fields.end() && it->is_boolean()) {
        autoLoop = it->get<bool>();
    }
    text("name", nameText);
    text("velocities", velocitiesText);
    text("bankMsb", bankMsbText);
    text("bankLsb", bankLsbText);
    text("program", programText);
    if (const auto it = fields.find("input"); it != fields.end() && it->is_string()) {
        inputDeviceId = it->get<std::string>();
    }
}

} // namespace brovane::sampler
