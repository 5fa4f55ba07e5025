#include "app/synth_panels/ui/patch_picker_dialog.h"

#include "app/shell/ui/clear_layout.h"
#include "app/synth_panels/ui/synth_widgets.h"

#include <QButtonGroup>
#include <QDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace brovane::synth_panels {

namespace {

constexpr const char* amber = "#E0A030";
constexpr int cardWidth = 210;
constexpr int cardHeight = 58;
constexpr int cardSpacing = 6;

class PatchPickerWidget final : public QDialog {
  public:
    PatchPickerWidget(shell::PageContext& context, const PatchPickerDialog& dialog, QWidget* parent)
        : QDialog(parent), context_(context), state_(dialog)
    {
        setObjectName("synthPatchPicker");
        const QString title = qs(context.translate("{p}: zgjidh tingullin", {{"p", dialog.partLabel}}));
        setWindowTitle(title);
        resize(900, 620);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(24, 16, 24, 16);

        auto* header = new QHBoxLayout();
        auto* heading = boldLabel(title, this);
        heading->setStyleSheet("font-size:16px;");
        header->addWidget(heading, 1);
        auto* close = new QToolButton(this);
        close->setObjectName("pickClose");
        close->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
        connect(close, &QToolButton::clicked, this, &QDialog::reject);
        header->addWidget(close);
        column->addLayout(header);

        auto* controls = new QHBoxLayout();
        auto* tabs = new QWidget(this);
        tabs->setObjectName("pickTab");
        auto* tabRow = new QHBoxLayout(tabs);
        tabRow->setContentsMargins(0, 0, 0, 0);
        tabRow->setSpacing(0);
        auto* group = new QButtonGroup(tabs);
        for (const auto& [key, label] :
             {std::pair{"patch", "Tingujt e mi (Tone Generator)"}, {"fav", "Të preferuarit"}, {"all", "Të gjitha"}}) {
            auto* segment = new QToolButton(tabs);
            segment->setObjectName(QString("pickTab_") + key);
            segment->setText(tr(label));
            segment->setCheckable(true);
            segment->setChecked(state_.tab() == key);
            segment->setStyleSheet(QString("QToolButton{padding:4px 10px;border:1px solid #9a9a9a;}"
                                           "QToolButton:checked{background:rgba(224,160,48,90);border-color:%1;}")
                                       .arg(amber));
            group->addButton(segment);
            connect(segment, &QToolButton::clicked, this, [this, tab = std::string(key)] {
                state_.setTab(tab);
                rebuild();
            });
            tabRow->addWidget(segment);
        }
        controls->addWidget(tabs);
        controls->addStretch(1);
        auto* search = new QLineEdit(this);
        search->setObjectName("pickSearch");
        search->setFixedWidth(240);
        search->setPlaceholderText(tr("Kërko"));
        search->addAction(style()->standardIcon(QStyle::SP_FileDialogContentsView), QLineEdit::LeadingPosition);
        connect(search, &QLineEdit::textEdited, this, [this](const QString& text) {
            state_.setSearchText(text.toStdString());
            rebuild();
        });
        controls->addWidget(search);
        column->addLayout(controls);

        auto* chipScroll = new QScrollArea(this);
        chipScroll->setFrameShape(QFrame::NoFrame);
        chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        chipScroll->setWidgetResizable(true);
        chipScroll->setFixedHeight(34 + style()->pixelMetric(QStyle::PM_ScrollBarExtent));
        auto* chipBox = new QWidget(chipScroll);
        m_chips = new QHBoxLayout(chipBox);
        m_chips->setContentsMargins(0, 0, 0, 0);
        chipScroll->setWidget(chipBox);
        column->addWidget(chipScroll);

        auto* gridScroll = new QScrollArea(this);
        gridScroll->setObjectName("pickGrid");
        gridScroll->setFrameShape(QFrame::NoFrame);
        gridScroll->setWidgetResizable(true);
        gridScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto* gridBox = new QWidget(gridScroll);
        m_grid = new QGridLayout(gridBox);
        m_grid->setSpacing(cardSpacing);
        m_grid->setContentsMargins(0, 0, 0, 0);
        m_grid->setAlignment(Qt::AlignTop | Qt::AlignLeft);
        gridScroll->setWidget(gridBox);
        column->addWidget(gridScroll, 1);
        rebuild();
    }

    const std::optional<synth_engine::SynthSound>& chosen() const { return m_chosen; }

  private:
    QString tr(const char* source) const { return qs(context_.translate(source)); }

