/*
 * Shows the style editor as a view on StyleEditorState. The constructor gives the state its
 * dialogs as callbacks, and a change the state reports runs render(), which empties the page and
 * lays out toolbar, body and message line afresh. Clicks go back to the state or its action
 * objects, often through a zero timer, because the rebuild they cause removes the clicked control.
 * The embedded MIDI editor is carried over between rebuilds as long as its key stays the same, and
 * it has to be closed before the state goes. Two free functions at the end open the dialog from
 * Merge and register the page.
 */
#include "app/style_editor/ui/style_editor_page.h"
#include "app/shell/translator.h"
#include "app/shell/ui/widgets.h"
#include "app/style_editor/page/style_opening.h"

#include "app/merge_screens/quick_play_model.h"
#include "app/merge_screens/ui/qt_merge_dialogs.h"
#include "app/merge_screens/ui/style_rename_dialog.h"
#include "app/midi_editor/midi_editor_state.h"
#include "app/midi_editor/ui/midi_editor_view.h"
#include "app/players/ui/element_player_panel.h"
#include "app/players/ui/virtual_arranger_screen.h"
#include "app/shell/ui/home_screen.h"
#include "app/shell/ui/light_dialog.h"
#include "app/shell/ui/shortcut_screens.h"
#include "app/shell/user_error.h"
#include "app/style_editor/kst_track_params.h"
#include "app/style_editor/page/copy_actions.h"
#include "app/style_editor/page/event_edit_actions.h"
#include "app/style_editor/page/head_row_actions.h"
#include "app/style_editor/page/new_style_actions.h"
#include "app/style_editor/page/player_actions.h"
#include "app/style_editor/page/save_actions.h"
#include "app/style_editor/page/smf_transfer.h"
#include "app/style_editor/page/time_slice_actions.h"
#include "app/style_editor/page/track_actions.h"
#include "app/style_editor/ui/chord_table_tab.h"
#include "app/style_editor/ui/copy_tab.h"
#include "app/style_editor/ui/edit_tools_tab.h"
#include "app/style_editor/ui/event_list_view.h"
#include "app/style_editor/ui/kst_track_params_tab.h"
#include "app/style_editor/ui/mixer_fx_tab.h"
#include "app/style_editor/ui/mixer_tab.h"
#include "app/style_editor/ui/pa4x_pad_tab.h"
#include "app/style_editor/ui/parts_panel.h"
#include "app/style_editor/ui/style_editor_dialog.h"
#include "app/style_editor/ui/style_editor_widgets.h"
#include "app/style_editor/ui/track_params_tab.h"
#include "app/style_editor/ui/track_sound_picker_dialog.h"
#include "app/time_slice/ui/time_slice_dialog.h"
#include "app/viewers/ui/kst_style_player_dialog.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <set>

namespace brovane::style_editor {

namespace {

// A declaration without a selector: its users wrap it in a QPushButton or QToolButton rule, so the
// tint stays on that type of widget. The alpha of 64 out of 255 lets about a quarter of the amber
// through.
constexpr const char* kAmberTint = "background: rgba(255, 191, 0, 64);";

// Empties a layout at every depth. `keep` may sit in a nested row, so it is handed down the
// recursion; it leaves its layout but stays a visible child of the page, and the caller has to
// place it again or hide it.
void clearLayout(QLayout* layout, QWidget* keep = nullptr)
{
    // takeAt(0) shifts the rest down and gives null once the layout is empty, so no index is
    // needed. It also passes ownership of the item to this loop.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget(); widget != nullptr && widget == keep) {
            // Taken out of the layout only: the embedded editor keeps its state.
        }
        else if (widget != nullptr) {
            // The control being clicked may be among them: it goes once its click is handled.
            widget->hide();
            // Detaching takes the old control out of the page's children at once. Until the
            // deferred delete it would otherwise still be found there beside its successor, which
            // carries the same object name.
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        else if (QLayout* inner = item->layout()) {
            clearLayout(inner, keep);
        }
        // For a widget this frees only the layout's wrapper around it, never the widget. For a
        // nested layout the item is the layout itself, which the recursion has just emptied.
        delete item;
    }
}

// `key` becomes the object name, a fixed handle that does not change with the interface language,
// unlike the tooltip. The parent given here is provisional: a layout installed on another widget,
// such as the toolbar, takes the button over.
QToolButton* iconButton(QWidget* parent, const char* key, QStyle::StandardPixmap icon, const QString& tooltip,
                        bool enabled)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(key);
    button->setIcon(parent->style()->standardIcon(icon));
    button->setToolTip(tooltip);
    button->setEnabled(enabled);
    button->setAutoRaise(true);
    return button;
}

QPushButton* textButton(QWidget* parent, const char* key, const QString& text, bool enabled = true)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(key);
    button->setEnabled(enabled);
    return button;
}

// The face of a menu button: the label in bold with a drop-down arrow.
QToolButton* menuButton(QWidget* parent, const char* key, const QString& label)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(key);
    button->setText(label);
    // A press opens the menu at once, so users of this button connect the menu's actions and not
    // its click.
    button->setPopupMode(QToolButton::InstantPopup);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    QFont font = button->font();
    font.setBold(true);
    button->setFont(font);
    // The button owns its menu, so both go together at the next rebuild. Callers fill it through
    // button->menu() and never have to delete it.
    button->setMenu(new QMenu(button));
    return button;
}

// Makes the bold name label at the left of the header row. The font is set before the text is
// measured, since the widths below hold only for the enlarged bold face.
QLabel* nameLabel(QWidget* parent, const std::string& name)
{
    auto* label = new QLabel(parent);
    label->setObjectName("seStyleName");
    QFont font = label->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.2);
    label->setFont(font);
    label->setMaximumWidth(220);
    label->setWordWrap(true);
    // Two lines at most, cut with an ellipsis; the whole name in the tooltip.
    const QFontMetrics metrics(font);
    QString shown = shell::qs(name);
    // The width is counted as if on one line. Up to 420 pixels pass whole; a name of 500 is cut to
    // 400, which leaves some slack for the break between two lines of at most 220.
    if (metrics.horizontalAdvance(shown) > 2 * 210)
        shown = metrics.elidedText(shown, Qt::ElideRight, 2 * 200);
    label->setText(shown);
    label->setToolTip(shell::qs(name));
    // A crowded row would otherwise wrap even a short name word by word.
    label->setMinimumWidth(std::min(220, metrics.horizontalAdvance(shown) + 4));
    return label;
}

// The notes of one track on a bar grid, for reading only.
class NoteGridView : public QWidget {
  public:
    // The bar length is raised to at least 1, because painting divides by it and steps through the
    // grid with it: a zero would break the division and keep the grid loop from ending.
    NoteGridView(formats::NoteClip clip, std::int64_t ticksPerBar, QWidget* parent)
        : QWidget(parent), m_clip(std::move(clip)), m_bar(std::max<std::int64_t>(1, ticksPerBar))
    {
        setObjectName("seNoteView");
        setMinimumSize(420, 240);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }

