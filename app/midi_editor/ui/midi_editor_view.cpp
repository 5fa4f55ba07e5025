/*
 * Builds the MIDI editor page from MidiEditorState and routes mouse, touch, wheel and key input
 * back into it. Handlers change the state, the state reports a change, and scheduleRender() queues
 * a render() that replaces the whole body; scroll offsets, focus, host toolbar items and open
 * panels are carried across by hand. While a note or slider is held, and as the playhead moves,
 * the existing canvases get new painters instead. reportAxes() tells the viewport where the grid
 * stands, and applyPendingOffsets() moves the grid to where the viewport wants it. The page sits
 * in EmbeddedMidiEditor or in the modal MidiEditorDialog.
 */
#include "app/midi_editor/ui/midi_editor_view.h"

#include "app/chord_pads/ui/chord_pads_window.h"
#include "app/devices/engine_binding.h"
#include "app/devices/midi_devices.h"
#include "app/devices/ui/audio_midi_settings_page.h"
#include "app/devices/virtual_outputs.h"

#include "app/midi_editor/midi_editor_state.h"
#include "app/midi_editor/ui/editor_widgets.h"
#include "app/shell/interaction.h"
#include "app/shell/text_helpers.h"
#include "app/shell/translator.h"
#include "app/shell/ui/flow_layout.h"
#include "app/shell/ui/shortcut_screens.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPointingDevice>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSlider>
#include <QStyle>
#include <QTableWidget>
#include <QTimer>
#include <QTouchEvent>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cmath>

namespace brovane::midi_editor {

namespace {

// The area takes ownership of the content. Since it does not resize its widget, the canvas keeps
// the fixed size its builder gave it, and the scroll range is that size less the visible part.
QScrollArea* bareScrollArea(QWidget* content, Qt::ScrollBarPolicy horizontal, Qt::ScrollBarPolicy vertical)
{
    auto* area = new QScrollArea;
    area->setFrameShape(QFrame::NoFrame);
    area->setWidget(content);
    area->setWidgetResizable(false);
    area->setHorizontalScrollBarPolicy(horizontal);
    area->setVerticalScrollBarPolicy(vertical);
    area->setStyleSheet("QScrollArea { background: #1A1C20; }");
    return area;
}

// Scales the ruler's, the key column's and the lane's positions with the grid's.
void follow(QScrollBar* leader, QScrollBar* follower)
{
    // One way only: moving the follower does not move the leader. The follower is also the
    // connection's context object, so the link ends when either bar is deleted, which each rebuild
    // relies on.
    QObject::connect(leader, &QScrollBar::valueChanged, follower, [follower](int value) {
        // The two ranges can differ, for example when a vertical scroll bar narrows the leader's
        // view: a leader at 1215 puts a follower whose maximum is 1200 at 1200.
        const int clamped = std::clamp(value, 0, follower->maximum());
        if (follower->value() != clamped)
            follower->setValue(clamped);
    });
}

// One slot for the whole process, created empty on first use and returned by reference, so that
// setEditorMidiDevices() writes the same function that fillMidiDevices() reads.
std::function<void(MidiEditorServices&)>& midiDevicesFill()
{
    static std::function<void(MidiEditorServices&)> fill;
    return fill;
}

// The program's MIDI devices, when they run (a page made before them, or without them, has none).
void fillMidiDevices(MidiEditorServices& services)
{
    // A function set from outside replaces the program's devices entirely; the code below is then
    // not reached, so the function has to fill every MIDI field it wants to offer.
    if (midiDevicesFill()) {
        midiDevicesFill()(services);
        return;
    }
    // The device accessors report devices that do not run with a std::logic_error. midiIn() is
    // called before the two input functions are set, so when it throws both are still as the
    // caller left them; the outputs may already be set by then, which is why the handler clears
    // them again.
    try {
        services.midiOutputs = &devices::midiOutputs();
        devices::MidiIn& inputs = devices::midiIn();
        // Both functions hold a reference to the input object, not a copy, so it has to outlive
        // each page that was given these services.
        services.midiInputNames = [&inputs] { return inputs.devices(); };
        services.listenMidiInput = [&inputs](int position, devices::MidiListener listener) {
            return inputs.listen(position, std::move(listener));
        };
    }
    catch (const std::logic_error&) {
        services.midiOutputs = nullptr;
    }
}

// An event without a device counts as a mouse, and so does a touch pad, because both press and
// drag directly. Whatever is neither mouse, touch pad nor touch screen is taken as a pen, with its
// eraser end told apart by the pointer type.
PointerKind pointerKind(const QPointerEvent& event)
{
    const QPointingDevice* device = event.pointingDevice();
    if (!device || device->type() == QInputDevice::DeviceType::Mouse ||
        device->type() == QInputDevice::DeviceType::TouchPad)
        return PointerKind::mouse;
    if (device->type() == QInputDevice::DeviceType::TouchScreen)
        return PointerKind::touch;
    return device->pointerType() == QPointingDevice::PointerType::Eraser ? PointerKind::invertedStylus
                                                                         : PointerKind::stylus;
}

RollPoint pointOf(const QPointF& p)
{
    return {p.x(), p.y()};
}

HeldKeys heldKeys(Qt::KeyboardModifiers modifiers)
{
    return {static_cast<bool>(modifiers & Qt::ShiftModifier), static_cast<bool>(modifiers & Qt::ControlModifier),
            static_cast<bool>(modifiers & Qt::AltModifier)};
}

} // namespace

// The function is read once per page, in the MidiEditorView constructor: set it before the page is
// made, as pages that already exist keep the services they got. An empty function brings the
// program's own devices back.
void setEditorMidiDevices(std::function<void(MidiEditorServices&)> fill)
{
    midiDevicesFill() = std::move(fill);
}

// The state is made first, then its callbacks are set, and render() comes last, because building
// the body reads the state, the layout and the host's items.
MidiEditorView::MidiEditorView(MidiEditorPage page, shell::PageContext& context, QWidget* parent,
                               std::vector<QWidget*> hostToolbarItems)
    : QWidget(parent), m_context(context)
{
    // The host's widgets are adopted but stay hidden until buildToolbar() places them. They are
    // held through QPointer, so a host that deletes one leaves a null entry, which the loops over
    // the list skip.
    for (QWidget* item : hostToolbarItems) {
        item->setParent(this);
        item->hide();
        m_hostItems.emplace_back(item);
    }
    setObjectName("midiEditor");
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_AcceptTouchEvents);
    // The pointers refer to objects owned by the page context, so the context must live as long as
    // the page.
    MidiEditorServices services;
    services.interaction = &context.interaction;
    services.uiThread = &context.uiThread;
    services.settings = &context.settings;
    services.fileDialogs = &context.fileDialogs;
    fillMidiDevices(services);
    services.soundBanks = [] { return devices::synthSoundBanks(); };
    services.tasks = &context.tasks;
    m_state = std::make_unique<MidiEditorState>(std::move(page), services);
    // A change queues a render rather than running one, so several changes reported by one handler
    // end in a single rebuild, and the widget whose handler is running is not replaced in the
    // middle of it.
    m_state->setOnChange([this] { scheduleRender(); });
    m_state->setOnPlayhead([this] { paintPlayheadFrame(); });
    m_state->gestures().setKeyPicker([this](const std::string& title, std::function<void(std::optional<int>)> answer) {
        pickKey(title, std::move(answer));
    });
    m_state->setPageCommand([this](const std::string& id) { return openPageCommand(id); });
    // Started by gridPress() for a finger or pen that may not drag at once. It is stopped by a
    // move past the drag distance, by a second finger and by the release, so it fires after half a
    // second of holding still.
    m_longPress = new QTimer(this);
    m_longPress->setSingleShot(true);
    m_longPress->setInterval(500);
    connect(m_longPress, &QTimer::timeout, this, [this] {
        // Only the select tool takes a held finger or pen, and never while two fingers zoom.
        if (m_state->gestures().tool() == RollTool::select && !m_state->gestures().pinching())
            m_state->gestures().pressNoteGrid(m_longPressAt);
    });
    // The layout holds one item, the current m_body, which render() takes out and replaces.
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    // The texts are translated while the widgets are built, so a new language needs a full render
    // to show.
    m_language = context.translator.onLanguageChanged([this] { scheduleRender(); });
    m_state->transport().connectMidiInput();
    render();
}

// The callbacks capture this, so they are cleared before close(): whatever close() reports can
// then no longer reach a page that is being destroyed. In a dialog that was closed through
// reject(), close() has already run once before this call.
MidiEditorView::~MidiEditorView()
{
    m_state->setOnChange(nullptr);
    m_state->setOnPlayhead(nullptr);
    m_state->gestures().setKeyPicker(nullptr);
    m_state->setPageCommand(nullptr);
    m_state->close();
}

QString MidiEditorView::translated(std::string_view source, const shell::TextParams& params) const
{
    return qs(m_context.translate(source, params));
}

// False means the page has to stay open; MidiEditorDialog::reject() asks this before it closes
// anything.
bool MidiEditorView::mayClose()
{
    return m_state->document().confirmDiscard();
}

