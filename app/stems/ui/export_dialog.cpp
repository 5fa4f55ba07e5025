/*
 * Builds the export dialog from an ExportDialogState and writes each change straight back into it,
 * so the widgets hold no settings of their own. Controls are filled from the state before their
 * signals are connected, which keeps the setup from writing back. The bitrate list depends on the
 * format and is rebuilt whenever that changes. `ask` runs the dialog modally and reads the choice
 * from the state.
 */
#include "app/stems/ui/export_dialog.h"

#include "app/shell/ui/widgets.h"
#include "app/stems/ui/stems_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace brovane::stems_app {
namespace {

using shell::qs;

} // namespace

// `state` and `context` are kept by reference and must outlive the dialog.
ExportDialog::ExportDialog(ExportDialogState& state, shell::PageContext& context, QWidget* parent)
    : QDialog(parent), m_state(state), m_context(context)
{
    setObjectName("exportDialog");
    const auto tr = [&context](const std::string& source, const shell::TextParams& params = {}) {
        return qs(context.translate(source, params));
    };
    setWindowTitle(tr("Eksporto stems"));
    auto* outer = new QVBoxLayout(this);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget;
    content->setFixedWidth(440);
    auto* layout = new QVBoxLayout(content);
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);

    layout->addWidget(new QLabel(tr("Formati"), content));
    auto* formats = new QComboBox(content);
    formats->setObjectName("exportFormat");
    // Each entry carries its enum value as data, so the selection is found by format and not by
    // position in the list.
    for (ExportFormat format : state.formats())
        formats->addItem(qs(exportFormatLabel(format)), static_cast<int>(format));
    formats->setCurrentIndex(formats->findData(static_cast<int>(state.choice().format)));
    layout->addWidget(formats);
    // The format is stored first, because renderBitrates reads it back from the state. The handler
    // uses m_bitrate, which is created below, so nothing may change the format index before then.
    connect(formats, &QComboBox::currentIndexChanged, this, [this, formats](int) {
        m_state.setFormat(static_cast<ExportFormat>(formats->currentData().toInt()));
        renderBitrates();
    });

    m_bitrate = new QComboBox(content);
    m_bitrate->setObjectName("exportBitrate");
    layout->addWidget(m_bitrate);
    // `activated` fires only when the user picks an entry, so refilling the list never overwrites
    // the stored bitrate.
    connect(m_bitrate, &QComboBox::activated, this,
            [this](int) { m_state.setBitrate(m_bitrate->currentData().toInt()); });

    auto* separate = new QRadioButton(tr("Çdo stem në skedar më vete"), content);
    separate->setObjectName("exportSeparate");
    auto* mix = new QRadioButton(tr("Një miks i vetëm nga stems e zgjedhur"), content);
    mix->setObjectName("exportMix");
    (state.choice().separateFiles ? separate : mix)->setChecked(true);
    layout->addWidget(separate);
    layout->addWidget(mix);
    // One connection serves both buttons: they share a parent and exclude each other, so choosing
    // the mix switches this one off and stores false.
    connect(separate, &QRadioButton::toggled, this, [this](bool on) { m_state.setSeparateFiles(on); });

    auto* mixer = new QCheckBox(tr("Me volumet, Mute dhe Solo të mikserit"), content);
    mixer->setObjectName("exportMixer");
    mixer->setChecked(state.choice().withMixer);
    layout->addWidget(mixer);
    connect(mixer, &QCheckBox::toggled, this, [this](bool on) { m_state.setWithMixer(on); });

    auto* divider = new QFrame(content);
    divider->setFrameShape(QFrame::HLine);
    layout->addWidget(divider);
    for (const StemInfo& info : state.listedStems()) {
        const std::string caption = info.label + " · " + context.translate(displayName(info.kind));
        auto* box = new QCheckBox(qs(caption), content);
        box->setObjectName("exportStem_" + qs(std::string(memberName(info.kind))));
        box->setChecked(state.included(info.file));
        box->setStyleSheet(
            QStringLiteral("QCheckBox{border-left:4px solid %1;padding-left:6px;}").arg(stemColour(info.kind)));
        layout->addWidget(box);
        // The file name is captured by value, since `info` is gone once the loop moves on.
        connect(box, &QCheckBox::toggled, this, [this, file = info.file](bool on) { m_state.setIncluded(file, on); });
    }
    layout->addStretch();

    auto* buttons = new QDialogButtonBox(this);
    auto* cancel = buttons->addButton(tr("Anulo"), QDialogButtonBox::RejectRole);
    cancel->setObjectName("exportCancel");
    auto* go = buttons->addButton(tr("Eksporto"), QDialogButtonBox::AcceptRole);
    go->setObjectName("exportGo");
    go->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    outer->addWidget(buttons);
    // Comes after m_bitrate exists and the format is selected, to fill the list for the first
    // time.
    renderBitrates();
    resize(480, 460);
}

void ExportDialog::renderBitrates()
{
    const std::vector<int> choices = exportBitrateChoices(m_state.choice().format);
    // A format without bitrate choices hides the box altogether.
    m_bitrate->setVisible(!choices.empty());
    // Clearing and refilling move the current index; the blocker keeps those steps silent.
    const QSignalBlocker quiet(m_bitrate);
    m_bitrate->clear();
    for (int rate : choices)
        m_bitrate->addItem(qs(m_context.translate("{r} kbps", {{"r", std::to_string(rate)}})), rate);
    // A bitrate that is not among the choices gives index -1, which leaves the box with no
    // selection.
    m_bitrate->setCurrentIndex(m_bitrate->findData(m_state.choice().bitrate));
}

// Edits reach m_state as they are made, so the empty result is what tells a cancelled dialog from
// an accepted one.
std::optional<ExportChoice> ExportDialog::ask()
{
    if (exec() != QDialog::Accepted)
        return std::nullopt;
    return m_state.choice();
}

} // namespace brovane::stems_app