  protected:
    // Fits the whole clip into the widget, so both scales are worked out anew at each paint and
    // follow a resize. The length is rounded up to whole bars: 1000 ticks with a bar of 768 give
    // (1000 + 767) / 768 = 2 bars, or 1536 ticks. An empty clip still gets one bar.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor("#1e2228"));
        // Whole bars, so that the last one is never cut.
        const std::int64_t length = std::max<std::int64_t>((m_clip.length + m_bar - 1) / m_bar * m_bar, m_bar);
        // The range starts inverted, so the first note sets both ends. If it is still inverted
        // after the loop there were no notes, and a fixed middle range is used.
        int low = 127;
        int high = 0;
        for (const formats::ClipNote& note : m_clip.notes) {
            low = std::min(low, note.pitch);
            high = std::max(high, note.pitch);
        }
        if (low > high) {
            low = 48;
            high = 72;
        }
        // At least two octaves around the notes, so a single pitch stays a thin bar.
        const int middle = (low + high) / 2;
        // A lone pitch 60 gives middle 60, low min(58, 48) = 48 and high max(62, 72) = 72. The
        // outer limits keep the range within 0..127, which narrows it at the ends: a lone pitch 0
        // shows 0 to 12.
        low = std::max(0, std::min(low - 2, middle - 12));
        high = std::min(127, std::max(high + 2, middle + 12));
        const double xScale = static_cast<double>(width()) / static_cast<double>(length);
        // Both ends of the range are rows of their own, hence the + 1: 48 to 72 makes 25 rows.
        const double rowHeight = static_cast<double>(height()) / (high - low + 1);
        painter.setPen(QColor("#3a404a"));
        // `bar` counts ticks, not bars, so the label divides it by the bar length and adds 1 to
        // count from one. The pen is switched to the lighter colour for the number and back for
        // the next line.
        for (std::int64_t bar = 0; bar <= length; bar += m_bar) {
            const int x = static_cast<int>(static_cast<double>(bar) * xScale);
            painter.drawLine(x, 0, x, height());
            painter.setPen(QColor("#a0a8b4"));
            painter.drawText(x + 3, 12, QString::number(bar / m_bar + 1));
            painter.setPen(QColor("#3a404a"));
        }
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor("#ffbf00"));
        for (const formats::ClipNote& note : m_clip.notes) {
            // Rows are counted down from the highest pitch, as y grows downwards. With 48 to 72 on
            // a height of 250 a row is 10 high, and pitch 60 starts at (72 - 60) * 10 = 120.
            const double y = (high - note.pitch) * rowHeight;
            // The minimum of 2 pixels keeps very short notes visible in a long clip. Taking 1 off
            // the row height leaves a gap between neighbouring pitches.
            painter.drawRect(QRectF(static_cast<double>(note.start) * xScale, y,
                                    std::max(2.0, static_cast<double>(note.length) * xScale),
                                    std::max(2.0, rowHeight - 1)));
        }
    }

  private:
    formats::NoteClip m_clip;
    std::int64_t m_bar;
};

} // namespace

// Sets up the fixed frame, then the state's dialogs, then the subscriptions, and renders last. In
// this order a change reported by the state finds the dialogs in place, and the first build is run
// by hand because nothing has been reported yet.
StyleEditorPage::StyleEditorPage(std::shared_ptr<merge::MergeWorkspace> workspace, shell::PageContext& context,
                                 StyleEditorPageHooks hooks, QWidget* parent)
    : QWidget(parent), m_workspace(std::move(workspace)), m_context(context), m_hooks(std::move(hooks)),
      m_state(std::make_unique<StyleEditorState>(*m_workspace, context))
{
    setObjectName("styleEditor");
    // The page itself has to be able to hold the keyboard focus, otherwise showEvent's setFocus
    // would do nothing and the shortcuts in keyPressEvent would not arrive.
    setFocusPolicy(Qt::StrongFocus);
    auto* outer = new QVBoxLayout(this);
    // Rebuilds empty only this inner layout. The snack label sits beside it in `outer`, so a
    // message on show survives a render().
    m_root = new QVBoxLayout;
    outer->addLayout(m_root, 1);
    m_snack = new QLabel(this);
    m_snack->setObjectName("seSnack");
    m_snack->setStyleSheet("QLabel { background: #323232; color: white; padding: 6px; }");
    m_snack->hide();
    outer->addWidget(m_snack);

    // These callbacks let the state ask the user something without knowing the widgets. They hold
    // a bare `this`, which works because the page owns the state. Those that return an optional
    // give back what the dialog holds once it has closed.
    StyleEditorDialogs& dialogs = m_state->dialogs;
    dialogs.pickStyle = [this](const StylePickerModel& model) -> std::optional<StylePickerValue> {
        StylePickerDialog dialog(model, m_context.translator, this);
        shell::showLightDialog(dialog);
        return dialog.chosen();
    };
    dialogs.askStyleName = [this](const std::string& current) {
        return merge_screens::showStyleRenameDialog(this, m_context.translator, current);
    };
    dialogs.showStyleSounds = [this](const std::string& bank, int slot, std::optional<formats::KorfItem> style) {
        // The dialog's play control leads back into this page's state, which gets the style the
        // dialog shows and not the one open in the editor.
        StyleEditorDialog dialog(
            *m_workspace, bank, slot, std::move(style),
            [this](const formats::KorfItem& played) { m_state->players().openElementPlayer(&played); }, m_context,
            this);
        dialog.exec();
    };
    dialogs.showVirtualArranger = [this](const std::string& title, std::shared_ptr<const formats::SetStyle> style,
                                         std::vector<std::string> soundLines) {
        players::VirtualArrangerParams params{title, std::move(style), std::move(soundLines), {}, {}};
        players::openVirtualArranger(std::move(params), m_context.uiThread, m_context.translator, this);
    };
    dialogs.chooseOption = [this](const std::string& title,
                                  const std::vector<std::string>& options) -> std::optional<int> {
        OptionListDialog dialog(shell::qs(title), options, m_context.translator, this);
        shell::showLightDialog(dialog);
        return dialog.chosen();
    };
    dialogs.askMeasures = [this](const MeasureRequest& request) -> std::optional<MeasureChoice> {
        MeasureDialog dialog(request, m_context.translator, this);
        shell::showLightDialog(dialog);
        return dialog.choice();
    };
    dialogs.saveStyle = [this](const SaveStyleDialog& request) -> std::optional<SaveStyleResult> {
        SaveStyleDialogWidget dialog(request, m_context.translator, this);
        shell::showLightDialog(dialog);
        return dialog.result();
    };
    dialogs.mergeDialogs = std::make_shared<merge_screens::QtMergeDialogs>(m_context, this);
    dialogs.showElementPlayer = [this](const std::string& title, std::shared_ptr<const formats::SetStyle> style,
                                       std::vector<std::string> soundLines) {
        players::ElementPlayerParams params;
        params.title = title;
        params.style = std::move(style);
        // The log callback takes its own share in the workspace and not the page, so the player
        // can go on writing lines whatever becomes of the page.
        params.log = [workspace = m_workspace](const std::string& line) { workspace->log(line); };
        params.soundLines = std::move(soundLines);
        auto* panel = new players::ElementPlayerPanel(std::move(params), m_context.uiThread, m_context.translator);
        panel->setObjectName("seElementPlayer");
        shell::showLightDialog(this, panel, shell::qs(title));
    };
    dialogs.showKstPlayer = [this](const formats::KstStyle& style) {
        // The player gets its own shared copy of the style, so it does not depend on how long the
        // caller's reference stays valid.
        viewers::KstStylePlayerDialog view(
            merge_screens::quickPlayStyleOfKstStyle(std::make_shared<const formats::KstStyle>(style)),
            m_context.uiThread, m_context.translator, {}, this);
        view.setObjectName("seKstPlayer");
        shell::showLightDialog(view);
    };
    dialogs.makeTimeSlice = [this](const TimeSliceMaker& maker) {
        return style_ops::showTimeSliceDialog(
            m_context, maker.elementName,
            [this](const std::string& title) { return m_context.fileDialogs.pickFiles(title); }, maker.templates,
            maker.beatsPerBar, this);
    };
    dialogs.pickSound = [this](const SoundPickerModel& model) -> std::optional<formats::SoundAddress> {
        TrackSoundPickerDialog dialog(model, m_context.translator, this);
        shell::showLightDialog(dialog);
        return dialog.chosen();
    };
    // Puts the waiting text on the page, starts the action and hands it a completion callback. The
    // text is rendered before the action starts, because afterwards the action is in charge of
    // when anything happens next.
    dialogs.busy = [this](const merge_screens::BusyAction& action) {
        m_state->message = m_context.translate("Duke ruajtur dhe verifikuar...");
        render();
        // The page can be destroyed before the action reports back, so the callback holds a
        // QPointer, which turns null then, and leaves without touching the state. A null `error`
        // means success and simply clears the message.
        action([page = QPointer<StyleEditorPage>(this)](std::exception_ptr error) {
            if (page.isNull())
                return;
            page->m_state->message.reset();
            if (error) {
                try {
                    std::rethrow_exception(error);
                }
                catch (const std::exception& e) {
                    // The failure arrives as a source text with its parameters. It is translated
                    // first and then inserted for {e} in the outer sentence, so both parts appear
                    // in the current language.
                    const shell::FailureText failure = shell::userErrorSource(e);
                    page->m_state->message = page->m_context.translate(
                        "Gabim: {e}", {{"e", page->m_context.translate(failure.source, failure.params)}});
                }
            }
            page->render();
        });
    };
    // These hooks are passed on as they came. One the caller left unset becomes an unset callback,
    // so it has to be tested before it is called, as buildToolbar does with vstSlotName.
    dialogs.showAudioMidi = m_hooks.showAudioMidi;
    dialogs.vstSlotName = m_hooks.vstSlotName;
    dialogs.showVstEditor = m_hooks.showVstEditor;
    dialogs.snack = [this](const std::string& text, int seconds) {
        m_snack->setText(shell::qs(text));
        m_snack->show();
        // With the label as the timer's context the timer is dropped if the label is destroyed
        // first, so the bare pointer in the closure is never used after that.
        QTimer::singleShot(seconds * 1000, m_snack, [snack = m_snack] { snack->hide(); });
    };
    dialogs.showManual = [this](const std::string&) { midi_editor::openEditorManual(m_context, this); };
    dialogs.showShortcuts = [this](std::function<void()> closed) {
        midi_editor::openEditorShortcuts(m_context, this, std::move(closed));
    };
    m_state->publishFullScreen = m_hooks.fullScreen;
    // The workspace calls beforeLeave through the home screen's leaving event, which the state follows.
    m_rebuilds = m_state->subscribe([this] { render(); });
    // Labels are translated while they are built, so a language change needs a full rebuild to
    // reach them. The handles in m_rebuilds and m_language keep the two subscriptions alive until
    // the destructor resets them.
    m_language = context.translator.onLanguageChanged([this] { render(); });
    render();
}