// A rebuild would delete the canvas or slider under the pointer and end the drag. So while a grid
// press or a slider is held, the change is only painted, and the full rebuild comes with a change
// reported after the release.
void MidiEditorView::scheduleRender()
{
    if ((m_state->gestures().pressPoint() || m_sliderHeld) && m_gridCanvas) {
        paintDragFrame();
        return;
    }
    if (m_renderQueued)
        return;
    m_renderQueued = true;
    // The page is the timer's context object, so a deleted page gets no call. The flag is tested
    // again because a direct render() may have run in between and cleared it, in which case this
    // call has nothing left to do.
    QTimer::singleShot(0, this, [this] {
        if (m_renderQueued)
            render();
    });
}

// Rebuilds at once, even during a press, and clears the queued flag, so a render that was already
// waiting does not build the page a second time.
void MidiEditorView::renderNow()
{
    render();
}

// Hands the viewport the offset, the visible size and the largest offset of both axes, in pixels.
// A grid 2000 pixels wide in an 800 pixel view reports a size of 800 and a maximum of 1200. Call
// it before any step that computes from these numbers, since the viewport does not read the scroll
// bars itself.
void MidiEditorView::reportAxes()
{
    if (!m_grid)
        return;
    QScrollBar* h = m_grid->horizontalScrollBar();
    QScrollBar* v = m_grid->verticalScrollBar();
    m_state->viewport().setHorizontal({true, static_cast<double>(h->value()),
                                       static_cast<double>(m_grid->viewport()->width()),
                                       static_cast<double>(h->maximum())});
    m_state->viewport().setVertical({true, static_cast<double>(v->value()),
                                     static_cast<double>(m_grid->viewport()->height()),
                                     static_cast<double>(v->maximum())});
}

// Moves the grid to the offsets the viewport asked for and then forgets them, so that each request
// is carried out once and does not pull the user back later. Without a grid it returns first and
// the requests stay for the next one. Offsets are rounded to whole pixels, 100.6 becoming 101, and
// the scroll bar limits them to its range.
void MidiEditorView::applyPendingOffsets()
{
    if (!m_grid)
        return;
    if (m_state->viewport().pendingHorizontalOffset())
        m_grid->horizontalScrollBar()->setValue(
            static_cast<int>(std::lround(*m_state->viewport().pendingHorizontalOffset())));
    if (m_state->viewport().pendingVerticalOffset())
        m_grid->verticalScrollBar()->setValue(
            static_cast<int>(std::lround(*m_state->viewport().pendingVerticalOffset())));
    m_state->viewport().setPendingHorizontalOffset(std::nullopt);
    m_state->viewport().setPendingVerticalOffset(std::nullopt);
}

// Describes the focused widget by name instead of by pointer, since the widget itself is about to
// be deleted. Nothing is returned when the focus is outside the body.
std::optional<MidiEditorView::FocusPlace> MidiEditorView::focusPlace(const QWidget& body) const
{
    QWidget* focused = QApplication::focusWidget();
    if (!focused || !body.isAncestorOf(focused))
        return std::nullopt;
    FocusPlace place;
    place.name = focused->objectName();
    if (!place.name.isEmpty()) {
        // A name may occur more than once in the body, so the place among the widgets of that name
        // is kept as well; the rebuilt body has to create them in the same order for it to fit.
        const QList<QWidget*> same = body.findChildren<QWidget*>(place.name);
        place.index = static_cast<int>(same.indexOf(focused));
    }
    if (const auto* field = qobject_cast<const QLineEdit*>(focused)) {
        // Keeps the caret and the selection too, so that a rebuild while someone types in a field
        // does not disturb the typing.
        place.cursor = field->cursorPosition();
        place.selectionStart = field->selectionStart();
        place.selectionLength = field->selectionLength();
    }
    return place;
}

void MidiEditorView::restoreFocus(QWidget& body, const FocusPlace& place)
{
    // The rebuilt widget of the same name takes the focus back; without one the page keeps it, so the editor's keys
    // still reach it.
    QWidget* target = nullptr;
    if (!place.name.isEmpty() && place.index >= 0) {
        const QList<QWidget*> same = body.findChildren<QWidget*>(place.name);
        // The new body may hold fewer widgets of that name, or one that takes no focus; in both
        // cases the page itself becomes the target.
        if (place.index < same.size() && same[place.index]->focusPolicy() != Qt::NoFocus)
            target = same[place.index];
    }
    if (!target) {
        setFocus(Qt::OtherFocusReason);
        return;
    }
    target->setFocus(Qt::OtherFocusReason);
    if (auto* field = qobject_cast<QLineEdit*>(target)) {
        // QLineEdit reports a selection start of -1 when nothing is selected, and then the caret
        // alone is put back. Setting a selection moves the caret by itself, so the two are not
        // combined.
        if (place.selectionStart >= 0)
            field->setSelection(place.selectionStart, place.selectionLength);
        else
            field->setCursorPosition(place.cursor);
    }
}

// Replaces the body in a fixed order: save what lives in the old widgets, take out those that must
// survive, drop the old body, build the new one, then put focus and scroll position back. Anything
// kept only inside a widget of the body is lost here unless it is saved in the same way.
void MidiEditorView::render()
{
    // Cleared before the building starts, so a change reported during the build can queue another
    // render.
    m_renderQueued = false;
    m_sliderHeld = false; // a held slider goes with the body it sits in
    // The offsets exist only in the old grid's scroll bars, and a new grid starts at zero. When
    // there is no grid now, the last saved values stay, so they survive a spell without a clip.
    if (m_grid) {
        m_keepH = m_grid->horizontalScrollBar()->value();
        m_keepV = m_grid->verticalScrollBar()->value();
    }
    // These point into the body that is about to go. buildEditingArea() sets them again, and
    // without a clip they stay null, which the code using them tests for.
    m_grid = m_keys = m_ruler = m_lane = nullptr;
    // As children of the old toolbar the host's items would be deleted with it, so they go back to
    // the page before the body is dropped.
    for (const QPointer<QWidget>& item : m_hostItems)
        if (item) {
            item->hide();
            item->setParent(this);
        }
    // Has to be read before the panels are taken out below: a field in a panel is inside the body
    // only until then, and hiding the panel would move its focus away.
    const std::optional<FocusPlace> focus = m_body ? focusPlace(*m_body) : std::nullopt;
    if (m_sidePanel) {
        // Kept while it stays open with the same widgets; the new body takes it over.
        const Panel open = m_state->viewport().openPanel();
        // The panel survives only for a readable style with a clip, while the same kind is open
        // and its shape number is unchanged. A negative stored shape marks a panel that is rebuilt
        // at every render.
        const bool keep = m_state->document().styleReadable() && m_state->document().clip() &&
                          open == m_sidePanelKind && m_sidePanelShape >= 0 && sidePanelShape(open) == m_sidePanelShape;
        // Without a parent the panel is not deleted along with the old body; buildEditingArea()
        // gives it its new one.
        m_sidePanel->hide();
        m_sidePanel->setParent(nullptr);
        if (!keep) {
            // Deletion waits for the event loop, so code still running in one of the panel's own
            // widgets can finish first.
            m_sidePanel->deleteLater();
            m_sidePanel = nullptr;
        }
    }
    // The tools panel is kept by a simpler rule than the side panel: it stays as long as it is
    // shown and there is a clip to edit.
    if (m_toolsPanel) {
        m_toolsPanel->hide();
        m_toolsPanel->setParent(nullptr);
        if (!m_state->document().styleReadable() || !m_state->document().clip() ||
            !m_state->viewport().toolsPanelShown()) {
            m_toolsPanel->deleteLater();
            m_toolsPanel = nullptr;
        }
    }
    if (m_body) {
        // Taken out of the layout and hidden at once, because the object lives on until the event
        // loop deletes it and would otherwise share the page with the new body.
        m_layout->removeWidget(m_body);
        m_body->hide();
        m_body->deleteLater();
    }
    m_body = new QWidget;
    m_body->setObjectName("rollBody");
    auto* column = new QVBoxLayout(m_body);
    column->setContentsMargins(6, 6, 6, 6);
    column->setSpacing(4);
    MidiEditorState& s = *m_state;
    // Must come before the editing area is built: the key column and the grid both draw from these
    // rows, and the canvas height belongs to them too.
    s.viewport().rebuildDrumRows();
    // The header with its element and track chips appears in the dialog only; an embedded page
    // goes without it.
    if (!s.page().embedded && s.document().styleReadable())
        column->addWidget(buildHeader());
    if (!s.document().styleReadable()) {
        auto* notice = new QLabel(translated("Ky stil nuk lexohet dot."));
        notice->setObjectName("rollUnreadable");
        notice->setStyleSheet(shell::textStyle(shell::ColourRole::error) + " font-weight: bold;");
        column->addWidget(notice);
        column->addStretch(1);
    }
    else {
        if (s.document().clip()) {
            column->addWidget(buildToolbar());
            if (QWidget* notice = buildSharedNotice())
                column->addWidget(notice);
        }
        column->addWidget(buildEditingArea(height()), 1);
    }
    // The message label exists only while there is a status text. paintDragFrame() can change the
    // text of an existing label, but a first message needs a render.
    if (s.statusText()) {
        auto* status = new QLabel(translated(s.statusSource(), s.statusParams()));
        status->setObjectName("rollMessage");
        status->setWordWrap(true);
        QFont font = status->font();
        font.setPointSizeF(font.pointSizeF() * 0.9);
        status->setFont(font);
        column->addWidget(status);
    }
    m_layout->addWidget(m_body);
    // Done once the body is in the page's layout, so the widget that takes the focus is already
    // part of the page.
    if (focus)
        restoreFocus(*m_body, *focus);

    if (m_grid) {
        const double keepH = m_keepH;
        const double keepV = m_keepV;
        // The new scroll area has no range until the layout has run, and an offset set now would
        // be cut to zero, so the work waits for the event loop. The grid is the context object, so
        // the call is dropped if this grid is deleted first; the offsets are copied for the same
        // reason.
        QTimer::singleShot(0, m_grid, [this, keepH, keepV] {
            if (!m_grid)
                return;
            m_grid->horizontalScrollBar()->setValue(static_cast<int>(keepH));
            // A negative value means there is no vertical position to restore, and the grid keeps
            // the one it has.
            if (keepV >= 0)
                m_grid->verticalScrollBar()->setValue(static_cast<int>(keepV));
            // The fit below works from the size of the view, which is known only now that the grid
            // is laid out.
            reportAxes();
            if (m_state->viewport().fitRequested()) {
                m_state->viewport().fitToClip();
                return; // the fit renders again and lands here with its offsets
            }
            applyPendingOffsets();
            // Reported a second time because the pending offsets have just moved the scroll bars,
            // and the viewport would otherwise keep the earlier position.
            reportAxes();
        });
    }
}

