#pragma once
// "Harmonia dhe Iso": the modal dialog over HarmonyDialogState. Its content is laid out anew after every change
// (never under a dragged slider), so the voices, the touch keyboard and the example always agree.
#include "app/shell/page_context.h"
#include "app/synth_panels/harmony_dialog_state.h"

#include <QDialog>

#include <optional>

class QComboBox;
class QScrollArea;

namespace brovane::synth_panels {

class HarmonyDialogWidget final : public QDialog {
  public:
    HarmonyDialogWidget(HarmonyDialog dialog, const shell::PageContext& context, QWidget* parent = nullptr);

    HarmonyDialogState& state() { return state_; }
    // Set by "Përdor".
    const std::optional<synth_model::HarmonyPreset>& result() const { return m_result; }

  private:
    QString tr(const char* source, const shell::TextParams& params = {}) const;
    void rebuild();
    void queueRebuild();
    QWidget* buildContent();
    QWidget* buildVoiceCard(std::size_t voice, QWidget* parent);
    void fillPresetList();

    const shell::PageContext& context_;
    HarmonyDialogState state_;
    shell::Subscription changes_;
    QComboBox* m_presets = nullptr;
    QScrollArea* m_scroll = nullptr;
    bool m_queued = false;
    std::optional<synth_model::HarmonyPreset> m_result;
};

// Runs the dialog over `parent`: the preset to use, or none when it was closed.
std::optional<synth_model::HarmonyPreset> showHarmonyDialog(shell::PageContext& context, QWidget* parent,
                                                            const synth_model::HarmonyPreset& preset,
                                                            const std::string& scaleName, int tonic);

} // namespace brovane::synth_panels
