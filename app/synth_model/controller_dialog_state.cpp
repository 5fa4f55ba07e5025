/*
 * Rounds and clamps what the dialog's controls send, and wraps each value in a small edit
 * function. update() passes that edit to the play state, which applies it to a freshly read copy
 * of the stored record. Record limits, such as the order of the softest and strongest velocity,
 * are therefore checked against the stored values at that moment.
 */
#include "app/synth_model/controller_dialog_state.h"
#include "app/synth_engine/synth_engine.h"

#include <algorithm>
#include <cmath>

namespace brovane::synth_model {

using synth_engine::ControllerResponse;

namespace {

// Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
int rounded(double value)
{
    return static_cast<int>(std::lround(value));
}

} // namespace

ControllerDialogState::ControllerDialogState(SynthPlayState& play) : m_play(play)
{
    // Forgetting the last save time lets the first change made here reach the file at once,
    // however recent the previous save was.
    m_play.lastControllerSave.reset();
}

ControllerDialogState::~ControllerDialogState()
{
    close();
}

void ControllerDialogState::update(const std::function<void(ControllerResponse&)>& change)
{
    m_play.updateControllerSettings(change);
}

void ControllerDialogState::pickSource(const std::optional<std::string>& source)
{
    update([&](ControllerResponse& r) {
        const std::string next = source.value_or("off");
        // This must run before the source is overwritten, since it tests the old one. Moving from
        // "off" to "cc2" with volume 0 sets 100, while switching between two active sources leaves
        // a volume of 0 alone.
        if (r.source == "off" && next != "off" && r.breathAmount("volume") == 0)
            r.setBreath("volume", 100);
        r.source = next;
    });
}

void ControllerDialogState::setCurve(const std::string& curve)
{
    update([&](ControllerResponse& r) { r.curve = curve; });
}

void ControllerDialogState::setBreath(std::string_view target, double amount)
{
    update([&](ControllerResponse& r) { r.setBreath(target, rounded(amount)); });
}

void ControllerDialogState::setAftertouch(std::string_view target, double amount)
{
    update([&](ControllerResponse& r) { r.setAftertouch(target, rounded(amount)); });
}

void ControllerDialogState::setAtGain(double percent)
{
    update([&](ControllerResponse& r) { r.atGain = std::clamp(rounded(percent), 0, 200); });
}

void ControllerDialogState::setAtFloor(double percent)
{
    update([&](ControllerResponse& r) { r.atFloor = std::clamp(rounded(percent), 0, 80); });
}

void ControllerDialogState::setAtCurve(const std::string& curve)
{
    update([&](ControllerResponse& r) { r.atCurve = curve; });
}

void ControllerDialogState::setVelShape(double shape)
{
    update([&](ControllerResponse& r) { r.velShape = std::clamp(rounded(shape), -100, 100); });
}

void ControllerDialogState::setVelMin(double velocity)
{
    // With velMax at 90, a request for 110 stores 90 and a request for 0 stores 1.
    update([&](ControllerResponse& r) { r.velMin = std::clamp(std::min(rounded(velocity), r.velMax), 1, 127); });
}

void ControllerDialogState::setVelMax(double velocity)
{
    update([&](ControllerResponse& r) { r.velMax = std::clamp(std::max(rounded(velocity), r.velMin), 1, 127); });
}

void ControllerDialogState::reset()
{
    update([](ControllerResponse& r) { r = ControllerResponse{}; });
}

std::optional<double> ControllerDialogState::breathLevel() const
{
    // The access stays alive until the return, so the level is read while the render thread is
    // kept off the engine. It is empty when no engine getter is set.
    const auto& link = m_play.windowLink();
    auto engine = link.engine ? link.engine() : EngineAccess();
    if (engine == nullptr || record().source == "off")
        return std::nullopt;
    return std::clamp(engine->controllerValue, 0.0, 1.0);
}

void ControllerDialogState::close()
{
    if (closed_)
        return;
    // Set before saving, so the destructor's own call does nothing after an explicit close. The
    // save picks up changes that the once-a-second limit kept out of the file.
    closed_ = true;
    m_play.saveSettings();
}

} // namespace brovane::synth_model