// A mouse press, or a finger or pen that the gestures let drag at this place, starts the gesture
// at once. Any other touch could be the beginning of a scroll, so its place is stored and the
// long-press timer decides.
void MidiEditorView::gridPress(PointerKind kind, RollPoint at, HeldKeys keys)
{
    setFocus(Qt::MouseFocusReason);
    MidiEditorState& s = *m_state;
    if (kind == PointerKind::mouse || s.gestures().acceptsImmediateDrag(kind, at)) {
        s.gestures().pressNoteGrid(at, keys);
        // No press point means the tool finished its work within the press and no release will
        // complete it. A change reported while the point was still set got a drag frame only, so
        // the rebuild is asked for here.
        if (!s.gestures().pressPoint())
            scheduleRender();
        return;
    }
    m_longPressAt = at;
    m_longPress->start();
}

// Once a press has begun, by the press itself or by the long-press timer, moves belong to the
// gesture. Before that they can only cancel the waiting long press: with a drag distance of 10, a
// move of 6 across and 8 down measures exactly 10 and cancels it.
void MidiEditorView::gridDragMove(RollPoint at, HeldKeys keys)
{
    MidiEditorState& s = *m_state;
    if (s.gestures().pressPoint()) {
        s.gestures().dragUpdate(at, keys);
        return;
    }
    if (m_longPress->isActive() &&
        std::hypot(at.x - m_longPressAt.x, at.y - m_longPressAt.y) >= QApplication::startDragDistance())
        m_longPress->stop(); // a moving finger scrolls the roll
}

void MidiEditorView::gridRelease()
{
    // Stopped first, so a short tap does not turn into a press after the finger has left the grid.
    m_longPress->stop();
    if (m_state->gestures().pressPoint())
        m_state->gestures().finishDrag();
}

// Shows the state during a drag without creating or deleting a widget. The grid's painter is
// copied and only the clip, selection, band and shape preview are replaced; scale, rows and loop
// stay as the last render set them.
void MidiEditorView::paintDragFrame()
{
    const MidiEditorState& s = *m_state;
    if (!s.document().clip())
        return;
    if (m_gridCanvas && m_gridCanvas->painter()) {
        NoteGridPainter painter = *m_gridCanvas->painter();
        painter.clip = *s.document().clip();
        painter.selection = s.selection();
        // The copy still carries the previous frame's band, which has to vanish when the drag is
        // no longer a band; the shape preview below is cleared for the same reason.
        painter.band.reset();
        // A band can be pulled in any direction, and normalized() sorts the corners: from (50, 40)
        // to (20, 10) it becomes the rectangle from (20, 10) to (50, 40) instead of one with a
        // negative size.
        if (s.gestures().dragPhase() == DragPhase::band && s.gestures().pressPoint() && s.gestures().dragPoint())
            painter.band = QRectF(QPointF(s.gestures().pressPoint()->x, s.gestures().pressPoint()->y),
                                  QPointF(s.gestures().dragPoint()->x, s.gestures().dragPoint()->y))
                               .normalized();
        painter.shapePreview.reset();
        if (const auto points = s.gestures().shapePreviewPoints()) {
            painter.shapePreview.emplace();
            for (const RollPoint& p : *points)
                painter.shapePreview->push_back({p.x, p.y});
        }
        m_gridCanvas->setPainter(std::move(painter));
    }
    if (m_laneCanvas)
        m_laneCanvas->setPainter({*s.document().clip(), s.selection(), s.viewport().pixelsPerTick()});
    if (auto* status = findChild<QLabel*>("rollMessage"); status && s.statusText())
        status->setText(translated(s.statusSource(), s.statusParams()));
}

// The resize handle under the pointer comes before the tool's own cursor. The cursor is set on the
// canvas, so buildEditingArea() calls this again for each new canvas.
void MidiEditorView::updateGridCursor()
{
    if (!m_gridCanvas)
        return;
    if (m_state->gestures().hoverHandle()) {
        m_gridCanvas->setCursor(Qt::SizeHorCursor);
        return;
    }
    switch (m_state->gestures().mouseCursorForTool()) {
    case RollCursor::hidden:
        m_gridCanvas->setCursor(Qt::BlankCursor); // the overlay draws the pencil and its note
        break;
    case RollCursor::disappearing:
        m_gridCanvas->setCursor(Qt::PointingHandCursor);
        break;
    case RollCursor::ibeam:
        m_gridCanvas->setCursor(Qt::IBeamCursor);
        break;
    case RollCursor::copy:
        m_gridCanvas->setCursor(Qt::DragCopyCursor);
        break;
    case RollCursor::arrow:
        m_gridCanvas->setCursor(Qt::ArrowCursor);
        break;
    }
}

// Builds the overlay's painter from scratch each time, so a marker, hover point or pencil that no
// longer applies disappears simply by not being set.
void MidiEditorView::updateHoverOverlay()
{
    if (!m_overlay)
        return;
    const MidiEditorState& s = *m_state;
    NoteOverlayPainter painter;
    // The number rises with each call, so two successive painters differ in it even when the
    // pointer has not moved.
    painter.hoverSource = ++m_hoverSerial;
    // During a press the hover point is left out, and with it the pencil preview, which depends on
    // it.
    if (s.gestures().hoverPosition() && !s.gestures().pressPoint())
        painter.hover = QPointF(s.gestures().hoverPosition()->x, s.gestures().hoverPosition()->y);
    // The handle stores a note's identity and a side, not the note. If the note has left the clip
    // since the pointer found the handle, find() gives null and no marker is drawn.
    if (s.gestures().hoverHandle() && s.document().clip())
        if (const EditNote* n = s.document().clip()->find(s.gestures().hoverHandle()->first)) {
            const auto [l, t, r, b] = s.viewport().noteRect(*n);
            painter.resizeMarker =
                ResizeMarker{QRectF(QPointF(l, t), QPointF(r, b)), s.gestures().hoverHandle()->second};
        }
    // The preview appears only where a press could write: draw tool, editable document, a clip,
    // and no note under the pointer, as a press there would meet that note instead.
    const bool pencil = s.gestures().tool() == RollTool::draw && !s.document().isReadOnly() && s.document().clip() &&
                        painter.hover && !s.viewport().noteAt(painter.hover->x(), painter.hover->y());
    if (pencil) {
        // Where a press would write its note: the snapped start, the pencil's length, the row under the pointer.
        const QPointer<MidiEditorView> self(this);
        painter.pencilPreviewId = 1;
        // The overlay keeps this function and calls it later, possibly after the page is gone or
        // the clip has changed, so it holds a guarded pointer and looks everything up at the time
        // of the call.
        painter.pencilPreview = [self](QPointF at) {
            if (!self || !self->m_state->document().clip())
                return QRectF();
            const MidiEditorState& st = *self->m_state;
            // The last tick a note may start on. In a clip of 1920 ticks a position snapped to
            // 1920 is brought back to 1919; max() keeps the range valid for a clip of length zero.
            const std::int64_t last = std::max<std::int64_t>(0, st.document().clip()->length - 1);
            const std::int64_t start = std::clamp<std::int64_t>(
                st.viewport().snapTick(static_cast<std::int64_t>(std::floor(at.x() / st.viewport().pixelsPerTick()))),
                0, last);
            // The note is cut at the clip's end. With 1920 ticks, a start at 1900 and a 480-tick
            // pencil, 20 ticks remain; at 0.1 pixels per tick that is 2 pixels, drawn as 3 so that
            // it stays visible.
            const std::int64_t length =
                std::min(st.gestures().defaultNoteLength(), st.document().clip()->length - start);
            const double top = st.viewport().rowTop(st.viewport().pitchAt(at.y()));
            return QRectF(static_cast<double>(start) * st.viewport().pixelsPerTick(), top,
                          std::max(3.0, static_cast<double>(length) * st.viewport().pixelsPerTick()),
                          st.viewport().laneRowHeight());
        };
    }
    m_overlay->setPainter(std::move(painter));
}