// Takes the page down from the outside in: subscriptions, editor, state.
StyleEditorPage::~StyleEditorPage()
{
    // The subscriptions go first, because closing the editor writes into the state, and a change
    // reported from there would otherwise start a render() in a page that is being destroyed.
    m_rebuilds.reset();
    m_language.reset();
    // The editor's page writes into the state's context as it ends: before the state goes.
    closeEmbeddedEditor();
    // Deleted here by hand and not left to QWidget. As a child of the page it would go only in the
    // base class destructor, after the members, and so after the state it refers to.
    delete m_editor;
    m_editor = nullptr;
    m_state->dispose();
}

// Ends the session of the embedded editor but keeps its widget, which the caller deletes. Without
// an editor, or with a widget of another type from the editorFactory hook, the cast gives null and
// nothing happens.
void StyleEditorPage::closeEmbeddedEditor()
{
    if (auto* embedded = dynamic_cast<midi_editor::EmbeddedMidiEditor*>(m_editor))
        embedded->view().state().close();
}

QString StyleEditorPage::translated(std::string_view source, const shell::TextParams& params) const
{
    return shell::qs(m_context.translate(source, params));
}

// Runs each time the page comes back into view. The base class goes first; then a waiting style is
// opened and the page rebuilt.
void StyleEditorPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Another page may have left a style to open while this one was hidden.
    if (m_workspace->pendingStyleOpen) {
        m_state->consumePendingOpen();
        render();
    }
    // Takes the focus on each showing, so the shortcuts work without a click into the page first.
    setFocus();
}

// Turns the Qt event into a KeyPress and lets the state decide. The state thereby needs no Qt key
// codes, and the meaning of a shortcut is settled in one place.
void StyleEditorPage::keyPressEvent(QKeyEvent* event)
{
    KeyPress key;
    key.key = shell::logicalKeyName(*event);
    const Qt::KeyboardModifiers held = event->modifiers();
    key.ctrl = held & Qt::ControlModifier;
    key.shift = held & Qt::ShiftModifier;
    key.alt = held & Qt::AltModifier;
    const QWidget* focus = QApplication::focusWidget();
    // Tells the state that the user is typing into a line edit or a spin box, so it can leave such
    // keys alone. With no focused widget both casts give null and the flag is false.
    key.textFieldFocused = qobject_cast<const QLineEdit*>(focus) || qobject_cast<const QAbstractSpinBox*>(focus);
    // A key the state does not want goes to the base class, which ignores it, so that Qt offers it
    // to the parent widget.
    if (!m_state->handleKey(key))
        QWidget::keyPressEvent(event);
}

// Rebuilds everything under m_root from the state. It may be called at any time, also from within
// a build: m_rendering turns the inner call into a request, and the loop goes round again until a
// pass ends without one.
void StyleEditorPage::render()
{
    // A rebuild asked for while one runs (a fix-up of the view) runs once more after it.
    if (m_rendering) {
        m_renderAgain = true;
        return;
    }
    m_rendering = true;
    do {
        // Cleared at the start of each pass and not at the end, so a request that comes in during
        // the pass is still there when the loop tests it.
        m_renderAgain = false;
        clearLayout(m_root, m_editor);
        // Only buildEditorRow sets this again. It tells the end of the function whether this pass
        // found a place for the editor that clearLayout left without a layout.
        m_editorPlaced = false;
        // In full screen the toolbar stays in the page, hidden and taking no room.
        auto* toolbar = new QWidget(this);
        toolbar->setObjectName("seToolbar");
        auto* bar = new QHBoxLayout(toolbar);
        bar->setContentsMargins(0, 0, 0, 0);
        buildToolbar(bar);
        toolbar->setVisible(!m_state->link.fullScreen);
        m_root->addWidget(toolbar);
        auto* column = new QVBoxLayout;
        m_root->addLayout(column, 1);
        // The state decides which of the three bodies fits. Each one adds its rows to `column`,
        // which takes all the height the toolbar and the message leave.
        switch (m_state->body()) {
        case StyleEditorBody::empty:
            buildEmpty(column);
            break;
        case StyleEditorBody::pa4x:
            buildPa4x(column);
            break;
        case StyleEditorBody::pa5x:
            buildPa5x(column);
            break;
        }
        if (m_state->message) {
            auto* line = new QLabel(shell::qs(*m_state->message), this);
            line->setObjectName("seMessage");
            line->setWordWrap(true);
            line->setStyleSheet(QString("QLabel { color: %1; }").arg(shell::colourName(shell::ColourRole::selection)));
            m_root->addWidget(line);
        }
    } while (m_renderAgain);
    // On another tab, or where the element shown is empty, the editor belongs to no layout and
    // would float over the page. It is hidden and not deleted, so that coming back with the same
    // key finds it as it was left.
    if (m_editor != nullptr && !m_editorPlaced)
        m_editor->hide();
    m_rendering = false;
}

