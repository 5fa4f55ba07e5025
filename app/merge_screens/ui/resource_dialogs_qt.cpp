#include "app/merge_screens/ui/resource_dialogs_qt.h"
#include "app/shell/translator.h"
#include "app/shell/ui/widgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

namespace brovane::merge_screens {

namespace {

using shell::qs;

QLabel* label(const QString& text, QWidget* parent, const QString& key = {})
{
    auto* l = new QLabel(text, parent);
    l->setWordWrap(true);
    if (!key.isEmpty())
        l->setObjectName(key);
    return l;
}

QScrollArea* scrollOver(QWidget* content, const QString& key, QWidget* parent)
{
    auto* area = new QScrollArea(parent);
    area->setObjectName(key);
    area->setWidgetResizable(true);
    area->setWidget(content);
    return area;
}

void clearLayout(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // The row being clicked may be among them: it goes once its click is handled, out of sight now.
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
}

QIcon kindIcon(const QWidget& widget, merge::SoundPlaceKind kind)
{
    switch (kind) {
    case merge::SoundPlaceKind::style:
        return widget.style()->standardIcon(QStyle::SP_FileDialogDetailedView);
    case merge::SoundPlaceKind::keyboardSet:
        return widget.style()->standardIcon(QStyle::SP_ComputerIcon);
    case merge::SoundPlaceKind::pad:
        return widget.style()->standardIcon(QStyle::SP_MediaPlay);
    }
    return {};
}

} // namespace

ResourceDeleteDialog::ResourceDeleteDialog(const merge::ResourceDeletePlan& plan, const shell::Translator& translator,
                                           QWidget* parent)
    : QDialog(parent)
{
    setObjectName("purgeDialog");
    setWindowTitle(qs(translator("Fshi me burimet")));
    auto* layout = new QVBoxLayout(this);
    auto* content = new QWidget;
    auto* lines = new QVBoxLayout(content);
    lines->setSpacing(2);
    for (const PurgeLine& line : resourceDeleteLines(plan, translator)) {
        if (line.gapBefore > 0)
            lines->addSpacing(line.gapBefore);
        QLabel* l = label(qs(line.text), content, qs(line.key));
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
        QFont font = l->font();
        font.setBold(line.heading);
        l->setFont(font);
        if (line.warning)
            shell::setTextRole(l, shell::ColourRole::notice);
        lines->addWidget(l);
    }
    lines->addStretch(1);
    QScrollArea* list = scrollOver(content, "purgeList", this);
    list->setFixedSize(680, 480);
    layout->addWidget(list);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(qs(translator("Anulo")), this);
    cancel->setObjectName("purgeCancel");
    auto* ok = new QPushButton(qs(translator("Fshi")), this);
    ok->setObjectName("purgeOk");
    ok->setDefault(true);
    ok->setEnabled(!plan.isEmpty());
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    layout->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

SoundReplaceDialog::SoundReplaceDialog(const SoundReplaceDialogConfig& config, const shell::Translator& translator,
                                       QWidget* parent)
    : QDialog(parent), m_translator(translator), m_state(config)
{
    setObjectName("soundReplaceDialog");
    setWindowTitle(qs(translator("Zëvendëso Sound-in kudo")));
    auto* layout = new QVBoxLayout(this);
    auto* columns = new QHBoxLayout;
    layout->addLayout(columns, 1);

    auto* left = new QVBoxLayout;
    columns->addLayout(left, 1);
    left->addWidget(label(qs(translator("1. Sound-i që zëvendësohet (përdoret te seti)")), this));
    m_from = new QComboBox(this);
    m_from->setObjectName("srFrom");
    m_from->setMinimumWidth(360);
    if (m_state.usedSounds().empty()) {
        m_from->addItem(qs(translator("Seti s'përdor asnjë Sound")));
        m_from->setEnabled(false);
    }
    const QFontMetrics metrics(m_from->font());
    for (const formats::SoundAddress& address : m_state.usedSounds()) {
        m_from->addItem(metrics.elidedText(qs(m_state.usedSoundText(address, translator)), Qt::ElideRight, 420));
        if (m_state.from() == address)
            m_from->setCurrentIndex(m_from->count() - 1);
    }
    connect(m_from, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (m_rendering || index < 0 || index >= static_cast<int>(m_state.usedSounds().size()))
            return;
        m_state.setFrom(m_state.usedSounds()[static_cast<std::size_t>(index)]);
        renderPlan();
    });
    left->addWidget(m_from);
    left->addSpacing(8);
    left->addWidget(label(qs(translator("2. Zëvendësuesi (USER ose fabrikë)")), this));
    m_search = new QLineEdit(this);
    m_search->setObjectName("srSearch");
    m_search->setPlaceholderText(qs(translator("Kërko emrin ose MSB.LSB.PC...")));
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_state.setSearch(text.toStdString());
        renderChoices();
    });
    left->addWidget(m_search);
    m_choices = new QWidget;
    new QVBoxLayout(m_choices);
    m_choices->layout()->setSpacing(1);
    left->addWidget(scrollOver(m_choices, "srChoices", this), 1);
    auto* numbers = new QHBoxLayout;
    numbers->addWidget(label(qs(translator("Me numra:")), this));
    const char* const names[3] = {"MSB", "LSB", "PC"};
    for (int i = 0; i < 3; ++i) {
        numbers->addWidget(label(names[i], this));
        m_numbers[i] = new QLineEdit(this);
        m_numbers[i]->setObjectName(QString("sr") + names[i]);
        m_numbers[i]->setFixedWidth(56);
        connect(m_numbers[i], &QLineEdit::textEdited, this, [this] { readNumbers(); });
        numbers->addWidget(m_numbers[i]);
    }
    numbers->addStretch(1);
    left->addLayout(numbers);

    auto* right = new QVBoxLayout;
    columns->addLayout(right, 1);
    right->addWidget(label(qs(translator("3. Ku zëvendësohet")), this));
    auto* kinds = new QHBoxLayout;
    const std::pair<merge::SoundPlaceKind, const char*> toggles[] = {
        {merge::SoundPlaceKind::style, "Stilet"},
        {merge::SoundPlaceKind::keyboardSet, "Keyboard Sets"},
        {merge::SoundPlaceKind::pad, "Pads"}};
    for (const auto& [kind, text] : toggles) {
        auto* box = new QCheckBox(qs(translator(text)), this);
        box->setObjectName(qs("srKind_" + std::string(merge::soundPlaceKindName(kind))));
        box->setChecked(true);
        connect(box, &QCheckBox::toggled, this, [this, kind = kind](bool on) {
            m_state.setKind(kind, on);
            renderPlan();
        });
        kinds->addWidget(box);
    }
    kinds->addStretch(1);
    right->addLayout(kinds);
    m_count = label({}, this, "srCount");
    right->addWidget(m_count);
    m_problems = label({}, this, "srProblems");
    shell::setTextRole(m_problems, shell::ColourRole::error);
    right->addWidget(m_problems);
    m_places = new QWidget;
    new QVBoxLayout(m_places);
    m_places->layout()->setSpacing(4);
    QScrollArea* places = scrollOver(m_places, "srPlaces", this);
    places->setMinimumSize(420, 300);
    right->addWidget(places, 1);

    if (config.readOnlyNote) {
        QLabel* note = label(qs(*config.readOnlyNote), this, "srReadOnly");
        shell::setTextRole(note, shell::ColourRole::error);
        layout->addWidget(note);
    }
    else {
        layout->addWidget(label(qs(translator("Zbatohet si një hap i vetëm: Undo e kthen të gjithën. Te seti kalon "
                                              "vetëm kur shtyp Save Set As; origjinali nuk preket.")),
                                this, "srFoot"));
    }
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(qs(translator("Anulo")), this);
    cancel->setObjectName("srCancel");
    m_apply = new QPushButton(qs(translator("Zëvendëso")), this);
    m_apply->setObjectName("srApply");
    m_apply->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(m_apply);
    layout->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_apply, &QPushButton::clicked, this, [this] {
        if (m_state.canApply())
            accept();
    });
    renderChoices();
    renderPlan();
}

