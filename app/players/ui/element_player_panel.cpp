#include "app/players/ui/element_player_panel.h"

#include "app/devices/midi_devices.h"
#include "app/shell/translate.h"
#include "app/shell/translator.h"
#include "app/shell/ui/widgets.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace brovane::players {

namespace {

using shell::qs;

} // namespace

std::unique_ptr<devices::MidiOutPort> leaseSharedMidiOutput()
{
    return devices::acquireSharedMidiOutput();
}

ElementPlayerPanel::ElementPlayerPanel(ElementPlayerParams params, shell::UiThread& ui,
                                       const shell::Translator& translate, QWidget* parent)
    : QFrame(parent), m_translate(translate),
      m_state(std::make_unique<ElementPlayerState>(
          ui, params.style, params.openPort ? params.openPort : ElementPlayerState::PortOpener(leaseSharedMidiOutput),
          params.log))
{
    setObjectName("elementPlayer");
    setFrameShape(QFrame::StyledPanel);
    setMinimumWidth(420);
    auto* column = new QVBoxLayout(this);

    auto* title = new QLabel(qs(params.title));
    title->setObjectName("playerTitle");
    QFont font = title->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.3);
    title->setFont(font);
    column->addWidget(title);

    auto* sounds = new QLabel;
    sounds->setObjectName("soundLines");
    sounds->setTextInteractionFlags(Qt::TextSelectableByMouse);
    sounds->setFont(QFont("Consolas"));
    QString lines;
    for (const std::string& line : params.soundLines)
        lines += (lines.isEmpty() ? "" : "\n") + qs(line);
    sounds->setText(lines.isEmpty() ? qs(m_translate("Ky stil nuk thërret Sounds USER të seteve të hapura.")) : lines);
    sounds->setWordWrap(true);
    column->addWidget(sounds);

    auto* choices = new QHBoxLayout;
    m_elements = new QComboBox;
    m_elements->setObjectName("playerElement");
    for (int element : m_state->playableElements()) {
        const std::string& name = m_state->style().elements.at(static_cast<std::size_t>(element)).name;
        QString label = qs(m_translate("Elementi")) + " " + QString::number(element + 1);
        if (!name.empty())
            label += "  (" + qs(name) + ")";
        m_elements->addItem(label, element);
    }
    connect(m_elements, &QComboBox::activated, this,
            [this](int index) { m_state->chooseElement(m_elements->itemData(index).toInt()); });
    choices->addWidget(m_elements, 1);
    m_variations = new QComboBox;
    m_variations->setObjectName("playerVariation");
    connect(m_variations, &QComboBox::activated, this, [this](int index) { m_state->chooseVariation(index); });
    choices->addWidget(m_variations);
    column->addLayout(choices);

    auto* buttons = new QHBoxLayout;
    m_play = new QPushButton(qs(m_translate("Luaj")));
    m_play->setObjectName("playerPlay");
    connect(m_play, &QPushButton::clicked, this, [this] { m_state->play(); });
    m_stop = new QPushButton(qs(m_translate("Ndalo")));
    m_stop->setObjectName("playerStop");
    connect(m_stop, &QPushButton::clicked, this, [this] { m_state->stop(); });
    buttons->addWidget(m_play);
    buttons->addWidget(m_stop);
    buttons->addStretch(1);
    column->addLayout(buttons);
    if (!m_state->canPlay()) {
        auto* none = new QLabel(qs(m_translate("Ky stil s'ka asnjë element me muzikë.")));
        none->setObjectName("playerEmpty");
        column->addWidget(none);
    }

    m_problem = shell::errorLabel("playerProblem");
    m_problem->setWordWrap(true);
    column->addWidget(m_problem);

    m_changes = m_state->subscribe([this] { render(); });
    render();
}

ElementPlayerPanel::~ElementPlayerPanel()
{
    m_changes.reset();
    m_state->stop();
}

void ElementPlayerPanel::hideEvent(QHideEvent* event)
{
    // A dialog that closes hides its card first: the notes end with it.
    if (m_state->playing())
        m_state->stop();
    QFrame::hideEvent(event);
}

void ElementPlayerPanel::render()
{
    const int at = m_elements->findData(m_state->element());
    m_elements->setCurrentIndex(at);
    m_elements->setEnabled(m_state->canPlay());
    m_variations->clear();
    for (int i = 0; i < m_state->variationCount(); ++i)
        m_variations->addItem("CV" + QString::number(i + 1));
    m_variations->setCurrentIndex(m_state->variation());
    m_variations->setEnabled(m_state->variationCount() > 0);
    m_play->setEnabled(m_state->canPlay() && !m_state->playing());
    m_stop->setEnabled(m_state->playing());
    const auto& problem = m_state->problem();
    m_problem->setText(problem ? qs(m_translate(*problem)) : QString());
    m_problem->setVisible(problem.has_value());
}

} // namespace brovane::players