// Fills the toolbar from one snapshot of the state. Enabled flags are read at build time only, so
// a button changes its state when the next render() replaces it.
void StyleEditorPage::buildToolbar(QHBoxLayout* row)
{
    const ToolbarState toolbar = m_state->toolbar();
    auto* open = iconButton(this, "seOpenSet", QStyle::SP_DialogOpenButton, translated("Open Set"), true);
    auto* newStyle = iconButton(this, "seNewStyle", QStyle::SP_FileIcon, translated("New Style"), toolbar.newStyle);
    auto* midi = iconButton(this, "seMidiToStyle", QStyle::SP_MediaVolume,
                            translated("MIDI → Stil: krijo stil të ri nga një këngë MIDI"), toolbar.midiToStyle);
    auto* undo = iconButton(this, "seUndo", QStyle::SP_ArrowBack, translated("Zhbëj"), toolbar.undo);
    auto* redo = iconButton(this, "seRedo", QStyle::SP_ArrowForward, translated("Ribëj"), toolbar.redo);
    // The Save button stays enabled even when there is nothing to save. Its four entries carry
    // toolbar.save instead, so the menu can still be opened and read.
    auto* save = iconButton(this, "seSave", QStyle::SP_DialogSaveButton, translated("Save"), true);
    save->setPopupMode(QToolButton::InstantPopup);
    auto* saveMenu = new QMenu(save);
    // Tells the two formats apart, not the two sets. The same flag picks the wording of the "pc"
    // entry here and the tinted style button further down.
    const bool kst = m_state->source == kSourceKstA || m_state->source == kSourceKstB;
    const std::vector<std::pair<const char*, const char*>> targets = {
        {"as", "Ruaj stilin… (emri dhe vendi)"},
        {"merge", "Ruaj te seti i Merge"},
        {"pc", kst ? "Ruaj stilin në PC" : "Ruaj SET-in në PC"},
        {"bundle", "Ruaj stilin + elementët"}};
    for (const auto& [id, entry] : targets) {
        QAction* action = saveMenu->addAction(translated(entry));
        action->setObjectName(QString("seSave:") + id);
        action->setEnabled(toolbar.save);
        // The id is turned into a target now, so the closure carries a plain value and needs
        // neither the loop variables nor the menu when it runs.
        const SaveTarget target = saveTargetFor(id);
        // The menu goes with the next build: the save runs once its click is handled.
        connect(action, &QAction::triggered, this,
                [this, target] { QTimer::singleShot(0, this, [this, target] { m_state->saving().save(target); }); });
    }
    save->setMenu(saveMenu);
    for (QToolButton* button : {open, newStyle, midi, undo, redo, save})
        row->addWidget(button);
    connect(open, &QToolButton::clicked, this, [this] { m_state->opening().openSetForEditing(); });
    // The zero timer lets the click finish before the action runs. Such actions can open dialogs
    // and rebuild the page, and the button should not be in the middle of its own signal when that
    // happens. With `this` as context the call is dropped if the page goes first.
    connect(newStyle, &QToolButton::clicked, this, [this] { QTimer::singleShot(0, this, [this] { runNewStyle(); }); });
    connect(midi, &QToolButton::clicked, this,
            [this] { QTimer::singleShot(0, this, [this] { m_state->newStyles().midiToStyle(); }); });
    connect(undo, &QToolButton::clicked, this, [this] { m_state->undo(); });
    connect(redo, &QToolButton::clicked, this, [this] { m_state->redo(); });

    row->addSpacing(12);
    // One of the two buttons is tinted when a style is selected, and it goes by format: a selected
    // style of kSourceKstA tints "KST B" just as one of kSourceKstB does.
    const bool selected = m_state->styleSelected();
    for (const bool kstSide : {false, true}) {
        auto* button = textButton(this, kstSide ? "seKstB" : "seSetB", kstSide ? "KST B" : "SET B");
        if (selected && kst == kstSide)
            button->setStyleSheet(QString("QPushButton { %1 padding: 4px 10px; }").arg(kAmberTint));
        connect(button, &QPushButton::clicked, this, [this, kstSide] { m_state->opening().chooseStyle(kstSide); });
        row->addWidget(button);
    }
    row->addStretch(1);
    // Without the hook the list is empty, and the tooltip is then made from the saved output
    // setting and no known outputs.
    const std::vector<std::string> outputs = m_hooks.midiOutputs ? m_hooks.midiOutputs() : std::vector<std::string>{};
    auto* output = iconButton(
        this, "seOutput", QStyle::SP_DriveNetIcon,
        translated("Dalja: {d}", {{"d", StyleEditorState::outputLabel(m_context.settings.midiOut(), outputs)}}), true);
    connect(output, &QToolButton::clicked, this,
            [this] { QTimer::singleShot(0, this, [this] { m_state->players().openOutputChoice(); }); });
    row->addWidget(output);
    if (m_hooks.vstSlotName)
        if (const auto plugin = m_hooks.vstSlotName(0)) {
            auto* vst =
                iconButton(this, "seVst", QStyle::SP_ComputerIcon, translated("Hap {n}", {{"n", *plugin}}), true);
            connect(vst, &QToolButton::clicked, this, [this] { m_state->runEditorCommand("vst"); });
            row->addWidget(vst);
        }
}

// Picks the kind of new style by the source in use: kSourceKstA starts a KST style, and each other
// source takes newStyle(). Both the toolbar and the empty page come through here, so they cannot
// drift apart.
void StyleEditorPage::runNewStyle()
{
    if (m_state->source == kSourceKstA)
        m_state->newStyles().newKstStyle();
    else
        m_state->newStyles().newStyle();
}

// The page while no style is shown: a heading, a hint, and the ways to start from nothing.
void StyleEditorPage::buildEmpty(QVBoxLayout* column)
{
    auto* heading = new QLabel(translated("Stili yt, notë pas note"), this);
    heading->setObjectName("seEmptyHeading");
    QFont font = heading->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.6);
    heading->setFont(font);
    column->addWidget(heading);
    auto* hint = new QLabel(translated("Shtyp SET B ose KST B lart dhe zgjidh ritmin."), this);
    hint->setWordWrap(true);
    column->addWidget(hint);
    const int source = m_state->source;
    const auto* kstA = m_workspace->kstA().document.get();
    // With kSourceKstA a new style is offered only when a document is loaded and holds at least
    // one style. The pointer is tested first, as it is null without a document. With kSourceKstB
    // the button is left out.
    const bool offerNew = source == kSourceSetA || source == kSourceSetB ||
                          (source == kSourceKstA && kstA != nullptr && !kstA->styles.empty());
    if (offerNew) {
        auto* fresh = textButton(this, "seEmptyNewStyle", translated("New Style: nis ritmin nga 0"));
        connect(fresh, &QPushButton::clicked, this, [this] { QTimer::singleShot(0, this, [this] { runNewStyle(); }); });
        column->addWidget(fresh, 0, Qt::AlignLeft);
    }
    auto* song = textButton(this, "seEmptyMidiToStyle", translated("MIDI → Stil: nis nga një këngë MIDI"));
    connect(song, &QPushButton::clicked, this,
            [this] { QTimer::singleShot(0, this, [this] { m_state->newStyles().midiToStyle(); }); });
    column->addWidget(song, 0, Qt::AlignLeft);
    auto* from = new QLabel(translated("Stilet vijnë nga seti që ke hapur te Merge, ose nga Open Set."), this);
    from->setWordWrap(true);
    column->addWidget(from);
    column->addStretch(1);
}

// Builds the labelled key list. An empty `onKey` leaves it for display only, which both callers
// use for a read-only style; a missing `key` shows no entry.
QWidget* StyleEditorPage::keyDropdown(std::optional<std::pair<int, int>> key, std::function<void(int, int)> onKey)
{
    auto* box = new QComboBox(this);
    box->setObjectName("seKey");
    box->setToolTip(
        translated("Tonaliteti ku orkestrohet stili (Original Key/Chord). Zgjidhe kur nis një stil të ri."));
    // The 24 entries are 12 roots with two chord values each, 0 and 7: entry 5 is root 5 / 2 = 2
    // with chord (5 % 2) * 7 = 7. The order has to match keyValue and keyChoice, which translate
    // between entries and pairs.
    for (int v = 0; v < 24; ++v)
        box->addItem(shell::qs(keyLabel(v / 2, (v % 2) * 7, m_context)), v);
    box->setCurrentIndex(key ? keyValue(key->first, key->second) : -1);
    // The Pa4X key change comes with the style properties: there the drop-down only shows the key for now.
    box->setEnabled(static_cast<bool>(onKey));
    // `activated` comes only from the user, so setting the current entry above does not start an
    // edit. keyChoice also gets the key shown at build time and can answer with nothing, in which
    // case no edit is made.
    if (onKey)
        connect(box, &QComboBox::activated, this, [onKey, key](int picked) {
            if (const auto chosen = keyChoice(picked, key))
                onKey(chosen->first, chosen->second);
        });
    auto* holder = new QWidget(this);
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(new QLabel(translated("Tonaliteti"), holder));
    // The box was made with the page as parent before its holder existed. Moving it over makes the
    // holder its owner, so the rebuild removes label and box in one go.
    box->setParent(holder);
    row->addWidget(box);
    return holder;
}

