/*
 * Builds the microtuning controls once and afterwards keeps them in step with a MicrotuningState.
 * A gesture goes to the state, its tuning or its play settings and does not touch the look of the
 * other controls itself. The tuning's change callback runs render(), which reads the state again
 * and writes it into the existing widgets. The octave is drawn by twelve child widgets that each
 * keep a copy of their last look, so refresh() can tell which ones to repaint. Programmatic
 * updates of the lists, the chips and the slider run with signals blocked, so showing a value is
 * not mistaken for an edit.
 */
#include "app/synth_panels/ui/microtuning_panel.h"

#include "app/synth_panels/ui/synth_widgets.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace brovane::synth_panels {

// One key of the octave. It paints from its own copy of the look and never changes that copy on a
// tap: the tap goes to the state, and a new look arrives through the editor's refresh().
class MicroKeyEditor::Key final : public QWidget {
  public:
    Key(MicroKeyEditor& editor, int pitchClass) : QWidget(&editor), m_editor(editor)
    {
        // The key needs its pitch class before the first look arrives. take() later replaces the
        // whole look, pitch class included, which holds together because refresh() picks the key
        // by that same number.
        m_look.pitchClass = pitchClass;
        setObjectName(qs("synthScaleNote" + std::to_string(pitchClass)));
        setCursor(Qt::PointingHandCursor);
    }
    // True when the key looks different now.
    bool take(const MicroKey& look)
    {
        // Left, width and height are not compared, since they call for a move and not for a
        // repaint; place() applies them.
        const bool same = look.face == m_look.face && look.frame == m_look.frame &&
                          look.frameWidth == m_look.frameWidth && look.offsetText == m_look.offsetText &&
                          look.name == m_look.name && look.nameColour == m_look.nameColour;
        // Stored even when nothing visible changed, because place() reads the new position and
        // size from here.
        m_look = look;
        return !same;
    }
    const MicroKey& look() const { return m_look; }

  protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A pen is drawn centred on its path, so half of the frame would fall outside the widget
        // and be cut off. With a frame 2 wide the path moves in by 1 on each side and the whole
        // line stays visible.
        const double inset = m_look.frameWidth / 2;
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), 3, 3);
        painter.fillPath(path, QColor(qs(m_look.face)));
        painter.setPen(QPen(QColor(qs(m_look.frame)), m_look.frameWidth));
        painter.drawPath(path);
        QFont font = painter.font();
        font.setBold(true);
        // Three quarters of the widget's font, but not below 6 points: 12 becomes 9, while 7 would
        // give 5.25 and is raised to 6. A font sized in pixels reports -1 here and also ends at 6.
        font.setPointSizeF(std::max(6.0, font.pointSizeF() * 0.75));
        painter.setFont(font);
        const int line = painter.fontMetrics().height();
        // The name takes one text line that ends 3 pixels above the lower edge, and the offset
        // goes one line higher. With a height of 70 and a line of 12 the name starts at 55 and the
        // offset at 43.
        QRect name(0, height() - 3 - line, width(), line);
        painter.setPen(QColor(qs(m_look.nameColour)));
        painter.drawText(name, Qt::AlignCenter, qs(m_look.name));
        if (!m_look.offsetText.empty()) {
            painter.setPen(Qt::black);
            painter.drawText(name.translated(0, -line), Qt::AlignCenter, qs(m_look.offsetText));
        }
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        // Other buttons do nothing here, and since the event stays accepted they do not travel on
        // to the editor either.
        if (event->button() == Qt::LeftButton)
            m_editor.state_.tapKey(m_look.pitchClass);
    }

  private:
    MicroKeyEditor& m_editor;
    MicroKey m_look;
};

MicroKeyEditor::MicroKeyEditor(MicrotuningState& state, QWidget* parent) : QWidget(parent), state_(state)
{
    setObjectName("synthMicroKeys");
    // sizeHint() names the same height; the width stays free, and the keys are laid out again
    // whenever it changes.
    setFixedHeight(70);
    setMinimumWidth(210);
    // The white keys first: the black ones are raised over them as they are made.
    for (const auto& look : state_.keys(280))
        m_keys[static_cast<std::size_t>(look.pitchClass)] = new Key(*this, look.pitchClass);
    // The width of 280 above served just to learn the keys and their order. This call takes the
    // looks for the width the widget really has and gives the keys their first geometry.
    refresh();
}

