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
    return {"{n} nota × {v} forca = {j} regjistrime, rreth {m} minuta.",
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

} // namespace brovane::sampler
