/*
 * Lays out the voices page as two cards over one shared tone: the glide editor, and the unison and
 * noise controls. An edit goes through the state's update(), and the state's change signal leads
 * back to refresh(), which sets the controls from the tone. Loaded tones and edits thus reach the
 * screen by the same path.
 */
#include "app/tone_generator/ui/voices_tab.h"

#include "app/tone_generator/tone_formats.h"
#include "app/tone_generator/ui/tone_patch_controls.h"
#include "app/tone_generator/ui/voice_glide_tab.h"

#include <QBoxLayout>
#include <QLabel>

#include <algorithm>
#include <array>
#include <memory>

namespace brovane::tone_generator {

namespace {

using Settings = synth_model::SynthPatchSettings;

// The selector's labels are typed separately in the same order, so a count added here needs its
// label there.
constexpr std::array unisonChoices{1, 3, 5, 7};

class VoicesTab final : public QWidget {
  public:
    VoicesTab(ToneGeneratorState& state, QWidget* parent) : QWidget(parent), state_(state)
    {
        const shell::PageContext& context = state.context();
        auto* cards = new QHBoxLayout(this);
        cards->setContentsMargins(12, 12, 12, 12);
        cards->setSpacing(12);

        // The voice and glide editor is set into this container; it reports its settings through update().
        QBoxLayout* voice = nullptr;
        // toneCard gives the card's layout back through its second argument, so `voice` can be
        // used from here on.
        auto* voiceCard = toneCard(this, voice);
        auto* slot = new QWidget(voiceCard);
        slot->setObjectName("toneVoiceGlideSlot");
        auto* slotColumn = new QVBoxLayout(slot);
        slotColumn->setContentsMargins(0, 0, 0, 0);
        m_voiceGlide = new VoiceGlideTab(
            context, state.tone().voice,
            [this](synth_engine::VoiceGlideSettings settings) {
                // Moves out of a parameter of this callback, so update() has to run the function
                // once, before it returns.
                state_.update([&](synth_model::SynthPatch& tone) { tone.voice = std::move(settings); });
            },
            state.context().settings, false, slot);
        slotColumn->addWidget(m_voiceGlide);
        voice->addWidget(slot, 1);
        cards->addWidget(voiceCard, 1);

        QBoxLayout* unison = nullptr;
        auto* unisonCard = toneCard(this, unison);
        unison->addWidget(toneCardHeading(context, "UNISON DHE ZHURMA", unisonCard));
        auto* line = new QHBoxLayout();
        auto* voices = new QLabel(QString::fromStdString(context.translate("Zëra")), unisonCard);
        voices->setFixedWidth(92);
        voices->setStyleSheet("font-size:12px;");
        line->addWidget(voices);
        m_unison = new SegmentSelector(
            "toneUnison", {unisonChoices.begin(), unisonChoices.end()}, {"1", "3", "5", "7"},
            [this](int count) { state_.update([count](synth_model::SynthPatch& tone) { tone.unison = count; }); },
            unisonCard);
        line->addWidget(m_unison);
        line->addStretch(1);
        unison->addLayout(line);
        // Each row names the setting it edits by member pointer, with its range and text format.
        // The rows object is no child widget, so the tab owns it through m_rows.
        m_rows = std::make_unique<PatchRows>(
            state, unisonCard, unison,
            std::vector<PatchRowSpec>{
                {"toneSpread", "Detune", &Settings::spread, 0, 50, false, formatCents},
                {"toneStereo", "Spread", &Settings::stereo, 0, 1, false, formatPercent},
                {"toneNoise", "Fryma", &Settings::noise, 0, 1, false, formatPercent},
                {"toneNoiseColour", "Ngjyra e frymës", &Settings::noiseColour, 0, 1, false, formatPercent},
            });
        unison->addStretch(1);
        cards->addWidget(unisonCard, 1);

        // Subscribed once the controls exist, as refresh() uses the selector, the rows and the
        // editor without checking them.
        changes_ = state.changed().subscribe([this] { refresh(); });
        refresh();
    }

  private:
    void refresh()
    {
        const int count = state_.tone().unison;
        const bool offered = std::ranges::find(unisonChoices, count) != unisonChoices.end();
        // A tone may hold a count that is not offered. With 4 voices no button is marked, and the
        // stored 4 stays until the user picks another.
        m_unison->select(offered ? std::optional<int>(count) : std::nullopt);
        m_rows->refresh();
        // The editor redraws itself whole, so it hears only of a change of its own settings (a loaded tone, a
        // preset, its own edit).
        if (m_voiceGlide->state().settings() != state_.tone().voice)
            m_voiceGlide->setSettings(state_.tone().voice);
    }

    ToneGeneratorState& state_;
    SegmentSelector* m_unison = nullptr;
    VoiceGlideTab* m_voiceGlide = nullptr;
    std::unique_ptr<PatchRows> m_rows;
    // Declared last and so destroyed first, before m_rows, which its callback uses.
    shell::Subscription changes_;
};

} // namespace

// The parent owns the page. The state is held by reference and must outlive it.
QWidget* voicesTab(ToneGeneratorState& state, QWidget* parent)
{
    return new VoicesTab(state, parent);
}

} // namespace brovane::tone_generator