    QAbstractButton* chip(const QString& key, const QString& label, bool selected)
    {
        auto* button = new QToolButton(m_chips->parentWidget());
        button->setObjectName(key);
        button->setText(label);
        button->setCheckable(true);
        button->setChecked(selected);
        button->setStyleSheet(QString("QToolButton{padding:3px 10px;border:1px solid #9a9a9a;border-radius:10px;}"
                                      "QToolButton:checked{background:%1;color:black;border-color:%1;}")
                                  .arg(amber));
        m_chips->addWidget(button);
        return button;
    }

    QWidget* card(const synth_engine::SynthSound& sound, QWidget* parent)
    {
        auto* button = new QPushButton(parent);
        button->setObjectName(qs("pick_" + sound.libraryKey()));
        button->setFixedSize(m_cardWidth, cardHeight);
        button->setToolTip(qs(sound.name));
        const bool current = state_.isCurrent(sound);
        button->setStyleSheet(
            current ? QString("QPushButton{background:rgba(224,160,48,64);border:1px solid %1;border-radius:6px;}")
                          .arg(amber)
                    : QString("QPushButton{background:rgba(128,128,128,40);border:1px solid #9a9a9a;"
                              "border-radius:6px;}"));
        auto* lines = new QVBoxLayout(button);
        lines->setContentsMargins(8, 4, 8, 4);
        lines->setSpacing(0);
        auto* name = boldLabel(QString(), button);
        name->setText(name->fontMetrics().elidedText(qs(sound.name), Qt::ElideRight, m_cardWidth - 18));
        auto* kind = new QLabel(button);
        const std::string category = sound.categoryText.empty() ? sound.category() : sound.categoryText;
        kind->setText(
            kind->fontMetrics().elidedText(qs(context_.translate(category)), Qt::ElideRight, m_cardWidth - 18));
        kind->setStyleSheet("color:#888;font-size:11px;");
        for (QLabel* label : {name, kind}) {
            label->setAttribute(Qt::WA_TransparentForMouseEvents);
            lines->addWidget(label);
        }
        connect(button, &QPushButton::clicked, this, [this, sound] {
            m_chosen = sound;
            accept();
        });
        return button;
    }

    void rebuild()
    {
        for (auto* segment : findChildren<QToolButton*>(QRegularExpression("^pickTab_"))) {
            const QSignalBlocker block(segment);
            segment->setChecked(segment->objectName() == qs("pickTab_" + state_.tab()));
        }
        shell::clearLayoutLater(m_chips);
        connect(chip("pickGroupAll", tr("Të gjitha"), !state_.group()), &QAbstractButton::clicked, this, [this] {
            state_.chooseGroup(std::nullopt);
            rebuild();
        });
        for (const auto& category : state_.chipCategories())
            connect(chip(qs("pickGroup_" + category), qs(category), state_.group() == category),
                    &QAbstractButton::clicked, this, [this, category] {
                        state_.chooseGroup(category);
                        rebuild();
                    });
        m_chips->addStretch(1);

        shell::clearLayoutLater(m_grid);
        QWidget* box = m_grid->parentWidget();
        const auto shown = state_.visibleSounds();
        if (shown.empty()) {
            auto* empty = new QLabel(tr(state_.emptyText()), box);
            empty->setObjectName("pickEmpty");
            empty->setAlignment(Qt::AlignCenter);
            empty->setWordWrap(true);
            empty->setStyleSheet("color:#888;");
            m_grid->addWidget(empty, 0, 0, Qt::AlignCenter);
            return;
        }
        // As many columns as the grid's width holds at the full card width, the cards narrowed to fill it.
        const int width = 900 - 2 * 24 - style()->pixelMetric(QStyle::PM_ScrollBarExtent) - 4;
        const int columns =
            std::max(1, (width + cardSpacing + cardWidth + cardSpacing - 1) / (cardWidth + cardSpacing));
        m_cardWidth = std::min(cardWidth, (width - (columns - 1) * cardSpacing) / columns);
        for (std::size_t i = 0; i < shown.size(); ++i)
            m_grid->addWidget(card(shown[i], box), static_cast<int>(i) / columns, static_cast<int>(i) % columns);
    }

    shell::PageContext& context_;
    PatchPickerDialogState state_;
    std::optional<synth_engine::SynthSound> m_chosen;
    QHBoxLayout* m_chips = nullptr;
    QGridLayout* m_grid = nullptr;
    int m_cardWidth = cardWidth;
};

} // namespace

std::optional<synth_engine::SynthSound> showPatchPicker(shell::PageContext& context, const PatchPickerDialog& dialog,
                                                        QWidget* parent)
{
    PatchPickerWidget widget(context, dialog, parent);
    widget.exec();
    return widget.chosen();
}

} // namespace brovane::synth_panels