// True means the event is used up here; false lets eventFilter() pass it on to the canvas.
bool MidiEditorView::gridEvent(QEvent* event)
{
    MidiEditorState& s = *m_state;
    switch (event->type()) {
    // Qt sends this event in place of the second press, so the second click of a pair does not
    // start another gesture. With tools other than select it is swallowed without effect.
    case QEvent::MouseButtonDblClick: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton && s.gestures().tool() == RollTool::select) {
            gridRelease(); // the double click's first press began a band
            s.gestures().addNoteAt(pointOf(mouse->position()));
        }
        return true;
    }
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const RollPoint at = pointOf(mouse->position());
        const PointerKind kind = pointerKind(*mouse);
        // The mouse is tracked as pointer 0, for any button; the release below must report the
        // same id, or the gestures would still count it as down. Touch points use their own ids in
        // event().
        s.gestures().gridPointerDown(0, kind, at);
        // A context menu is not opened in the middle of a left-button gesture, whose release the
        // menu would take away.
        if (mouse->button() == Qt::LeftButton)
            gridPress(kind, at, heldKeys(mouse->modifiers()));
        else if (mouse->button() == Qt::RightButton && !s.gestures().pressPoint())
            showContextMenu(mouse->globalPosition().toPoint(), at);
        return true;
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const RollPoint at = pointOf(mouse->position());
        // With the left button down a move belongs to the gesture; otherwise it updates the resize
        // handle and the overlay. The second case depends on the mouse tracking switched on in
        // buildEditingArea().
        if (mouse->buttons() & Qt::LeftButton)
            gridDragMove(at, heldKeys(mouse->modifiers()));
        else {
            if (s.gestures().updateHoverHandle(at))
                updateGridCursor();
            updateHoverOverlay();
        }
        return true;
    }
    case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
            gridRelease();
        s.gestures().gridPointerUp(0, pointerKind(*static_cast<QMouseEvent*>(event)));
        return true;
    // The hover marks are cleared, but the event is not used up, so the canvas still handles the
    // leave in its own way.
    case QEvent::Leave:
        if (s.gestures().hoverExit())
            updateGridCursor();
        updateHoverOverlay();
        return false;
    default:
        return false;
    }
}

// Uses up every press on the key column. A left press goes to the gestures with its height and
// held keys; the row menu on the right button exists for drum tracks alone.
bool MidiEditorView::keyColumnEvent(QEvent* event)
{
    if (event->type() != QEvent::MouseButtonPress)
        return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    const double y = mouse->position().y();
    if (mouse->button() == Qt::LeftButton)
        m_state->gestures().tapKeyColumn(y, heldKeys(mouse->modifiers()));
    else if (mouse->button() == Qt::RightButton && m_state->document().isDrumTrack())
        showDrumRowMenu(mouse->globalPosition().toPoint(), y);
    return true;
}

bool MidiEditorView::event(QEvent* event)
{
    // Touches are taken here, by the page that outlives its rebuilds, so a zoom that rebuilds the grid under two
    // fingers does not lose them; positions are the grid's own.
    const QEvent::Type type = event->type();
    if (type != QEvent::TouchBegin && type != QEvent::TouchUpdate && type != QEvent::TouchEnd &&
        type != QEvent::TouchCancel)
        return QWidget::event(event);
    auto* touch = static_cast<QTouchEvent*>(event);
    if (!m_gridCanvas)
        return QWidget::event(event);
    if (type == QEvent::TouchBegin) {
        // Both tests are needed: the canvas is larger than what is visible, so a point over
        // another widget can still lie within the canvas. A touch that starts off the grid is left
        // to QWidget.
        const bool onGrid = std::ranges::any_of(touch->points(), [&](const QEventPoint& point) {
            const QPointF global = point.globalPosition();
            return m_gridCanvas->rect().contains(m_gridCanvas->mapFromGlobal(global).toPoint()) &&
                   m_grid->viewport()->rect().contains(m_grid->viewport()->mapFromGlobal(global).toPoint());
        });
        if (!onGrid)
            return QWidget::event(event);
        // The positions below add the reported offsets, so these must be current before the first
        // point is converted.
        reportAxes();
        m_touchOrigin = m_grid->viewport()->mapToGlobal(QPointF(0, 0));
    }
    MidiEditorState& s = *m_state;
    const PointerKind kind = pointerKind(*touch);
    // A zoom rebuilds the grid under the fingers, and the new one is laid out only later: positions are taken from
    // the screen through where the grid's view stood when the touch began, plus the grid's present scroll offsets.
    // (Window positions do not do: a window's scene origin need not be its widgets' origin.)
    const auto contentAt = [&](const QEventPoint& point) {
        // A grid position is the screen position less the origin plus the offset: origin 100,
        // finger at 340 and offset 500 give 740. An offset that is still pending comes first,
        // because after a zoom the scroll bars have not reached it yet.
        const QPointF local = point.globalPosition() - m_touchOrigin;
        return RollPoint{local.x() + s.viewport().pendingHorizontalOffset().value_or(s.viewport().horizontal().offset),
                         local.y() + s.viewport().pendingVerticalOffset().value_or(s.viewport().vertical().offset)};
    };
    const bool single = touch->points().size() == 1;
    for (const QEventPoint& point : touch->points()) {
        if (point.state() == QEventPoint::Pressed) {
            // Every finger is reported to the gestures, which need both for a zoom, but only a
            // lone one starts a press. A second finger stops the long press, so that a zoom does
            // not turn into a selection.
            s.gestures().gridPointerDown(point.id(), kind, contentAt(point));
            if (single && !s.gestures().pinching())
                gridPress(kind, contentAt(point), heldKeys(touch->modifiers()));
            else
                m_longPress->stop();
        }
        else if (point.state() == QEventPoint::Released || type == QEvent::TouchCancel) {
            // On a cancel, points that were merely resting count as lifted too, so no finger stays
            // behind in the gestures. The drag itself is ended only by an event that holds a
            // single point.
            s.gestures().gridPointerUp(point.id(), kind);
            if (single)
                gridRelease();
        }
        else if (point.state() == QEventPoint::Updated) {
            s.gestures().gridPointerMove(point.id(), contentAt(point)); // a stationary point keeps its stored place
            if (single && !s.gestures().pinching())
                gridDragMove(contentAt(point), heldKeys(touch->modifiers()));
        }
    }
    event->accept();
    return true;
}

// A press is a tap until it moves sideways by the drag distance, and a drag from then on. The
// gestures therefore get the tap's down for each press, followed by either a tap's up or a drag's
// start, updates and end.
bool MidiEditorView::rulerEvent(QEvent* event)
{
    MidiEditorState& s = *m_state;
    if (event->type() == QEvent::Wheel) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        const bool alt = wheel->modifiers() & Qt::AltModifier;
        // Qt swaps the wheel's axes while Alt is held.
        const QPoint delta = wheel->angleDelta();
        // Both axes are handed on together with Alt, since the turn of an ordinary wheel arrives
        // in x while Alt is held and in y otherwise.
        s.gestures().rulerWheel(pointOf(wheel->position()), delta.x(), delta.y(), alt,
                                wheel->modifiers() & Qt::ShiftModifier);
        return true;
    }
    if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseMove &&
        event->type() != QEvent::MouseButtonRelease)
        return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    const RollPoint at = pointOf(mouse->position());
    const bool alt = mouse->modifiers() & Qt::AltModifier;
    const bool shift = mouse->modifiers() & Qt::ShiftModifier;
    if (event->type() == QEvent::MouseButtonPress) {
        m_rulerPress = at;
        m_rulerDragging = false;
        s.gestures().rulerTapDown(at);
    }
    else if (event->type() == QEvent::MouseMove && m_rulerPress && (mouse->buttons() & Qt::LeftButton)) {
        if (!m_rulerDragging) {
            // Only the sideways distance counts, so a press that slips up or down within the ruler
            // is still a tap.
            if (std::abs(at.x - m_rulerPress->x) < QApplication::startDragDistance())
                return true;
            m_rulerDragging = true;
            // The drag starts from the place of the press, not from here, so the distance covered
            // before it was recognised is not lost; the update below brings it to the present
            // position at once.
            s.gestures().rulerDragStart(*m_rulerPress, alt, shift);
        }
        s.gestures().rulerDragUpdate(at, alt, shift);
    }
    else if (event->type() == QEvent::MouseButtonRelease && m_rulerPress) {
        if (m_rulerDragging)
            s.gestures().rulerDragEnd();
        else
            s.gestures().rulerTapUp(at);
        // Without a press place, later moves and releases are ignored until the next press.
        m_rulerPress.reset();
        m_rulerDragging = false;
    }
    return true;
}

bool MidiEditorView::laneEvent(QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease)
        return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    auto* lane = static_cast<QWidget*>(m_lane ? m_lane->widget() : nullptr);
    // The gestures turn the pointer's height into a velocity and need the lane's real height for
    // it. The fallback equals the low form of the lane in buildEditingArea().
    const double height = lane ? lane->height() : 38;
    if (type == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton) {
        // A stroke has to begin with a left press in the lane; moves and releases without one do
        // nothing. The true below marks the stroke's first point, and the release closes it with
        // one call.
        m_lanePainting = true;
        m_state->gestures().paintVelocities(pointOf(mouse->position()), true, height);
    }
    else if (type == QEvent::MouseMove && m_lanePainting && (mouse->buttons() & Qt::LeftButton))
        m_state->gestures().paintVelocities(pointOf(mouse->position()), false, height);
    else if (type == QEvent::MouseButtonRelease && m_lanePainting) {
        m_lanePainting = false;
        m_state->gestures().endVelocityLaneDrag();
    }
    return true;
}