// Builds the meter list from the choices for the format. The first choice stands for the meter the
// style has now, which the rest of the method relies on.
QWidget* StyleEditorPage::meterDropdown(std::pair<int, int> meter, bool pa4x, bool enabled)
{
    auto* box = new QComboBox(this);
    box->setObjectName("seMeter");
    const auto choices = meterChoices(meter, pa4x);
    for (const auto& [n, d] : choices)
        box->addItem(QString("%1/%2").arg(n).arg(d));
    box->setCurrentIndex(0);
    box->setEnabled(enabled);
    // Entry 0 is the present meter, so picking it again writes nothing. The closure holds its own
    // copy of the choices, so the index matches the entries even though the local list is gone by
    // then.
    connect(box, &QComboBox::activated, this, [this, choices](int at) {
        if (at <= 0 || at >= static_cast<int>(choices.size()))
            return;
        const auto chosen = choices[static_cast<std::size_t>(at)];
        // setMeter leads to a rebuild that removes this box, so it waits until the box has
        // finished with its signal.
        QTimer::singleShot(0, this, [this, chosen] { m_state->setMeter(chosen.first, chosen.second); });
    });
    return box;
}

// Builds the menu that switches tabs, with the given actions below a separator. `tabs` must hold
// at least one name, or the upper limit of the clamp would lie below the lower one.
QWidget* StyleEditorPage::sectionMenu(const std::vector<const char*>& tabs, const std::vector<MenuAction>& actions)
{
    // The clamp serves only the label and the bold entry; the state's tab is left as it is. With
    // nine names and tab 10 the button shows the last name, index 8, while the body is still
    // chosen by 10.
    const int current = std::clamp(m_state->tab, 0, static_cast<int>(tabs.size()) - 1);
    auto* button = menuButton(this, "seSection", translated(tabs[static_cast<std::size_t>(current)]));
    QMenu* menu = button->menu();
    for (std::size_t i = 0; i < tabs.size(); ++i) {
        QAction* action = menu->addAction(translated(tabs[i]));
        action->setObjectName(QString("seTab%1").arg(i));
        if (static_cast<int>(i) == current) {
            QFont font = action->font();
            font.setBold(true);
            action->setFont(font);
        }
        // Event Edit is recognised by its untranslated name, so the flag stays right wherever that
        // tab stands in a format's list. Renaming the tab would lose it.
        const bool eventEdit = std::string_view(tabs[i]) == "Event Edit";
        connect(action, &QAction::triggered, this,
                [this, i, eventEdit] { m_state->selectTab(static_cast<int>(i), eventEdit); });
    }
    if (!actions.empty()) {
        menu->addSeparator();
        for (const MenuAction& entry : actions) {
            QAction* action = menu->addAction(entry.text);
            action->setObjectName(entry.key);
            // An entry is greyed when it has nothing to run, or when it writes and the style is
            // read-only. Entries that only show something stay usable on a read-only style.
            action->setEnabled(static_cast<bool>(entry.run) && !(entry.writes && m_state->isReadOnly()));
            if (entry.run)
                connect(action, &QAction::triggered, this,
                        [this, run = entry.run] { QTimer::singleShot(0, this, run); });
        }
    }
    return button;
}

// The builders add this button only for a read-only style, as the way from looking at it to
// editing it.
void StyleEditorPage::addOpenForEditing(QHBoxLayout* bar)
{
    auto* reopen = textButton(this, "seOpenForEditing", translated("Hape për redaktim"));
    connect(reopen, &QPushButton::clicked, this, [this] { m_state->opening().openSourceForEditing(); });
    bar->addWidget(reopen);
}

void StyleEditorPage::addMeasureButton(QHBoxLayout* bar)
{
    auto* measure = new QToolButton(this);
    measure->setObjectName("seMeasure");
    measure->setText("Measure");
    measure->setToolTip(translated("Measure: shto ose hiq masa"));
    connect(measure, &QToolButton::clicked, this, [this] { m_state->openMeasureTool(); });
    bar->addWidget(measure);
}

// The play button off the Editor tab, "MIDI Editor" and "Player", then the row's stretch.
void StyleEditorPage::addHeaderEnd(QHBoxLayout* bar)
{
    if (m_state->tab != 0)
        bar->addWidget(playButton());
    auto* full = textButton(this, "seMidiEditor", "MIDI Editor");
    connect(full, &QPushButton::clicked, this, [this] { m_state->toggleFullScreen(); });
    bar->addWidget(full);
    auto* player = textButton(this, "sePlayer", "Player");
    // The source is looked at when the button is pressed and the timer has fired, not when the row
    // is built, so the player matches the source in use at that moment.
    connect(player, &QPushButton::clicked, this, [this] {
        QTimer::singleShot(0, this, [this] {
            if (m_state->source == kSourceKstA || m_state->source == kSourceKstB)
                m_state->players().openKstPlayer();
            else
                m_state->players().openElementPlayer();
        });
    });
    bar->addWidget(player);
    bar->addStretch(1);
}

// Play and stop in one button, driven by the link to the editor. It is enabled only while
// something has set togglePlayHook, and picture, tooltip and tint follow isPlaying() at build
// time.
QWidget* StyleEditorPage::playButton()
{
    const bool running = m_state->link.isPlaying();
    auto* play = iconButton(this, "sePlay", running ? QStyle::SP_MediaStop : QStyle::SP_MediaPlay,
                            translated(running ? "Ndalo (Space)" : "Luaj (Space)"),
                            static_cast<bool>(m_state->link.togglePlayHook));
    if (running)
        play->setStyleSheet(QString("QToolButton { %1 }").arg(kAmberTint));
    // The hook is tested again on the click, because it may have been cleared since the button was
    // built, and calling an empty std::function throws.
    connect(play, &QToolButton::clicked, this, [this] {
        if (m_state->link.togglePlayHook)
            m_state->link.togglePlayHook();
        // Rebuilds the page so that the button changes between its play and stop faces. This also
        // replaces the button just clicked, which clearLayout covers with its deferred delete.
        render();
    });
    return play;
}

