/*
 * Provides the sound designer's name dialog, its multisample picker, the class that runs both as
 * modal dialogs, and the preset menu button of an OSC. Each dialog stores its result just before
 * accept(), so after exec() a closed or cancelled dialog has none to return. The picker refills
 * its whole list from its state on each change of the search text. The menu likewise is rebuilt
 * from the settings each time it opens, and reports a choice through the caller's callback.
 */
#include "app/tone_generator/ui/tone_dialog_widgets.h"

#include "app/shell/ui/clear_layout.h"
#include "app/shell/ui/widgets.h"
#include "app/synth_model/tone_design.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace brovane::tone_generator {

namespace {

using shell::qs;

constexpr int pickRowHeight = 44;

// One line of text, cut with an ellipsis at the label's width.
class ElidedLabel final : public QLabel {
  public:
    ElidedLabel(const QString& text, QWidget* parent) : QLabel(parent), m_full(text)
    {
        // Without a small minimum the label would ask for the width of its whole text and a long
        // name could not be cut.
        setMinimumWidth(1);
        setToolTip(text);
    }

  protected:
    void resizeEvent(QResizeEvent* event) override
    {
        // The cut is made from the full text each time, so a label that grows shows more again.
        // The constructor sets no text; it appears with the first resize.
        setText(fontMetrics().elidedText(m_full, Qt::ElideRight, width()));
        QLabel::resizeEvent(event);
    }

  private:
    QString m_full;
};

} // namespace

OscPresetNameDialog::OscPresetNameDialog(const std::string& initialName, const shell::PageContext& context,
                                         QWidget* parent)
    : QDialog(parent)
{
    setObjectName("oscPresetNameDialog");
    setWindowTitle(qs(context.translate("Emri i preset-it të OSC-së")));
    auto* layout = new QVBoxLayout(this);
    m_name = new QLineEdit(qs(initialName), this);
    m_name->setObjectName("oscPresetName");
    m_name->setMinimumWidth(320);
    layout->addWidget(m_name);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(qs(context.translate("Anulo")), this);
    cancel->setObjectName("oscPresetCancel");
    // An auto-default button takes Enter when it has the focus; turned off, the default stays with
    // the save button.
    cancel->setAutoDefault(false);
    auto* save = new QPushButton(qs(context.translate("Ruaj")), this);
    save->setObjectName("oscPresetOk");
    save->setDefault(true);
    save->setStyleSheet(
        QString("QPushButton{background:%1;color:%2;font-weight:600;padding:4px 14px;}")
            .arg(shell::colourName(shell::ColourRole::accent), shell::colourName(shell::ColourRole::onAccent)));
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    layout->addLayout(buttons);
    // The result is set before accept(), which ends exec(). The text is passed on as typed, with
    // its spaces and even when empty.
    const auto take = [this] {
        m_result = m_name->text().toStdString();
        accept();
    };
    connect(m_name, &QLineEdit::returnPressed, this, take);
    connect(save, &QPushButton::clicked, this, take);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    m_name->setFocus();
    m_name->selectAll();
}

MultisamplePicker::MultisamplePicker(std::vector<synth_engine::SynthSound> sounds, const shell::PageContext& context,
                                     QWidget* parent)
    : QDialog(parent), context_(context), state_(std::move(sounds))
{
    setObjectName("multisamplePicker");
    setWindowTitle(qs(context.translate("Zgjidh multisample-in")));
    auto* outer = new QVBoxLayout(this);
    auto* content = new QWidget(this);
    content->setObjectName("pickContent");
    content->setFixedSize(multisamplePickerWidth, multisamplePickerHeight);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    auto* search = new QLineEdit(content);
    search->setObjectName("pickSearch");
    search->setPlaceholderText(qs(context.translate("Kërko tingull...")));
    search->addAction(style()->standardIcon(QStyle::SP_FileDialogContentsView), QLineEdit::LeadingPosition);
    column->addWidget(search);
    auto* scroll = new QScrollArea(content);
    scroll->setObjectName("pickList");
    // Gives the rows the width of the view, which the elided labels need to know where to cut.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* rows = new QWidget(scroll);
    m_list = new QVBoxLayout(rows);
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(0);
    scroll->setWidget(rows);
    column->addWidget(scroll, 1);
    outer->addWidget(content);
    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    auto* close = new QPushButton(qs(context.translate("Mbyll")), this);
    close->setObjectName("pickClose");
    // No button here is an auto-default one, the rows included, so Enter in the search field
    // neither closes the picker nor picks a row.
    close->setAutoDefault(false);
    actions->addWidget(close);
    outer->addLayout(actions);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    connect(search, &QLineEdit::textChanged, this, [this](const QString& text) {
        state_.setQuery(text.toStdString());
        rebuildList();
    });
    rebuildList();
    search->setFocus();
}