// The canvases are told apart by the object names that buildEditingArea() gives them, so a name
// has to be changed in both places. A handler that returns false lets the event continue to its
// widget. What remains is the grid's viewport, of which only the wheel matters here.
bool MidiEditorView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched->objectName() == "rollNoteGrid")
        return gridEvent(event) || QWidget::eventFilter(watched, event);
    if (watched->objectName() == "rollRuler")
        return rulerEvent(event) || QWidget::eventFilter(watched, event);
    if (watched->objectName() == "rollVelocity")
        return laneEvent(event) || QWidget::eventFilter(watched, event);
    if (watched->objectName() == "rollKeys")
        return keyColumnEvent(event) || QWidget::eventFilter(watched, event);
    if (event->type() != QEvent::Wheel || !m_grid || watched != m_grid->viewport())
        return QWidget::eventFilter(watched, event);
    auto* wheel = static_cast<QWheelEvent*>(event);
    const Qt::KeyboardModifiers modifiers = wheel->modifiers();
    // Without Ctrl the wheel is left to the scroll area, which scrolls the pitches as usual.
    if (!(modifiers & Qt::ControlModifier))
        return false;
    reportAxes();
    // The event's position is relative to the visible part, and adding the scroll offset gives the
    // place on the canvas: 300 in the view at offset 450 is 750. The zoom gets it as the point
    // under the pointer.
    const double hoverX = wheel->position().x() + m_grid->horizontalScrollBar()->value();
    // Qt counts a turn away from the user as positive.
    m_state->viewport().handleWheel(-wheel->angleDelta().y(), true, modifiers & Qt::ShiftModifier, hoverX);
    return true; // zooming does not scroll the pitches
}

QWidget* MidiEditorView::buildHeader()
{
    MidiEditorState& s = *m_state;
    auto* header = new QWidget;
    auto* column = new QVBoxLayout(header);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* elements = new QWidget;
    auto* elementFlow = new shell::FlowLayout(elements, 4);
    const auto elementNames = s.document().elementNames();
    // With an empty list the upper limit would be -1, below the lower one, which std::clamp does
    // not allow; max() makes it 0, and the loop then simply creates no chip.
    const int element =
        std::clamp(s.document().elementIndex(), 0, std::max(0, static_cast<int>(elementNames.size()) - 1));
    for (std::size_t k = 0; k < elementNames.size(); ++k) {
        // The number in the object name makes each chip's name its own, which is how focusPlace()
        // finds the same chip again after a rebuild.
        auto* button = chip(qs(elementNames[k]), "rollElement" + QString::number(k), static_cast<int>(k) == element);
        connect(button, &QPushButton::clicked, this,
                [this, k] { m_state->document().chooseElement(static_cast<int>(k)); });
        elementFlow->addWidget(button);
    }
    column->addWidget(elements);
    auto* tracks = new QWidget;
    auto* trackFlow = new shell::FlowLayout(tracks, 4);
    const auto trackNames = s.document().trackNames();
    const int track = std::clamp(s.document().trackIndex(), 0, std::max(0, static_cast<int>(trackNames.size()) - 1));
    for (std::size_t k = 0; k < trackNames.size(); ++k) {
        auto* button = chip(qs(trackNames[k]), "rollTrack" + QString::number(k), static_cast<int>(k) == track);
        connect(button, &QPushButton::clicked, this,
                [this, k] { m_state->document().chooseTrack(static_cast<int>(k)); });
        trackFlow->addWidget(button);
    }
    const auto variations = s.document().chordVariations();
    // A choice is offered only from two variations up. The labels count from one and the index
    // from zero, so "CV1" passes 0 to chooseChordVariation().
    if (variations.size() >= 2) {
        auto* cv = new QComboBox;
        cv->setObjectName("rollCv");
        for (std::size_t v = 0; v < variations.size(); ++v)
            cv->addItem("CV" + QString::number(v + 1));
        cv->setCurrentIndex(std::clamp(s.document().variationIndex(), 0, static_cast<int>(variations.size()) - 1));
        // activated() is sent for the user's choices and not for setCurrentIndex(), so building
        // the box does not choose anything by itself.
        connect(cv, &QComboBox::activated, this, [this](int v) { m_state->document().chooseChordVariation(v); });
        trackFlow->addWidget(cv);
    }
    const auto refs = s.document().patternRefs();
    if (refs.size() >= 2) {
        auto* patterns = new QComboBox;
        patterns->setObjectName("rollPattern");
        for (const formats::ChordVariationRef& ref : refs)
            patterns->addItem(translated("Pattern {p} (nga tick {s})",
                                         {{"p", std::to_string(ref.pattern)}, {"s", std::to_string(ref.start)}}));
        patterns->setCurrentIndex(std::clamp(s.document().patternIndex(), 0, static_cast<int>(refs.size()) - 1));
        connect(patterns, &QComboBox::activated, this, [this](int p) { m_state->document().choosePattern(p); });
        trackFlow->addWidget(patterns);
    }
    column->addWidget(tracks);
    return header;
}

// Under the toolbar rather than in its scrolling row, where a narrow page would hide it past the right edge.
QWidget* MidiEditorView::buildSharedNotice()
{
    MidiEditorState& s = *m_state;
    if (!s.document().editedPattern())
        return nullptr;
    // A pattern used in fewer than two places is not shared, and the notice is left out; the
    // caller tests for null.
    const std::vector<std::string> places = s.document().patternUsePlaces(*s.document().editedPattern());
    if (places.size() < 2)
        return nullptr;
    // At most six places are named, while the count tells them all: with nine places the text says
    // 9 and lists the first six.
    std::vector<std::string> first(places.begin(), places.begin() + std::min<std::size_t>(6, places.size()));
    auto* notice = new QWidget;
    auto* row = new QHBoxLayout(notice);
    row->setContentsMargins(0, 0, 0, 0);
    auto* icon = new QLabel;
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(16, 16));
    row->addWidget(icon, 0, Qt::AlignTop);
    auto* shared = new QLabel(translated("ky pattern përdoret në {n} vende ({w}); ndryshimi hyn vetëm këtu",
                                         {{"n", std::to_string(places.size())}, {"w", shell::joined(first, ", ")}}));
    shared->setObjectName("rollShared");
    shared->setStyleSheet("color: #2E6E9E;");
    shared->setWordWrap(true);
    row->addWidget(shared, 1);
    return notice;
}

