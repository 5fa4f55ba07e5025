// The Keyboard Set player dialog over KeyboardSetPlayerState: the four part rows, the split row with the pilot
// keyboard's name, the on-screen keys C2..C7 and the error of an output that did not open.
#pragma once

#include "app/shell/text_params.h"
#include "app/viewers/keyboard_set_player.h"

#include <QDialog>

#include <array>
#include <memory>

class QCheckBox;
class QLabel;
class QPushButton;

namespace brovane::viewers {

// The on-screen keys: white keys side by side over the width, black keys over their boundaries; pressed keys amber,
// the Lower zone tinted while the split is on.
class KeyboardSetKeys : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kFirstNote = 36;
    static constexpr int kLastNote = 96;

    explicit KeyboardSetKeys(KeyboardSetPlayerState& state, QWidget* parent = nullptr);
    // The note under a point, black keys first; -1 outside the keys.
    int noteAt(const QPoint& point) const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    KeyboardSetPlayerState& m_state;
    int m_mouseNote = -1;
};

class KeyboardSetPlayer : public QDialog {
    Q_OBJECT
  public:
    // The devices open at once: the output, then the pilot input. Factory Sounds are named from the catalogue of
    // `model` ("Pa4X" or "Pa5X"), the model of the page the Keyboard Set is played from.
    KeyboardSetPlayer(std::string name, KeyboardSetParts parts, merge::ResourceIndexPtr resources,
                      const std::string& model, const shell::Translator& translate,
                      const KeyboardSetPlayerState::LeaseOpener& openOutput,
                      const KeyboardSetPlayerState::InputOpener& openInput,
                      KeyboardSetPlayerState::SoundEditorOpener soundEditor = {},
                      KeyboardSetPlayerState::SoundFontBuilder buildSoundFont = {}, QWidget* parent = nullptr);
    ~KeyboardSetPlayer() override;

    KeyboardSetPlayerState& state() { return *m_state; }

  protected:
    void hideEvent(QHideEvent* event) override;

  private:
    void render();

    const shell::Translator& m_translate;
    std::unique_ptr<KeyboardSetPlayerState> m_state;
    std::array<QCheckBox*, 4> m_parts{};
    QCheckBox* m_split = nullptr;
    QLabel* m_splitKey = nullptr;
    QLabel* m_input = nullptr;
    QLabel* m_error = nullptr;
    QLabel* m_status = nullptr;
    QPushButton* m_send = nullptr;
    KeyboardSetKeys* m_keys = nullptr;
    KeyboardSetPlayerState::SoundEditorOpener m_soundEditor;
    KeyboardSetPlayerState::SoundFontBuilder m_buildSoundFont;
    shell::Subscription m_changes;
};

} // namespace brovane::viewers
