// The view of the separated song above the transport bar: the toolbar (zoom, chord diagrams and, once the stems are
// transcribed, the notes chooser, the MIDI saves, the quantiser and the hand-offs to the style tools), the key and
// tempo line, and the timeline. Without a session the page shows the introduction panel in its place.
#pragma once

#include "app/stems/stems_page_state.h"

#include <QWidget>

class QComboBox;
class QLabel;
class QPushButton;
class QSlider;

namespace brovane::stems {

class StemsTimeline;

class StemsResultView : public QWidget {
  public:
    StemsResultView(StemsPageState& state, QWidget* parent);
    void render();
    StemsTimeline* timeline() const { return m_timeline; }

  private:
    StemsPageState& m_state;
    QLabel* m_zoomText = nullptr;
    QSlider* m_zoom = nullptr;
    QPushButton* m_diagrams = nullptr;
    QWidget* m_transcribed = nullptr;
    QLabel* m_notesText = nullptr;
    QComboBox* m_notes = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_savePerStem = nullptr;
    QPushButton* m_quantize = nullptr;
    QPushButton* m_toEditor = nullptr;
    QPushButton* m_makeStyle = nullptr;
    QLabel* m_keyTempo = nullptr;
    StemsTimeline* m_timeline = nullptr;
    // The chooser's entries as last filled, so a re-render keeps an open list as it is.
    std::vector<std::pair<std::string, std::string>> m_choices;
    std::string m_choicesLanguage;
};

// The page builds the view once and shows it while a session and its player are open.
StemsResultView* buildResultView(StemsPageState& state, QWidget* parent);

// The three steps of the page and where the separation runs, centred under a large icon.
class StemsIntroPanel : public QWidget {
  public:
    StemsIntroPanel(const shell::PageContext& context, QWidget* parent);
    void render();

  private:
    const shell::PageContext& m_context;
    QLabel* m_steps = nullptr;
    QLabel* m_note = nullptr;
};

StemsIntroPanel* buildIntroPanel(const shell::PageContext& context, QWidget* parent);

} // namespace brovane::stems