// Buttons read the state once, while they are built, and their handlers only change the state; the
// new look comes with the render that follows. What differs between two states is therefore
// decided here and not in the handlers.
QWidget* MidiEditorView::buildToolbar()
{
    MidiEditorState& s = *m_state;
    auto* bar = new QWidget;
    bar->setObjectName("rollToolbar");
    bar->setMinimumHeight(42);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    // The toolbar wraps onto a second row rather than scrolling sideways: every control (Loop A-B, the position,
    // the clip's summary) stays in sight however narrow the page.
    auto* left = new QWidget;
    left->setObjectName("rollToolbarRow");
    auto* leftRow = new shell::FlowLayout(left, 6);
    const auto gap = [leftRow] { leftRow->addItem(new QSpacerItem(8, 0)); };
    // Every tool the gestures can hold needs an entry in rollTools(), because the result is used
    // for the tip below without a test for the end of the list.
    const auto currentTool = std::ranges::find(rollTools(), s.gestures().tool(), &RollToolInfo::tool);
    auto* tools = toolButton(translated("MIDI Tools"), "rollToolsBtn", s.viewport().toolsPanelShown());
    tools->setToolTip(translated("MIDI Tools: laps, gomë, gërshërë, ngjitës") + " — " + translated(currentTool->text));
    // The tools panel has its own switch beside openPanel(), so it can be open together with a
    // side panel; buildEditingArea() places the two next to each other.
    connect(tools, &QPushButton::clicked, this, [this] {
        m_state->viewport().setToolsPanelShown(!m_state->viewport().toolsPanelShown());
        scheduleRender();
    });
    leftRow->addWidget(tools);
    auto* view = toolButton(translated("Pamja"), "rollViewBtn", s.viewport().openPanel() == Panel::view);
    view->setToolTip(translated("Zoom, velocity, Drum Map, shkurtoret"));
    connect(view, &QPushButton::clicked, this, [this] { m_state->viewport().togglePanel(Panel::view); });
    leftRow->addWidget(view);
    auto* quantize = toolButton(translated("Quantize"), "rollQuantBtn", s.viewport().openPanel() == Panel::quant);
    connect(quantize, &QPushButton::clicked, this, [this] { m_state->viewport().togglePanel(Panel::quant); });
    leftRow->addWidget(quantize);
    auto* ops = toolButton(translated("Edit"), "rollOpsBtn", s.viewport().openPanel() == Panel::ops);
    ops->setToolTip(translated("Copy, Paste, Delete, Volumi, Transpose"));
    connect(ops, &QPushButton::clicked, this, [this] { m_state->viewport().togglePanel(Panel::ops); });
    leftRow->addWidget(ops);
    if (s.transport().canOpenChordPads()) {
        auto* pads = toolButton(translated("Chord Pads"), "rollChordPadsBtn", false);
        pads->setToolTip(translated("Chord Pads: shkrim i zgjuar me akorde, strum kitare dhe pattern synth"));
        connect(pads, &QPushButton::clicked, this, [this] { openChordPads(); });
        leftRow->addWidget(pads);
    }
    auto* transport =
        toolButton(translated("Transport"), "rollTransportBtn", s.viewport().openPanel() == Panel::transport);
    transport->setToolTip(translated("Transport, tempo dhe metri"));
    connect(transport, &QPushButton::clicked, this, [this] { m_state->viewport().togglePanel(Panel::transport); });
    leftRow->addWidget(transport);
    auto* file = toolButton(translated("Import / Export"), "rollFileBtn", s.viewport().openPanel() == Panel::file);
    connect(file, &QPushButton::clicked, this, [this] { m_state->viewport().togglePanel(Panel::file); });
    leftRow->addWidget(file);
    // The button needs an embedded page, a host that supplied the link, and a document that may be
    // changed; in the dialog the context is null, so it does not appear.
    if (MidiEditorContext* context = s.page().embedded ? s.page().context : nullptr;
        context && context->measureLink && !s.document().isReadOnly()) {
        auto* measure = toolButton(translated("Measure"), "rollMeasure", false);
        measure->setToolTip(translated("Measure: shto ose hiq masa"));
        connect(measure, &QPushButton::clicked, this, [this] {
            // The host's dialog runs the editor's commit first and rebuilds the page when the style changes.
            if (MidiEditorContext* host = m_state->page().context; host && host->measureLink)
                host->measureLink();
        });
        leftRow->addWidget(measure);
    }
    gap();
    // The grid is a quantize setting: choosing it here re-runs a quantize that is on and forgets the preset name.
    auto* grid = new QComboBox;
    grid->setObjectName("rollGrid");
    for (const NoteLength& length : noteLengthTable())
        grid->addItem(qs(length.label), length.ticks);
    // No grid is stored as one tick, the smallest step.
    grid->addItem(translated("pa grilë"), 1);
    // Values of 1 and below all select the entry for no grid. A grid that is in neither the table
    // nor that entry gives -1, and the box then shows no choice.
    grid->setCurrentIndex(grid->findData(s.viewport().gridTicks() <= 1 ? 1 : s.viewport().gridTicks()));
    grid->setMaxVisibleItems(25);
    connect(grid, &QComboBox::activated, this, [this, grid](int index) {
        const int ticks = grid->itemData(index).toInt();
        m_state->quantizeControls().changeQuantizeSetting([ticks](QuantizeSettings& q) { q.grid = ticks; });
    });
    leftRow->addWidget(grid);
    gap();
    auto* play =
        toolButton(s.transport().isPlaying() ? "■ " + translated("Ndalo (Space)") : "▶ " + translated("Luaj (Space)"),
                   "rollPlay", s.transport().isPlaying());
    connect(play, &QPushButton::clicked, this, [this] { m_state->transport().togglePlay(); });
    leftRow->addWidget(play);
    // A read-only document gets neither recording nor auto quantize, and further down no apply
    // button, since all of them serve to change the notes.
    if (!s.document().isReadOnly()) {
        auto* record =
            toolButton("● " + (s.transport().isRecording() ? translated("Ndal regjistrimin") : translated("Regjistro")),
                       "rollRecord", s.transport().isRecording());
        connect(record, &QPushButton::clicked, this, [this] { m_state->transport().toggleRecording(); });
        leftRow->addWidget(record);
        const std::string keyText = s.transport().autoQuantizeKeyText();
        auto* autoQuant = toolButton(translated("AQ"), "rollAutoQuant", s.transport().autoQuantizeOn());
        autoQuant->setToolTip(translated("Auto Quantize ON/OFF ({k})", {{"k", keyText}}));
        connect(autoQuant, &QPushButton::clicked, this, [this] { m_state->transport().toggleAutoQuantize(); });
        leftRow->addWidget(autoQuant);
    }
    auto* metronome = toolButton(translated("Metronomi"), "rollMetro", s.transport().metronomeOn());
    metronome->setToolTip(translated("Metronomi ON/OFF"));
    connect(metronome, &QPushButton::clicked, this, [this] { m_state->transport().toggleMetronome(); });
    leftRow->addWidget(metronome);
    const std::vector<std::string> trackNames = s.document().trackNames();
    if (trackNames.size() >= 2) {
        const bool anyShown = !s.viewport().ghostClips().empty();
        auto* others = toolButton(translated("Pistat e tjera"), "rollTracksBtn", anyShown);
        others->setToolTip(translated("Pistat e tjera: shfaq notat e Drums, Bass, Perc, Acc... bashkë me këtë pistë"));
        connect(others, &QPushButton::clicked, this, [this] { openGhostTracksDialog(); });
        leftRow->addWidget(others);
        for (const int track : s.viewport().ghostTracks()) {
            // The edited track is already drawn as the main one. The range test guards the name
            // lookup below, since a stored track number may not exist in the current list.
            if (track == s.document().trackIndex() || track < 0 || track >= static_cast<int>(trackNames.size()))
                continue;
            auto* ghostChip = new QPushButton(qs(trackNames[static_cast<std::size_t>(track)]));
            ghostChip->setObjectName(QString("rollGhost%1").arg(track));
            ghostChip->setStyleSheet(
                QString("QPushButton { background: %1; color: black; font-size: 11px; border-radius: 8px;"
                        " padding: 2px 8px; }")
                    .arg(QColor(static_cast<QRgb>(RollViewport::ghostColour(track))).name()));
            connect(ghostChip, &QPushButton::clicked, this,
                    [this, track] { m_state->viewport().toggleGhostTrack(track); });
            leftRow->addWidget(ghostChip);
        }
    }
    auto* loopZone = toolButton(translated("Loop A-B"), "rollLoopZone", s.gestures().hasLoop());
    // The loop's ends are read only when there is a loop, as they are empty otherwise.
    loopZone->setToolTip(s.gestures().hasLoop()
                             ? translated("Loop A-B ({a} – {b}). Kliko për ta hequr.",
                                          {{"a", s.transport().formatBarBeat(*s.gestures().loopStart())},
                                           {"b", s.transport().formatBarBeat(*s.gestures().loopEnd())}})
                             : translated("Loop A-B: tërhiq te shiriti i gjelbër sipër vizores, ose zgjidh nota dhe "
                                          "kliko këtu"));
    connect(loopZone, &QPushButton::clicked, this, [this] { m_state->transport().loopZoneCommand(); });
    leftRow->addWidget(loopZone);
    gap();
    auto* position = new QLabel(qs(s.positionText(s.transport().playheadTick())));
    // paintPlayheadFrame() finds this label, and the count-in label further down, by name to
    // update them between renders; under another name they would stand still during playback.
    position->setObjectName("rollPosition");
    position->setStyleSheet(QString("QLabel { background: black; color: %1; font-family: monospace; font-size: 14px;"
                                    " padding: 2px 6px; }")
                                .arg(shell::colourName(shell::ColourRole::accent)));
    leftRow->addWidget(position);
    const auto [summarySource, summaryValues] = s.document().clipSummary();
    const std::string summary = m_context.translate(summarySource, summaryValues);
    auto* facts = new QLabel(qs(summary));
    facts->setObjectName("rollSummary");
    leftRow->addWidget(facts);
    // Each render takes the host's items out of the old toolbar first, so here they are placed and
    // shown again in their original order.
    for (const QPointer<QWidget>& item : m_hostItems)
        if (item) {
            leftRow->addWidget(item);
            item->show();
        }
    row->addWidget(left, 1);
    // Outside the wrapping row, so that the beats still to go stay at the row's end.
    auto* countLeft = new QLabel;
    countLeft->setObjectName("rollCountLeft");
    countLeft->setStyleSheet("QLabel { color: #E53935; font-weight: bold; font-family: monospace; font-size: 14px; }");
    // Three beats to go read "-3". The label is built even when there is no count-in, merely
    // hidden, so that a playhead frame can show it without a render.
    if (const std::optional<std::int64_t> beats = s.transport().countInBeatsLeft())
        countLeft->setText("-" + QString::number(*beats));
    countLeft->setVisible(s.transport().countInBeatsLeft().has_value());
    row->addWidget(countLeft);
    if (!s.document().isReadOnly()) {
        auto* apply = new QPushButton("✓ " + translated("Zbato te stili"));
        apply->setObjectName("rollApply");
        apply->setEnabled(s.document().hasUnappliedChanges());
        connect(apply, &QPushButton::clicked, this, [this] { m_state->document().applyToStyle(); });
        row->addWidget(apply);
    }
    if (s.page().embedded && s.page().context) {
        const bool full = s.page().context->fullScreen;
        auto* fullButton = toolButton(
            full ? translated("Dil nga gjithë ekrani (F11)") : translated("Gjithë ekrani (F11)"), "rollFull", full);
        // The page changes its size with the switch, so a fit is asked for as well; the next
        // render carries it out once the new grid is laid out.
        connect(fullButton, &QPushButton::clicked, this, [this] {
            MidiEditorContext* context = m_state->page().context;
            if (context && context->fullScreenLink)
                context->fullScreenLink();
            m_state->viewport().setFitRequested(true);
            scheduleRender();
        });
        row->addWidget(fullButton);
    }
    return bar;
}

