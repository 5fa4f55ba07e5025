// The sound viewer dialog over SoundViewerState: the header, the oscillator chips, the key row with its sliders,
// the 128 keys drawn in one scrolling strip, the Drum Kit's layers panel or the Sound's zone list, where the Sound is
// used, and the actions.
#pragma once

#include "app/shell/interaction.h"
#include "app/shell/text_params.h"
#include "app/viewers/sound_viewer.h"

#include <QDialog>

#include <array>
#include <memory>

class QLabel;
class QPushButton;
class QScrollArea;
class QSlider;
class QVBoxLayout;
class QWidget;

namespace brovane::viewers {

// All 128 keys: white keys every 22 pixels (21 wide, 110 high), black keys 14 wide and 68.2 high, 15 pixels right
// of the white key below them; a 5-pixel strip on top shows a set sample (green) or a factory sample (blue).
class SoundViewerKeys : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kWhiteStep = 22;
    static constexpr int kHeight = 110;

    explicit SoundViewerKeys(SoundViewerState& state, QWidget* parent = nullptr);
    // The key's rectangle in the strip, and the key under a point (black keys first; -1 outside).
    QRectF keyRect(int key) const;
    int keyAt(const QPointF& point) const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    SoundViewerState& m_state;
    int m_mouseKey = -1;
};

class SoundViewer : public QDialog {
    Q_OBJECT
  public:
    // The private synth and the pilot keyboard open at once.
    SoundViewer(merge::ResourceIndexPtr index, formats::SoundEntry sound, std::vector<std::string> usageLines,
                SoundViewerState::OnSave onSave, ViewerSynthFactory synthFactory,
                const SoundViewerState::InputOpener& openInput, shell::Interaction& interaction,
                const shell::Translator& translate, QWidget* parent = nullptr);
    ~SoundViewer() override;

    SoundViewerState& state() { return *m_state; }
    SoundViewerKeys& keys() { return *m_keys; }
    QScrollArea& keyScroll() { return *m_keyScroll; }
    // Puts the layer report on the clipboard.
    void copyReport();

  protected:
    void reject() override; // Escape and the window's close button ask like "Mbyll"

  private:
    void render();
    void buildZones();
    void renderLayers();
    void requestClose();

    const shell::Translator& m_translate;
    shell::Interaction& m_interaction;
    std::unique_ptr<SoundViewerState> m_state;
    QLabel* m_keyTitle = nullptr;
    QLabel* m_keySample = nullptr;
    QLabel* m_pilot = nullptr;
    QSlider* m_velocity = nullptr;
    QSlider* m_volume = nullptr;
    std::vector<QPushButton*> m_oscillatorChips;
    QScrollArea* m_keyScroll = nullptr;
    SoundViewerKeys* m_keys = nullptr;
    QLabel* m_note = nullptr;
    // Layers panel.
    QWidget* m_layers = nullptr;
    QWidget* m_chips = nullptr;
    std::vector<QPushButton*> m_chipButtons;
    int m_chipsKey = -1;
    std::size_t m_chipsCount = 0;
    QLabel* m_source = nullptr;
    std::array<QWidget*, 6> m_valueRows{};
    std::array<QSlider*, 6> m_valueSliders{};
    std::array<QLabel*, 6> m_valueTexts{};
    QLabel* m_readOnlyFormat = nullptr;
    QPushButton* m_restore = nullptr;
    QLabel* m_notice = nullptr;
    // Zone list.
    QWidget* m_zones = nullptr;
    std::vector<QPushButton*> m_zoneRows;
    std::vector<std::pair<int, int>> m_zoneRanges;
    QPushButton* m_save = nullptr;
    bool m_closing = false;
    shell::Subscription m_changes;
};

} // namespace brovane::viewers
