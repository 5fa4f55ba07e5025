#include "app/chord_pads/ui/chord_pads_window.h"
#include "app/chord_pads/ui/smart_panel.h"

#include "app/chord_pads/ui/pattern_editor_dialog.h"
#include "app/chord_pads/ui/redraw.h"

#include "app/shell/text_helpers.h"
#include "app/shell/translator.h"
#include "app/shell/ui/flow_layout.h"
#include "app/shell/ui/widgets.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace brovane::chord_pads {

namespace {

const QColor kAccent(224, 160, 48);

// One pad: its number and trigger note on top, the chord symbol in the middle, its progression label below.
class PadTile : public QWidget {
  public:
    PadTile(int index, QString symbol, QString note, bool selected, bool inProgression, QWidget* parent)
        : QWidget(parent), m_index(index), m_symbol(std::move(symbol)), m_note(std::move(note)), m_selected(selected),
          m_inProgression(inProgression)
    {
        setObjectName(QString("pad%1").arg(index));
        setMinimumSize(64, 70);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }
    std::function<void(int)> clicked;
    std::function<void(int)> rightClicked;
    const QString& symbol() const { return m_symbol; }

  protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
        QColor fill = palette().color(QPalette::Base);
        if (m_selected) {
            fill = kAccent;
            fill.setAlphaF(0.28);
        }
        painter.setPen(m_inProgression ? QPen(kAccent, 2) : QPen(palette().color(QPalette::Mid), 1));
        painter.setBrush(fill);
        painter.drawRoundedRect(box, 6, 6);
        QFont small = font();
        small.setPointSizeF(std::max(7.0, small.pointSizeF() * 0.85));
        painter.setFont(small);
        const QRect top = rect().adjusted(8, 4, -8, 0);
        painter.setPen(palette().color(QPalette::Text));
        painter.drawText(top, Qt::AlignLeft | Qt::AlignTop, QString::number(m_index + 1));
        painter.setPen(palette().color(QPalette::PlaceholderText));
        painter.drawText(top, Qt::AlignRight | Qt::AlignTop, m_note);
        QFont bold = font();
        bold.setBold(true);
        bold.setPointSizeF(bold.pointSizeF() * 1.6);
        const QRect middle = rect().adjusted(6, 18, -6, -30);
        // Shrunk until the symbol fits the tile.
        while (bold.pointSizeF() > 6 && QFontMetrics(bold).horizontalAdvance(m_symbol) > middle.width())
            bold.setPointSizeF(bold.pointSizeF() - 0.5);
        painter.setFont(bold);
        const bool empty = m_symbol.isEmpty();
        painter.setPen(empty ? palette().color(QPalette::PlaceholderText) : palette().color(QPalette::Text));
        painter.drawText(middle, Qt::AlignCenter, empty ? QString::fromUtf8("\u2014") : m_symbol);
    }
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::RightButton && rightClicked)
            rightClicked(m_index);
        else if (event->button() == Qt::LeftButton && clicked)
            clicked(m_index);
    }

  private:
    int m_index;
    QString m_symbol;
    QString m_note;
    bool m_selected;
    bool m_inProgression;
};

// At most two lines of the width, the rest cut with an ellipsis.
QString twoLines(const QString& text, const QFontMetrics& metrics, int width)
{
    const QStringList words = text.split(' ');
    QString first;
    qsizetype next = 0;
    for (; next < words.size(); ++next) {
        const QString longer = first.isEmpty() ? words[next] : first + ' ' + words[next];
        if (!first.isEmpty() && metrics.horizontalAdvance(longer) > width)
            break;
        first = longer;
    }
    if (next == words.size())
        return first;
    const QString rest = words.mid(next).join(' ');
    return first + '\n' + metrics.elidedText(rest, Qt::ElideRight, width);
}

// A progression label that keeps to two lines however narrow its tile gets.
class TwoLineLabel : public QLabel {
  public:
    explicit TwoLineLabel(QString text) : m_full(std::move(text)) { setToolTip(m_full); }

  protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        setText(twoLines(m_full, fontMetrics(), std::max(width(), 10)));
    }

  private:
    QString m_full;
};

