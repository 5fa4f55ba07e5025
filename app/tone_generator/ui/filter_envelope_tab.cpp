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

        QBoxLayout* filter = nullptr;
        auto* filterCard = toneCard(this, filter);
        auto* top = new QHBoxLayout();
        filterOn_ = new QCheckBox(filterCard);
        filterOn_->setObjectName("toneFilterOn");
        connect(filterOn_, &QCheckBox::toggled, this,
                [this](bool on) { state_.update([on](synth_model::SynthPatch& tone) { tone.filterOn = on; }); });
        top->addWidget(filterOn_);
        top->addWidget(toneCardHeading(context, "FILTRI", filterCard));
        top->addStretch(1);
        slope_ = new SegmentSelector(
            "toneSlope", {12, 24}, {"12 dB", "24 dB"},
            [this](int slope) { state_.update([slope](synth_model::SynthPatch& tone) { tone.slope = slope; }); },
            filterCard);
        top->addWidget(slope_);
        filter->addLayout(top);
        filterRows_ = std::make_unique<PatchRows>(
            state, filterCard, filter,
            std::vector<PatchRowSpec>{
                {"toneCutoff", "Cutoff", &Settings::cutoff, 60, 20000, true, formatFrequency},
                {"toneReso", "Rezonanca", &Settings::reso, 0.5, 10, false, formatOneDecimal},
                {"toneFenv", "Zarfi i filtrit", &Settings::fenv, -4, 6, false, formatOctaves},
                {"toneKeyTrack", "Key Track", &Settings::keyTrack, 0, 1, false, formatPercent},
            });
        own_ = new QCheckBox(shell::qs(context.translate("Zarf i veçantë për filtrin")), filterCard);
        own_->setObjectName("toneFilterOwn");
        own_->setStyleSheet("font-size:12px;");
        connect(own_, &QCheckBox::toggled, this,
                [this](bool on) { state_.update([on](synth_model::SynthPatch& tone) { tone.fown = on; }); });
        filter->addWidget(own_);
        // Hidden rather than removed when the filter follows the amplitude envelope: fa..fr stay in the tone.
        ownEnvelope_ = new QWidget(filterCard);
        auto* ownColumn = new QVBoxLayout(ownEnvelope_);
        ownColumn->setContentsMargins(0, 0, 0, 0);
        ownColumn->setSpacing(6);
        ownRows_ = std::make_unique<PatchRows>(state, ownEnvelope_, ownColumn,
                                               std::vector<PatchRowSpec>{
                                                   {"toneFA", "Attack", &Settings::fa, 0.001, 8, true, formatTime},
                                                   {"toneFD", "Decay", &Settings::fd, 0.001, 8, true, formatTime},
                                                   {"toneFS", "Sustain", &Settings::fs, 0, 1, false, formatPercent},
                                                   {"toneFR", "Release", &Settings::fr, 0.001, 8, true, formatTime},
                                               });
        ownPicture_ = new EnvelopeView("toneFilterEnv", 50, ownEnvelope_);
        ownColumn->addWidget(ownPicture_);
        filter->addWidget(ownEnvelope_);
        filter->addStretch(1);
        cards->addWidget(filterCard, 1);

        QBoxLayout* envelope = nullptr;
        auto* envelopeCard = toneCard(this, envelope);
        envelope->addWidget(toneCardHeading(context, "ZARFI (ADSR)", envelopeCard));
        envelopeRows_ = std::make_unique<PatchRows>(
            state, envelopeCard, envelope,
            std::vector<PatchRowSpec>{
                {"toneA", "Attack", &Settings::a, 0.001, 8, true, formatTime},
                {"toneD", "Decay", &Settings::d, 0.001, 8, true, formatTime},
                {"toneS", "Sustain", &Settings::s, 0, 1, false, formatPercent},
                {"toneR", "Release", &synth_model::SynthPatch::r, 0.001, 8, true, formatTime},
            });
        picture_ = new EnvelopeView("toneEnv", 60, envelopeCard);
        envelope->addWidget(picture_);
        auto* note =
            new QLabel(shell::qs(context.translate("Oshilatorët pa \"Zarf i vet\" ndjekin këtë zarf.")), envelopeCard);
        note->setObjectName("toneEnvNote");
        note->setWordWrap(true);
        note->setStyleSheet("font-size:11px;");
        envelope->addWidget(note);
        envelope->addStretch(1);
        cards->addWidget(envelopeCard, 1);

        changes_ = state.changed().subscribe([this] { refresh(); });
        refresh();
    }

  private:
    void refresh()
    {
        const synth_model::SynthPatch& tone = state_.tone();
        {
            const QSignalBlocker block(filterOn_);
            filterOn_->setChecked(tone.filterOn);
        }
        {
            const QSignalBlocker block(own_);
            own_->setChecked(tone.fown);
        }
        slope_->select(tone.slope == 24 ? 24 : 12);
        filterRows_->refresh();
        ownRows_->refresh();
        envelopeRows_->refresh();
        ownEnvelope_->setVisible(tone.fown);
        ownPicture_->setEnvelope({tone.fa, tone.fd, tone.fs, tone.fr});
        picture_->setEnvelope({tone.a, tone.d, tone.s, tone.r});
    }

    ToneGeneratorState& state_;
    QCheckBox* filterOn_ = nullptr;
    SegmentSelector* slope_ = nullptr;
    QCheckBox* own_ = nullptr;
    QWidget* ownEnvelope_ = nullptr;
    EnvelopeView* ownPicture_ = nullptr;
    EnvelopeView* picture_ = nullptr;
    std::unique_ptr<PatchRows> filterRows_;
    std::unique_ptr<PatchRows> ownRows_;
    std::unique_ptr<PatchRows> envelopeRows_;
    shell::Subscription changes_;
};

} // namespace

QWidget* filterEnvelopeTab(ToneGeneratorState& state, QWidget* parent)
{
    return new FilterEnvelopeTab(state, parent);
}

} // namespace brovane::tone_generator
