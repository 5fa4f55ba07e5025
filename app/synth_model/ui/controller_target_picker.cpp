/*
 * Lays out one row of widgets per bend direction in a five-column grid and turns a user's move
 * into a changed copy of the settings for the callback. `m_settings` is not touched by that; it
 * changes in setSettings(), which then calls render() to bring the combos, sliders and semitone
 * texts in line. Because an edit starts from `m_settings`, the owner has to hand accepted settings
 * back before the next one. The grid must be installed before addDirection() or stackRanges()
 * runs, as both fetch it through layout().
 */
#include "app/synth_model/ui/controller_target_picker.h"
#include "app/shell/translator.h"
#include "app/shell/ui/widgets.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace brovane::synth_model {

namespace {

// Any mode not named here, an unknown one included, gets the pitch label.
const char* modeLabel(std::string_view mode)
{
    if (mode == "vibrato")
        return "Vibrato";
    if (mode == "tremolo")
        return "Tremolo";
    if (mode == "muted")
        return "Muted (i mbytur)";
    if (mode == "osc")
        return "OSC i dedikuar";
    return "Pitch (lartësia)";
}

} // namespace

// `keyPrefix` starts the object names, so a prefix "x" gives xUp, xUpMode, xDown, xDownMode and
// xOpen. Rows 0 and 1 hold the directions and row 2 the button.
ControllerTargetPicker::ControllerTargetPicker(synth_engine::JoystickSettings settings, OnChanged onChanged,
                                               std::string keyPrefix, bool showOpenButton,
                                               const shell::Translator& translator, OpenJoystick openJoystick,
                                               QWidget* parent)
    : QWidget(parent), m_settings(std::move(settings)), m_onChanged(std::move(onChanged)),
      m_keyPrefix(std::move(keyPrefix)), translator_(translator)
{
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_up = addDirection("Up", "↑", 0);
    m_down = addDirection("Down", "↓", 1);
    if (showOpenButton) {
        open_ = new QPushButton(QString::fromStdString(translator_("Joystick: 4 drejtimet + Aftertouch")), this);
        open_->setObjectName(QString::fromStdString(m_keyPrefix + "Open"));
        open_->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
        open_->setEnabled(static_cast<bool>(openJoystick));
        layout->addWidget(open_, 2, 0, 1, 5, Qt::AlignLeft);
        connect(open_, &QPushButton::clicked, this, [this, openJoystick] {
            if (!openJoystick)
                return;
            // Only a dialog that was applied changes anything; the picker may be gone when it answers.
            openJoystick(m_settings, [self = QPointer<ControllerTargetPicker>(this)](auto result) {
                // `self` is tested first, since the answer may come after the picker is deleted.
                // The edited settings go to the owner whole; `m_settings` waits for setSettings().
                if (self && result && self->m_onChanged)
                    self->m_onChanged(*result);
            });
        });
    }
    render();
}