QPushButton* chip(const QString& text, const QString& key, bool selected)
{
    auto* button = new QPushButton(text);
    button->setObjectName(key);
    button->setCheckable(true);
    button->setChecked(selected);
    button->setStyleSheet(
        QString("QPushButton { border: 1px solid palette(mid); border-radius: 10px; padding: 2px 8px; }"
                " QPushButton:checked { background: rgba(224, 160, 48, 89); }"));
    return button;
}

QLabel* heading(const QString& text)
{
    auto* label = new QLabel(text);
    label->setStyleSheet("QLabel { color: rgb(224, 160, 48); font-weight: 600; font-size: 11px; }");
    return label;
}

QWidget* chipGroup()
{
    auto* group = new QWidget;
    new shell::FlowLayout(group, 3);
    return group;
}

constexpr std::array<std::string_view, 9> kTensionLabels{"7", "j7", "b9", "9", "#9", "11", "b5/#11", "#5/b13", "6/13"};

} // namespace

QSize chordPadsWindowSize(QSize screen)
{
    return {std::clamp(screen.width() - 32, 0, 1240), std::clamp(screen.height() - 32, 0, 780)};
}

ChordPadsWindow::ChordPadsWindow(ChordPadsHost host, const shell::Translator& translator, QWidget* parent)
    : QDialog(parent), m_state(std::make_unique<ChordPadsPanelState>(std::move(host))), m_translator(translator)
{
    setObjectName("chordPadsDialog");
    setWindowTitle("Chord Pads");
    setModal(true);
    m_frame = new QVBoxLayout(this);
    m_frame->setContentsMargins(14, 8, 14, 10);
    askSetName = [this](const std::string& initial) { return askSetNameInDialog(initial); };
    m_state->changed = [this] { render(); };
    m_state->showPatternEditor = [this](const ChordPattern& pattern, std::function<void(const ChordPattern&)> listen) {
        return chord_pads::showPatternEditor(pattern, std::move(listen), m_translator, this);
    };
    m_state->restoreStored();
}

ChordPadsWindow::~ChordPadsWindow()
{
    m_state->close();
}

void ChordPadsWindow::done(int result)
{
    m_state->close();
    QDialog::done(result);
}

QString ChordPadsWindow::tr(std::string_view source, const shell::TextParams& params) const
{
    return shell::qs(m_translator(source, params));
}

void ChordPadsWindow::render()
{
    QVBoxLayout* column = replaceContent(m_frame, m_content);
    column->addWidget(buildTitleRow());
    auto* main = new QHBoxLayout;
    main->addWidget(buildPadsColumn(), 1);
    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::VLine);
    divider->setFixedWidth(20);
    main->addWidget(divider);
    main->addWidget(buildPadEditor());
    auto* writingDivider = new QFrame;
    writingDivider->setFrameShape(QFrame::VLine);
    writingDivider->setFixedWidth(20);
    main->addWidget(writingDivider);
    main->addWidget(buildWritingPanel(*m_state, m_translator, m_writingView, [this] { render(); }));
    column->addLayout(main, 1);
    auto* smartDivider = new QFrame;
    smartDivider->setFrameShape(QFrame::HLine);
    smartDivider->setFixedHeight(14);
    column->addWidget(smartDivider);
    auto* smart = new QScrollArea;
    smart->setObjectName("padSmartScroll");
    smart->setFrameShape(QFrame::NoFrame);
    smart->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    smart->setWidgetResizable(true);
    smart->setMaximumHeight(176);
    smart->setWidget(buildSmartPanel(*m_state, m_translator));
    column->addWidget(smart);
    if (m_state->message) {
        auto* message = new QLabel(tr(m_state->message->source, m_state->message->params));
        message->setObjectName("padMessage");
        message->setWordWrap(true);
        message->setStyleSheet("QLabel { font-size: 11px; font-weight: 600; }");
        column->addWidget(message);
    }
}

