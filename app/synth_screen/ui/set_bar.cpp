/*
 * Builds the bar for the synth's set: a menu button with the set's name, then save, controllers,
 * DJ and MIDI map buttons. The name, the unsaved mark, the amber icons and the enabled states are
 * read once while building, so a later change shows only in a newly built bar. Clicks go straight
 * to the session or to the callbacks handed in. The menu is made afresh at each click, its rows
 * write the chosen value into a local string, and the session is told after the menu has closed.
 */
#include "app/synth_screen/ui/set_bar.h"
#include "app/shell/ui/widgets.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QWidgetAction>

namespace brovane::synth_screen {
namespace {

constexpr const char* accent = "#E0A030";

using shell::qs;

// Returns the style's icon as it is, or recoloured in the accent when `amber` is true; the buttons
// below use this to mark a state.
QIcon tinted(QStyle* style, QStyle::StandardPixmap icon, bool amber)
{
    QPixmap pixmap = style->standardIcon(icon).pixmap(18, 18);
    if (!amber) {
        return QIcon(pixmap);
    }
    QPixmap tint(pixmap.size());
    tint.fill(Qt::transparent);
    QPainter painter(&tint);
    painter.drawPixmap(0, 0, pixmap);
    // SourceIn keeps the transparency already painted and replaces the colour: a solid pixel
    // becomes the full accent, a half-transparent edge stays half transparent, and the empty
    // background stays empty.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(tint.rect(), QColor(accent));
    return QIcon(tint);
}

// The widget of a menu row: a click anywhere on it chooses the row. A menu hands the clicks on a widget action's
// widget to that widget alone, and its labels would take them, so the labels let them through to the row.
class MenuRow final : public QWidget {
  public:
    MenuRow(QAction* action, QMenu* menu) : QWidget(menu), m_action(action), m_menu(menu) {}

  protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // The widget that got the press also gets the release, even outside its bounds. On a row
        // 40 high, a release at y = 55 therefore chooses nothing, so a press can be called off by
        // dragging away.
        if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) {
            QWidget::mouseReleaseEvent(event);
            return;
        }
        // trigger() runs the connected handler at once, so the choice is stored before close()
        // ends the menu's exec().
        m_action->trigger();
        m_menu->close();
    }

  private:
    QAction* m_action;
    QMenu* m_menu;
};