QWidget* MicroKeyEditor::key(int pitchClass) const
{
    // The function is written with its namespace because the parameter of the same name hides it.
    return m_keys[static_cast<std::size_t>(synth_model::pitchClass(pitchClass))];
}

// Asks the state for the keys at the current width, hands each look to its key and schedules a
// repaint where take() reports a difference. place() follows in every case, because a look that
// compares equal may still have moved.
void MicroKeyEditor::refresh()
{
    for (const auto& look : state_.keys(width()))
        if (m_keys[static_cast<std::size_t>(look.pitchClass)]->take(look))
            m_keys[static_cast<std::size_t>(look.pitchClass)]->update();
    place();
}

void MicroKeyEditor::place()
{
    for (auto* key : m_keys) {
        const MicroKey& look = key->look();
        // Left and width are rounded separately to whole pixels, so a key at 40.4 with a width of
        // 39.6 is placed at 40 and is 40 wide. The height is cast without rounding.
        const QRect area(static_cast<int>(std::round(look.left)), 0, static_cast<int>(std::round(look.width)),
                         static_cast<int>(look.height));
        // A key that already sits in the right place is left alone, so a refresh after a tap
        // causes no moves.
        if (key->geometry() != area)
            key->setGeometry(area);
    }
}

void MicroKeyEditor::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The state computes the positions from the width, so a new width needs new looks and not just
    // a new placement.
    refresh();
}