QWidget* ChordPadsWindow::buildTitleRow()
{
    ChordPadsPanelState& s = *m_state;
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    auto* title = new QLabel(QString::fromUtf8("\u25A6 ") + "Chord Pads");
    title->setStyleSheet("QLabel { font-size: 16px; font-weight: 600; }");
    line->addWidget(title);
    line->addSpacing(12);
    line->addWidget(new QLabel(tr("Seti")));
    auto* sets = new QComboBox;
    sets->setObjectName("padSet");
    sets->setMinimumWidth(160);
    sets->setPlaceholderText(tr("i paruajtur"));
    int current = -1;
    for (std::size_t i = 0; i < s.padSets.size(); ++i) {
        sets->addItem(shell::qs(s.padSets[i].first));
        if (s.currentSetName == s.padSets[i].first)
            current = static_cast<int>(i);
    }
    sets->setCurrentIndex(current);
    connect(sets, &QComboBox::activated, this, [this, sets](int index) {
        if (index >= 0)
            m_state->chooseSet(sets->itemText(index).toStdString());
    });
    line->addWidget(sets);
    auto* save = new QPushButton(tr("Ruaj setin"));
    save->setObjectName("padSaveSet");
    connect(save, &QPushButton::clicked, this, [this] { saveSetDialog(); });
    line->addWidget(save);
    auto* remove = new QPushButton(tr("Fshi setin"));
    remove->setObjectName("padDeleteSet");
    remove->setEnabled(s.currentSetName.has_value());
    connect(remove, &QPushButton::clicked, this, [this] { m_state->deleteCurrentSet(); });
    line->addWidget(remove);
    auto* reset = new QPushButton(tr("Seti fillestar"));
    reset->setObjectName("padDefaultSet");
    reset->setFlat(true);
    connect(reset, &QPushButton::clicked, this, [this] { m_state->resetToDefaultSet(); });
    line->addWidget(reset);
    line->addStretch(1);
    auto* close = new QPushButton(QString::fromUtf8("\u2715 ") + tr("Mbyll"));
    close->setObjectName("padClose");
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    line->addWidget(close);
    return row;
}

