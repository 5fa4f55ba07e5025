#pragma once
// The controls the filter and voices tabs share: parameter rows bound to one tone-wide number of the edited tone,
// segment selectors over a few whole numbers, and the envelope picture. None keeps a value of its own: each shows
// the tone and changes it through ToneGeneratorState.update, and refresh() brings it back in line after any change.
#include "app/midi_editor/ui/screen_painters.h"
#include "app/tone_generator/tone_generator_state.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QBoxLayout;
class QButtonGroup;
class QLabel;
class QSlider;

namespace brovane::tone_generator {

// One row: the element key, its label, the tone's number it sets, its range, scale and value text.
struct PatchRowSpec {
    std::string key;
    std::string label;
    double synth_model::SynthPatch::*field;
    double min;
    double max;
    bool logarithmic;
    std::string (*text)(double);
};

class PatchRows {
  public:
    // Adds the rows to `layout`, their widgets children of `parent`.
    PatchRows(ToneGeneratorState& state, QWidget* parent, QBoxLayout* layout, std::vector<PatchRowSpec> specs);
    void refresh();

  private:
    struct Bound {
        PatchRowSpec spec;
        QSlider* slider;
        QLabel* shown;
    };
    ToneGeneratorState& state_;
    std::vector<Bound> m_rows;
};

// Checkable buttons side by side under `key`, each keyed key + "_" + its number; none is checked while the
// tone holds a number that has no button.
class SegmentSelector final : public QWidget {
  public:
    SegmentSelector(const std::string& key, const std::vector<int>& choices, const std::vector<std::string>& texts,
                    std::function<void(int)> onChosen, QWidget* parent);
    void select(std::optional<int> chosen);

  private:
    QButtonGroup* m_group;
};

// The envelope's picture; repaints only when one of its four values changes.
class EnvelopeView final : public QWidget {
  public:
    EnvelopeView(const std::string& key, int height, QWidget* parent);
    void setEnvelope(const midi_editor::EnvelopePainter& painter);
    const midi_editor::EnvelopePainter& painter() const { return m_painter; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    midi_editor::EnvelopePainter m_painter;
};

// A card of the tabs: a framed column with an optional heading.
QWidget* toneCard(QWidget* parent, QBoxLayout*& column);
QLabel* toneCardHeading(const shell::PageContext& context, const char* text, QWidget* parent);

} // namespace brovane::tone_generator