// Lays out the Editor tab: the parts panel, then either the `empty` text, the MIDI editor, or a
// plain view of the notes. `editorPage` is called before this returns and is not stored, so
// callers may capture their local view by reference.
void StyleEditorPage::buildEditorRow(QVBoxLayout* column, const std::vector<TrackRow>& tracks,
                                     const std::optional<QString>& empty, std::int64_t ticksPerBar,
                                     const std::string& editorKey,
                                     const std::function<std::optional<midi_editor::MidiEditorPage>()>& editorPage)
{
    auto* row = new QHBoxLayout;
    if (!m_state->link.fullScreen || m_state->partsInFullScreen) {
        // The format is fixed here and copied into the callback, so choosing a sound goes to the
        // track actions that match the rows in the panel.
        const bool kst = m_state->body() == StyleEditorBody::pa5x;
        row->addWidget(buildPartsPanel(
            *m_state, tracks,
            [this, kst](int track) {
                kst ? m_state->tracks().chooseKstTrackSound(track) : m_state->tracks().chooseTrackSound(track);
            },
            this));
    }
    if (empty) {
        auto* label = new QLabel(*empty, this);
        label->setObjectName("seEditorEmpty");
        label->setAlignment(Qt::AlignCenter);
        row->addWidget(label, 1);
    }
    else {
        // The editor is reused as long as its key is the same, which keeps its own state through
        // the many rebuilds. A different key means other content, so the old one is closed, and
        // only then is its successor made; closing still writes into the state.
        if (m_editor == nullptr || m_editorKey != editorKey) {
            if (m_editor != nullptr) {
                closeEmbeddedEditor();
                // It may be the widget whose event is being handled (its own undo key).
                m_editor->hide();
                m_editor->deleteLater();
                m_editor = nullptr;
            }
            // Recorded even if no editor comes of it. That does no harm, as a null m_editor alone
            // makes the next build try again.
            m_editorKey = editorKey;
            // A factory from the hooks takes precedence over the built-in editor. Without one,
            // editorPage() may also give nothing, and m_editor then stays null.
            if (m_hooks.editorFactory)
                m_editor = m_hooks.editorFactory(*m_state, editorKey, this);
            else if (std::optional<midi_editor::MidiEditorPage> page = editorPage())
                m_editor = new midi_editor::EmbeddedMidiEditor(std::move(*page), m_context, {}, this);
        }
        if (m_editor != nullptr) {
            row->addWidget(m_editor, 1);
            m_editor->show();
            m_editorPlaced = true;
        }
        else {
            // The fallback without an editor: the selected track's notes to look at. It is an
            // ordinary child that each rebuild replaces.
            row->addWidget(new NoteGridView(m_state->selectedTrackNotes(), ticksPerBar, this), 1);
        }
    }
    column->addLayout(row, 1);
}

// Adds the row for choosing a track. Tabs other than the Editor get the track chips and return;
// the Editor tab gets the full-screen controls, if there are any.
void StyleEditorPage::addTrackControls(QVBoxLayout* column, const std::string& styleName,
                                       const std::vector<std::pair<int, std::string>>& elements,
                                       const std::string& currentElement, const std::vector<TrackRow>& tracks)
{
    if (m_state->tab != 0) {
        std::vector<std::string> names;
        // Holds positions in `tracks`, the same numbering as `names`, so the chips can set tracks
        // with events apart from empty ones.
        std::set<int> withNotes;
        for (std::size_t t = 0; t < tracks.size(); ++t) {
            names.push_back(tracks[t].name);
            if (tracks[t].events > 0)
                withNotes.insert(static_cast<int>(t));
        }
        column->addWidget(buildTrackChips(*m_state, names, withNotes, this));
        return;
    }
    // Until the embedded editor shows them in its own header, the full-screen controls stand above the roll.
    const std::vector<QWidget*> controls = buildFullScreenHeaderControls(
        *m_state, styleName, elements, currentElement, [this](int e) { m_state->selectElement(e); }, tracks, this);
    // No controls means no row, so the layout gets no stray spacing above the editor.
    if (controls.empty())
        return;
    auto* row = new QHBoxLayout;
    for (QWidget* control : controls)
        row->addWidget(control);
    row->addStretch(1);
    column->addLayout(row);
}

// Shows the file exchange of the style. Export is offered for a read-only style as well; Import
// and Time Slice change the style and are greyed there.
void StyleEditorPage::buildImportExport(QVBoxLayout* column)
{
    auto* text =
        new QLabel(translated("SMF me markera sipas manualit: v1cv1, i1cv2, f1cv1, e1cv1, br. Kanalet: Bass 9, Drum "
                              "10, Perc 11, Acc1-5 12-16."),
                   this);
    text->setWordWrap(true);
    column->addWidget(text);
    auto* row = new QHBoxLayout;
    auto* exportSmf = textButton(this, "seExportSmf", "Export SMF");
    connect(exportSmf, &QPushButton::clicked, this,
            [this] { QTimer::singleShot(0, this, [this] { m_state->smf().exportSmf(); }); });
    row->addWidget(exportSmf);
    auto* importSmf = textButton(this, "seImportSmf", "Import SMF", !m_state->isReadOnly());
    connect(importSmf, &QPushButton::clicked, this,
            [this] { QTimer::singleShot(0, this, [this] { m_state->smf().importSmf(); }); });
    row->addWidget(importSmf);
    // Greyed while a slice is being built as well, so a second one cannot be started from here
    // before the first has ended.
    auto* timeSlice = textButton(this, "seTimeSlice", "Time Slice",
                                 !m_state->isReadOnly() && !m_state->timeSlice().timeSliceBuilding());
    connect(timeSlice, &QPushButton::clicked, this,
            [this] { QTimer::singleShot(0, this, [this] { m_state->timeSlice().runTimeSlice(); }); });
    row->addWidget(timeSlice);
    // The cancel button exists only during a build and appears or goes with the next render(). It
    // acts at once, without the timer its neighbours use.
    if (m_state->timeSlice().timeSliceBuilding()) {
        auto* cancel = textButton(this, "seTimeSliceCancel", translated("Anulo"));
        connect(cancel, &QPushButton::clicked, this, [this] { m_state->timeSlice().cancelTimeSlice(); });
        row->addWidget(cancel);
    }
    row->addStretch(1);
    column->addLayout(row);
    column->addStretch(1);
}

// Shows the event list of the selected track, or a hint when there is nothing to list. The list
// hands back a whole edited clip, which commitEventEdit takes in one piece.
void StyleEditorPage::buildEventEdit(QVBoxLayout* column, bool chordVariationPresent)
{
    const std::optional<formats::NoteClip> clip = m_state->eventEdits().eventEditClip();
    if (!chordVariationPresent || !clip) {
        // The hint depends on what is missing. With no track selected it asks for one, even if the
        // Chord Variation is empty too; only with a track selected and the variation absent does
        // it say that the variation is empty.
        auto* label = new QLabel(chordVariationPresent || !m_state->trackIndex
                                     ? translated("Zgjidh një track për Event Edit.")
                                     : translated("Ky Chord Variation është bosh te ky element."),
                                 this);
        label->setObjectName("seEventEditHint");
        column->addWidget(label, 1, Qt::AlignCenter);
        return;
    }
    const auto [numerator, denominator] = m_state->eventEdits().eventEditMeter();
    column->addWidget(buildEventList(
                          *m_state, *clip, numerator, denominator,
                          [this](const formats::NoteClip& edited) { m_state->eventEdits().commitEventEdit(edited); },
                          this),
                      1);
}

// Stands in for a tab whose content cannot be built, also when the item or style a tab needs is
// absent from the view.
void StyleEditorPage::buildPlaceholder(QVBoxLayout* column)
{
    auto* label = new QLabel(translated("Kjo pjesë e redaktorit s'është ende këtu."), this);
    label->setObjectName("seTabPlaceholder");
    label->setAlignment(Qt::AlignCenter);
    column->addWidget(label, 1);
}