QWidget* ChordPadsWindow::buildPadsColumn()
{
    ChordPadsPanelState& s = *m_state;
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* grid = new QWidget;
    grid->setObjectName("padGrid");
    auto* tiles = new QGridLayout(grid);
    tiles->setContentsMargins(0, 0, 0, 0);
    tiles->setSpacing(8);
    const auto labels = s.buildProgressionLabels();
    for (int i = 0; i < kPadCount; ++i) {
        const auto& pad = s.pads[static_cast<std::size_t>(i)];
        const bool inProgression = std::ranges::find(s.progression, i) != s.progression.end();
        auto* tile = new PadTile(i, pad ? shell::qs(pad->symbol()) : QString(), shell::qs(shell::keyNoteName(36 + i)),
                                 i == s.selectedPad, inProgression, grid);
        tile->clicked = [this](int index) { m_state->triggerPad(index); };
        tile->rightClicked = [this](int index) { m_state->addToProgression(index); };
        auto* inside = new QVBoxLayout(tile);
        inside->setContentsMargins(8, 4, 6, 4);
        inside->addStretch(1);
        auto* bottom = new QHBoxLayout;
        if (const auto label = labels.find(i); label != labels.end()) {
            auto* inversion = new TwoLineLabel(shell::qs(label->second));
            inversion->setObjectName(QString("padInv%1").arg(i));
            inversion->setStyleSheet("QLabel { color: rgb(224, 160, 48); font-size: 10px; }");
            inversion->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            bottom->addWidget(inversion, 1);
        }
        else {
            bottom->addStretch(1);
        }
        auto* add = new QToolButton;
        add->setObjectName(QString("padAdd%1").arg(i));
        add->setText("+");
        add->setToolTip(tr("Shto te progresioni"));
        add->setEnabled(pad.has_value());
        connect(add, &QToolButton::clicked, this, [this, i] { m_state->addToProgression(i); });
        bottom->addWidget(add, 0, Qt::AlignBottom);
        inside->addLayout(bottom);
        tiles->addWidget(tile, i / 4, i % 4);
    }
    layout->addWidget(grid, 1);
    auto* hint =
        new QLabel(tr("Tastiera MIDI: tastet {a}\u2013{b} luajn\u00EB pad-et 1\u201316. Kliko djathtas nj\u00EB "
                      "pad p\u00EBr ta shtuar te progresioni.",
                      {{"a", shell::keyNoteName(36)}, {"b", shell::keyNoteName(51)}}));
    hint->setObjectName("padKeysHint");
    hint->setWordWrap(true);
    hint->setStyleSheet("QLabel { font-size: 11px; }");
    layout->addWidget(hint);

    auto* strip = new QWidget;
    strip->setFixedHeight(40);
    auto* stripRow = new QHBoxLayout(strip);
    stripRow->setContentsMargins(0, 0, 0, 0);
    stripRow->addWidget(new QLabel(tr("Progresioni")));
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    auto* chips = new QWidget;
    auto* chipRow = new QHBoxLayout(chips);
    chipRow->setContentsMargins(0, 0, 0, 0);
    if (s.progression.empty()) {
        auto* empty = new QLabel(tr("bosh"));
        empty->setObjectName("padProgressionEmpty");
        chipRow->addWidget(empty);
    }
    for (std::size_t k = 0; k < s.progression.size(); ++k) {
        const auto& pad = s.pads[static_cast<std::size_t>(s.progression[k])];
        auto* entry = new QPushButton(pad ? shell::qs(pad->symbol()) + QString::fromUtf8("  \u2715")
                                          : QString::fromUtf8("\u2014  \u2715"));
        entry->setObjectName(QString("padChip%1").arg(k));
        entry->setStyleSheet("QPushButton { border: 1px solid rgb(224, 160, 48); border-radius: 10px;"
                             " padding: 2px 8px; }");
        connect(entry, &QPushButton::clicked, this, [this, k] { m_state->removeFromProgression(k); });
        chipRow->addWidget(entry);
    }
    chipRow->addStretch(1);
    scroll->setWidget(chips);
    stripRow->addWidget(scroll, 1);
    layout->addWidget(strip);
    auto* buttons = new QHBoxLayout;
    auto* clear = new QPushButton(tr("Pastro"));
    clear->setObjectName("padClearProgression");
    clear->setEnabled(!s.progression.empty());
    connect(clear, &QPushButton::clicked, this, [this] { m_state->clearProgression(); });
    buttons->addWidget(clear);
    buttons->addStretch(1);
    auto* writeProgression = new QPushButton(style()->standardIcon(QStyle::SP_ArrowRight), tr("Shkruaj progresionin"));
    writeProgression->setObjectName("padWriteProgression");
    writeProgression->setEnabled(!s.progression.empty());
    connect(writeProgression, &QPushButton::clicked, this, [this] {
        const std::vector<int> indexes = m_state->progression;
        m_state->writePads(indexes);
    });
    buttons->addWidget(writeProgression);
    layout->addLayout(buttons);
    return column;
}

