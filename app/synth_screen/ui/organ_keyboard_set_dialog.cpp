/*
 * Shows a searchable list of organ keyboard sets and hands back the one that was clicked, if any.
 * The constructor builds the search field, the count and an empty scrolling column, then lets
 * refill() fill it; each change of the search text runs refill() again, which rebuilds every row.
 * The rows point into the dialog's own list by index, and a click copies that entry into m_picked
 * before closing. The static pick() wraps all this in one modal call.
 */
#include "app/synth_screen/ui/organ_keyboard_set_dialog.h"

#include "app/shell/translate.h"
#include "app/shell/translator.h"
#include "app/synth_panels/ui/synth_widgets.h"
#include "app/synth_screen/organ_keyboard_set.h"

#include <QAction>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

namespace brovane::synth_screen {

using synth_panels::qs;

namespace {

// One line, cut with an ellipsis to the width it has; the whole text in the tooltip.
class ElidedLabel final : public QLabel {
  public:
    ElidedLabel(QString text, QWidget* parent) : QLabel(parent), m_full(std::move(text))
    {
        setToolTip(m_full);
        setMinimumWidth(40);
        // Ignored makes the layout disregard the text's own width, so a long name can't widen the
        // row, and the setText() in resizeEvent can't lead to another width.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        // Without this the labels, which cover most of the row, could take clicks meant for the
        // button beneath.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

  protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        // Cuts from m_full and not from the text on show, so widening the dialog brings back what
        // an earlier cut removed.
        setText(fontMetrics().elidedText(m_full, Qt::ElideRight, width()));
    }

  private:
    QString m_full;
};

} // namespace

// The list is taken over by value, but the translator is kept by reference and used at every
// refill, so it must outlive the dialog.
OrganKeyboardSetDialog::OrganKeyboardSetDialog(std::vector<synth_model::OrganKeyboardSet> sets,
                                               const shell::Translator& translate, QWidget* parent)
    : QDialog(parent), m_sets(std::move(sets)), m_translate(translate)
{
    setObjectName("synthKbdDialog");
    setWindowTitle(qs(m_translate("Keyboard Set i organos")));
    resize(640, 460);
    auto* column = new QVBoxLayout(this);
    auto* note = new QLabel(qs(m_translate("Katër tingujt e Keyboard Set-it vendosen te Upper 1, 2, 3 dhe Lower. "
                                           "Tingujt USER luhen me samples e setit, ata të fabrikës me bibliotekën "
                                           "më të afërt.")),
                            this);
    note->setWordWrap(true);
    column->addWidget(note);
    m_search = new QLineEdit(this);
    m_search->setObjectName("synthKbdSearch");
    m_search->setPlaceholderText(qs(m_translate("Kërko...")));
    m_search->addAction(style()->standardIcon(QStyle::SP_FileDialogContentsView), QLineEdit::LeadingPosition);
    m_search->setClearButtonEnabled(true);
    connect(m_search, &QLineEdit::textChanged, this, [this] { refill(); });
    column->addWidget(m_search);
    m_count = new QLabel(this);
    m_count->setObjectName("synthKbdCount");
    column->addWidget(m_count);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* list = new QWidget(scroll);
    m_rows = new QVBoxLayout(list);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(2);
    scroll->setWidget(list);
    column->addWidget(scroll, 1);
    auto* close = new QPushButton(qs(m_translate("Mbyll")), this);
    close->setObjectName("synthKbdClose");
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    buttons->addWidget(close);
    column->addLayout(buttons);
    // Must come last: refill() uses m_search, m_count and m_rows.
    refill();
}

void OrganKeyboardSetDialog::refill()
{
    // The trailing stretch is an item too; its widget() is null, and deleting null does nothing.
    while (QLayoutItem* item = m_rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const std::vector<std::size_t> shown = filterOrganKeyboardSets(m_sets, m_search->text().toStdString());
    m_count->setText(qs(m_translate("{n} Keyboard Set", {{"n", std::to_string(shown.size())}})));
    QWidget* list = m_rows->parentWidget();
    for (std::size_t row = 0; row < shown.size(); ++row) {
        const synth_model::OrganKeyboardSet& set = m_sets[shown[row]];
        auto* button = new QPushButton(list);
        button->setObjectName(QString("synthKbd_%1").arg(row));
        button->setAccessibleName(qs(set.name));
        // A push button sizes itself from its own text, empty here, and not from the layout inside
        // it, so the two lines need this height reserved.
        button->setMinimumHeight(46);
        button->setStyleSheet("QPushButton{text-align:left;padding:4px 8px;}");
        auto* lines = new QVBoxLayout(button);
        lines->setContentsMargins(8, 4, 8, 4);
        lines->setSpacing(0);
        auto* title = new ElidedLabel(qs(set.name), button);
        title->setStyleSheet("font-weight:bold;");
        auto* label = new ElidedLabel(qs(set.label), button);
        label->setStyleSheet("font-size:11px;");
        lines->addWidget(title);
        lines->addWidget(label);
        // The index into m_sets, not the row number: if the filter gives {4, 7}, the second row is
        // synthKbd_1 but picks m_sets[7]. It is captured by value because `shown` ends with this
        // call.
        const std::size_t at = shown[row];
        connect(button, &QPushButton::clicked, this, [this, at] {
            m_picked = m_sets[at];
            accept();
        });
        m_rows->addWidget(button);
    }
    // Takes the spare height, so a few matches stay together at the top.
    m_rows->addStretch(1);
}

std::optional<synth_model::OrganKeyboardSet>
OrganKeyboardSetDialog::pick(const std::vector<synth_model::OrganKeyboardSet>& sets, const shell::Translator& translate,
                             QWidget* parent)
{
    OrganKeyboardSetDialog dialog(sets, translate, parent);
    // The result code isn't needed: m_picked is set only by a row's click, so closing in another
    // way leaves it empty.
    dialog.exec();
    return dialog.picked();
}

} // namespace brovane::synth_screen
