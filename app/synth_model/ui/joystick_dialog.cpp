/*
 * Builds a dialog around a working copy of the joystick settings and keeps widgets and copy in
 * step. Each control writes its change through state_.update(), and show(), subscribed to the
 * state's changes, copies the working settings back into the widgets with their signals blocked.
 * The two levers and aftertouch share one card builder, which reaches its settings through
 * pointers to members. showJoystickDialog() runs the dialog and returns the result, and
 * joystickDialogOpener() wraps that call for the bend editor.
 */
#include "app/synth_model/ui/joystick_dialog.h"
#include "app/shell/translator.h"
#include "app/shell/ui/widgets.h"

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSlider>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace brovane::synth_model {

using synth_engine::JoystickSettings;

namespace {

using shell::qs;

// The content has a fixed width and the horizontal scroll bar is off, so the scroll area must be
// wider than this. It gets 24 pixels more, which leaves room for the vertical bar, and the window
// opens 60 pixels wider.
constexpr int contentWidth = 720;

QFrame* card(QWidget* parent)
{
    auto* frame = new QFrame(parent);
    frame->setFrameShape(QFrame::StyledPanel);
    return frame;
}

// The range is set before any value arrives, because QSlider clamps values to the range it has at
// that moment.
QSlider* slider(QWidget* parent, const char* key, int low, int high)
{
    auto* s = new QSlider(Qt::Horizontal, parent);
    s->setObjectName(key);
    s->setRange(low, high);
    return s;
}

} // namespace

// Widgets are created first, then the subscription is made and show() called, since show() uses
// the picker, the cards and the sliders without checking them for null.
JoystickDialog::JoystickDialog(const JoystickSettings& settings, const shell::Translator& translator, QWidget* parent)
    : QDialog(parent), translator_(translator), state_(settings)
{
    setObjectName("joyDialog");
    setWindowTitle(qs(translator_("Joystick: 4 drejtimet + Aftertouch")));
    const auto tr = [this](const char* source) { return qs(translator_(source)); };
    auto* root = new QVBoxLayout(this);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    content->setFixedWidth(contentWidth);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    auto* explanation =
        new QLabel(tr("X ± është Pitch Bend; Y+ është leva përpara (CC1), Y− leva prapa (CC2), si te joystick-u i "
                      "organos. Aftertouch është shtypja e tastit pasi e ke goditur. Çdo drejtim mund të bëjë "
                      "Vibrato, Pitch në cent (p.sh. çerek-ton), Tremolo, Filtër, Muted ose Growl."),
                   content);
    explanation->setWordWrap(true);
    column->addWidget(explanation);

    auto* columns = new QHBoxLayout();
    auto* xCard = card(content);
    auto* xColumn = new QVBoxLayout(xCard);
    xColumn->addWidget(shell::boldLabel(tr("X: PITCH BEND (← →)"), xCard));
    // The callback replaces the whole working settings, not just the X part, so the picker must
    // hold the current values of the other controls too. show() keeps it up to date through
    // setSettings().
    m_picker = new ControllerTargetPicker(
        state_.working(),
        [this](const JoystickSettings& next) { state_.update([&](JoystickSettings& s) { s = next; }); }, "joyX", false,
        translator_, {}, xCard);
    xColumn->addWidget(m_picker);
    xColumn->addStretch(1);
    columns->addWidget(xCard, 1);
    auto* right = new QVBoxLayout();
    // Each entry ties an object name prefix to the members of JoystickSettings that hold its
    // effect and its depth. The widget pointers stay null until buildDirectionCard() fills them
    // in.
    m_cards = {{"joyYUp", &JoystickSettings::yUpMode, &JoystickSettings::yUp},
               {"joyYDown", &JoystickSettings::yDownMode, &JoystickSettings::yDown},
               {"joyAt", &JoystickSettings::atMode, &JoystickSettings::atDepth}};
    // Paired with m_cards by index, so both lists need the same order and length.
    const char* titles[] = {"Y+ (leva përpara, CC1)", "Y− (leva prapa, CC2)", "Aftertouch (shtypja e tastit)"};
    for (std::size_t i = 0; i < m_cards.size(); ++i)
        right->addWidget(buildDirectionCard(m_cards[i], titles[i], content));
    columns->addLayout(right, 1);
    column->addLayout(columns);

    auto* vibrato = card(content);
    auto* grid = new QGridLayout(vibrato);
    grid->addWidget(shell::boldLabel(tr("VIBRATO DHE BUTËSIA"), vibrato), 0, 0, 1, 3);
    // Adds a label, the slider and a value label as one grid row. The value label is handed back
    // through the reference, so that show() can write to the member later.
    const auto sliderRow = [&](int row, const char* label, QSlider* s, QLabel*& value) {
        grid->addWidget(new QLabel(tr(label), vibrato), row, 0);
        grid->addWidget(s, row, 1);
        value = new QLabel(vibrato);
        value->setObjectName(s->objectName() + "Value");
        // Reserving the width of the longest text keeps the slider from changing its length while
        // the number gains or loses digits.
        value->setMinimumWidth(value->fontMetrics().horizontalAdvance("2000 ms") + 6);
        grid->addWidget(value, row, 2);
    };
    // The rate keeps one decimal: the slider counts tenths of a hertz.
    m_rate = slider(vibrato, "joyRate", 10, 120);
    m_delay = slider(vibrato, "joyDelay", 0, 2000);
    m_smooth = slider(vibrato, "joySmooth", 0, 500);
    sliderRow(1, "Shpejtësia e vibratos", m_rate, m_rateValue);
    sliderRow(2, "Vonesa e vibratos", m_delay, m_delayValue);
    sliderRow(3, "Butësia e Bend-it", m_smooth, m_smoothValue);
    grid->setColumnStretch(1, 1);
    // Position 55 is stored as 5.5. Dividing by 10.0 rather than 10 keeps the decimal.
    connect(m_rate, &QSlider::valueChanged, this,
            [this](int v) { state_.update([v](JoystickSettings& s) { s.vibRate = v / 10.0; }); });
    connect(m_delay, &QSlider::valueChanged, this,
            [this](int v) { state_.update([v](JoystickSettings& s) { s.vibDelay = v; }); });
    connect(m_smooth, &QSlider::valueChanged, this,
            [this](int v) { state_.update([v](JoystickSettings& s) { s.smooth = v; }); });
    auto* note = new QLabel(tr("Butësia e bën Bend-in të rrëshqasë si glide edhe kur leva lëvizet shpejt. OSC-të e "
                               "dedikuara të Bend-it (Tone Generator) punojnë me mënyrën \"OSC i dedikuar\" te X; "
                               "aftertouch-i i çdo OSC-je mblidhet me atë të këtu."),
                            vibrato);
    note->setWordWrap(true);
    grid->addWidget(note, 4, 0, 1, 3);
    column->addWidget(vibrato);
    column->addStretch(1);
    // The content is handed to the scroll area only after its layout has been installed and
    // filled.
    scroll->setWidget(content);
    scroll->setMinimumWidth(contentWidth + 24);
    root->addWidget(scroll, 1);

    auto* actions = new QHBoxLayout();
    actions->addStretch(1);
    auto* cancel = new QPushButton(tr("Anulo"), this);
    cancel->setObjectName("joyCancel");
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    actions->addWidget(cancel);
    auto* ok = new QPushButton(tr("Përdor"), this);
    ok->setObjectName("joyOk");
    // As the default button it is also pressed by Enter; Escape ends in reject(), like the cancel
    // button.
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    actions->addWidget(ok);
    root->addLayout(actions);

    changes_ = state_.onChanged([this] { show(); });
    show();
    resize(contentWidth + 60, 700);
}

// Creates the widgets of one direction, stores them in the card for show(), and connects them to
// the settings members the card names. It sets no values itself; the show() at the end of the
// constructor does.
QWidget* JoystickDialog::buildDirectionCard(Card& c, const char* title, QWidget* parent)
{
    auto* frame = card(parent);
    auto* column = new QVBoxLayout(frame);
    auto* head = new QHBoxLayout();
    c.icon = new QLabel(frame);
    c.icon->setObjectName(qs(c.prefix + "Icon"));
    c.icon->setFixedSize(20, 20);
    head->addWidget(c.icon);
    head->addWidget(shell::boldLabel(qs(translator_(title)), frame), 1);
    column->addLayout(head);
    c.choice = new QComboBox(frame);
    c.choice->setObjectName(qs(c.prefix + "Mode"));
    // The translated label is for display and the effect's own text travels as item data. Choosing
    // and finding an entry both go by the data, so neither depends on the language.
    for (const auto effect : synth_engine::joystickYModes())
        c.choice->addItem(qs(translator_(joystickEffectLabel(effect))), shell::qs(effect));
    column->addWidget(c.choice);
    c.depthRow = new QWidget(frame);
    auto* row = new QHBoxLayout(c.depthRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(new QLabel(qs(translator_("Thellësia")), c.depthRow));
    c.slider = slider(c.depthRow, c.prefix.c_str(), 0, 200);
    row->addWidget(c.slider, 1);
    c.value = new QLabel(c.depthRow);
    c.value->setObjectName(qs(c.prefix + "Value"));
    c.value->setMinimumWidth(c.value->fontMetrics().horizontalAdvance("200 c") + 6);
    row->addWidget(c.value);
    column->addWidget(c.depthRow);
    // The handlers get copies of the member pointers and of the combo pointer instead of a
    // reference to the card, so they do not depend on where the card lies inside m_cards.
    const auto mode = c.mode;
    const auto depth = c.depth;
    connect(c.choice, &QComboBox::activated, this, [this, mode, combo = c.choice](int index) {
        const std::string chosen = combo->itemData(index).toString().toStdString();
        state_.update([&](JoystickSettings& s) { s.*mode = chosen; });
    });
    // valueChanged is also emitted when code moves the slider, which is why show() has to block
    // it.
    connect(c.slider, &QSlider::valueChanged, this,
            [this, depth](int v) { state_.update([&](JoystickSettings& s) { s.*depth = v; }); });
    return frame;
}

// Refreshes the widgets from the working settings. Inside this class the name hides
// QWidget::show(), so a plain show() here does not open the window; exec() does that through Qt's
// own function.
void JoystickDialog::show()
{
    const JoystickSettings& s = state_.working();
    m_picker->setSettings(s);
    for (Card& c : m_cards) {
        const std::string& mode = s.*(c.mode);
        // Without the blockers, setValue() would run the slider's handler and call state_.update()
        // from within the refresh that a change has just triggered.
        const QSignalBlocker quietChoice(c.choice);
        const QSignalBlocker quietSlider(c.slider);
        // A stored effect that the list does not contain gives -1. The box then shows its first
        // entry and the card counts as inactive, but the stored text stays as it is until the user
        // chooses.
        const int at = c.choice->findData(qs(mode));
        c.choice->setCurrentIndex(at < 0 ? 0 : at);
        const bool active = mode != "none" && at >= 0;
        c.icon->setPixmap(style()
                              ->standardIcon(QStyle::SP_MediaSeekForward)
                              .pixmap(16, 16, active ? QIcon::Normal : QIcon::Disabled));
        c.icon->setStyleSheet(
            active ? QString("background:%1;border-radius:4px;").arg(shell::colourName(shell::ColourRole::accent))
                   : "");
        // Only the row is hidden for "none"; the depth stays in the settings and is there again
        // when an effect is chosen.
        c.depthRow->setVisible(active);
        // A depth beyond the range, say 250, puts the handle at 200, while the label beside it is
        // made from the stored number. With signals blocked the clamped value does not flow back
        // into the settings.
        c.slider->setValue(s.*(c.depth));
        c.value->setText(qs(JoystickDialogState::depthText(mode, s.*(c.depth))));
    }
    // These blockers last to the end of the method and cover the three setValue() calls below.
    const QSignalBlocker quietRate(m_rate);
    const QSignalBlocker quietDelay(m_delay);
    const QSignalBlocker quietSmooth(m_smooth);
    // Turns the rate back into tenths and rounds to the nearest one: 5.57 becomes 55.7 and then
    // position 56, where a plain cast would give 55.
    m_rate->setValue(static_cast<int>(std::lround(s.vibRate * 10)));
    m_delay->setValue(s.vibDelay);
    m_smooth->setValue(s.smooth);
    m_rateValue->setText(qs(JoystickDialogState::rateText(s.vibRate)));
    m_delayValue->setText(qs(JoystickDialogState::delayText(s.vibDelay)));
    m_smoothValue->setText(qs(JoystickDialogState::smoothText(s.smooth, translator_)));
}

std::optional<JoystickSettings> showJoystickDialog(const JoystickSettings& settings,
                                                   const shell::Translator& translator, QWidget* parent)
{
    JoystickDialog dialog(settings, translator, parent);
    dialog.setModal(true);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    // The settings are copied into the returned optional before the dialog on the stack is
    // destroyed.
    return dialog.state().working();
}

ControllerTargetPicker::OpenJoystick joystickDialogOpener(const shell::Translator& translator, QWidget* parent)
{
    // The translator is held by reference and must outlive the returned function. The parent is
    // held by QPointer, which turns null when the widget is destroyed, so a late call opens the
    // dialog without a parent instead of using a dangling pointer.
    return [&translator, over = QPointer<QWidget>(parent)](const JoystickSettings& settings,
                                                           ControllerTargetPicker::Answer answer) {
        // The answer is given once per call, after the dialog has closed, and holds no settings
        // when it was cancelled.
        answer(showJoystickDialog(settings, translator, over));
    };
}

} // namespace brovane::synth_model