// Builds header and tab for a Pa4X style from one snapshot. The snapshot is local and gone when a
// button is pressed, so the click handlers capture plain values and ask the state again; only the
// editor page callback refers to it, and that one runs during the build.
void StyleEditorPage::buildPa4x(QVBoxLayout* column)
{
    const Pa4xView view = m_state->pa4xView();
    auto* bar = new QHBoxLayout;
    bar->addWidget(nameLabel(this, view.name));
    if (view.readOnly)
        addOpenForEditing(bar);
    else {
        auto* rename =
            iconButton(this, "seRename", QStyle::SP_FileDialogDetailedView, translated("Riemërto stilin"), true);
        connect(rename, &QToolButton::clicked, this,
                [this] { QTimer::singleShot(0, this, [this] { m_state->headRow().renameStyleAction(); }); });
        bar->addWidget(rename);
    }
    // The callback stays empty for a read-only style or one without a tempo; the box is then built
    // with nothing to report a change to.
    std::function<void(int)> onTempo;
    if (!view.readOnly && view.hasTempo)
        onTempo = [this](int bpm) { QTimer::singleShot(0, this, [this, bpm] { m_state->setTempo(bpm); }); };
    auto* tempo = new NumberBox(view.tempo, "BPM", onTempo, this);
    tempo->setObjectName("seTempo");
    bar->addWidget(tempo);
    bar->addWidget(meterDropdown(view.meter, true, !view.readOnly));
    // Both stay empty for a read-only style. keyDropdown disables itself on an empty callback, so
    // read-only needs no separate flag there.
    std::function<void(int, int)> onKey;
    std::function<void(int)> onLength;
    if (!view.readOnly) {
        onKey = [this](int root, int chord) {
            QTimer::singleShot(0, this, [this, root, chord] { m_state->headRow().setPa4xStyleKey(root, chord); });
        };
        onLength = [this](int bars) {
            QTimer::singleShot(0, this, [this, bars] { m_state->headRow().setPa4xCvLength(bars); });
        };
    }
    bar->addWidget(keyDropdown(view.key, onKey));
    // The length belongs to the Chord Variation shown, so there is no field for it when that
    // variation does not exist.
    if (view.hasCurrentChordVariation) {
        auto* length = new NumberBox(view.measures, translated("masa"), onLength, this);
        length->setObjectName("seLength");
        bar->addWidget(length);
    }
    if (!view.readOnly)
        addMeasureButton(bar);
    auto* element = menuButton(this, "seElement", kElementShortLabels[static_cast<std::size_t>(m_state->elementIndex)]);
    // `e` is the element's index and the loop order only its place in the menu. Object names and
    // selectElement use the index, so reordering the menu does not change what an entry selects.
    for (const int e : kElementMenuOrder) {
        QAction* action = element->menu()->addAction(kElementNames[static_cast<std::size_t>(e)]);
        action->setObjectName(QString("seElement%1").arg(e));
        QFont font = action->font();
        font.setBold(view.elementHasMusic[static_cast<std::size_t>(e)]);
        // The weight is set after the bold flag and decides the result: elements with music are
        // bold, those without are light and not merely normal.
        font.setWeight(view.elementHasMusic[static_cast<std::size_t>(e)] ? QFont::Bold : QFont::Light);
        action->setFont(font);
        connect(action, &QAction::triggered, this, [this, e] { m_state->selectElement(e); });
    }
    bar->addWidget(element);
    auto* cv = menuButton(this, "seChordVariation", QString("CV%1").arg(m_state->chordVariation + 1));
    // The first four elements have room for six Chord Variations, the others for two: element 3
    // lists CV1 to CV6, element 4 lists CV1 and CV2. Indices count from 0 and labels from 1.
    const int capacity = m_state->elementIndex < 4 ? 6 : 2;
    for (int c = 0; c < capacity; ++c) {
        QAction* action = cv->menu()->addAction(QString("CV%1").arg(c + 1));
        action->setObjectName(QString("seCv%1").arg(c));
        // Every place is listed, but one the element does not fill is greyed, so the menu keeps
        // its shape from element to element.
        action->setEnabled(std::find(view.chordVariations.begin(), view.chordVariations.end(), c) !=
                           view.chordVariations.end());
        connect(action, &QAction::triggered, this, [this, c] { m_state->selectChordVariation(c); });
    }
    bar->addWidget(cv);
    // The two copy entries are marked as writing and are greyed for a read-only style. The last
    // two only show something and carry no such mark.
    bar->addWidget(sectionMenu(
        {kPa4xTabs.begin(), kPa4xTabs.end()},
        {{translated("Copy All"), "seCopyAll", [this] { m_state->copying().copyAllAction(); }, true},
         {translated("Copy From..."), "seCopyFrom", [this] { m_state->copying().copyFromStyleAction(); }, true},
         {translated("Organo virtuale"), "seVirtualArranger",
          [this] { m_state->headRow().openVirtualArrangerAction(); }},
         {translated("Tingujt e stilit"), "seStyleSounds", [this] { m_state->headRow().openStyleSounds(); }}}));
    addHeaderEnd(bar);
    column->addLayout(bar);
    // The full-screen controls get only the elements with music, in menu order, while the element
    // menu above lists them all.
    std::vector<std::pair<int, std::string>> elements;
    for (const int e : kElementMenuOrder)
        if (view.elementHasMusic[static_cast<std::size_t>(e)])
            elements.emplace_back(e, kElementShortLabels[static_cast<std::size_t>(e)]);
    addTrackControls(column, view.name, elements, kElementShortLabels[static_cast<std::size_t>(m_state->elementIndex)],
                     view.tracks);

    // The numbers are positions in kPa4xTabs, since sectionMenu selects a tab by its place; moving
    // a name there means changing this chain too. A tab whose item or style is missing fails its
    // condition and ends at the placeholder. Numbers above 10 share the import and export page
    // with 7.
    if (m_state->tab == 0) {
        std::optional<QString> empty;
        if (!view.hasCurrentChordVariation)
            empty = translated("Ky Chord Variation është bosh te ky element.");
        buildEditorRow(column, view.tracks, empty, view.ticksPerBar, view.editorKey,
                       [this, &view] { return m_state->embeddedEditorPage(view); });
    }
    else if (m_state->tab == 7 || m_state->tab > 10) {
        buildImportExport(column);
    }
    else if (m_state->tab == 4) {
        column->addWidget(buildEditToolsTab(*m_state, this), 1);
    }
    else if (m_state->tab == 6) {
        buildEventEdit(column, view.hasCurrentChordVariation);
    }
    else if (m_state->tab == 1 && view.style) {
        column->addWidget(buildMixerTab(*m_state, *view.style, this), 1);
    }
    else if (m_state->tab == 2 && view.style) {
        column->addWidget(buildChordTableTab(*m_state, *view.style, this), 1);
    }
    else if (m_state->tab == 3 && view.style) {
        column->addWidget(buildChordVariationGrid(*m_state, *view.style, this), 1);
    }
    else if (m_state->tab == 8 && view.item != nullptr && view.style) {
        column->addWidget(buildTrackParamsTab(*m_state, *view.item, *view.style, this), 1);
    }
    else if (m_state->tab == 9 && view.item != nullptr) {
        // The style goes in as a pointer because this tab is also built without one; only the item
        // is required.
        column->addWidget(buildMixerFxTab(*m_state, *view.item, view.style.get(), this), 1);
    }
    else if (m_state->tab == 5) {
        column->addWidget(buildCopyTab(*m_state, this), 1);
    }
    else if (m_state->tab == 10 && view.item != nullptr) {
        column->addWidget(buildPa4xPadTab(*m_state, *view.item, this), 1);
    }
    else {
        buildPlaceholder(column);
    }
}