// A menu row: the icon, the title in bold and the subtitle under it, keyed "synthSet_" + value.
void addMenuEntry(QMenu& menu, QStyle* style, const SynthSetSession::SetMenuEntry& entry, QStyle::StandardPixmap icon,
                  std::string& chosen)
{
    // The menu owns the action, and the action takes over the row as its default widget, so both
    // go when the menu does.
    auto* action = new QWidgetAction(&menu);
    action->setObjectName(qs("synthSet_" + entry.value));
    auto* row = new MenuRow(action, &menu);
    row->setObjectName(qs("synthSet_" + entry.value + "Row"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(10, 4, 16, 4);
    auto* iconLabel = new QLabel(row);
    iconLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    iconLabel->setPixmap(style->standardIcon(icon).pixmap(20, 20));
    layout->addWidget(iconLabel);
    // The label shows rich text, so the title and subtitle are escaped; otherwise a set name
    // containing "<" or "&" would be read as markup.
    auto* text = new QLabel(QString("<b>%1</b><br><span style='color:#999'>%2</span>")
                                .arg(qs(entry.title).toHtmlEscaped(), qs(entry.subtitle).toHtmlEscaped()),
                            row);
    text->setObjectName(qs("synthSet_" + entry.value + "Text"));
    text->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(text, 1);
    action->setDefaultWidget(row);
    // `chosen` is held by reference and must still exist while the menu runs; the value is copied,
    // so it doesn't depend on the entry, which may be a temporary.
    QObject::connect(action, &QAction::triggered, &menu, [&chosen, value = entry.value] { chosen = value; });
    menu.addAction(action);
}

} // namespace

// The click handlers keep a reference to the session, which must outlive the bar. What they need
// from `view` and `dialogs` is copied, so those two may go once this returns.
QWidget* buildSynthSetBar(SynthSetSession& session, const SetBarView& view, const SynthSettingsDialogs& dialogs,
                          QWidget* parent)
{
    const auto tr = [&session](const char* source) { return qs(session.context().translate(source)); };
    auto* bar = new QWidget(parent);
    bar->setObjectName("synthSetBar");
    bar->setMaximumHeight(46);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    QStyle* style = bar->style();

    auto* menuButton = new QToolButton(bar);
    menuButton->setObjectName("synthSetMenu");
    menuButton->setToolTip(tr("Seti i Vex Synth: New, Load, Save, Save As"));
    // While busy, the menu and the save button are disabled; the other three buttons don't depend
    // on it.
    menuButton->setEnabled(!view.busy);
    menuButton->setStyleSheet(QString("QToolButton#synthSetMenu{border:1px solid rgba(224,160,48,140);"
                                      "background:rgba(224,160,48,26);border-radius:14px;padding:2px 10px;}"));
    // The button has no text or icon of its own: its face is a row of labels laid out inside it,
    // which allows a cut name and a separate unsaved dot.
    auto* face = new QHBoxLayout(menuButton);
    face->setContentsMargins(10, 2, 8, 2);
    auto* icon = new QLabel(menuButton);
    icon->setPixmap(tinted(style, QStyle::SP_DirIcon, true).pixmap(18, 18));
    face->addWidget(icon);
    auto* name = new QLabel(menuButton);
    name->setObjectName("synthSetName");
    const QString full = qs(session.context().translate("SET: {n}", {{"n", session.setName()}}));
    // Names are cut at 260 pixels so that a long one can't push the other buttons aside; the
    // tooltip keeps the whole text.
    name->setText(QFontMetrics(name->font()).elidedText(full, Qt::ElideRight, 260));
    name->setToolTip(full);
    name->setStyleSheet(QString("color:%1;font-weight:bold;").arg(accent));
    face->addWidget(name);
    if (session.unsaved()) {
        auto* mark = new QLabel(menuButton);
        mark->setObjectName("synthSetUnsavedMark");
        mark->setFixedSize(8, 8);
        mark->setStyleSheet(QString("background:%1;border-radius:4px;").arg(accent));
        mark->setToolTip(tr("Ka ndryshime që nuk janë ruajtur"));
        face->addWidget(mark);
    }
    auto* arrow = new QLabel(QString::fromUtf8("▾"), menuButton);
    arrow->setStyleSheet(QString("color:%1;").arg(accent));
    face->addWidget(arrow);
    // A tool button doesn't count an inner layout in its size hint, so without this it could be
    // narrower than its labels. It has to follow the last addWidget() to include them all.
    menuButton->setMinimumSize(face->sizeHint());
    QObject::connect(menuButton, &QToolButton::clicked, bar, [&session, menuButton] {
        QMenu menu(menuButton);
        menu.setObjectName("synthSetMenuPopup");
        const QStyle::StandardPixmap icons[] = {QStyle::SP_FileIcon, QStyle::SP_DialogOpenButton,
                                                QStyle::SP_DialogSaveButton, QStyle::SP_DriveFDIcon};
        int next = 0;
        std::string chosen;
        for (const auto& entry : session.synthSetMenuEntries()) {
            // An entry with an empty value stands for a separator. It uses up no icon: for entry,
            // separator, entry, the two rows get icons[0] and icons[1].
            if (entry.value.empty()) {
                menu.addSeparator();
                continue;
            }
            // The icons go by position, not by value, so the order of the session's entries
            // matters; a fifth row would start again at the first icon.
            addMenuEntry(menu, menuButton->style(), entry, icons[next++ % 4], chosen);
        }
        // Opens just under the button and blocks until the menu closes. Dismissing it without a
        // choice leaves `chosen` empty, and the session isn't called.
        menu.exec(menuButton->mapToGlobal(QPoint(0, menuButton->height())));
        // Once the menu has gone; the bar is rebuilt (later) by what the choice changes.
        if (!chosen.empty()) {
            session.onSetMenuChoice(chosen);
        }
    });
    row->addWidget(menuButton);

    auto* save = new QToolButton(bar);
    save->setObjectName("synthSetSave");
    save->setText(tr("Save Set"));
    // Amber while there are unsaved changes, the same condition that puts the dot beside the name.
    save->setIcon(tinted(style, QStyle::SP_DialogSaveButton, session.unsaved()));
    save->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    save->setEnabled(!view.busy);
    QObject::connect(save, &QToolButton::clicked, bar, [&session] { session.saveSynthSet(); });
    row->addWidget(save);

    auto* controllers = new QToolButton(bar);
    controllers->setObjectName("synthSetBreath");
    controllers->setText(tr("Breath / AT"));
    controllers->setIcon(tinted(style, QStyle::SP_DialogApplyButton, view.controllersActive));
    controllers->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // Enabled only when a dialog callback was given; the handler also checks `open`, since calling
    // an empty std::function throws.
    controllers->setEnabled(static_cast<bool>(dialogs.controllers));
    QObject::connect(controllers, &QToolButton::clicked, bar,
                     [open = view.openControllerSettings, show = dialogs.controllers] {
                         // The dialog isn't shown directly: its callback is passed to the view's
                         // opener, which decides how to run it.
                         if (show && open) {
                             open(show);
                         }
                     });
    row->addWidget(controllers);

    auto* dj = new QToolButton(bar);
    dj->setObjectName("synthDj");
    dj->setText(tr("DJ"));
    dj->setIcon(style->standardIcon(QStyle::SP_MediaPlay));
    dj->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    QObject::connect(dj, &QToolButton::clicked, bar, [&session] { session.openDjPanel(); });
    row->addWidget(dj);

    auto* midiMap = new QToolButton(bar);
    midiMap->setObjectName("synthSetMidiMapButton");
    midiMap->setText(tr("MIDI Map"));
    midiMap->setIcon(tinted(style, QStyle::SP_FileDialogDetailedView, view.midiMapChanged));
    midiMap->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    midiMap->setEnabled(static_cast<bool>(dialogs.midiMap));
    QObject::connect(midiMap, &QToolButton::clicked, bar, [show = dialogs.midiMap] {
        if (show) {
            show();
        }
    });
    row->addWidget(midiMap);
    // Keeps the buttons together on the left when the bar is wider than they need.
    row->addStretch(1);
    return bar;
}

} // namespace brovane::synth_screen