// Creates the controls from top to bottom, connects them to the state and subscribes to its
// changes at the end. Most controls get their real content from the first render().
MicrotuningPanel::MicrotuningPanel(synth_window::SynthTuning& tuning, QWidget* parent,
                                   std::function<void(bool)> dragging)
    : QWidget(parent), state_(tuning)
{
    setObjectName("synthMicrotuner");
    auto& s = state_.tuning();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    auto* scaleRow = new QHBoxLayout();
    m_scale = new QComboBox(this);
    m_scale->setObjectName("synthScale");
    // activated is emitted for the user's choice and not for setCurrentIndex(), so render() can
    // select an entry without choosing the scale again. What is passed on is the entry's stored
    // value, not its label.
    connect(m_scale, &QComboBox::activated, this,
            [this](int index) { state_.tuning().chooseScale(m_scale->itemData(index).toString().toStdString()); });
    scaleRow->addWidget(m_scale, 1);
    auto* save = new QToolButton(this);
    save->setObjectName("synthScaleSave");
    save->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
    save->setToolTip(tr("Ruaj këtë shkallë me emër"));
    connect(save, &QToolButton::clicked, this, [this] { state_.tuning().saveScale(); });
    scaleRow->addWidget(save);
    m_delete = new QToolButton(this);
    m_delete->setObjectName("synthScaleDelete");
    m_delete->setIcon(style()->standardIcon(QStyle::SP_TrashIcon));
    m_delete->setToolTip(tr("Fshi këtë shkallë"));
    connect(m_delete, &QToolButton::clicked, this, [this] { state_.tuning().deleteOwnScale(); });
    scaleRow->addWidget(m_delete);
    scaleRow->addWidget(new QLabel(tr("Toniku"), this));
    root_ = new QComboBox(this);
    root_->setObjectName("synthScaleRoot");
    // The items are added from 0 to 11, which makes the index of an item equal to its pitch class.
    // render() relies on this when it uses the scale root directly as an index.
    for (int pc = 0; pc < 12; ++pc)
        root_->addItem(synth_panels::qs(synth_window::pitchClassNames()[static_cast<std::size_t>(pc)]), pc);
    connect(root_, &QComboBox::activated, this,
            [this](int index) { state_.tuning().chooseScaleRoot(root_->itemData(index).toInt()); });
    scaleRow->addWidget(root_);
    column->addLayout(scaleRow);
    column->addSpacing(4);

    auto* modeRow = new QHBoxLayout();
    auto* mode = new QWidget(this);
    mode->setObjectName("synthMicroMode");
    auto* segments = new QHBoxLayout(mode);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    // The group is exclusive by default, so checking one segment unchecks the other.
    auto* group = new QButtonGroup(mode);
    const auto segment = [&](const char* key, const char* label, const char* value) {
        auto* button = new QPushButton(tr(label), mode);
        button->setObjectName(key);
        button->setCheckable(true);
        button->setStyleSheet("QPushButton{border:1px solid #8a8a8a;padding:2px 10px;}"
                              "QPushButton:checked{background:#E0A030;color:black;}");
        group->addButton(button);
        segments->addWidget(button);
        // clicked is used and not toggled, because render() checks the segments from code and that
        // must not set the mode again. The captured value is a bare pointer, so callers have to
        // pass text that lives on, such as the literals below.
        connect(button, &QPushButton::clicked, this, [this, value] { state_.tuning().setMicroEditMode(value); });
        return button;
    };
    m_quarter = segment("synthMicroModeQuarter", "Çerek-ton", "quarter");
    m_cent = segment("synthMicroModeCent", "Çdo cent", "cent");
    modeRow->addWidget(mode);
    m_fromKeys = switchChip(this, "synthMicroFromKeys", tr("Zgjidh notën nga tastiera"), s.play().pickNoteFromKeyboard,
                            [this](bool on) { state_.tuning().setMicroPickFromKeys(on); });
    modeRow->addWidget(m_fromKeys);
    modeRow->addStretch(1);
    column->addLayout(modeRow);

    m_editor = new MicroKeyEditor(state_, this);
    column->addWidget(m_editor);

    // The row is a widget of its own and not just a layout, so that render() can hide the note,
    // the slider and the buttons with one call.
    m_centRow = new QWidget(this);
    m_centRow->setObjectName("synthMicroCentRow");
    auto* cents = new QHBoxLayout(m_centRow);
    cents->setContentsMargins(0, 0, 0, 0);
    cents->setSpacing(2);
    m_centNote = boldLabel({}, m_centRow);
    m_centNote->setObjectName("synthMicroNote");
    m_centNote->setFixedWidth(34);
    cents->addWidget(m_centNote);
    const auto stepButton = [&](const char* key, const QString& text, const QString& tip, int delta) {
        auto* button = new QToolButton(m_centRow);
        button->setObjectName(key);
        button->setText(text);
        if (!tip.isEmpty())
            button->setToolTip(tip);
        // The step is captured by value, since the lambda outlives this call. The button sends a
        // difference and lets the state work out the new offset, unlike the slider, which sends
        // the offset itself.
        connect(button, &QToolButton::clicked, this, [this, delta] { state_.stepEditedOffset(delta); });
        cents->addWidget(button);
    };
    stepButton("synthMicroKomaDown", tr("−koma"), {}, -komaCents);
    stepButton("synthMicroDown", QString::fromUtf8("−"), tr("−1 cent"), -1);
    // The slider covers 100 cents, one semitone, to either side of the untouched pitch. The drag
    // callback is a by-value parameter with no later use here, so it can be moved on.
    m_slider = valueSlider(
        m_centRow, "synthMicroSlider", -100, 100, 0, [this](int v) { state_.setEditedOffset(v); }, std::move(dragging));
    m_slider->setMinimumWidth(60);
    cents->addWidget(m_slider, 1);
    stepButton("synthMicroUp", "+", tr("+1 cent"), 1);
    stepButton("synthMicroKomaUp", tr("+koma"), {}, komaCents);
    m_centValue = new QLabel(m_centRow);
    m_centValue->setObjectName("synthMicroValue");
    m_centValue->setFixedWidth(44);
    m_centValue->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    cents->addWidget(m_centValue);
    auto* reset = new QToolButton(m_centRow);
    reset->setObjectName("synthMicroReset");
    reset->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    reset->setToolTip(tr("Kthe në 0"));
    connect(reset, &QToolButton::clicked, this, [this] { state_.setEditedOffset(0); });
    cents->addWidget(reset);
    column->addWidget(m_centRow);

    m_help = new QLabel(this);
    m_help->setObjectName("synthMicroHelp");
    m_help->setWordWrap(true);
    m_help->setStyleSheet("font-size:11px;");
    column->addWidget(m_help);

    auto* scans = new QHBoxLayout();
    // Both scans are switched on the play settings directly, while the chip that takes notes from
    // the keyboard and the block chip go through the tuning.
    m_scalaScan = switchChip(this, "microScalaScan", tr("Scan: notat nga tastiera"), s.play().scaleScan,
                             [this](bool on) { state_.tuning().play().setScaleScan(on, true); });
    m_scalaScan->setToolTip(tr("Ndize, pastaj shtyp notat te tastiera/organoja: shënohen këtu me çerek-ton (prekja "
                               "e dytë e heq)."));
    m_tercaScan = switchChip(this, "microTercaScan", tr("Scan: shkalla e harmonisë"), s.play().harmonyScaleScan,
                             [this](bool on) { state_.tuning().play().setHarmonyScaleScan(on, true); });
    m_tercaScan->setToolTip(tr("Ndize, pastaj shtyp tonikun dhe notat e shkallës për tercën."));
    scans->addWidget(m_scalaScan);
    scans->addWidget(m_tercaScan);
    scans->addStretch(1);
    column->addLayout(scans);
    m_block = switchChip(this, "synthBlockScale", tr("Blloko notat jashtë shkallës"), s.play().blockOutOfScale,
                         [this](bool on) { state_.tuning().setBlockOutsideScale(on); });
    column->addWidget(m_block, 0, Qt::AlignLeft);

    // Subscribed after the last control is made, because render() writes to all of them and would
    // meet null pointers if a change came earlier. The call that follows fills in what the
    // constructor left empty, such as the scale list and the help line.
    changes_ = s.onChanged([this] { render(); });
    render();
}

