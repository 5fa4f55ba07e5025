/*
 * Builds a modal settings dialog whose rows are made anew from the current settings each time a
 * switch is flipped. A tap on an entry only stores its action and ends the dialog; the function
 * that ran the dialog then takes the action and calls it, so the two dialogs don't stack their
 * event loops. A switch passes its new value to a callback or the mixer at once, then queues a
 * redraw that reads the values back. What the rows show therefore comes from the stored state, not
 * from the click.
 */
#include "app/synth_screen/ui/synth_settings_popup.h"

#include "app/synth_panels/ui/synth_widgets.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

namespace brovane::synth_screen {

using synth_panels::qs;

namespace {

QLabel* subtitle(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setStyleSheet("color:palette(mid);");
    return label;
}

// Centres a pixmap in a fixed 24 by 24 box, so that the texts beside it line up whatever the
// icon's size: a 20 pixel icon gets 2 pixels on each side, the 16 pixel arrow 4.
QLabel* iconLabel(const QPixmap& pixmap, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setPixmap(pixmap);
    label->setFixedSize(24, 24);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

} // namespace

SynthSettingsPopup::SynthSettingsPopup(shell::PageContext& context, synth_window::MixerActions& mixer,
                                       SynthSettingsDialogs dialogs, SynthSettingsSwitches switches, QWidget* parent)
    : QDialog(parent), m_context(context), m_mixer(mixer), m_dialogs(std::move(dialogs)),
      m_switches(std::move(switches))
{
    setObjectName("synthSettingsPopup");
    setWindowTitle(qs(m_context.translate("Cilësimet")));
    auto* root = new QVBoxLayout(this);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFrameShape(QFrame::NoFrame);
    m_content = new QWidget(scroll);
    // The content is 540 wide in a scroll area of at least 560, which leaves 20 pixels for the
    // vertical scroll bar. The horizontal bar is off, so a wider content would be cut.
    m_content->setFixedWidth(540);
    column_ = new QVBoxLayout(m_content);
    column_->setContentsMargins(0, 0, 0, 0);
    scroll->setWidget(m_content);
    scroll->setMinimumWidth(560);
    root->addWidget(scroll, 1);
    auto* close = new QPushButton(qs(m_context.translate("Mbyll")), this);
    close->setObjectName("synthSettingsClose");
    // Closing this way leaves m_chosen empty, so nothing runs afterwards.
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    root->addWidget(close, 0, Qt::AlignRight);
    render();
}

// Empties the column and fills it again, so it serves both the first build and each redraw.
void SynthSettingsPopup::render()
{
    // takeAt hands over the layout item but not its widget, so both are disposed of here. The
    // stretch at the end has no widget and only its item goes.
    while (auto* item = column_->takeAt(0)) {
        if (auto* w = item->widget())
            w->deleteLater();
        delete item;
    }
    const auto tr = [this](const char* source) { return qs(m_context.translate(source)); };
    const auto entry = [&](const char* key, QStyle::StandardPixmap icon, const char* title, const char* sub,
                           const std::function<void()>& action) {
        auto* row = new QPushButton(m_content);
        row->setObjectName(key);
        row->setFlat(true);
        // A push button takes its size from its own text, empty here, and not from the layout
        // inside it; this minimum makes room for the title and subtitle.
        row->setMinimumHeight(52);
        // An entry without a dialog behind it stays visible but greyed out, so an empty function
        // is never chosen.
        row->setEnabled(static_cast<bool>(action));
        auto* line = new QHBoxLayout(row);
        line->addWidget(iconLabel(style()->standardIcon(icon).pixmap(20, 20), row));
        auto* text = new QVBoxLayout();
        text->addWidget(synth_panels::boldLabel(tr(title), row));
        text->addWidget(subtitle(tr(sub), row));
        line->addLayout(text, 1);
        line->addWidget(iconLabel(style()->standardIcon(QStyle::SP_ArrowRight).pixmap(16, 16), row));
        // The action is captured by value because the click comes long after this render has
        // returned.
        connect(row, &QPushButton::clicked, this, [this, action] {
            m_chosen = action;
            accept();
        });
        column_->addWidget(row);
    };
    const auto toggle = [&](const char* key, const QPixmap& icon, const char* title, const char* sub, bool value,
                            std::function<void(bool)> change) {
        auto* row = new QWidget(m_content);
        auto* line = new QHBoxLayout(row);
        auto* mark = iconLabel(icon, row);
        mark->setObjectName(QString(key) + "Icon");
        line->addWidget(mark);
        auto* text = new QVBoxLayout();
        auto* box = new QCheckBox(tr(title), row);
        box->setObjectName(key);
        // Set before the signal is connected; otherwise drawing a switch that is on would call its
        // change and queue another redraw without end.
        box->setChecked(value);
        QFont bold = box->font();
        bold.setBold(true);
        box->setFont(bold);
        text->addWidget(box);
        text->addWidget(subtitle(tr(sub), row));
        line->addLayout(text, 1);
        // Redrawn once the click has returned: the switch itself is replaced.
        connect(box, &QCheckBox::toggled, this, [this, change = std::move(change)](bool on) {
            // The change comes before the queued redraw, which must read the new value.
            change(on);
            QMetaObject::invokeMethod(
                this, [this] { render(); }, Qt::QueuedConnection);
        });
        column_->addWidget(row);
    };

    entry("synthAudio", QStyle::SP_MediaVolume, "Audio / MIDI", "Karta e zërit, buffer-i, hyrja MIDI, Bluetooth MIDI",
          m_dialogs.audioMidi);
    entry("synthSetMidiMap", QStyle::SP_FileDialogDetailedView, "MIDI Map", "Çfarë bën çdo kanal dhe çdo CC e pilotit",
          m_dialogs.midiMap);
    entry("synthSetControllers", QStyle::SP_DialogApplyButton, "Breath / AT",
          "Fryma, aftertouch dhe velocity e pilotit", m_dialogs.controllers);
    entry("synthSoundMap", QStyle::SP_DirIcon, "Sound Map", "Cili tingull luan për çdo tingull të fabrikës Korg",
          m_dialogs.soundMap);
    entry("synthSetAnalyzer", QStyle::SP_FileDialogContentsView, "Analizuesi MIDI",
          "Shfaq çdo mesazh që vjen nga piloti", m_dialogs.midiAnalyzer);
    auto* divider = new QFrame(m_content);
    divider->setFrameShape(QFrame::HLine);
    column_->addWidget(divider);
    const auto& settings = m_context.settings;
    toggle("synthMidiVolume", style()->standardIcon(QStyle::SP_MediaVolume).pixmap(20, 20),
           "MIDI Volume (volumi nga piloti)",
           "Rrëshqitësi i volumit të pilotit (CC7) komandon volumin e përgjithshëm të Vex Synth.",
           m_switches.masterOnCc7 && m_switches.masterOnCc7(), [this](bool on) {
               // Without a setter the click changes nothing, and the redraw puts the box back to
               // the value read.
               if (m_switches.setMasterOnCc7)
                   m_switches.setMasterOnCc7(on);
           });
    // The value read here sets both the box and the lock icon, so the icon follows a click only
    // through the redraw.
    const bool reverb = settings.getBool("synthLockReverb");
    toggle("synthLockReverb", lockIcon(reverb), "Lock Reverb", "Reverb-i mbetet siç është kur ndërron presetin.",
           reverb, [this](bool on) { m_mixer.setLockReverb(on); });
    const bool delay = settings.getBool("synthLockDelay");
    toggle("synthLockDelay", lockIcon(delay), "Lock Delay", "Delay-i mbetet siç është kur ndërron presetin.", delay,
           [this](bool on) { m_mixer.setLockDelay(on); });
    column_->addStretch(1);
}

void showSynthSettings(shell::PageContext& context, synth_window::MixerActions& mixer,
                       const SynthSettingsDialogs& dialogs, const SynthSettingsSwitches& switches, QWidget* parent)
{
    SynthSettingsPopup popup(context, mixer, dialogs, switches, parent);
    popup.resize(600, 640);
    popup.exec();
    // The stored action decides, not the result of exec, which has already returned and hidden the
    // popup.
    if (auto chosen = popup.takeChosen())
        chosen();
}

} // namespace brovane::synth_screen
