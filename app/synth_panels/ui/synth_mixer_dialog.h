#pragma once
// The synth mixer, a window beside the synth page that leaves the keyboard playable: a strip per part in use on the
// left ("mixChannels"), the master section on the right ("mixMaster") with the master level and volume and, under two
// tabs, the global effects or the Master Bus. Every control edits the window's objects at once and pushes them into the
// engine; closing keeps every change. The level bars and gain-reduction texts follow the meter revision alone.
#include "app/synth_panels/synth_mixer_dialog_state.h"

#include <QDialog>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QHBoxLayout;
class QPropertyAnimation;
class QScrollArea;
class QVBoxLayout;

namespace brovane::synth_panels {

class SynthMixerDialog;

// The strip of one part in the strip list, mixerStripWidth wide; built anew on every rebuild of the dialog. Its
// definition lives with the strips (mixer_strips.cpp), which use the dialog's row builders below.
QWidget* buildMixerStrip(SynthMixerDialog& dialog, int part, QWidget* parent);

class SynthMixerDialog final : public QDialog {
  public:
    explicit SynthMixerDialog(synth_window::MixerActions& mixer, QWidget* parent = nullptr);
    ~SynthMixerDialog() override;

    SynthMixerDialogState& state() { return *state_; }
    synth_window::MixerActions& mixer() { return m_mixer; }
    // How often the dialog was rebuilt (the meters are not counted).
    int renders() const { return m_renders; }

    // A parameter row 26 high: caption, a continuous slider keyed `key` over min..max (the thumb at the range end
    // for a stored value outside it) and the value text keyed key + "Value", which `valueText` builds from the
    // stored value after every move.
    QWidget* sliderRow(QWidget* parent, const std::string& key, const QString& caption,
                       std::function<void(double)> changed, std::function<std::string()> valueText, double value,
                       double min, double max);
    // The title of an on/off section, its gain-reduction text keyed key + "Meter" when `meterText` is given, and
    // the switch keyed `key`.
    QWidget* sectionHeader(QWidget* parent, const std::string& key, const QString& title, bool on,
                           std::function<void(bool)> changed,
                           std::function<std::optional<std::string>()> meterText = {});
    // A level bar that reads `level` again on every meter tick.
    QWidget* levelMeter(QWidget* parent, std::function<double()> level);
    // "Lock" with a padlock, amber while locked; a press calls `toggle` with the opposite value.
    QWidget* lockButton(QWidget* parent, const std::string& key, bool locked, std::function<void(bool)> toggle);
    // A heading in the section style, and a thin line between sections.
    QWidget* heading(QWidget* parent, const QString& text);
    QWidget* divider(QWidget* parent);

    // One strip width left (-1) or right (+1), animated; nothing before the list is laid out.
    void scrollChannels(int direction);
    // A rebuild once the event that asked for it is over (and, while a slider is held, once it is let go).
    void queueRender();
    QScrollArea* channels() const { return m_channels; }

  protected:
    void done(int result) override;

  private:
    void render();
    void buildTitleRow();
    void buildStrips();
    void buildMasterTop();
    QWidget* effectsPanel(QWidget* parent);
    QWidget* masterBusPanel(QWidget* parent);
    QString tr(const char* source, const shell::TextParams& params = {}) const;

    synth_window::MixerActions& m_mixer;
    std::unique_ptr<SynthMixerDialogState> state_;
    shell::Subscription changes_;
    QHBoxLayout* m_titleRow = nullptr;
    QScrollArea* m_channels = nullptr;
    QWidget* m_stripRow = nullptr;
    QVBoxLayout* m_masterTop = nullptr;
    QScrollArea* m_masterScroll = nullptr;
    QPointer<QPropertyAnimation> m_scrollAnimation;
    bool m_renderQueued = false;
    bool m_dragging = false;
    bool m_dirty = false;
    int m_renders = 0;
};

} // namespace brovane::synth_panels
