/*
 * Shows the filter and amplitude envelope settings of the edited tone in two cards side by side.
 * The controls built here write through ToneGeneratorState::update, and the state's change
 * notification brings refresh() back to copy the tone into the widgets. That makes a loop, which
 * refresh() breaks for the checkboxes by blocking their signals while it sets them. The tab reads
 * the tone afresh each time and holds no copy of it.
 */
#include "app/tone_generator/ui/filter_envelope_tab.h"

#include "app/shell/ui/widgets.h"
#include "app/tone_generator/tone_formats.h"
#include "app/tone_generator/ui/tone_patch_controls.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QLabel>
#include <QSignalBlocker>

#include <memory>

namespace brovane::tone_generator {

namespace {

using Settings = synth_model::SynthPatchSettings;

// Holds what the tab refreshes; it lives as long as the tab's widget.
class FilterEnvelopeTab final : public QWidget {
  public:
    FilterEnvelopeTab(ToneGeneratorState& state, QWidget* parent) : QWidget(parent), state_(state)
    {
        const shell::PageContext& context = state.context();
        auto* cards = new QHBoxLayout(this);
        cards->setContentsMargins(12, 12, 12, 12);
        cards->setSpacing(12);

        // Starts out null and is used as a layout right after the call, so toneCard() has to set
        // it before any row is added.
        QBoxLayout* filter = nullptr;
        auto* filterCard = toneCard(this, filter);
        auto* top = new QHBoxLayout();
        m_filterOn = new QCheckBox(filterCard);
        m_filterOn->setObjectName("toneFilterOn");
        // toggled also fires when code changes the box, not just on a click, which is why
        // refresh() has to silence it.
        connect(m_filterOn, &QCheckBox::toggled, this,
                [this](bool on) { state_.update([on](synth_model::SynthPatch& tone) { tone.filterOn = on; }); });
        top->addWidget(m_filterOn);
        top->addWidget(toneCardHeading(context, "FILTRI", filterCard));
        top->addStretch(1);
        m_slope = new SegmentSelector(
            "toneSlope", {12, 24}, {"12 dB", "24 dB"},
            [this](int slope) { state_.update([slope](synth_model::SynthPatch& tone) { tone.slope = slope; }); },
            filterCard);
        top->addWidget(m_slope);
        filter->addLayout(top);
        m_filterRows = std::make_unique<PatchRows>(
            state, filterCard, filter,
            std::vector<PatchRowSpec>{
                {"toneCutoff", "Cutoff", &Settings::cutoff, 60, 20000, true, formatFrequency},
                {"toneReso", "Rezonanca", &Settings::reso, 0.5, 10, false, formatOneDecimal},
                {"toneFenv", "Zarfi i filtrit", &Settings::fenv, -4, 6, false, formatOctaves},
                {"toneKeyTrack", "Key Track", &Settings::keyTrack, 0, 1, false, formatPercent},
            });
        m_own = new QCheckBox(shell::qs(context.translate("Zarf i veçantë për filtrin")), filterCard);
        m_own->setObjectName("toneFilterOwn");
        m_own->setStyleSheet("font-size:12px;");
        // Writes the flag alone. The filter envelope's own values stay as they were, so ticking
        // the box again brings the earlier curve back.
        connect(m_own, &QCheckBox::toggled, this,
                [this](bool on) { state_.update([on](synth_model::SynthPatch& tone) { tone.fown = on; }); });
        filter->addWidget(m_own);
        // Hidden rather than removed when the filter follows the amplitude envelope: fa..fr stay in the tone.
        m_ownEnvelope = new QWidget(filterCard);
        auto* ownColumn = new QVBoxLayout(m_ownEnvelope);
        ownColumn->setContentsMargins(0, 0, 0, 0);
        ownColumn->setSpacing(6);
        m_ownRows = std::make_unique<PatchRows>(state, m_ownEnvelope, ownColumn,
                                                std::vector<PatchRowSpec>{
                                                    {"toneFA", "Attack", &Settings::fa, 0.001, 8, true, formatTime},
                                                    {"toneFD", "Decay", &Settings::fd, 0.001, 8, true, formatTime},
                                                    {"toneFS", "Sustain", &Settings::fs, 0, 1, false, formatPercent},
                                                    {"toneFR", "Release", &Settings::fr, 0.001, 8, true, formatTime},
                                                });
        m_ownPicture = new EnvelopeView("toneFilterEnv", 50, m_ownEnvelope);
        ownColumn->addWidget(m_ownPicture);
        filter->addWidget(m_ownEnvelope);
        // The stretch takes the spare height, so the rows stay at the top when the other card is
        // taller.
        filter->addStretch(1);
        cards->addWidget(filterCard, 1);

        QBoxLayout* envelope = nullptr;
        auto* envelopeCard = toneCard(this, envelope);
        envelope->addWidget(toneCardHeading(context, "ZARFI (ADSR)", envelopeCard));
        // The Release row names its member through SynthPatch and the other three through the
        // settings type, so moving a field between those types touches this list.
        m_envelopeRows = std::make_unique<PatchRows>(
            state, envelopeCard, envelope,
            std::vector<PatchRowSpec>{
                {"toneA", "Attack", &Settings::a, 0.001, 8, true, formatTime},
                {"toneD", "Decay", &Settings::d, 0.001, 8, true, formatTime},
                {"toneS", "Sustain", &Settings::s, 0, 1, false, formatPercent},
                {"toneR", "Release", &synth_model::SynthPatch::r, 0.001, 8, true, formatTime},
            });
        m_picture = new EnvelopeView("toneEnv", 60, envelopeCard);
        envelope->addWidget(m_picture);
        auto* note =
            new QLabel(shell::qs(context.translate("Oshilatorët pa \"Zarf i vet\" ndjekin këtë zarf.")), envelopeCard);
        note->setObjectName("toneEnvNote");
        note->setWordWrap(true);
        note->setStyleSheet("font-size:11px;");
        envelope->addWidget(note);
        envelope->addStretch(1);
        cards->addWidget(envelopeCard, 1);

        // Subscribing does not fill the widgets, so refresh() is called once by hand after it.
        // Both come last because refresh() uses the rows, the selector and the pictures without
        // checking them for null.
        changes_ = state.changed().subscribe([this] { refresh(); });
        refresh();
    }