// Does for a KST style what buildPa4x does for a Pa4X one. Edits go through editCurrentKstStyle,
// which takes a label and a function that turns the style's bytes into new bytes.
void StyleEditorPage::buildPa5x(QVBoxLayout* column)
{
    const Pa5xView view = m_state->pa5xView();
    // This test comes before anything else, because everything below dereferences the element and
    // the style. On this path no editor row is built, so render() hides an editor left from
    // before.
    if (!view.error.empty() || view.element == nullptr) {
        auto* label = new QLabel(translated(view.error.empty() ? "Ky stil nuk lexohet dot." : view.error), this);
        label->setObjectName("seReadError");
        column->addWidget(label);
        column->addStretch(1);
        return;
    }
    auto* bar = new QHBoxLayout;
    bar->addWidget(nameLabel(this, view.style->name));
    if (view.readOnly)
        addOpenForEditing(bar);
    std::function<void(int)> onTempo;
    if (!view.readOnly)
        onTempo = [this](int bpm) { QTimer::singleShot(0, this, [this, bpm] { m_state->setTempo(bpm); }); };
    auto* tempo = new NumberBox(view.tempo, "BPM", onTempo, this);
    tempo->setObjectName("seTempo");
    bar->addWidget(tempo);
    bar->addWidget(meterDropdown(view.meter, false, !view.readOnly));
    std::function<void(int, int)> onKey;
    std::function<void(int)> onLength;
    if (!view.readOnly) {
        onKey = [this](int root, int chord) {
            QTimer::singleShot(0, this, [this, root, chord] {
                // The inner function copies root and chord, so it does not matter when the state
                // runs it. It changes nothing in place: it takes bytes and returns the changed
                // ones.
                m_state->editCurrentKstStyle(
                    m_context.translate("Tonaliteti {k}", {{"k", keyLabel(root, chord, m_context)}}),
                    [=](const formats::SharedBytes& b) {
                        return formats::SharedBytes(setKstStyleKey(b, root, chord));
                    });
            });
        };
        // The field counts bars without the setup bar; the edit counts it.
        const int setupBar = formats::leadInTicks(*view.element) > 0 ? 1 : 0;
        // The element is captured by name, as the view it comes from is gone when the edit runs.
        // With a lead-in, typing 4 writes 4 + 1 = 5 bars; without one it writes 4. The label shows
        // the number the user typed.
        onLength = [this, name = view.element->name, setupBar](int bars) {
            QTimer::singleShot(0, this, [this, name, bars, setupBar] {
                m_state->editCurrentKstStyle("CV Length " + std::to_string(bars), [=](const formats::SharedBytes& b) {
                    return formats::SharedBytes(setKstElementCvLength(b, name, bars + setupBar));
                });
            });
        };
    }
    bar->addWidget(keyDropdown(StyleEditorState::kstStyleKeyChord(*view.style), onKey));
    auto* length = new NumberBox(view.measures, translated("masa"), onLength, this);
    length->setObjectName("seLength");
    bar->addWidget(length);
    if (!view.readOnly)
        addMeasureButton(bar);
    auto* element = menuButton(this, "seElement", shell::qs(view.element->name));
    // Every element of the style is listed under the name it has in the file, and its place in the
    // style is what selectElement gets.
    for (std::size_t e = 0; e < view.style->elements.size(); ++e) {
        QAction* action = element->menu()->addAction(shell::qs(view.style->elements[e].name));
        action->setObjectName(QString("seElement%1").arg(e));
        connect(action, &QAction::triggered, this, [this, e] { m_state->selectElement(static_cast<int>(e)); });
    }
    bar->addWidget(element);
    bar->addWidget(sectionMenu(
        {kPa5xTabs.begin(), kPa5xTabs.end()},
        {{translated("Copy All"), "seCopyAll", [this] { m_state->copying().copyAllKstAction(); }, true},
         {translated("Copy From..."), "seCopyFrom", [this] { m_state->copying().copyFromKstStyleAction(); }, true}}));
    addHeaderEnd(bar);
    column->addLayout(bar);
    std::vector<std::pair<int, std::string>> elements;
    for (std::size_t e = 0; e < view.style->elements.size(); ++e)
        elements.emplace_back(static_cast<int>(e), view.style->elements[e].name);
    addTrackControls(column, view.style->name, elements, view.element->name, view.tracks);

    if (m_state->tab == 0) {
        // An element without clips has nothing to open in the editor, so the text takes its place.
        // The button for adding a track below does not depend on this, which gives such an element
        // a way to its first one.
        std::optional<QString> empty;
        if (view.element->clips.empty())
            empty = translated("Ky element s'ka asnjë track.");
        buildEditorRow(column, view.tracks, empty, view.ticksPerBar, view.editorKey,
                       [this, &view] { return m_state->embeddedEditorPage(view); });
        // Offered only for a style that can be written and while parts are missing. The menu shows
        // the bare part name, and addKstTrack gets it with ".pdc" appended.
        if (!view.missingParts.empty() && !view.readOnly) {
            auto* add = menuButton(this, "seAddTrack", "+ " + translated("Shto track"));
            add->setToolTip(translated("Shto track"));
            for (const std::string& part : view.missingParts) {
                QAction* action = add->menu()->addAction(shell::qs(part));
                action->setObjectName(shell::qs("seAddTrack:" + part));
                connect(action, &QAction::triggered, this, [this, part] {
                    QTimer::singleShot(0, this, [this, part] { m_state->tracks().addKstTrack(part + ".pdc"); });
                });
            }
            column->addWidget(add, 0, Qt::AlignLeft);
        }
    }
    else if (m_state->tab == 6 &&
             (!m_state->trackIndex || *m_state->trackIndex >= static_cast<int>(view.element->clips.size()))) {
        // Reached without a selected track, and also when the index lies past the element's clips:
        // with 5 clips, index 5 counts as no track. The event list is therefore never asked for a
        // clip that is not there.
        auto* label = new QLabel(translated("Zgjidh një track për Event Edit."), this);
        label->setObjectName("seEventEditHint");
        column->addWidget(label, 1, Qt::AlignCenter);
    }
    else if (m_state->tab == 6) {
        // There is no Chord Variation to pick in this format, so it counts as present, and the
        // only hint that can still come up is the one asking for a track.
        buildEventEdit(column, true);
    }
    else if (m_state->tab == 4) {
        column->addWidget(buildEditToolsTab(*m_state, this), 1);
    }
    else if (m_state->tab == 8) {
        column->addWidget(buildPadEditTab(*m_state, this), 1);
    }
    else if (m_state->tab == 5) {
        column->addWidget(buildKstCopyTab(*m_state, this), 1);
    }
    else if (m_state->tab == 1) {
        column->addWidget(buildKstMixerTab(*m_state, *view.element, this), 1);
    }
    else if (m_state->tab == 3) {
        if (const auto bytes = m_state->currentKstBytes())
            column->addWidget(buildKstChordTableTab(*m_state, *view.element, *bytes, this), 1);
    }
    else if (m_state->tab == 2) {
        // The tab works on the raw bytes of the style as well as the element, and those may be
        // unavailable. The same text as for an unreadable style is shown then.
        if (const auto bytes = m_state->currentKstBytes())
            column->addWidget(buildKstTrackParamsTab(*m_state, *view.element, *bytes, this), 1);
        else
            column->addWidget(new QLabel(translated("Ky stil nuk lexohet dot."), this), 1, Qt::AlignCenter);
    }
    else if (m_state->tab == 7 || m_state->tab > 8) {
        // The numbers follow kPa5xTabs and do not match those in buildPa4x: 2 is the track
        // parameters here and the chord table there. Here 7 and all numbers above 8 lead to import
        // and export.
        buildImportExport(column);
    }
    else {
        buildPlaceholder(column);
    }
}

// Opens the dialog on the slot Merge points at and returns once it is closed. As exec() blocks,
// the dialog can live on the stack and refer to the workspace and the home screen's context.
void openStyleFromMerge(shell::HomeScreen& home, merge::MergeWorkspace& workspace,
                        const merge_screens::StyleEditorTarget& target,
                        std::function<void(const formats::KorfItem&)> onPlay, QWidget* window)
{
    StyleEditorDialog dialog(workspace, target.bank, target.slot, target.style, std::move(onPlay),
                             home.state().context(), window);
    dialog.exec();
}

// Announces the page to the home screen together with a function that makes it.
void registerStyleEditorPage(shell::HomeScreen& home, const std::shared_ptr<merge::MergeWorkspace>& workspace,
                             StyleEditorPageHooks hooks)
{
    // A caller's own hook is kept. The default holds `home` by reference, so the home screen has
    // to outlive the pages made here.
    if (!hooks.fullScreen)
        hooks.fullScreen = [&home](bool on) { home.state().setEditorFullScreen(on); };
    // The closure shares ownership of the workspace and has its own copy of the hooks, so a page
    // can be made after this function has returned. Each page gets a further copy of the hooks and
    // belongs to `parent`.
    home.registerPage("styleEditor", "Style Editor", [workspace, hooks](shell::PageContext& context, QWidget* parent) {
        return new StyleEditorPage(workspace, context, hooks, parent);
    });
}

} // namespace brovane::style_editor
