#include "app/synth_screen/ui/organ_keyboard_set_dialog.h"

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
    ElidedLabel(QString text, QWidget* parent) : QLabel(parent), full_(std::move(text))
    {
        setToolTip(full_);
        setMinimumWidth(40);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

  protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        setText(fontMetrics().elidedText(full_, Qt::ElideRight, width()));
    }

  private:
    QString full_;
};

} // namespace

OrganKeyboardSetDialog::OrganKeyboardSetDialog(std::vector<synth_model::OrganKeyboardSet> sets,
                                               const shell::Translator& translate, QWidget* parent)
    : QDialog(parent), sets_(std::move(sets)), translate_(translate)
{
    setObjectName("synthKbdDialog");
    setWindowTitle(qs(translate_("Keyboard Set i organos")));
    resize(640, 460);
    auto* column = new QVBoxLayout(this);
    auto* note = new QLabel(qs(translate_("Katër tingujt e Keyboard Set-it vendosen te Upper 1, 2, 3 dhe Lower. "
                                          "Tingujt USER luhen me samples e setit, ata të fabrikës me bibliotekën "
                                          "më të afërt.")),
                            this);
    note->setWordWrap(true);
    column->addWidget(note);
    search_ = new QLineEdit(this);
    search_->setObjectName("synthKbdSearch");
    search_->setPlaceholderText(qs(translate_("Kërko...")));
    search_->addAction(style()->standardIcon(QStyle::SP_FileDialogContentsView), QLineEdit::LeadingPosition);
    search_->setClearButtonEnabled(true);
    connect(search_, &QLineEdit::textChanged, this, [this] { refill(); });
    column->addWidget(search_);
    count_ = new QLabel(this);
    count_->setObjectName("synthKbdCount");
    column->addWidget(count_);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* list = new QWidget(scroll);
    rows_ = new QVBoxLayout(list);
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(2);
    scroll->setWidget(list);
    column->addWidget(scroll, 1);
    auto* close = new QPushButton(qs(translate_("Mbyll")), this);
    close->setObjectName("synthKbdClose");
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    buttons->addWidget(close);
    column->addLayout(buttons);
    refill();
}

void OrganKeyboardSetDialog::refill()
{
    while (QLayoutItem* item = rows_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const std::vector<std::size_t> shown = filterOrganKeyboardSets(sets_, search_->text().toStdString());
    count_->setText(qs(translate_("{n} Keyboard Set", {{"n", std::to_string(shown.size())}})));
    QWidget* list = rows_->parentWidget();
    for (std::size_t row = 0; row < shown.size(); ++row) {
        const synth_model::OrganKeyboardSet& set = sets_[shown[row]];
        auto* button = new QPushButton(list);
        button->setObjectName(QString("synthKbd_%1").arg(row));
        button->setAccessibleName(qs(set.name));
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
        const std::size_t at = shown[row];
        connect(button, &QPushButton::clicked, this, [this, at] {
            picked_ = sets_[at];
            accept();
        });
        rows_->addWidget(button);
    }
    rows_->addStretch(1);
}

std::optional<synth_model::OrganKeyboardSet>
OrganKeyboardSetDialog::pick(const std::vector<synth_model::OrganKeyboardSet>& sets, const shell::Translator& translate,
                             QWidget* parent)
{
    OrganKeyboardSetDialog dialog(sets, translate, parent);
    dialog.exec();
    return dialog.picked();
}

} // namespace brovane::synth_screen