  private:
    // Runs once at the end of the constructor and then on each change notification, including
    // those caused by this tab's own controls.
    void refresh()
    {
        const synth_model::SynthPatch& tone = state_.tone();
        {
            // Without the blocker, setChecked() would emit toggled and call update() from inside a
            // change notification. The braces end the blocking right after the one call.
            const QSignalBlocker block(m_filterOn);
            m_filterOn->setChecked(tone.filterOn);
        }
        {
            const QSignalBlocker block(m_own);
            m_own->setChecked(tone.fown);
        }
        // The selector offers two values, so a tone with another slope, say 18, is shown as 12 dB.
        m_slope->select(tone.slope == 24 ? 24 : 12);
        m_filterRows->refresh();
        m_ownRows->refresh();
        m_envelopeRows->refresh();
        m_ownEnvelope->setVisible(tone.fown);
        // Both pictures are set even while the filter's own envelope is hidden, so it is already
        // current when the box is ticked.
        m_ownPicture->setEnvelope({tone.fa, tone.fd, tone.fs, tone.fr});
        m_picture->setEnvelope({tone.a, tone.d, tone.s, tone.r});
    }

    // Held by reference and used by the callbacks, so the state must outlive the tab.
    ToneGeneratorState& state_;
    // The checkboxes and the envelope panel belong to their Qt parents; these pointers are for
    // refresh() and must not be deleted here.
    QCheckBox* m_filterOn = nullptr;
    SegmentSelector* m_slope = nullptr;
    QCheckBox* m_own = nullptr;
    QWidget* m_ownEnvelope = nullptr;
    EnvelopeView* m_ownPicture = nullptr;
    EnvelopeView* m_picture = nullptr;
    std::unique_ptr<PatchRows> m_filterRows;
    std::unique_ptr<PatchRows> m_ownRows;
    std::unique_ptr<PatchRows> m_envelopeRows;
    // Members are destroyed in reverse order, so the subscription, declared last, goes before the
    // rows its callback would refresh.
    shell::Subscription changes_;
};

} // namespace

// The parent owns the returned widget; with a null parent the caller does.
QWidget* filterEnvelopeTab(ToneGeneratorState& state, QWidget* parent)
{
    return new FilterEnvelopeTab(state, parent);
}

} // namespace brovane::tone_generator
