/*
 * Shows the converter's modal dialogs over the page state. The save dialog writes each edit
 * straight into the ConverterScreenState, and refresh() reads folder, target line and usable name
 * back from there, so the state alone decides what is shown. The two report functions turn a
 * report into lines and block in exec() until the window is closed. A typed name or picked folder
 * stays in the state after a cancel; only the returned bool tells the caller whether to save.
 */
#include "app/convert/ui/converter_dialogs.h"

#include "app/convert/ui/conversion_report_dialogs.h"
#include "app/shell/translator.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace brovane::convert {

SaveConvertedSetDialog::SaveConvertedSetDialog(ConverterScreenState& state, const shell::Translator& translator,
                                               QWidget* parent)
    : QDialog(parent), m_state(state), m_translator(translator)
{
    setObjectName("convSaveDialog");
    setWindowTitle(QString::fromStdString(translator("Ruaj setin e konvertuar")));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QString::fromStdString(translator("Emri i setit të ri")), this));
    auto* nameRow = new QHBoxLayout;
    m_name = new QLineEdit(QString::fromStdString(state.newSetName()), this);
    m_name->setObjectName("convSaveName");
    m_name->setMinimumWidth(360);
    nameRow->addWidget(m_name, 1);
    // The extension is set once and refresh() leaves it alone, so the direction must not change
    // while the dialog is open.
    nameRow->addWidget(new QLabel(state.toPa5x() ? ".KST" : ".SET", this));
    layout->addLayout(nameRow);
    auto* folderRow = new QHBoxLayout;
    m_folder = new QLabel(this);
    m_folder->setObjectName("convSaveFolderLine");
    m_folder->setWordWrap(true);
    folderRow->addWidget(m_folder, 1);
    auto* choose = new QPushButton(QString::fromStdString(translator("Zgjidh dosjen")), this);
    choose->setObjectName("convSaveFolder");
    folderRow->addWidget(choose);
    layout->addLayout(folderRow);
    m_targets = new QLabel(this);
    m_targets->setObjectName("convSaveTargets");
    m_targets->setWordWrap(true);
    layout->addWidget(m_targets);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QString::fromStdString(translator("Anulo")), this);
    cancel->setObjectName("convSaveCancel");
    m_ok = new QPushButton(QString::fromStdString(translator("Ruaj")), this);
    m_ok->setObjectName("convSaveOk");
    m_ok->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(m_ok);
    layout->addLayout(buttons);

    // textEdited fires for the user's typing only, and refresh() never writes to m_name, so the
    // cursor stays where the user has it.
    connect(m_name, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_state.setNewSetName(text.toStdString());
        refresh();
    });
    // The redraw runs whatever the folder picker returned: after a cancelled pick it shows the
    // folder the state still holds.
    connect(choose, &QPushButton::clicked, this, [this] {
        m_state.chooseSaveFolder();
        refresh();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    // Without this first call the folder and target labels would open empty and "Ruaj" would be
    // enabled before anything was checked.
    refresh();
}

void SaveConvertedSetDialog::refresh()
{
    const auto& folder = m_state.saveFolder();
    m_folder->setText(folder ? QString::fromStdString(folder->string())
                             : QString::fromStdString(m_translator("Zgjidh dosjen ku ruhet")));
    const std::optional<ConverterMessage> targets = m_state.saveTargetsLine();
    m_targets->setText(targets ? QString::fromStdString(m_translator(targets->text, targets->params)) : QString());
    // An empty label would still take a row of the layout, so it is hidden while there is no
    // target line.
    m_targets->setVisible(targets.has_value());
    m_ok->setEnabled(folder.has_value() && m_state.newSetFolderName().has_value());
    // Several long target paths wrap over more lines: the dialog grows with them instead of cutting them off.
    layout()->activate();
    // Relies on the layout having been activated just before; otherwise the size would come from
    // the old texts.
    adjustSize();
}

void QtConverterDialogs::showSetConversionReport(const std::string& title, const SetConversionReport& report)
{
    ConversionReportDialog dialog(title, setReportLines(report), 680, m_translator, m_parent);
    dialog.exec();
}

void QtConverterDialogs::showStyleConversionResult(const std::string& title, const StyleConversionReport& report,
                                                   const std::string& message)
{
    ConversionReportDialog dialog(title, styleResultLines(report, message), 640, m_translator, m_parent);
    dialog.exec();
}

// True only for "Ruaj"; "Anulo", Escape and closing the window all reject.
bool QtConverterDialogs::saveConvertedSetDialog(ConverterScreenState& state)
{
    SaveConvertedSetDialog dialog(state, m_translator, m_parent);
    return dialog.exec() == QDialog::Accepted;
}

} // namespace brovane::convert
