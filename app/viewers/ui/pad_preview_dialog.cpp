#include "app/viewers/ui/pad_preview_dialog.h"

#include "app/devices/midi_devices.h"
#include "app/shell/translate.h"
#include "app/shell/translator.h"
#include "app/shell/ui/widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QVBoxLayout>

#include <cmath>

namespace brovane::viewers {

namespace {

using shell::qs;

// The slider moves in tenths of a BPM, near enough to no steps.
constexpr int kSliderScale = 10;

} // namespace

PadPreview::PadPreview(std::string title, merge::PadContent pad, shell::UiThread& ui,
                       const shell::Translator& translate, PadPreviewState::LeaseOpener openLease,
                       PadPreviewState::OutputLister listOutputs, QWidget* parent)
    : QDialog(parent), m_translate(translate)
{
    if (!openLease)
        openLease = [] { return std::unique_ptr<devices::MidiOutPort>(devices::acquireSharedMidiOutput()); };
    if (!listOutputs)
        listOutputs = [] { return devices::listMidiOutputs(); };
    m_state = std::make_unique<PadPreviewState>(ui, std::move(title), std::move(pad), std::move(openLease),
                                                std::move(listOutputs));
    setObjectName("padPreview");
    setWindowTitle(qs(m_state->title()));
    auto* column = new QVBoxLayout(this);
    auto* body = new QWidget;
    body->setFixedWidth(420);
    auto* inner = new QVBoxLayout(body);
    inner->setContentsMargins(0, 0, 0, 0);
    auto* info =
        new QLabel(qs(m_translate("{n} nota · tingulli {s}", {{"n", std::to_string(padNoteCount(m_state->pad()))},
                                                              {"s", padSoundText(m_state->pad())}})));
    info->setObjectName("padInfo");
    inner->addWidget(info);
    m_error = shell::errorLabel("padError");
    m_error->setWordWrap(true);
    inner->addWidget(m_error);
    auto* row = new QHBoxLayout;
    m_play = new QPushButton;
    m_play->setObjectName("padPlay");
    connect(m_play, &QPushButton::clicked, this, [this] { m_state->togglePlay(); });
    row->addWidget(m_play);
    m_tempo = new QLabel;
    m_tempo->setObjectName("padTempoText");
    row->addWidget(m_tempo);
    m_slider = new QSlider(Qt::Horizontal);
    m_slider->setObjectName("padTempo");
    m_slider->setRange(static_cast<int>(PadPreviewState::kMinTempo) * kSliderScale,
                       static_cast<int>(PadPreviewState::kMaxTempo) * kSliderScale);
    m_slider->setValue(static_cast<int>(std::lround(m_state->tempo() * kSliderScale)));
    connect(m_slider, &QSlider::sliderMoved, this,
            [this](int value) { m_state->onTempoChanged(static_cast<double>(value) / kSliderScale); });
    connect(m_slider, &QSlider::sliderReleased, this, [this] { m_state->onTempoChangeEnd(); });
    row->addWidget(m_slider, 1);
    inner->addLayout(row);
    column->addWidget(body);
    auto* close = new QPushButton(qs(m_translate("Mbyll")));
    close->setObjectName("padClose");
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    actions->addWidget(close);
    column->addLayout(actions);

    m_changes = m_state->subscribe([this] { render(); });
    render();
}

PadPreview::~PadPreview()
{
    m_changes.reset();
    m_state->stop();
}

void PadPreview::hideEvent(QHideEvent* event)
{
    if (m_state->playing())
        m_state->stop();
    QDialog::hideEvent(event);
}

void PadPreview::render()
{
    m_play->setText(qs(m_translate(m_state->playing() ? "Ndalo" : "Dëgjo")));
    m_play->setIcon(style()->standardIcon(m_state->playing() ? QStyle::SP_MediaStop : QStyle::SP_MediaPlay));
    m_tempo->setText(qs(m_translate("Tempo: {t} BPM", {{"t", std::to_string(std::lround(m_state->tempo()))}})));
    const auto& error = m_state->error();
    m_error->setText(error ? qs(m_translate(error->source, error->params)) : QString());
    m_error->setVisible(error.has_value());
}

} // namespace brovane::viewers