// Places canvases of full content size in scroll areas that show a part of them. The grid's scroll
// bars lead, and the ruler, key column and velocity lane follow. Side and tools panels float above
// and belong to no layout. Without a clip there is just a notice, and the pointers to the
// canvases' scroll areas stay null.
QWidget* MidiEditorView::buildEditingArea(int pageHeight)
{
    MidiEditorState& s = *m_state;
    auto* area = new QWidget;
    area->setObjectName("rollArea");
    auto* stack = new QVBoxLayout(area);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    if (!s.document().clip()) {
        auto* empty = new QLabel(translated("Ky track s'ka nota në këtë element."));
        empty->setObjectName("rollEmpty");
        empty->setAlignment(Qt::AlignCenter);
        stack->addWidget(empty, 1);
        return area;
    }
    const EditClip& clip = *s.document().clip();
    const int keyWidth = s.viewport().keyColumnWidth();
    // Rounded up, so that a width of 1200.2 pixels gets 1201 and the last part of the clip is not
    // cut off.
    const int width = static_cast<int>(std::ceil(s.viewport().canvasWidth()));
    const int height = static_cast<int>(std::ceil(s.viewport().canvasHeight()));
    // A loop zone counts only with both ends set and the start before the end; an empty or
    // reversed one is not drawn.
    const std::optional<TickRange> loop =
        s.gestures().loopStart() && s.gestures().loopEnd() && *s.gestures().loopStart() < *s.gestures().loopEnd()
            ? std::optional<TickRange>({*s.gestures().loopStart(), *s.gestures().loopEnd()})
            : std::nullopt;

    // Ruler row.
    auto* rulerRow = new QHBoxLayout;
    rulerRow->setSpacing(0);
    // The extra pixel matches the spacing between the key column and the grid below. With keys 60
    // wide both ruler and grid begin at 61, so bar lines and notes meet.
    rulerRow->addSpacing(keyWidth + 1);
    auto* ruler = new PainterCanvas<RulerPainter>;
    ruler->setObjectName("rollRuler");
    ruler->setFixedSize(width, 35);
    ruler->setPainter({clip.length, s.viewport().pixelsPerTick(), s.transport().playheadTick(), s.document().barTicks(),
                       s.document().beatTicks(), loop});
    ruler->installEventFilter(this);
    m_ruler = bareScrollArea(ruler, Qt::ScrollBarAlwaysOff, Qt::ScrollBarAlwaysOff);
    m_ruler->setFixedHeight(35);
    rulerRow->addWidget(m_ruler, 1);
    stack->addLayout(rulerRow);

    // Key column and grid.
    auto* rollRow = new QHBoxLayout;
    rollRow->setSpacing(1);
    auto* keys = new PainterCanvas<KeyColumnPainter>;
    keys->setObjectName("rollKeys");
    keys->setFixedSize(keyWidth, height);
    // The key names are held through a shared pointer to a constant map, so the painter copies
    // made for each playhead frame share one map. Without a drum kit the map is empty.
    keys->setPainter({s.document().isDrumTrack(), s.viewport().laneRowHeight(), s.viewport().drumRows(),
                      std::make_shared<const std::map<int, std::string>>(s.viewport().drumKitKeyNames()
                                                                             ? s.viewport().drumKitKeyNames()->keys
                                                                             : std::map<int, std::string>()),
                      s.transport().litPitches()});
    keys->installEventFilter(this);
    m_keys = bareScrollArea(keys, Qt::ScrollBarAlwaysOff, Qt::ScrollBarAlwaysOff);
    m_keys->setFixedWidth(keyWidth);
    rollRow->addWidget(m_keys);
    auto* grid = new PainterCanvas<NoteGridPainter>;
    grid->setObjectName("rollNoteGrid");
    grid->setFixedSize(width, height);
    NoteGridPainter gridPainter;
    gridPainter.clip = clip;
    gridPainter.selection = s.selection();
    gridPainter.pixelsPerTick = s.viewport().pixelsPerTick();
    gridPainter.rowHeight = s.viewport().laneRowHeight();
    gridPainter.playheadTick = s.transport().playheadTick();
    gridPainter.barTicks = s.document().barTicks();
    gridPainter.beatTicks = s.document().beatTicks();
    // With no grid the lines fall back to the beats: a grid of 1 tick and beats of 480 give a line
    // every 480 ticks instead of one on each tick.
    gridPainter.snapTicks = s.viewport().gridTicks() > 1 ? s.viewport().gridTicks() : s.document().beatTicks();
    gridPainter.drumRows = s.viewport().drumRows();
    for (const auto& [ghost, colour] : s.viewport().ghostClips())
        gridPainter.ghostTracks.push_back({*ghost, QColor(static_cast<QRgb>(colour))});
    // The ruler shows the zone whenever it is set; the grid shows it only while the loop is
    // switched on.
    gridPainter.loop = loop && s.gestures().loopOn() ? loop : std::nullopt;
    grid->setPainter(std::move(gridPainter));
    // Without tracking, Qt sends moves only while a button is down, and the resize handle, cursor
    // and pencil preview would not follow the pointer.
    grid->setMouseTracking(true);
    grid->installEventFilter(this);
    m_gridCanvas = grid;
    // As a child of the grid the overlay scrolls with it, so both use the same positions. It lets
    // the mouse through, or the grid beneath would get no events.
    auto* overlay = new PainterCanvas<NoteOverlayPainter>(grid);
    overlay->setObjectName("rollOverlay");
    overlay->setAttribute(Qt::WA_OpaquePaintEvent, false); // drawn over the grid, which shows through
    overlay->setAttribute(Qt::WA_TransparentForMouseEvents);
    overlay->setGeometry(0, 0, width, height);
    m_overlay = overlay;
    // A new canvas starts with the default cursor and a new overlay without a painter, so both are
    // brought up to date although the pointer has not moved.
    updateGridCursor();
    updateHoverOverlay();
    m_grid = bareScrollArea(grid, Qt::ScrollBarAlwaysOff, Qt::ScrollBarAsNeeded);
    m_grid->setObjectName("rollGridScroll");
    // The viewport is watched as well as the canvas, because the zoom with Ctrl and the wheel is
    // handled there, before the scroll area can scroll.
    m_grid->viewport()->installEventFilter(this);
    rollRow->addWidget(m_grid, 1);
    stack->addLayout(rollRow, 1);
    // The scroll bars are new with each body, so the links are made again each time.
    follow(m_grid->verticalScrollBar(), m_keys->verticalScrollBar());
    follow(m_grid->horizontalScrollBar(), m_ruler->horizontalScrollBar());

    // The scroll strip.
    auto* stripRow = new QHBoxLayout;
    stripRow->addSpacing(keyWidth + 1);
    stripRow->addWidget(new RollScrollStrip(m_grid->horizontalScrollBar()), 1);
    stack->addLayout(stripRow);

    if (s.viewport().velocityLaneShown()) {
        // The page's height picks one of two lane sizes: from 520 pixels up the canvas is 62 high,
        // below that 38, each in an area two pixels higher.
        const bool tall = pageHeight >= 520;
        auto* laneRow = new QHBoxLayout;
        laneRow->setSpacing(1);
        auto* label = new QLabel(translated("Vel"));
        label->setObjectName("rollVelLabel");
        label->setFixedWidth(keyWidth);
        label->setAlignment(Qt::AlignCenter);
        laneRow->addWidget(label);
        auto* lane = new PainterCanvas<VelocityLanePainter>;
        lane->setObjectName("rollVelocity");
        lane->installEventFilter(this);
        lane->setFixedSize(width, tall ? 62 : 38);
        lane->setPainter({clip, s.selection(), s.viewport().pixelsPerTick()});
        m_laneCanvas = lane;
        m_lane = bareScrollArea(lane, Qt::ScrollBarAlwaysOff, Qt::ScrollBarAlwaysOff);
        m_lane->setFixedHeight(tall ? 64 : 40);
        laneRow->addWidget(m_lane, 1);
        stack->addLayout(laneRow);
        follow(m_grid->horizontalScrollBar(), m_lane->horizontalScrollBar());
    }
    if (s.viewport().eventListShown())
        stack->addWidget(buildEventList());

    if (s.viewport().openPanel() != Panel::none) {
        const Panel open = s.viewport().openPanel();
        // A panel that render() kept is only refreshed, so its widgets and their focus stay. A new
        // one has its kind and shape stored, which render() compares next time to decide whether
        // it may stay.
        if (m_sidePanel)
            refreshSidePanel(open, *m_sidePanel);
        else {
            m_sidePanel = buildSidePanel(open);
            m_sidePanelKind = open;
            m_sidePanelShape = sidePanelShape(open);
        }
        QFrame* panel = m_sidePanel;
        // Changing the parent hides a widget, so it has to be shown again, and raised above the
        // layout's widgets, which it overlaps.
        panel->setParent(area);
        panel->move(8, 8);
        panel->show();
        panel->raise();
    }
    if (s.viewport().toolsPanelShown()) {
        if (m_toolsPanel)
            refreshToolsPanel(*m_toolsPanel);
        else
            m_toolsPanel = buildToolsPanel();
        QFrame* panel = m_toolsPanel;
        panel->setParent(area);
        panel->show();
        // Beside an open side panel, not over it.
        const QWidget* other =
            area->findChild<QFrame*>(s.viewport().openPanel() == Panel::view        ? "rollViewPanel"
                                     : s.viewport().openPanel() == Panel::quant     ? "rollQuantPanel"
                                     : s.viewport().openPanel() == Panel::file      ? "rollFilePanel"
                                     : s.viewport().openPanel() == Panel::transport ? "rollTransportPanel"
                                                                                    : "rollOpsPanel");
        // The open panel starts at 8, so its width plus 16 leaves a gap of 8: a panel 240 wide
        // ends at 248, and the tools begin at 256. The name lookup ends in the last panel's name
        // even when none is open, hence the second test.
        panel->move(other && s.viewport().openPanel() != Panel::none ? other->width() + 16 : 8, 8);
        panel->raise();
    }
    return area;
}