QWidget* ChordPadsWindow::buildPadEditor()
{
    ChordPadsPanelState& s = *m_state;
    const auto& pad = s.pads[static_cast<std::size_t>(s.selectedPad)];
    auto* scroll = new QScrollArea;
    scroll->setFixedWidth(300);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* editor = new QWidget;
    editor->setObjectName("padEditor");
    auto* column = new QVBoxLayout(editor);
    column->setContentsMargins(0, 0, 8, 0);
    auto* title = new QLabel(tr("Akordi i pad-it {n}", {{"n", std::to_string(s.selectedPad + 1)}}));
    title->setStyleSheet("QLabel { font-weight: 600; }");
    column->addWidget(title);
    auto* text = new QLineEdit(shell::qs(s.chordText));
    text->setObjectName("padText");
    text->setPlaceholderText(tr("Shkruaje me tekst (p.sh. Cm7, G7/b9, F/A)"));
    connect(text, &QLineEdit::returnPressed, this,
            [this, text] { m_state->applyChordText(text->text().toStdString()); });
    column->addWidget(text);

    column->addWidget(heading(tr("Nota baz\u00EB")));
    auto* roots = chipGroup();
    for (int n = 0; n < 12; ++n) {
        auto* root = chip(shell::qs(std::string(chordRootNames[static_cast<std::size_t>(n)])),
                          QString("padRoot%1").arg(n), pad && pad->root() == n);
        connect(root, &QPushButton::clicked, this, [this, n] { m_state->setRoot(n); });
        roots->layout()->addWidget(root);
    }
    column->addWidget(roots);

    column->addWidget(heading(tr("Lloji i akordit")));
    auto* types = chipGroup();
    for (PadQuality quality : kPadQualities) {
        const std::string name(padQualityName(quality));
        const QString label = quality == PadQuality::maj   ? tr("maxhor")
                              : quality == PadQuality::min ? tr("minor")
                                                           : shell::qs(name);
        auto* type = chip(label, shell::qs("padType" + name), pad && pad->quality() == quality);
        connect(type, &QPushButton::clicked, this, [this, quality] { m_state->setQuality(quality); });
        types->layout()->addWidget(type);
    }
    column->addWidget(types);

    column->addWidget(heading(tr("Tensionet")));
    auto* tensions = chipGroup();
    for (std::size_t i = 0; i < kExtensionNames.size(); ++i) {
        const std::string name(kExtensionNames[i]);
        const bool on = pad && pad->has(name);
        auto* tension = chip(shell::qs(std::string(kTensionLabels[i])), shell::qs("padTension" + name), on);
        connect(tension, &QPushButton::clicked, this, [this, name, on] { m_state->setTension(name, !on); });
        tensions->layout()->addWidget(tension);
    }
    column->addWidget(tensions);

    column->addWidget(heading(tr("Nota e basit")));
    auto* basses = chipGroup();
    auto* none = chip(tr("si baza"), "padBassNone", !pad || !pad->bass());
    connect(none, &QPushButton::clicked, this, [this] { m_state->setBass(std::nullopt); });
    basses->layout()->addWidget(none);
    for (int n = 0; n < 12; ++n) {
        auto* bass = chip(shell::qs(std::string(chordRootNames[static_cast<std::size_t>(n)])),
                          QString("padBass%1").arg(n), pad && pad->bass() == n);
        connect(bass, &QPushButton::clicked, this, [this, n] { m_state->setBass(n); });
        basses->layout()->addWidget(bass);
    }
    column->addWidget(basses);

    auto* actions = new QHBoxLayout;
    auto* listen = new QPushButton(QString::fromUtf8("\u25B6 ") + tr("D\u00EBgjo"));
    listen->setObjectName("padListen");
    listen->setEnabled(pad.has_value());
    connect(listen, &QPushButton::clicked, this, [this] {
        if (const auto& chord = m_state->pads[static_cast<std::size_t>(m_state->selectedPad)])
            m_state->auditionChord(*chord);
    });
    actions->addWidget(listen);
    auto* empty = new QPushButton(tr("Zbraz pad-in"));
    empty->setObjectName("padEmpty");
    empty->setFlat(true);
    empty->setEnabled(pad.has_value());
    connect(empty, &QPushButton::clicked, this, [this] { m_state->emptySelectedPad(); });
    actions->addWidget(empty);
    actions->addStretch(1);
    column->addLayout(actions);
    column->addStretch(1);
    scroll->setWidget(editor);
    return scroll;
}

void ChordPadsWindow::saveSetDialog()
{
    if (const auto name = askSetName(m_state->currentSetName.value_or("")))
        m_state->saveSet(*name);
}

std::optional<std::string> ChordPadsWindow::askSetNameInDialog(const std::string& initial)
{
    QDialog dialog(this);
    dialog.setObjectName("padSetDialog");
    dialog.setWindowTitle(tr("Ruaj setin e pad-eve"));
    auto* column = new QVBoxLayout(&dialog);
    column->addWidget(new QLabel(tr("Emri i setit")));
    auto* name = new QLineEdit(shell::qs(initial));
    name->setObjectName("padSetName");
    column->addWidget(name);
    auto* buttons = new QDialogButtonBox;
    auto* cancel = buttons->addButton(tr("Anulo"), QDialogButtonBox::RejectRole);
    cancel->setObjectName("padSetCancel");
    auto* save = buttons->addButton(tr("Ruaj"), QDialogButtonBox::AcceptRole);
    save->setObjectName("padSetSave");
    save->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    column->addWidget(buttons);
    name->setFocus();
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return name->text().toStdString();
}

} // namespace brovane::chord_pads
