#include "app/merge_screens/ui/merge_dialog_widgets.h"
#include "app/shell/translator.h"
#include "app/shell/ui/widgets.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace brovane::merge_screens {

namespace {

using shell::qs;

QPushButton* button(const QString& text, const QString& name)
{
    auto* b = new QPushButton(text);
    b->setObjectName(name);
    b->setAutoDefault(false);
    return b;
}

// "Anulo", which rejects the dialog, and the accepting button, the default, at the bottom right of the layout.
QPushButton* addCancelAndAccept(QDialog* dialog, QVBoxLayout* layout, const shell::Translator& translator,
                                const char* acceptText, const QString& acceptKey)
{
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = button(qs(translator("Anulo")), "cancel");
    auto* accept = button(qs(translator(acceptText)), acceptKey);
    accept->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(accept);
    layout->addLayout(buttons);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    return accept;
}

// Overwrites what a password field held before it is cleared.
void wipeField(QLineEdit* field)
{
    if (field == nullptr)
        return;
    field->setText(QString(field->text().size(), QChar('\0')));
    field->clear();
}

} // namespace

SetNameDialog::SetNameDialog(const std::string& proposal, const shell::Translator& translator, QWidget* parent,
                             std::string_view extension)
    : QDialog(parent)
{
    setObjectName("setNameDialog");
    setWindowTitle(qs(translator("Emri i SET-it")));
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    m_name = new QLineEdit(qs(proposal));
    m_name->setObjectName("setName");
    m_name->setMinimumWidth(320);
    row->addWidget(m_name);
    row->addWidget(new QLabel(shell::qs(extension)));
    layout->addLayout(row);
    auto* save = addCancelAndAccept(this, layout, translator, "Ruaj", "save");
    connect(save, &QPushButton::clicked, this, [this] {
        m_result = m_name->text().trimmed().toStdString();
        accept();
    });
    m_name->setFocus();
    m_name->selectAll();
}

PassphraseDialog::PassphraseDialog(const std::string& title, bool twice, const shell::Translator& translator,
                                   QWidget* parent)
    : QDialog(parent)
{
    setObjectName("passphraseDialog");
    setWindowTitle(qs(translator(title)));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(qs(translator("Fjalëkalimi"))));
    m_first = new QLineEdit;
    m_first->setObjectName("passphrase");
    m_first->setEchoMode(QLineEdit::Password);
    m_first->setMinimumWidth(320);
    layout->addWidget(m_first);
    if (twice) {
        layout->addWidget(new QLabel(qs(translator("Shkruaje sërish"))));
        m_second = new QLineEdit;
        m_second->setObjectName("passphraseAgain");
        m_second->setEchoMode(QLineEdit::Password);
        layout->addWidget(m_second);
        m_mismatch = new QLabel(qs(translator("Dy fjalëkalimet s'përputhen.")));
        m_mismatch->setObjectName("passphraseMismatch");
        shell::setTextRole(m_mismatch, shell::ColourRole::error);
        layout->addWidget(m_mismatch);
        connect(m_second, &QLineEdit::textChanged, this, [this] { update(); });
    }
    layout->addWidget(new QLabel(qs(translator("Fjalëkalimi nuk ruhet askund: pa të seti nuk hapet."))));
    m_ok = addCancelAndAccept(this, layout, translator, "OK", "ok");
    connect(m_first, &QLineEdit::textChanged, this, [this] { update(); });
    connect(m_ok, &QPushButton::clicked, this, [this] {
        if (!m_ok->isEnabled())
            return;
        m_result = m_first->text().toStdString();
        wipeField(m_first);
        wipeField(m_second);
        accept();
    });
    update();
    m_first->setFocus();
}

PassphraseDialog::~PassphraseDialog()
{
    wipeField(m_first);
    wipeField(m_second);
    if (m_result)
        wipeSecret(*m_result);
}

void PassphraseDialog::update()
{
    const bool agree = !m_second || m_second->text() == m_first->text();
    if (m_mismatch)
        m_mismatch->setVisible(!agree && !m_second->text().isEmpty());
    m_ok->setEnabled(!m_first->text().isEmpty() && agree);
}

std::optional<std::string> PassphraseDialog::takeResult()
{
    std::optional<std::string> taken = std::move(m_result);
    m_result.reset();
    return taken;
}

ExportMidiDialog::ExportMidiDialog(const std::string& styleName, const formats::SetStyle& style,
                                   const shell::Translator& translator, QWidget* parent)
    : QDialog(parent), m_style(style), m_translator(translator)
{
    setObjectName("exportMidiDialog");
    setWindowTitle(qs(translator("Eksporto MIDI: {n}", {{"n", styleName}})));
    auto* layout = new QVBoxLayout(this);
    m_elements = new QComboBox;
    m_elements->setObjectName("exportElement");
    for (std::size_t e = 0; e < style.elements.size(); ++e) {
        std::string text = translator("Elementi") + " " + std::to_string(e + 1);
        if (e < 4)
            text += "  (Var " + std::to_string(e + 1) + ")";
        m_elements->addItem(qs(text));
    }
    layout->addWidget(m_elements);
    m_variations = new QComboBox;
    m_variations->setObjectName("exportVariation");
    layout->addWidget(m_variations);
    m_empty = new QLabel(qs(translator("Ky element është bosh")));
    m_empty->setObjectName("exportEmpty");
    layout->addWidget(m_empty);
    m_export = addCancelAndAccept(this, layout, translator, "Eksporto", "export");
    connect(m_export, &QPushButton::clicked, this, [this] {
        if (m_export->isEnabled())
            accept();
    });
    connect(m_elements, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int index) {
        m_choice = ExportMidiChoice{std::max(index, 0), 0};
        fillVariations();
    });
    connect(m_variations, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int index) {
        if (index >= 0)
            m_choice.variation = index;
    });
    fillVariations();
}

void ExportMidiDialog::fillVariations()
{
    const QSignalBlocker block(m_variations);
    m_variations->clear();
    const auto& element = m_style.elements.at(static_cast<std::size_t>(m_choice.element));
    for (std::size_t v = 0; v < element.chordVariations.size(); ++v)
        m_variations->addItem("CV" + QString::number(v + 1));
    const bool empty = element.chordVariations.empty();
    m_variations->setVisible(!empty);
    m_empty->setVisible(empty);
    m_variations->setCurrentIndex(empty ? -1 : 0);
    m_export->setEnabled(!empty);
}

TextReportDialog::TextReportDialog(const std::string& title, const std::string& text,
                                   const shell::Translator& translator, QWidget* parent, const std::string& legend)
    : QDialog(parent)
{
    setObjectName("textReportDialog");
    setWindowTitle(qs(title));
    auto* layout = new QVBoxLayout(this);
    if (!legend.empty()) {
        auto* legendLabel = new QLabel(qs(legend));
        legendLabel->setObjectName("reportLegend");
        legendLabel->setWordWrap(true);
        // As wide as the text below it: a long legend wraps instead of widening the dialog.
        legendLabel->setFixedWidth(900);
        legendLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(legendLabel);
    }
    auto* area = new QPlainTextEdit(qs(text));
    area->setObjectName("reportText");
    area->setReadOnly(true);
    area->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    area->setLineWrapMode(QPlainTextEdit::NoWrap);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    QFont font("Consolas");
    font.setStyleHint(QFont::Monospace);
    font.setPointSize(12);
    area->setFont(font);
    area->setFixedSize(900, 560);
    layout->addWidget(area);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* close = button(qs(translator("Mbyll")), "close");
    buttons->addWidget(close);
    layout->addLayout(buttons);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
}

} // namespace brovane::merge_screens
