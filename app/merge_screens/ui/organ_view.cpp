#include "app/merge_screens/ui/organ_view.h"

#include "app/merge_screens/bank_actions.h"
#include "app/merge_screens/organ_view_model.h"
#include "app/merge_screens/ui/element_cell.h"
#include "app/shell/translate.h"
#include "app/shell/translator.h"
#include "app/shell/ui/flow_layout.h"
#include "app/shell/ui/widgets.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace brovane::merge_screens {

namespace {

using shell::qs;

QString keyOf(bool leftSide, const std::string& rest)
{
    return QString(leftSide ? "src" : "dst") + qs(rest);
}

// A small rectangular button of the view: filled, outlined (highlighted) or plain; without an action it is dimmed.
QToolButton* organButton(const QString& text, const QString& key, bool filled = false, bool outlined = false)
{
    auto* button = new QToolButton;
    button->setObjectName(key);
    button->setText(text);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setCheckable(filled);
    button->setChecked(filled);
    QString look = "QToolButton { border: 1px solid #546e7a; border-radius: 2px; padding: 2px 6px; "
                   "background: #263238; color: #eceff1; }"
                   "QToolButton:disabled { color: #607d8b; }";
    if (filled)
        look += QString("QToolButton { background: %1; color: #101418; font-weight: bold; }")
                    .arg(shell::colourName(shell::ColourRole::marker));
    if (outlined)
        look += QString("QToolButton { border: 2px solid %1; }").arg(shell::colourName(shell::ColourRole::marker));
    button->setStyleSheet(look);
    return button;
}

} // namespace

