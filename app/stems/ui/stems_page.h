// The page "Stems": the song's title line, the action buttons, the busy row, the message line and the stem strips,
// laid out over the page state (app/stems/stems_page_state.h). Every control carries its key as objectName. The page
// takes the keyboard: Space plays or pauses, A and B set the loop points, L switches the loop.
#pragma once

#include "app/stems/stems_page_state.h"

#include <QWidget>

#include <memory>
#include <vector>

class QCheckBox;
class QHBoxLayout;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QSlider;

namespace brovane::shell {
class HomeScreen;
}

namespace brovane::stems_app {

class StemsIntroPanel;
class StemsResultView;
class StemsTransport;

// The stem kinds' colours, as "#RRGGBB".
const char* stemColour(StemKind kind);

// One stem's strip: badge, label, fader, level, mute and solo, and the export tick.
class StemStrip : public QWidget {
  public:
    StemStrip(StemsPageState& state, std::size_t track, QWidget* parent);
    void render();
    std::size_t track() const { return m_track; }

  private:
    StemsPageState& m_state;
    std::size_t m_track;
    QLabel* m_badge = nullptr;
    QLabel* m_label = nullptr;
    QLabel* m_kind = nullptr;
    QSlider* m_fader = nullptr;
    QLabel* m_level = nullptr;
    QPushButton* m_mute = nullptr;
    QPushButton* m_solo = nullptr;
    QCheckBox* m_include = nullptr;
    QLabel* m_includeText = nullptr;
};

class StemsPage : public QWidget {
  public:
    explicit StemsPage(shell::PageContext& context, QWidget* parent = nullptr);
    ~StemsPage() override;

    StemsPageState& state() { return *m_state; }

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    void render();
    void renderStrips();
    void renderChordList();
    QString tr(const std::string& source, const shell::TextParams& params = {}) const;

    shell::PageContext& m_context;
    std::shared_ptr<StemsPageState> m_state;
    shell::Subscription m_subscription;
    shell::Subscription m_languageSubscription;

    QLabel* m_title = nullptr;
    QLabel* m_songLine = nullptr;
    QPushButton* m_open = nullptr;
    QPushButton* m_split = nullptr;
    QPushButton* m_chords = nullptr;
    QPushButton* m_midi = nullptr;
    QPushButton* m_export = nullptr;
    QWidget* m_busyRow = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_busyText = nullptr;
    QPushButton* m_cancel = nullptr;
    QLabel* m_message = nullptr;
    QWidget* m_chordRow = nullptr;
    QLabel* m_chordTitle = nullptr;
    QListWidget* m_chordList = nullptr;
    // The entries the list holds: it is refilled only when a scan changes them, not on every playback tick.
    std::vector<std::string> m_chordEntries;
    StemsResultView* m_result = nullptr;
    StemsTransport* m_transport = nullptr;
    StemsIntroPanel* m_intro = nullptr;
    QWidget* m_stripBand = nullptr;
    QScrollArea* m_stripScroll = nullptr;
    QWidget* m_stripRow = nullptr;
    QHBoxLayout* m_stripLayout = nullptr;
    QWidget* m_quietNote = nullptr;
    QLabel* m_quietText = nullptr;
    QPushButton* m_quietToggle = nullptr;
    std::vector<StemStrip*> m_strips;
    // The tracks the strips were built for: they are rebuilt only when these change, so a dragged fader stays.
    std::vector<std::size_t> m_stripTracks;
    int m_stripGeneration = -1;
};

// Registers the page with the home screen under the key "stems": "Krijo stil" places its styles in the workspace and
// shows the home screen's "styleEditor" page.
void registerStemsPage(shell::HomeScreen& home, std::shared_ptr<merge::MergeWorkspace> workspace = nullptr);

} // namespace brovane::stems_app
