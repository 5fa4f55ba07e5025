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
    QLabel* title_ = nullptr;
    QLabel* modelLabel_ = nullptr;
    QComboBox* model_ = nullptr;
    QLabel* memoryLabel_ = nullptr;
    QSpinBox* memory_ = nullptr;
    QLabel* memoryNote_ = nullptr;
    QLabel* mergeHeading_ = nullptr;
    QCheckBox* playedOnly_ = nullptr;
    QCheckBox* usedDrumSamplesOnly_ = nullptr;
    QLabel* languageLabel_ = nullptr;
    QComboBox* language_ = nullptr;
    QLabel* dataFolder_ = nullptr;
    QPushButton* diagnostics_ = nullptr;
    QLabel* diagnosticsNote_ = nullptr;
    QLabel* status_ = nullptr;
    Subscription stateChanges_;
    Subscription languageChanges_;
};

// Puts the page on the home screen's bar under "Cilësimet"; its language choice is the home screen's.
void registerSettingsPage(HomeScreen& home, SettingsPageServices services);

} // namespace brovane::shell