// The page is marked as embedded before it is moved into the view, since the view's constructor
// already renders and decides on the header and the host's buttons by that mark. The view starts
// without a parent, and setWidget() makes the scroll area its owner.
EmbeddedMidiEditor::EmbeddedMidiEditor(MidiEditorPage page, shell::PageContext& context,
                                       std::vector<QWidget*> hostToolbarItems, QWidget* parent)
    : QScrollArea(parent)
{
    setObjectName("midiEditorEmbedded");
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The view follows the area's width, so its toolbar wraps instead of scrolling sideways;
    // vertical scrolling starts where the view's minimum height exceeds the area.
    setWidgetResizable(true);
    page.embedded = true;
    m_view = new MidiEditorView(std::move(page), context, nullptr, std::move(hostToolbarItems));
    QFont compact = m_view->font();
    compact.setPointSizeF(compact.pointSizeF() * 0.9);
    m_view->setFont(compact);
    setWidget(m_view);
}

void EmbeddedMidiEditor::resizeEvent(QResizeEvent* event)
{
    // The minimum height depends on the width, as a narrower page needs more rows. It is set
    // before the base class handles the event, so that the view is laid out with the new value.
    m_view->setMinimumHeight(static_cast<int>(layoutMinHeight(viewport()->width())));
    QScrollArea::resizeEvent(event);
}

// Clearing embedded and context gives the page its own header and takes away the measure and
// full-screen buttons, which need a host.
MidiEditorDialog::MidiEditorDialog(MidiEditorPage page, shell::PageContext& context, QWidget* parent) : QDialog(parent)
{
    setObjectName("midiEditorDialog");
    page.embedded = false;
    page.context = nullptr;
    auto* column = new QVBoxLayout(this);
    m_view = new MidiEditorView(std::move(page), context, this);
    column->addWidget(m_view, 1);
    const MidiEditorState& s = m_view->state();
    std::string title = "MIDI Editor · " + s.document().styleName();
    if (s.document().isReadOnly())
        title += "  (" + context.translate("vetëm për parë") + ")";
    setWindowTitle(qs(title));
    auto* heading = new QLabel(windowTitle());
    heading->setObjectName("rollTitle");
    QFont font = heading->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.2);
    heading->setFont(font);
    // Inserted at the top afterwards, because the title is taken from the state that exists only
    // once the view has been made.
    column->insertWidget(0, heading);
    auto* buttons = new QDialogButtonBox;
    auto* close = buttons->addButton(qs(context.translate("Mbyll")), QDialogButtonBox::RejectRole);
    close->setObjectName("rollClose");
    connect(close, &QPushButton::clicked, this, &MidiEditorDialog::reject);
    column->addWidget(buttons);
    // Sized by the main window, also when opened over another dialog.
    QWidget* window = parent ? parent->window() : nullptr;
    // Climbs from dialog to dialog to the outermost window and takes the size from that one. A
    // main window of 1280 by 800 gives 1200 by 580; a small one still gives at least 480 by 360.
    while (window && window->parentWidget())
        window = window->parentWidget()->window();
    if (window)
        resize(std::max(480, window->width() - 80), std::max(360, window->height() - 220));
    else
        resize(1100, 700);
    // The page takes the keys from the start, rather than the first button in the dialog.
    m_view->setFocus();
}

// The close button comes here, as do Esc and the window's own close, which QDialog turns into a
// reject. If the user keeps the changes open, nothing has been closed yet and the editor goes on;
// otherwise the state is closed while the dialog is still whole.
void MidiEditorDialog::reject()
{
    if (!m_view->mayClose())
        return;
    m_view->state().close();
    QDialog::reject();
}

// Blocks in exec() until the editor is closed and destroys the dialog on return. The workspace and
// the context are referred to and not copied, so they have to live until then.
void openMidiEditorDialog(shell::PageContext& context, merge::MergeWorkspace& workspace, const std::string& bank,
                          int slot, std::optional<formats::KorfItem> fixedStyle, int element, QWidget* parent)
{
    MidiEditorPage page;
    page.workspace = &workspace;
    page.bank = bank;
    page.slot = slot;
    page.fixedStyle = std::move(fixedStyle);
    page.element = element;
    // The editor is modal: the settings open over it, and its keys wait until they close.
    page.audioSetup.showAudioMidi = [&context, parent] {
        // Looked up when the settings are opened and not now, because the editor dialog, which is
        // the modal window by that time, does not exist yet.
        QWidget* over = QApplication::activeModalWidget();
        devices::showAudioMidiSettings(context, over ? over : parent,
                                       {devices::midiIn(), devices::midiOutputs(), devices::bleMidi()});
    };
    page.audioSetup.vstSlotName = [](int plugin) { return devices::vstSlotName(plugin); };
    page.audioSetup.showVstEditor = [](int plugin) { devices::showVstEditor(plugin); };
    MidiEditorDialog dialog(std::move(page), context, parent);
    dialog.exec();
}

// The light path for a moving playhead: painters are copied, given the new position and set again,
// with no widget rebuilt. If there is no clip or canvas to paint, a render is queued instead.
void MidiEditorView::paintPlayheadFrame()
{
    const MidiEditorState& s = *m_state;
    if (!s.document().clip() || !m_gridCanvas || !m_gridCanvas->painter()) {
        scheduleRender();
        return;
    }
    const std::int64_t at = s.transport().playheadTick();
    NoteGridPainter grid = *m_gridCanvas->painter();
    grid.playheadTick = at;
    // Recording adds notes without a render, so the clip and the selection are renewed in the grid
    // and the lane as well; otherwise the clip of the last painter stays.
    if (s.transport().isRecording()) {
        grid.clip = *s.document().clip();
        grid.selection = s.selection();
        if (m_laneCanvas && m_laneCanvas->painter())
            m_laneCanvas->setPainter({*s.document().clip(), s.selection(), s.viewport().pixelsPerTick()});
    }
    m_gridCanvas->setPainter(std::move(grid));
    if (m_ruler)
        if (auto* ruler = dynamic_cast<PainterCanvas<RulerPainter>*>(m_ruler->widget()); ruler && ruler->painter()) {
            RulerPainter painter = *ruler->painter();
            painter.playheadTick = at;
            ruler->setPainter(painter);
        }
    if (m_keys)
        if (auto* keys = dynamic_cast<PainterCanvas<KeyColumnPainter>*>(m_keys->widget()); keys && keys->painter()) {
            KeyColumnPainter painter = *keys->painter();
            // The keys that sound change with the playhead, so the key column gets them in each
            // frame too.
            painter.litPitches = s.transport().litPitches();
            keys->setPainter(painter);
        }
    if (auto* position = findChild<QLabel*>("rollPosition"))
        position->setText(qs(s.positionText(at)));
    if (auto* countLeft = findChild<QLabel*>("rollCountLeft")) {
        const std::optional<std::int64_t> beats = s.transport().countInBeatsLeft();
        countLeft->setVisible(beats.has_value());
        countLeft->setText(beats ? "-" + QString::number(*beats) : QString());
    }
    // Following the playhead can ask for a new scroll position, and since no render follows this
    // frame, it is applied here.
    applyPendingOffsets();
}

// Turns the key into the editor's own form and lets the state decide. A key without a name, or one
// the state does not use, goes on to QWidget, so that a parent can still handle it.
void MidiEditorView::keyPressEvent(QKeyEvent* event)
{
    EditorKey key;
    key.key = shell::logicalKeyName(*event);
    const Qt::KeyboardModifiers held = event->modifiers();
    key.ctrl = held & Qt::ControlModifier;
    key.shift = held & Qt::ShiftModifier;
    key.alt = held & Qt::AltModifier;
    key.repeat = event->isAutoRepeat();
    // Typing never runs a command: a field of a panel, or a cell of the event list being edited.
    const QWidget* focus = QApplication::focusWidget();
    // The focus is passed on as a flag instead of ending the function here, so the state decides
    // what a key does while a text field or number box is being edited.
    key.textFocus = qobject_cast<const QLineEdit*>(focus) || qobject_cast<const QAbstractSpinBox*>(focus);
    if (!key.key.empty() && m_state->handleKey(key)) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Runs the commands that need a window of the page's own. False tells the state that the id is not
// one of these.
bool MidiEditorView::openPageCommand(const std::string& id)
{
    if (id == "velocity")
        openVelocityDialog();
    else if (id == "shortcuts")
        openShortcutsDialog();
    else if (id == "help")
        openManual();
    else
        return false;
    return true;
}

} // namespace brovane::midi_editor