// Hides QObject::tr inside this class, so the captions above come from the tuning's translator and
// not from Qt's.
QString MicrotuningPanel::tr(const char* source) const
{
    return qs(state_.tuning().translate(source));
}

void MicrotuningPanel::render()
{
    ++m_renders;
    const auto& play = state_.play();
    const auto entries = state_.scaleEntries();
    {
        // Clearing, filling and selecting would otherwise announce several index changes, among
        // them passing ones that were never chosen.
        const QSignalBlocker blocker(m_scale);
        // The list is rebuilt just when the entries differ from those it was filled with, so an
        // ordinary offset change leaves its items alone. The copy must be renewed together with
        // the list, or the two drift apart.
        if (entries != m_shownEntries) {
            m_scale->clear();
            for (const auto& entry : entries)
                m_scale->addItem(qs(entry.label), qs(entry.value));
            m_shownEntries = entries;
        }
        const auto chosen = state_.chosenScaleEntry();
        // The chosen position counts within entries, which matches the list because the items were
        // added in that order. With no choice the index is -1, and the box shows its placeholder,
        // the name of the current scale.
        m_scale->setCurrentIndex(chosen ? static_cast<int>(*chosen) : -1);
        m_scale->setPlaceholderText(qs(play.scaleName));
    }
    m_delete->setVisible(state_.deleteShown());
    {
        const QSignalBlocker blocker(root_);
        root_->setCurrentIndex(play.scaleRoot);
    }
    const bool centMode = state_.centMode();
    // Both calls are needed: Qt ignores unchecking the checked button of an exclusive group. Going
    // from quarter to cent, the first call has no effect and the second one moves the mark; going
    // back, the first call does it.
    m_quarter->setChecked(!centMode);
    m_cent->setChecked(centMode);
    // The chips report their switching to the tuning, so they are set with signals blocked;
    // showing a value must not write it back and start another change.
    const auto setChip = [](QAbstractButton* chip, bool on) {
        const QSignalBlocker blocker(chip);
        chip->setChecked(on);
    };
    setChip(m_fromKeys, play.pickNoteFromKeyboard);
    m_editor->refresh();

    const auto edited = state_.editedKey();
    // Without an edited key there is no offset to show, so the row disappears and its controls
    // keep their old values until a key is edited again.
    m_centRow->setVisible(edited.has_value());
    if (edited) {
        const int offset = state_.editedOffset();
        m_centNote->setText(qs(synth_window::pitchClassNames()[static_cast<std::size_t>(*edited)]));
        // While the user holds the handle it is not moved from here, or it could jump under the
        // pointer. The cent text below still follows each change.
        if (!m_slider->isSliderDown()) {
            const QSignalBlocker blocker(m_slider);
            m_slider->setValue(offset);
        }
        m_centValue->setText(qs(centsValueText(offset)));
    }
    m_help->setText(qs(state_.helpText()));
    setChip(m_scalaScan, play.scaleScan);
    setChip(m_tercaScan, play.harmonyScaleScan);
    setChip(m_block, play.blockOutOfScale);
}

} // namespace brovane::synth_panels
