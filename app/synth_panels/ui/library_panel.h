#pragma once
// The column "LIBRARIA" beside the sound browser: one tile per library with its sound count (a tap filters the
// browser), the streaming roots and the libraries that failed to load, the memory line and the library actions;
// collapsed to a narrow strip on request. It keeps no state of its own: refresh() rebuilds it from the window's.
#include "app/synth_panels/library_panel_state.h"

#include <QFrame>

class QHBoxLayout;
class QVBoxLayout;

namespace brovane::synth_panels {

class LibraryPanel final : public QFrame {
  public:
    LibraryPanel(LibraryPanelState& state, QWidget* parent = nullptr);
    void refresh();

  private:
    void buildCollapsed();
    void buildExpanded();
    QHBoxLayout* tileRow(QFrame* tile, int icon, const std::string& title, int titleWidth, const std::string& subtitle);
    QWidget* libraryTile(const std::optional<std::string>& name, const std::string& label, int count, bool readOnly,
                         int icon, QWidget* parent);
    QWidget* infoTile(const std::string& key, int icon, const std::string& title, const std::string& subtitle,
                      QWidget* trailing, QWidget* parent);
    QWidget* buttons(QWidget* parent);
    std::string tr(const char* source, const shell::TextParams& params = {}) const;

    LibraryPanelState& state_;
    QVBoxLayout* root_ = nullptr;
    int m_listScroll = 0;
};

} // namespace brovane::synth_panels
