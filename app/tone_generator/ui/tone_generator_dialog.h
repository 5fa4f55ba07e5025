#pragma once
// The sound designer as a modal dialog of 1240 x 800 (it scrolls when the screen is smaller, and a tap outside
// does not close it): the header with the name, the start-from menu, the category and "Surprizë", the three tabs,
// the preview keyboard and the bottom bar with the status, "Mbyll", "Eksporto .sf2" and "Ruaj". It only lays out
// and binds; what it does is the state's.
#include "app/shell/page_context.h"
#include "app/tone_generator/tone_generator_state.h"
#include "app/tone_generator/tone_preview_keyboard.h"
#include "app/tone_generator/ui/oscillator_editor.h"

#include <QDialog>

#include <memory>
#include <optional>
#include <string>

class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QScrollArea;
class QStackedWidget;

namespace brovane::tone_generator {

class TonePreviewKeyboardView;

class ToneGeneratorDialog final : public QDialog {
  public:
    static constexpr int designWidth = 1240;
    static constexpr int designHeight = 800;

    ToneGeneratorDialog(shell::PageContext& context, ToneGeneratorDialogInputs inputs, QWidget* parent = nullptr);
    ~ToneGeneratorDialog() override;

    ToneGeneratorState& state() { return *state_; }
    TonePreviewKeyboard& keyboard() { return *keyboard_; }

    void done(int result) override;
    // "Mbyll", Escape and the window's close button: a changed design asks first.
    void reject() override;

  private:
    QString tr(const char* source, const shell::TextParams& params = {}) const;
    QWidget* buildHeader(QWidget* parent);
    QWidget* buildTabs(QWidget* parent);
    QWidget* buildBottomBar(QWidget* parent);
    void queueRender();
    void render();
    void renderOscillators();
    void save();

    shell::PageContext& context_;
    std::unique_ptr<ToneGeneratorState> state_;
    std::unique_ptr<TonePreviewKeyboard> keyboard_;
    shell::Subscription changes_;
    QLineEdit* name_ = nullptr;
    QComboBox* preset_ = nullptr;
    QComboBox* category_ = nullptr;
    QButtonGroup* tabs_ = nullptr;
    QStackedWidget* tabPages_ = nullptr;
    TonePreviewKeyboardView* keys_ = nullptr;
    QLabel* note_ = nullptr;
    QScrollArea* oscPage_ = nullptr;
    std::shared_ptr<ToneGeneratorDialogs> dialogs_;
    OscillatorTabView oscView_;
    bool renderQueued_ = false;
};

// Shows the dialog over `parent` until it closes; gives the name the tone was saved under, or none.
std::optional<std::string> showToneGeneratorDialog(shell::PageContext& context, ToneGeneratorDialogInputs inputs,
                                                   QWidget* parent = nullptr);

} // namespace brovane::tone_generator
