#include "app/merge_screens/ui/copy_preview_dialog.h"

#include "app/analysis/merge_simulation.h"
#include "app/formats/set_folder.h"
#include "app/shell/task_runner.h"
#include "app/shell/ui/widgets.h"
#include "app/shell/user_error.h"

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace brovane::merge_screens {

namespace {

using shell::qs;

QString rowKey(const CopyPreviewRow& row)
{
    return qs(row.sourceBank) + "_" + QString::number(row.sourceSlot);
}

QString colourOf(const std::string& section)
{
    if (section == "errors")
        return shell::colourName(shell::ColourRole::error);
    if (section == "overwrites" || section == "conflicts")
        return shell::colourName(shell::ColourRole::caution);
    if (section == "notes")
        return "#d84315";
    return "#37474f";
}

} // namespace

CopyPreviewDialog::CopyPreviewDialog(merge::MergeWorkspace& workspace, std::vector<merge::StyleCopyRequest> requests,
                                     shell::PageContext& context, QWidget* parent)
    : QDialog(parent), m_context(context),
      m_state(workspace, std::move(requests), merge::mergeResourceSettings(&context.settings))
{
    setObjectName("copyPreview");
    setWindowTitle(qs(context.translate("Parashikimi i kopjimit")));
    const QScreen* screen = parent && parent->screen() ? parent->screen() : QGuiApplication::primaryScreen();
    const int screenWidth = screen ? screen->availableGeometry().width() : 1280;
    const int width = screenWidth >= 900 ? 820 : screenWidth * 9 / 10;
    auto* layout = new QVBoxLayout(this);
    auto* scroll = new QScrollArea;
    scroll->setObjectName("previewList");
    scroll->setWidgetResizable(true);
    scroll->setFixedWidth(width);
    scroll->setMinimumHeight(420);
    auto* holder = new QWidget;
    m_contentLayout = new QVBoxLayout(holder);
    m_contentLayout->setAlignment(Qt::AlignTop);
    scroll->setWidget(holder);
    layout->addWidget(scroll);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new QPushButton(qs(context.translate("Anulo")));
    cancel->setObjectName("mergeCancel");
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    m_simulate = new QPushButton(qs(context.translate("Simulo")));
    m_simulate->setObjectName("mergeSimulate");
    connect(m_simulate, &QPushButton::clicked, this, [this] { simulate(); });
    m_apply = new QPushButton;
    m_apply->setObjectName("mergeOk");
    m_apply->setDefault(true);
    connect(m_apply, &QPushButton::clicked, this, [this] {
        if (!m_state.canApply())
            return;
        m_result = m_state.acceptedRequests();
        accept();
    });
    buttons->addWidget(cancel);
    buttons->addWidget(m_simulate);
    buttons->addWidget(m_apply);
    layout->addLayout(buttons);
    render();
}

void CopyPreviewDialog::choose(const std::string& sourceBank, int slot, OverwriteChoice choice)
{
    m_state.choose(sourceBank, slot, choice);
    render();
}

void CopyPreviewDialog::simulate()
{
    std::optional<formats::SetDocument> document = m_state.startSimulation();
    if (!document)
        return;
    render();
    const std::uint64_t generation = m_state.generation();
    QPointer<CopyPreviewDialog> self(this);
    auto simulated = std::make_shared<formats::SetDocument>(std::move(*document));
    shell::runTask<std::string>(
        m_context.tasks, [simulated](const shell::ProgressReport&) { return analysis::simulateMergedSet(*simulated); },
        {},
        [self, generation](shell::TaskResult<std::string> result) {
            // A dialog closed meanwhile drops the result; the simulation has removed its folder already.
            if (!self)
                return;
            std::string text;
            try {
                text = result.get();
            }
            catch (const std::exception& e) {
                text = self->m_context.translate("Simulimi dështoi: {e}", {{"e", shell::userErrorText(e)}});
            }
            self->m_state.finishSimulation(generation, std::move(text));
            self->render();
        });
}

void CopyPreviewDialog::render()
{
    m_content = nullptr;
    while (QLayoutItem* item = m_contentLayout->takeAt(0)) {
        if (QWidget* old = item->widget()) {
            old->hide();
            old->setParent(&m_graveyard);
            old->deleteLater();
        }
        delete item;
    }
    const CopyPreviewCounts counts = m_state.counts();
    auto* card = new QFrame;
    card->setObjectName("previewCounters");
    card->setFrameShape(QFrame::StyledPanel);
    auto* cardRow = new QGridLayout(card);
    int placed = 0;
    // Each count is one sentence with its number, so that every language puts the number where it belongs.
    const auto counter = [&](const char* key, const char* icon, int n, const char* text) {
        auto* l = new QLabel(QString::fromUtf8(icon) + " " + qs(m_context.translate(text, {{"n", std::to_string(n)}})));
        l->setObjectName(QString("count_") + key);
        cardRow->addWidget(l, placed / 3, placed % 3);
        ++placed;
    };
    counter("copies", "+", counts.copies, "{n} kopjohen");
    counter("overwrites", "⟳", counts.overwrites, "{n} mbishkruhen");
    counter("duplicates", "=", counts.duplicates, "{n} dublikata, s'kopjohen");
    counter("conflicts", "⚠", counts.conflicts, "{n} konflikte");
    counter("errors", "✖", counts.errors, "{n} gabime");
    if (counts.skipped > 0)
        counter("skipped", "–", counts.skipped, "{n} të anashkaluara nga ti");
    m_contentLayout->addWidget(card);

    for (const CopyPreviewSection& section : m_state.sections()) {
        const QString key = qs(section.key);
        const bool open = m_open.count(section.key) ? m_open[section.key] : section.openAtStart;
        auto* header = new QToolButton;
        header->setObjectName("section_" + key);
        header->setText(qs(m_context.translate(section.title)) + " (" + QString::number(section.count) + ")");
        header->setCheckable(true);
        header->setChecked(open);
        header->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        header->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        header->setStyleSheet(QString("font-weight: bold; color: %1;").arg(colourOf(section.key)));
        m_contentLayout->addWidget(header);
        auto* body = new QWidget;
        body->setObjectName("sectionBody_" + key);
        auto* rows = new QVBoxLayout(body);
        rows->setContentsMargins(18, 0, 0, 6);
        for (const CopyPreviewRow& row : section.rows) {
            auto* line = new QWidget;
            auto* lineLayout = new QHBoxLayout(line);
            lineLayout->setContentsMargins(0, 0, 0, 0);
            auto* texts = new QVBoxLayout;
            auto* title = new QLabel(qs(m_context.translate(row.title)));
            title->setWordWrap(true);
            title->setTextInteractionFlags(Qt::TextSelectableByMouse);
            texts->addWidget(title);
            if (!row.subtitle.empty()) {
                auto* subtitle = new QLabel(qs(row.subtitle));
                subtitle->setWordWrap(true);
                subtitle->setStyleSheet("color: #607d8b;");
                texts->addWidget(subtitle);
            }
            lineLayout->addLayout(texts, 1);
            if (row.kind == CopyPreviewRow::Kind::overwrite) {
                auto* combo = new QComboBox;
                combo->setObjectName("choice_" + rowKey(row));
                combo->addItem(qs(m_context.translate("Mbishkruaj")), static_cast<int>(OverwriteChoice::overwrite));
                combo->addItem(qs(m_context.translate("Në slot të lirë")), static_cast<int>(OverwriteChoice::freeSlot));
                combo->addItem(qs(m_context.translate("Mos e kopjo")), static_cast<int>(OverwriteChoice::skip));
                combo->setCurrentIndex(combo->findData(static_cast<int>(row.choice)));
                const std::string bank = row.sourceBank;
                const int slot = row.sourceSlot;
                connect(combo, qOverload<int>(&QComboBox::activated), this, [this, combo, bank, slot](int index) {
                    if (index < 0)
                        return;
                    choose(bank, slot, static_cast<OverwriteChoice>(combo->itemData(index).toInt()));
                });
                lineLayout->addWidget(combo);
            }
            else if (row.kind == CopyPreviewRow::Kind::choice) {
                auto* mark = new QLabel(row.choice == OverwriteChoice::freeSlot ? "↳" : "✕");
                mark->setObjectName("mark_" + rowKey(row));
                lineLayout->insertWidget(0, mark);
                auto* revert = new QPushButton(qs(m_context.translate("Ktheje")));
                revert->setObjectName("revert_" + rowKey(row));
                const std::string bank = row.sourceBank;
                const int slot = row.sourceSlot;
                connect(revert, &QPushButton::clicked, this,
                        [this, bank, slot] { choose(bank, slot, OverwriteChoice::overwrite); });
                lineLayout->addWidget(revert);
            }
            rows->addWidget(line);
        }
        body->setVisible(open);
        m_contentLayout->addWidget(body);
        const std::string sectionKey = section.key;
        connect(header, &QToolButton::toggled, this, [this, header, body, sectionKey](bool checked) {
            m_open[sectionKey] = checked;
            header->setArrowType(checked ? Qt::DownArrow : Qt::RightArrow);
            body->setVisible(checked);
        });
    }
    if (m_state.simulating()) {
        auto* progress = new QProgressBar;
        progress->setObjectName("simulationProgress");
        progress->setRange(0, 0);
        m_contentLayout->addWidget(progress);
    }
    if (m_state.simulationText()) {
        auto* text = new QLabel(qs(*m_state.simulationText()));
        text->setObjectName("simulationText");
        text->setWordWrap(true);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        text->setFrameShape(QFrame::StyledPanel);
        text->setMargin(8);
        m_contentLayout->addWidget(text);
    }
    m_simulate->setEnabled(m_state.canSimulate());
    m_apply->setText(qs(m_context.translate("Zbato ({n})", {{"n", std::to_string(m_state.writtenCount())}})));
    m_apply->setEnabled(m_state.canApply());
}

std::optional<std::vector<merge::StyleCopyRequest>>
showCopyPlanDialog(QWidget* parent, shell::PageContext& context, merge::MergeWorkspace& workspace,
                   const std::vector<merge::StyleCopyRequest>& requests)
{
    CopyPreviewDialog dialog(workspace, requests, context, parent);
    dialog.exec();
    return dialog.result();
}

} // namespace brovane::merge_screens
