#pragma once
// The sound browser in the synth window's centre: the search, the family and favourites filters, the count line and
// the sounds of the page, with the page bar and the jump to a sound's number. It stays while the page rebuilds, so
// the search keeps its focus; refresh() redraws it from its state.
#include "app/synth_panels/sound_browser_state.h"

#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QAbstractButton;
class QScrollArea;
class QVBoxLayout;

namespace brovane::synth_panels {

class SoundBrowser final : public QWidget {
  public:
    explicit SoundBrowser(SoundBrowserState& browser, QWidget* parent = nullptr);
    void refresh();
    // A bar the caller shows above the search (the page's switch to the performances), which scrolls with the
    // header when the browser is low; null gives the bar back, out of the browser's layout.
    void setTopBar(QWidget* bar);

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

  private:
    void renderRows();
    // Below the height the list needs beside its header, the header and the unpaged list scroll together.
    void setCompact(bool compact);
    QWidget* soundRow(std::size_t index, bool showLibrary, QWidget* parent);
    // The "Nr." dialog: a whole number, or none.
    std::optional<int> askSoundNumber();

    SoundBrowserState& browser_;
    QLineEdit* m_search = nullptr;
    QComboBox* m_family = nullptr;
    QAbstractButton* m_favourites = nullptr;
    QLabel* m_count = nullptr;
    QWidget* m_listArea = nullptr;
    QWidget* m_rows = nullptr;
    bool m_paged = false;
    QVBoxLayout* column_ = nullptr;
    QWidget* m_header = nullptr;
    QWidget* m_topBar = nullptr;
    QScrollArea* m_compactScroll = nullptr;
    bool m_compact = false;
};

} // namespace brovane::synth_panels
