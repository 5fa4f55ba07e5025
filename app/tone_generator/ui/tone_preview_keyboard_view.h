#pragma once
// The preview keyboard as a widget: the hint while the synth is off, then one child per key (keyed "previewKey" +
// note) laid out at the width the row gets. Keys take raw mouse and touch events, so several can be held at once;
// what a key sends is the key model's.
#include "app/shell/page_context.h"
#include "app/tone_generator/tone_preview_keyboard.h"

#include <QWidget>

#include <map>

class QLabel;

namespace brovane::tone_generator {

class TonePreviewKeyboardView final : public QWidget {
  public:
    TonePreviewKeyboardView(const shell::PageContext& context, TonePreviewKeyboard& keyboard,
                            QWidget* parent = nullptr);

    // Asks the synth again whether it runs, for the hint.
    void refresh();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void layoutKeys();

    const shell::PageContext& context_;
    TonePreviewKeyboard& m_keyboard;
    QLabel* m_hint = nullptr;
    QWidget* m_keysArea = nullptr;
    std::map<int, QWidget*> m_keys;
    shell::Subscription changes_;
};

} // namespace brovane::tone_generator
