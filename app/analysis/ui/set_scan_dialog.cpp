#include "app/analysis/ui/set_scan_dialog.h"
#include "app/shell/translator.h"
#include "app/shell/ui/widgets.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace brovane::analysis {

namespace {

using shell::qs;

} // namespace

SetScanDialog::SetScanDialog(std::shared_ptr<const merge::SoundUsageGraph> graph, const shell::Translator& translator,
                             QWidget* parent)
    : QDialog(parent), m_translator(translator), m_state(std::move(graph))
{
    setObjectName("setScanDialog");
    setWindowTitle(qs(m_translator("Skano setin")));
    resize(780, 520);
    auto* column = new QVBoxLayout(this);

    auto* scans = new QHBoxLayout;
    auto* noSound = new QPushButton(qs(m_translator("Samples pa Sound ose Drum Kit")), this);
    noSound->setObjectName("scanNoSound");
    auto* noStyle = new QPushButton(qs(m_translator("Samples që s'i përdor asnjë stil")), this);
    noStyle->setObjectName("scanNoStyle");
    scans->addWidget(noSound);
    scans->addWidget(noStyle);
    scans->addStretch(1);
    column->addLayout(scans);
    connect(noSound, &QPushButton::clicked, this, [this] { runScan(merge::SampleScanKind::noSound); });
    connect(noStyle, &QPushButton::clicked, this, [this] { runScan(merge::SampleScanKind::noStyle); });

    if (const auto warning = m_state.warning()) {
        auto* label = new QLabel(qs(m_translator(warning->source, warning->params)), this);
        label->setObjectName("scanWarning");
        label->setWordWrap(true);
        label->setStyleSheet("color: #e08a1e;");
        column->addWidget(label);
    }
    m_count = new QLabel(this);
    m_count->setObjectName("scanCount");
    column->addWidget(m_count);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    column->addWidget(divider);
    m_list = new QListWidget(this);
    m_list->setObjectName("scanList");
    m_list->setTextElideMode(Qt::ElideRight);
    column->addWidget(m_list, 1);
    connect(m_list, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        if (m_rendering)
            return;
        m_state.setTicked(static_cast<std::size_t>(m_list->row(item)), item->checkState() == Qt::Checked);
        renderCounts();
    });

    auto* buttons = new QHBoxLayout;
    auto* close = new QPushButton(qs(m_translator("Mbyll")), this);
    close->setObjectName("scanClose");
    m_all = new QPushButton(qs(m_translator("Zgjidh të gjitha")), this);
    m_all->setObjectName("scanAll");
    m_delete = new QPushButton(qs(m_translator("Fshi të zgjedhurat")), this);
    m_delete->setObjectName("scanDelete");
    buttons->addWidget(close);
    buttons->addStretch(1);
    buttons->addWidget(m_all);
    buttons->addWidget(m_delete);
    column->addLayout(buttons);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_all, &QPushButton::clicked, this, [this] {
        m_state.tickAll();
        renderRows();
    });
    connect(m_delete, &QPushButton::clicked, this, &QDialog::accept);
    renderRows();
}

void SetScanDialog::runScan(merge::SampleScanKind kind)
{
    m_state.scan(kind);
    renderRows();
}

void SetScanDialog::renderRows()
{
    m_rendering = true;
    m_list->clear();
    for (std::size_t row = 0; row < m_state.rows().size(); ++row) {
        auto* item = new QListWidgetItem(qs(m_state.rowTitle(row) + "\n" + m_state.rowDetail(row)), m_list);
        item->setData(Qt::UserRole, qs("scanRow" + std::to_string(row)));
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(m_state.isTicked(row) ? Qt::Checked : Qt::Unchecked);
    }
    m_rendering = false;
    renderCounts();
}

void SetScanDialog::renderCounts()
{
    const ScanText count = m_state.countText();
    m_count->setText(qs(m_translator(count.source, count.params)));
    m_all->setEnabled(m_state.canTickAll());
    m_delete->setEnabled(m_state.canDelete());
}

std::optional<std::set<std::string>> runSetScanDialog(std::shared_ptr<const merge::SoundUsageGraph> graph,
                                                      const shell::Translator& translator, QWidget* parent)
{
    SetScanDialog dialog(std::move(graph), translator, parent);
    if (dialog.exec() != QDialog::Accepted || !dialog.state().canDelete())
        return std::nullopt;
    return dialog.state().selection();
}

} // namespace brovane::analysis
