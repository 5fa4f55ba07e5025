#pragma once
// The picker of an organ Keyboard Set: a search over names and places, the count shown, and one row per Keyboard
// Set (its name, and where it comes from below it); a tap closes it with that one, "Mbyll" with none.
#include "app/shell/text_params.h"
#include "app/synth_model/organ_keyboard_sets.h" // before Qt's headers, which take a name of its own as a keyword

#include <QDialog>

#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace brovane::synth_screen {

class OrganKeyboardSetDialog final : public QDialog {
  public:
    OrganKeyboardSetDialog(std::vector<synth_model::OrganKeyboardSet> sets, const shell::Translator& translate,
                           QWidget* parent = nullptr);

    const std::optional<synth_model::OrganKeyboardSet>& picked() const { return m_picked; }

    // Runs it modally; the one picked, or none.
    static std::optional<synth_model::OrganKeyboardSet> pick(const std::vector<synth_model::OrganKeyboardSet>& sets,
                                                             const shell::Translator& translate, QWidget* parent);

  private:
    void refill();

    std::vector<synth_model::OrganKeyboardSet> m_sets;
    const shell::Translator& m_translate;
    QLineEdit* m_search = nullptr;
    QLabel* m_count = nullptr;
    QVBoxLayout* m_rows = nullptr;
    std::optional<synth_model::OrganKeyboardSet> m_picked;
};

} // namespace brovane::synth_screen