void SoundReplaceDialog::renderChoices()
{
    clearLayout(m_choices->layout());
    for (const SoundChoice* choice : m_state.visibleChoices()) {
        auto* row = new QPushButton(m_choices);
        const std::string dotted = dottedAddress(choice->address);
        row->setObjectName(qs("srTo_" + dotted));
        row->setText(qs(choice->label) + "\n" + qs(dotted));
        row->setCheckable(true);
        row->setChecked(m_state.to() == choice->address);
        row->setFlat(!row->isChecked());
        row->setStyleSheet("text-align: left; padding: 2px 6px;");
        const formats::SoundAddress address = choice->address;
        connect(row, &QPushButton::clicked, this, [this, address] {
            m_state.pickChoice(address);
            for (int i = 0; i < 3; ++i)
                m_numbers[i]->setText(qs(m_state.number(static_cast<SoundReplaceState::NumberField>(i))));
            renderChoices();
            renderPlan();
        });
        m_choices->layout()->addWidget(row);
    }
    static_cast<QVBoxLayout*>(m_choices->layout())->addStretch(1);
}

void SoundReplaceDialog::readNumbers()
{
    for (int i = 0; i < 3; ++i)
        m_state.setNumber(static_cast<SoundReplaceState::NumberField>(i), m_numbers[i]->text().toStdString());
    renderChoices();
    renderPlan();
}