// Makes the five widgets of one direction as children of the picker, which owns them; the returned
// struct only holds pointers.
ControllerTargetPicker::Direction ControllerTargetPicker::addDirection(const std::string& name, const char* arrow,
                                                                       int row)
{
    auto* grid = static_cast<QGridLayout*>(layout());
    Direction d;
    d.arrow = new QLabel(QString::fromUtf8(arrow), this);
    grid->addWidget(d.arrow, row, 0);
    d.mode = new QComboBox(this);
    d.mode->setObjectName(QString::fromStdString(m_keyPrefix + name + "Mode"));
    // The item shows the translated label but carries the raw mode as data. The slot below and
    // render() work with the data, so translations never reach the settings.
    for (const auto mode : synth_engine::joystickXModes())
        d.mode->addItem(QString::fromStdString(translator_(modeLabel(mode))), shell::qs(mode));
    grid->addWidget(d.mode, row, 1);
    d.caption = new QLabel(QString::fromStdString(translator_("Diapazoni")), this);
    grid->addWidget(d.caption, row, 2);
    d.range = new QSlider(Qt::Horizontal, this);
    d.range->setObjectName(QString::fromStdString(m_keyPrefix + name));
    d.range->setRange(0, 24);
    d.range->setPageStep(1);
    grid->addWidget(d.range, row, 3);
    d.value = new QLabel(this);
    // Reserves room for the widest text, so the slider does not change length when the value goes
    // from 9 to 10.
    d.value->setMinimumWidth(d.value->fontMetrics().horizontalAdvance("24 st") + 4);
    grid->addWidget(d.value, row, 4);
    grid->setColumnStretch(3, 1);
    // The slots keep this flag rather than a pointer to `d`, which is a local that is gone when
    // they run.
    const bool isUp = name == "Up";
    connect(d.mode, &QComboBox::activated, this, [this, isUp, combo = d.mode](int index) {
        // If the owner does not return the change, the next edit loses it: with up at 2, moving
        // the slider to 5 sends 5, but a mode picked afterwards is sent with up at 2 again.
        auto next = m_settings.copy();
        (isUp ? next.upMode : next.downMode) = combo->itemData(index).toString().toStdString();
        if (m_onChanged)
            m_onChanged(next);
    });
    // Unlike `activated`, this signal also fires when code sets the value, which is why render()
    // blocks it.
    connect(d.range, &QSlider::valueChanged, this, [this, isUp](int value) {
        auto next = m_settings.copy();
        (isUp ? next.up : next.down) = std::clamp(value, 0, 24);
        if (m_onChanged)
            m_onChanged(next);
    });
    return d;
}

// Moves the existing widgets to new cells, so their values and connections stay. Up takes rows 0
// and 1, down rows 2 and 3, and the button row 4.
void ControllerTargetPicker::stackRanges()
{
    auto* grid = static_cast<QGridLayout*>(layout());
    int row = 0;
    for (const Direction* d : {&m_up, &m_down}) {
        // removeWidget() only frees the cell; the widget is not deleted. Up's range briefly shares
        // row 1 with down's widgets, until the second pass moves those.
        for (QWidget* w :
             {static_cast<QWidget*>(d->arrow), static_cast<QWidget*>(d->mode), static_cast<QWidget*>(d->caption),
              static_cast<QWidget*>(d->range), static_cast<QWidget*>(d->value)})
            grid->removeWidget(w);
        grid->addWidget(d->arrow, row, 0);
        grid->addWidget(d->mode, row, 1, 1, 3);
        grid->addWidget(d->caption, row + 1, 1);
        grid->addWidget(d->range, row + 1, 2, 1, 2);
        grid->addWidget(d->value, row + 1, 4);
        row += 2;
    }
    // The slider now starts in column 2, so the spare width goes there instead of to column 3.
    grid->setColumnStretch(3, 0);
    grid->setColumnStretch(2, 1);
    if (open_) {
        grid->removeWidget(open_);
        QFont small = open_->font();
        small.setPixelSize(11);
        open_->setFont(small);
        open_->setIcon(QIcon());
        grid->addWidget(open_, row, 0, 1, 5, Qt::AlignLeft);
    }
}

// Does not call `onChanged`, so an owner may call this from inside that callback without a loop.
void ControllerTargetPicker::setSettings(const synth_engine::JoystickSettings& settings)
{
    m_settings = settings;
    render();
}

void ControllerTargetPicker::render()
{
    const auto show = [this](Direction& d, const std::string& mode, int range) {
        // Both blockers last until the end of the lambda. Without the one on the slider, showing a
        // new range would be reported to the owner as a user's edit.
        const QSignalBlocker quietMode(d.mode);
        const QSignalBlocker quietRange(d.range);
        const int at = d.mode->findData(QString::fromStdString(mode));
        // findData() gives -1 for a mode not in the list; the first entry is then shown while
        // `m_settings` keeps the mode it was given.
        d.mode->setCurrentIndex(at < 0 ? 0 : at);
        d.range->setValue(range);
        d.value->setText(QString::fromStdString(translator_("{n} st", {{"n", std::to_string(range)}})));
    };
    show(m_up, m_settings.upMode, m_settings.up);
    show(m_down, m_settings.downMode, m_settings.down);
}

} // namespace brovane::synth_model
