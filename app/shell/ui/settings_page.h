#pragma once
// The settings page of the home screen (app/shell/settings_page_state.h), a tool of the page bar.

#include "app/shell/settings_page_state.h"

#include <QWidget>

#include <memory>
#include <string_view>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;

namespace brovane::shell {

class HomeScreen;

inline constexpr std::string_view kSettingsPageKey = "settings";

class SettingsPage : public QWidget {
    Q_OBJECT
  public:
    SettingsPage(PageContext& context, SettingsPageServices services,
                 std::function<void(const std::string&)> chooseLanguage, QWidget* parent = nullptr);
    ~SettingsPage() override;

    SettingsPageState& state() { return *state_; }

  private:
    void render();
    void retranslate();

    std::unique_ptr<SettingsPageState> state_;
    QLabel* m_title = nullptr;
    QLabel* m_modelLabel = nullptr;
    QComboBox* m_model = nullptr;
    QLabel* m_memoryLabel = nullptr;
    QSpinBox* m_memory = nullptr;
    QLabel* m_memoryNote = nullptr;
    QLabel* m_mergeHeading = nullptr;
    QCheckBox* m_playedOnly = nullptr;
    QCheckBox* m_usedDrumSamplesOnly = nullptr;
    QLabel* m_languageLabel = nullptr;
    QComboBox* language_ = nullptr;
    QLabel* m_dataFolder = nullptr;
    QPushButton* m_diagnostics = nullptr;
    QLabel* m_diagnosticsNote = nullptr;
    QLabel* m_status = nullptr;
    Subscription stateChanges_;
    Subscription languageChanges_;
};

// Puts the page on the home screen's bar under "Cilësimet"; its language choice is the home screen's.
void registerSettingsPage(HomeScreen& home, SettingsPageServices services);

} // namespace brovane::shell