void SoundReplaceDialog::renderPlan()
{
    const auto& plan = m_state.plan();
    m_count->setText(qs(m_state.summary(m_translator)));
    QStringList problems;
    if (plan)
        for (const std::string& problem : plan->problems)
            problems << qs(m_translator(problem));
    m_problems->setText(problems.join("\n"));
    m_problems->setVisible(!problems.isEmpty());
    clearLayout(m_places->layout());
    if (plan)
        for (const merge::SoundPlace& place : plan->places) {
            const std::string where =
                plan->applicable ? place.bank + " / " + std::to_string(place.slot + 1) : place.bank;
            auto* row = new QWidget(m_places);
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(0, 0, 0, 0);
            auto* icon = new QLabel(row);
            icon->setPixmap(kindIcon(*this, place.kind).pixmap(16, 16));
            icon->setAlignment(Qt::AlignTop);
            line->addWidget(icon);
            auto* text = new QVBoxLayout;
            text->setSpacing(0);
            text->addWidget(label(qs(place.name + "  (" + where + ")"), row));
            QLabel* detail = label(qs(place.label), row);
            shell::setTextRole(detail, shell::ColourRole::subtitle);
            text->addWidget(detail);
            line->addLayout(text, 1);
            m_places->layout()->addWidget(row);
        }
    static_cast<QVBoxLayout*>(m_places->layout())->addStretch(1);
    m_apply->setEnabled(m_state.canApply());
}

bool QtResourceDialogs::confirmResourceDelete(const merge::ResourceDeletePlan& plan)
{
    ResourceDeleteDialog dialog(plan, m_translator, m_parent);
    return dialog.exec() == QDialog::Accepted;
}

std::optional<SoundReplaceRequest> QtResourceDialogs::chooseSoundReplace(const SoundReplaceDialogConfig& config)
{
    SoundReplaceDialog dialog(config, m_translator, m_parent);
    if (dialog.exec() != QDialog::Accepted || !dialog.state().canApply())
        return std::nullopt;
    return dialog.state().request();
}

} // namespace brovane::merge_screens
