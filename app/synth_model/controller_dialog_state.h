#pragma once
// The "Breath Controller dhe Aftertouch" dialog's model: it holds nothing of its own and rereads the stored
// record for every view; each control hands one change to the play state, which stores it (the file at most once a
// second) and hands the engine the new record. Closing writes the settings file once. UI thread only.
#include "app/synth_engine/controller_response.h"
#include "app/synth_model/synth_play_state.h"

#include <optional>
#include <string>
#include <string_view>

namespace brovane::synth_model {

class ControllerDialogState {
  public:
    explicit ControllerDialogState(SynthPlayState& play);
    ~ControllerDialogState();
    ControllerDialogState(const ControllerDialogState&) = delete;
    ControllerDialogState& operator=(const ControllerDialogState&) = delete;

    const synth_engine::ControllerResponse& record() const { return m_play.controllerResponse(); }
    SynthPlayState& play() { return m_play; }

    // None picked counts as "off"; the first source chosen over "off" brings the volume amount to 100 when it is 0.
    void pickSource(const std::optional<std::string>& source);
    void setCurve(const std::string& curve);
    void setBreath(std::string_view target, double amount);
    void setAftertouch(std::string_view target, double amount);
    void setAtGain(double percent);
    void setAtFloor(double percent);
    void setAtCurve(const std::string& curve);
    void setVelShape(double shape);
    // The softest note never goes above the strongest, nor the strongest below the softest.
    void setVelMin(double velocity);
    void setVelMax(double velocity);
    // Everything off and neutral.
    void reset();

    bool showsCc2Note() const { return record().source == "cc2"; }
    bool showsBreathHint() const { return record().source != "off" && record().breathAmount("volume") == 0; }
    // The engine's breath level 0..1 while the synth runs and a source is chosen.
    std::optional<double> breathLevel() const;
    // Writes the settings file once; the dialog calls it however it is closed.
    void close();

  private:
    void update(const std::function<void(synth_engine::ControllerResponse&)>& change);

    SynthPlayState& m_play;
    bool closed_ = false;
};

} // namespace brovane::synth_model
