#include "app/style_editor/ui/style_editor_dialog.h"

#include "app/merge/style_bank_ops.h"
#include "app/shell/text_helpers.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace brovane::style_editor {

namespace {

QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}

std::optional<formats::KorfItem> styleOfSetA(const merge::MergeWorkspace& workspace, const std::string& bankKey,
                                             int slot)
{
    const formats::SetDocument* document = workspace.setA().document.get();
    if (!document)
        return std::nullopt;
    for (const formats::StyleBank& bank : document->banks)
        if (shell::upperAscii(bank.key) == shell::upperAscii(bankKey))
            if (const formats::KorfItem* item = bank.file.itemAtSlot(slot))
                return *item;
    return std::nullopt;
}

} // namespace

StyleEditorDialog::StyleEditorDialog(merge::MergeWorkspace& workspace, std::string bankKey, int slot,
                                     std::optional<formats::KorfItem> style, OnPlay onPlay,
                                     const shell::Translator& translate, QWidget* parent)
    : QDialog(parent), m_onPlay(std::move(onPlay))
{
    setObjectName("styleEditor");
    const bool fromB = style.has_value();
    m_style = fromB ? std::move(style) : styleOfSetA(workspace, bankKey, slot);
    const std::string name = m_style ? merge::styleName(*m_style) : std::string();
    setWindowTitle(qs(translate(fromB ? "Stili te B: {n}" : "Redaktori i stilit: {n}", {{"n", name}})));
    setMinimumWidth(460);

    auto* column = new QVBoxLayout(this);
    auto* title = new QLabel(windowTitle());
    title->setObjectName("editorTitle");
    QFont font = title->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.3);
    title->setFont(font);
    column->addWidget(title);
    auto* place = new QLabel(qs(bankKey + "/" + std::to_string(slot + 1)));
    place->setObjectName("editorPlace");
    column->addWidget(place);

    std::shared_ptr<const formats::StyleFingerprint> print;
    if (m_style)
        print = workspace.styleMarks().fingerprint(*m_style);
    if (!m_style) {
        auto* empty = new QLabel(qs(translate("Ky slot është bosh.")));
        empty->setObjectName("editorEmpty");
        column->addWidget(empty);
    }
    else if (!print || !print->style) {
        auto* unreadable = new QLabel(qs(translate("Ky stil nuk lexohet dot.")));
        unreadable->setObjectName("editorUnreadable");
        unreadable->setStyleSheet("color: #c62828; font-weight: bold;");
        column->addWidget(unreadable);
        if (print && !print->error.empty()) {
            auto* why = new QLabel(qs(print->error));
            why->setObjectName("editorError");
            why->setWordWrap(true);
            why->setTextInteractionFlags(Qt::TextSelectableByMouse);
            column->addWidget(why);
        }
    }
    else {
        int elements = 0;
        for (const formats::StyleElement& element : print->style->elements)
            if (!element.chordVariations.empty())
                ++elements;
        std::optional<int> tempo;
        try {
            tempo = print->style->tempo();
        }
        catch (const std::exception&) {
            // Damaged settings: the summary leaves the tempo out.
        }
        std::string summary = translate("Elemente me muzikë: {n}", {{"n", std::to_string(elements)}}) + "  ·  " +
                              translate("Pattern: {n}", {{"n", std::to_string(print->style->patterns.size())}});
        if (tempo)
            summary += "  ·  " + translate("Tempo: {t}", {{"t", std::to_string(*tempo)}});
        auto* facts = new QLabel(qs(summary));
        facts->setObjectName("editorSummary");
        column->addWidget(facts);
    }

    auto* buttons = new QDialogButtonBox;
    auto* player = buttons->addButton(qs(translate("Player")), QDialogButtonBox::ActionRole);
    player->setObjectName("editorPlayer");
    player->setEnabled(m_style.has_value());
    connect(player, &QPushButton::clicked, this, [this] {
        if (m_style && m_onPlay)
            m_onPlay(*m_style);
    });
    auto* close = buttons->addButton(qs(translate("Mbyll")), QDialogButtonBox::RejectRole);
    close->setObjectName("editorClose");
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    column->addWidget(buttons);
}

} // namespace brovane::style_editor