void MultisamplePicker::rebuildList()
{
    shell::clearLayoutLater(m_list);
    // These are places in the full list, not sounds. When only the second sound matches, shown is
    // {1}: row pick_0 then stands for sounds()[1].
    const std::vector<std::size_t> shown = state_.visible();
    if (shown.empty()) {
        auto* empty = new QLabel(qs(context_.translate(multisamplePickerEmptyText)));
        empty->setObjectName("pickEmpty");
        empty->setWordWrap(true);
        empty->setAlignment(Qt::AlignCenter);
        empty->setStyleSheet("color:#9a9a9a;padding:24px;");
        m_list->addWidget(empty, 1);
        return;
    }
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const synth_engine::SynthSound& sound = state_.sounds()[shown[i]];
        auto* row = new QPushButton;
        row->setObjectName(qs("pick_" + std::to_string(i)));
        row->setFixedHeight(pickRowHeight);
        row->setFlat(true);
        row->setAutoDefault(false);
        row->setStyleSheet("QPushButton{text-align:left;border:none;border-bottom:1px solid palette(mid);}"
                           "QPushButton:hover{background:palette(midlight);}");
        auto* lines = new QVBoxLayout(row);
        lines->setContentsMargins(10, 3, 10, 3);
        lines->setSpacing(0);
        auto* title = new ElidedLabel(qs(sound.name), row);
        title->setObjectName("pickTitle");
        // Lets clicks and hover pass to the row's button, which the labels cover.
        title->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* subtitle = new ElidedLabel(qs(MultisamplePickerState::subtitle(sound)), row);
        subtitle->setObjectName("pickSubtitle");
        subtitle->setAttribute(Qt::WA_TransparentForMouseEvents);
        subtitle->setStyleSheet("font-size:11px;color:#9a9a9a;");
        lines->addWidget(title);
        lines->addWidget(subtitle);
        // sound is a reference, but the capture copies the object, so the handler does not depend
        // on the state's list or on the row's number.
        connect(row, &QPushButton::clicked, this, [this, sound] {
            m_result = sound;
            accept();
        });
        m_list->addWidget(row);
    }
    m_list->addStretch(1);
}

std::optional<std::string> QtToneGeneratorDialogs::showOscPresetNameDialog(const std::string& initialName)
{
    OscPresetNameDialog dialog(initialName, context_, m_parent);
    dialog.exec();
    return dialog.result();
}

std::optional<synth_engine::SynthSound>
QtToneGeneratorDialogs::showMultisamplePicker(const std::vector<synth_engine::SynthSound>& sounds)
{
    MultisamplePicker dialog(sounds, context_, m_parent);
    dialog.exec();
    return dialog.result();
}

void QtToneGeneratorDialogs::openSampler(std::function<void(std::optional<synth_engine::SynthSound>)> done)
{
    // Without a sampler done is called at once, before this function returns, so a caller must be
    // ready for its answer during the call. Otherwise the sampler decides when to call it.
    if (!m_sampler) {
        done(std::nullopt);
        return;
    }
    m_sampler(std::move(done));
}

// The context is captured by reference for the menu's handler and has to outlive the button. The
// prefix names the parts: "toneOsc1" gives toneOsc1Preset and toneOsc1PresetMenu.
QToolButton* oscPresetMenuButton(const shell::PageContext& context, QWidget* parent, const std::string& keyPrefix,
                                 std::function<void(const std::string& value)> chosen)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(qs(keyPrefix + "Preset"));
    button->setToolTip(qs(context.translate("Presetet e OSC-së")));
    button->setText("☰");
    button->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(button);
    menu->setObjectName(qs(keyPrefix + "PresetMenu"));
    button->setMenu(menu);
    QObject::connect(menu, &QMenu::aboutToShow, menu, [&context, menu, chosen = std::move(chosen)] {
        // clear() deletes the actions the menu made, and their connections with them, so reopening
        // does not add entries or handlers twice.
        menu->clear();
        for (const auto& item :
             synth_model::oscPresetMenuItems(context.settings.get("oscPresets"), context.translator)) {
            if (item.divider) {
                menu->addSeparator();
                continue;
            }
            QAction* action = menu->addAction(qs(item.label));
            action->setData(qs(item.value));
            // Each action keeps its own copy of the callback and the value, since the items are
            // gone when the entry is clicked; chosen is copied and not moved, as it serves every
            // entry and each later opening.
            QObject::connect(action, &QAction::triggered, menu, [chosen, value = item.value] { chosen(value); });
        }
    });
    return button;
}

} // namespace brovane::tone_generator
