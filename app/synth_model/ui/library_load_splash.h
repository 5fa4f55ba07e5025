// The synth alone (synth mode) starts while its sound library loads: until the load ends the home screen shows this
// splash over its pages, with the file the load reads and how many of its files are done. When the load ends it
// goes, and the files that failed to load are told in one message.
#pragma once

#include "app/shell/listeners.h"

#include <QWidget>

class QLabel;
class QProgressBar;

namespace brovane::shell {
class HomeScreen;
struct PageContext;
} // namespace brovane::shell

namespace brovane::synth_model {

inline constexpr const char* librarySplashText = "Vex Synth po ngarkon bibliotekën e tingujve...";
inline constexpr const char* librarySplashFileText = "{f} ({i} nga {n})";
inline constexpr const char* librarySplashLinkText = "Po lidh bibliotekat që lexohen nga disku...";
inline constexpr const char* libraryLoadFailedTitle = "Biblioteka e tingujve";
inline constexpr const char* libraryLoadFailedText = "Këta skedarë të bibliotekës së tingujve nuk u ngarkuan:\n{e}";

class LibraryLoadSplash : public QWidget {
    Q_OBJECT
  public:
    // Covers `home` while a load runs; shown at once when one runs already.
    LibraryLoadSplash(shell::PageContext& context, QWidget* home);
    ~LibraryLoadSplash() override;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void follow(bool loading);
    void render();

    shell::PageContext& context_;
    QLabel* m_text = nullptr;
    QLabel* file_ = nullptr;
    QProgressBar* m_progress = nullptr;
    int m_loadingListener = 0;
    shell::Subscription m_steps;
    shell::Subscription language_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// In synth mode, puts the splash over the home screen; in the other modes it does nothing.
void installLibraryLoadSplash(shell::HomeScreen& home);

} // namespace brovane::synth_model