QWidget* organViewWidget(const PaneCells& models, bool leftSide, int height)
{
    const OrganViewModel model = buildOrganView(models->pane(leftSide), models->panes);
    const auto translate = [&models](const std::string& text) { return qs(models->context.translate(text)); };
    const auto groups = models->pane(leftSide).groupList;

    auto* view = new QWidget;
    view->setObjectName(keyOf(leftSide, "OrganView"));
    view->setAttribute(Qt::WA_StyledBackground);
    view->setStyleSheet("#" + view->objectName() + " { background: #14181b; border-radius: 4px; }");
    auto* column = new QVBoxLayout(view);
    column->setContentsMargins(6, 6, 6, 6);
    column->setSpacing(4);

    // Categories.
    auto* categories = new QHBoxLayout;
    for (const auto& [kind, text] : model.categories) {
        auto* button = organButton(
            qs(text), keyOf(leftSide, "OrganCat_" + std::string(merge::setElementKindName(kind))), kind == model.kind);
        QObject::connect(button, &QToolButton::clicked, view,
                         [models, kind = kind] { models->panes.selectKind(kind); });
        categories->addWidget(button);
    }
    column->addLayout(categories);

    // USER and the pane's title.
    auto* titleLine = new QHBoxLayout;
    auto* user = organButton("USER", keyOf(leftSide, "OrganUser"), false, true);
    user->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    titleLine->addWidget(user);
    auto* title = new QLabel;
    title->setObjectName(keyOf(leftSide, "OrganTitle"));
    title->setStyleSheet("color: #eceff1; font-weight: bold;");
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    title->setText(title->fontMetrics().elidedText(qs(model.title), Qt::ElideRight, 240));
    title->setToolTip(qs(model.title));
    titleLine->addWidget(title, 1);
    column->addLayout(titleLine);

    // Banks with their buttons on the left, the slots on the right.
    const int perColumn = model.linesPerColumn;
    const int lineHeight = std::clamp((height - 420) / std::max(1, perColumn), 30, 46);
    auto* body = new QHBoxLayout;
    auto* bankColumn = new QVBoxLayout;
    auto* bankArea = new QWidget;
    bankArea->setObjectName(keyOf(leftSide, "Banks"));
    bankArea->setFixedWidth(220);
    auto* bankGrid = new QGridLayout(bankArea);
    bankGrid->setContentsMargins(0, 0, 0, 0);
    bankGrid->setSpacing(3);
    if (model.banks.empty()) {
        auto* empty = new QLabel(translate("Pa banka"));
        empty->setObjectName(keyOf(leftSide, "Empty"));
        empty->setAlignment(Qt::AlignCenter);
        empty->setStyleSheet("color: #78909c;");
        bankGrid->addWidget(empty, 0, 0, 1, 2);
    }
    const int bankHeight = std::clamp((height - 420) / 6, 24, 60);
    for (std::size_t i = 0; i < model.banks.size(); ++i) {
        const OrganBankTile& tile = model.banks[i];
        auto* button = organButton({}, keyOf(leftSide, "Bank_" + tile.label), tile.selected);
        button->setFixedHeight(bankHeight);
        button->setToolTip(qs(tile.label));
        button->setText(button->fontMetrics().elidedText(qs(tile.label), Qt::ElideRight, 92));
        if (!tile.selected && !tile.holdsRows)
            button->setStyleSheet(button->styleSheet() + "QToolButton { color: #78909c; }");
        const int index = tile.index;
        QObject::connect(button, &QToolButton::clicked, view,
                         [models, leftSide, index] { models->panes.selectBank(leftSide, index); });
        bankHeader(models, leftSide, (*groups)[static_cast<std::size_t>(index)], button);
        bankGrid->addWidget(button, static_cast<int>(i) / 2, static_cast<int>(i) % 2);
    }
    bankGrid->setRowStretch(6, 1);
    bankColumn->addWidget(bankArea, 1);
    auto* navigation = new QHBoxLayout;
    auto* bankActions = new QHBoxLayout;
    for (const ControlState& control : model.bankButtons) {
        const bool own = control.key == "bankAdd" || control.key == "bankRename";
        auto* button = organButton(qs(models->context.translate(control.text, control.params)), qs(control.key));
        button->setEnabled(control.enabled());
        const std::string key = control.key;
        QObject::connect(button, &QToolButton::clicked, view, [models, leftSide, key] {
            runOrganButton(models->pane(leftSide), models->panes, models->banks, key);
        });
        (own ? bankActions : navigation)->addWidget(button);
    }
    bankColumn->addLayout(navigation);
    if (!leftSide)
        bankColumn->addLayout(bankActions);
    else
        delete bankActions;
    body->addLayout(bankColumn);

    auto* grid = new QWidget;
    grid->setObjectName(keyOf(leftSide, "Grid"));
    auto* gridLayout = new QGridLayout(grid);
    gridLayout->setContentsMargins(0, 0, 0, 0);
    gridLayout->setSpacing(3);
    const int bankIndex = models->panes.pane(leftSide).bankIndex;
    int lines = perColumn;
    for (const OrganCell& cell : model.cells) {
        lines = std::max(lines, cell.line + 1);
        if (cell.space) {
            gridLayout->addItem(new QSpacerItem(10, lineHeight), cell.line, cell.column);
            continue;
        }
        gridLayout->addWidget(organCell(models, leftSide, groups, bankIndex, cell, lineHeight), cell.line, cell.column);
    }
    gridLayout->setColumnStretch(0, 1);
    gridLayout->setColumnStretch(1, 1);
    gridLayout->setRowStretch(lines, 1);
    body->addWidget(grid, 1);
    column->addLayout(body, 1);

    // Page buttons.
    if (model.pages) {
        auto* pager = new QWidget;
        pager->setObjectName(keyOf(leftSide, "OrganPager"));
        auto* flow = new shell::FlowLayout(pager, 3);
        flow->setContentsMargins(0, 0, 0, 0);
        for (const OrganPageButton& page : *model.pages) {
            auto* button =
                organButton(qs(page.label), keyOf(leftSide, "Page_" + std::to_string(page.page)), false, page.current);
            button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
            button->setFixedSize(34, 22);
            QFont font = button->font();
            font.setWeight(page.holdsRows ? QFont::Black : QFont::Light);
            button->setFont(font);
            if (!page.holdsRows)
                button->setStyleSheet(button->styleSheet() + "QToolButton { color: #78909c; }");
            const int index = page.page;
            QObject::connect(button, &QToolButton::clicked, view,
                             [models, leftSide, index] { models->panes.setSlotPage(leftSide, index); });
            flow->addWidget(button);
        }
        column->addWidget(pager);
    }

    // The path line.
    auto* path = new QLabel;
    path->setObjectName(keyOf(leftSide, "OrganPath"));
    path->setStyleSheet("color: #b0bec5;");
    path->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    path->setText(path->fontMetrics().elidedText(qs(model.path), Qt::ElideRight, 360));
    path->setToolTip(qs(model.path));
    column->addWidget(path);
    return view;
}

} // namespace brovane::merge_screens
