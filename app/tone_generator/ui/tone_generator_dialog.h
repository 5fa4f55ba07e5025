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
    TonePreviewKeyboard& keyboard() { return *m_keyboard; }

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
    std::unique_ptr<TonePreviewKeyboard> m_keyboard;
    shell::Subscription changes_;
    QLineEdit* m_name = nullptr;
    QComboBox* m_preset = nullptr;
    QComboBox* m_category = nullptr;
    QButtonGroup* m_tabs = nullptr;
    QStackedWidget* m_tabPages = nullptr;
    TonePreviewKeyboardView* m_keys = nullptr;
    QLabel* m_note = nullptr;
    QScrollArea* m_oscPage = nullptr;
    std::shared_ptr<ToneGeneratorDialogs> m_dialogs;
    OscillatorTabView m_oscView;
    bool m_renderQueued = false;
};

// Shows the dialog over `parent` until it closes; gives the name the tone was saved under, or none.
std::optional<std::string> showToneGeneratorDialog(shell::PageContext& context, ToneGeneratorDialogInputs inputs,
                                                   QWidget* parent = nullptr);

} // namespace brovane::tone_generator
