/*
 * Builds a strip with two vertical sliders and a click chooser, and ties them to the program-wide
 * output gain, metronome volume and click sound. The controls are filled from those live values
 * before their signals are connected, so opening the strip neither writes settings nor plays a
 * click. After that a user's change goes to the audio side first, and both the figures and the
 * stored value are read back from there instead of being taken from the slider.
 */
#include "app/devices/ui/listening_panel.h"

#include "app/devices/audio_output.h"
#include "app/players/audio_click.h"
#include "app/shell/ui/widgets.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace brovane::devices {

namespace {

using shell::qs;

// Rounds to the nearest whole percent instead of cutting off: 0.29 * 100.0 comes out a hair below
// 29 in floating point and still shows as "29%".
QString percent(double value)
{
    return QString::number(std::lround(value * 100.0)) + "%";
}

// A titled vertical slider in percent steps with its figure under it.
QSlider* levelColumn(QHBoxLayout* row, QWidget* parent, const QString& title, const char* key, int maximum,
                     QLabel*& figure)
{
    auto* column = new QVBoxLayout();
    auto* label = new QLabel(title, parent);
    label->setAlignment(Qt::AlignHCenter);
    column->addWidget(label);
    auto* slider = new QSlider(Qt::Vertical, parent);
    slider->setObjectName(key);
    slider->setRange(0, maximum);
    slider->setMinimumHeight(120);
    column->addWidget(slider, 1, Qt::AlignHCenter);
    // Handed back through the reference parameter, because showFigures() rewrites this label
    // whenever a level changes.
    figure = new QLabel(parent);
    figure->setObjectName(QString(key) + "Value");
    figure->setAlignment(Qt::AlignHCenter);
    column->addWidget(figure);
    row->addLayout(column);
    return slider;
}

} // namespace

ListeningPanel::ListeningPanel(shell::PageContext& context, QWidget* parent) : QFrame(parent), context_(context)
{
    setObjectName("monitorStrip");
    setFrameShape(QFrame::StyledPanel);
    setMinimumWidth(180);
    auto* column = new QVBoxLayout(this);
    auto* title = new QLabel(qs(context_.translate("DËGJIMI NË PC")), this);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    column->addWidget(title);
    auto* subtitle = new QLabel(qs(context_.translate("Vetëm programi, jo seti")), this);
    subtitle->setWordWrap(true);
    column->addWidget(subtitle);

    auto* levels = new QHBoxLayout();
    m_output = levelColumn(levels, this, qs(context_.translate("Dalja")), "monitorOut", 150, m_outputValue);
    m_metronome = levelColumn(levels, this, qs(context_.translate("Metronomi")), "monitorMetro", 100, m_metronomeValue);
    column->addLayout(levels, 1);

    m_sound = new QComboBox(this);
    m_sound->setObjectName("monitorClick");
    for (const char* name : {"Klik druri", "Klik metronomi", "Bip"}) {
        m_sound->addItem(qs(context_.translate(name)));
    }
    column->addWidget(m_sound);
    auto* test = new QPushButton(qs(context_.translate("Dëgjo klikun")), this);
    test->setObjectName("monitorClickTest");
    column->addWidget(test);

    // Must stay above the connections below, since setValue() raises valueChanged. The gain is
    // limited to the slider's own range first: 0.8 gives 80, and a gain of 2.0 would give 150.
    m_output->setValue(static_cast<int>(std::lround(std::clamp(masterOutputGain(), 0.0, 1.5) * 100.0)));
    m_metronome->setValue(static_cast<int>(std::lround(players::metronomeVolume() * 100.0)));
    m_sound->setCurrentIndex(players::metronomeSound());
    showFigures();

    // A drag changes what is heard at once; the settings file is written when it ends.
    connect(m_output, &QSlider::valueChanged, this, [this](int value) {
        setOutputVolume(value / 100.0);
        showFigures();
        // A step by key or wheel changes the value without a held handle and without
        // sliderReleased, so it is stored right here. During a drag this branch is skipped and the
        // release stores once.
        if (!m_output->isSliderDown()) {
            store("outputVolume", masterOutputGain());
        }
    });
    connect(m_output, &QSlider::sliderReleased, this, [this] { store("outputVolume", masterOutputGain()); });
    // Shared by the end of a drag and by a single step, so both store the volume and then play one
    // click at the new loudness.
    const auto metronomeDone = [this] {
        store("metronomeVolume", players::metronomeVolume());
        players::playAudioClick(true);
    };
    connect(m_metronome, &QSlider::valueChanged, this, [this, metronomeDone](int value) {
        players::setMetronomeVolume(value / 100.0);
        showFigures();
        if (!m_metronome->isSliderDown()) {
            metronomeDone();
        }
    });
    connect(m_metronome, &QSlider::sliderReleased, this, metronomeDone);
    connect(m_sound, &QComboBox::activated, this, [this](int index) {
        players::setMetronomeSound(index);
        // Shows and stores what the players' side settled on, which need not be the index passed
        // in. setCurrentIndex() does not raise activated, so this does not call the handler again.
        m_sound->setCurrentIndex(players::metronomeSound());
        store("metronomeSound", players::metronomeSound());
        players::playAudioClick(true);
    });
    connect(test, &QPushButton::clicked, this, [this] { playTestClicks(); });
}

void ListeningPanel::showFigures()
{
    // The same limits as for the slider's start value, so figure and handle agree.
    m_outputValue->setText(percent(std::clamp(masterOutputGain(), 0.0, 1.5)));
    m_metronomeValue->setText(percent(players::metronomeVolume()));
}

void ListeningPanel::store(const char* key, shell::Json value)
{
    context_.settings.set(key, std::move(value));
    context_.settings.save();
}

void ListeningPanel::playTestClicks()
{
    players::playAudioClick(true);
    // The second click does not need the panel: it sounds even when the tab has gone meanwhile.
    context_.uiThread.startOneShot(clickTestGap, [] { players::playAudioClick(false); });
}

} // namespace brovane::devices
