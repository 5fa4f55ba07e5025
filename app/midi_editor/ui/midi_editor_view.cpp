#include "app/midi_editor/ui/midi_editor_view.h"

#include "app/chord_pads/ui/chord_pads_window.h"
#include "app/devices/engine_binding.h"
#include "app/devices/midi_devices.h"
#include "app/devices/ui/audio_midi_settings_page.h"
#include "app/devices/virtual_outputs.h"

#include "app/shell/interaction.h"
#include "app/shell/text_helpers.h"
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

template <typename Painter> void PainterCanvas<Painter>::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (m_painter)
        m_painter->paint(painter, QSizeF(size()));
}

namespace {

QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}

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

QPushButton* chip(const QString& text, const QString& key, bool selected)
{
    auto* button = new QPushButton(text);
    button->setObjectName(key);
    button->setCheckable(true);
    button->setChecked(selected);
    button->setStyleSheet(selected ? "QPushButton { background: #2E5E7E; color: white; border-radius: 10px;"
                                     " padding: 3px 10px; }"
                                   : "QPushButton { background: #33373D; color: #DDDDDD; border-radius: 10px;"
                                     " padding: 3px 10px; }");
    return button;
}

QPushButton* toolButton(const QString& text, const QString& key, bool highlighted)
{
    auto* button = new QPushButton(text);
    button->setObjectName(key);
    button->setToolTip(text);
    button->setStyleSheet(highlighted ? "QPushButton { background: #2E5E7E; color: white; padding: 4px 8px; }"
                                      : "QPushButton { padding: 4px 8px; }");
    return button;
}

// Scales the ruler's, the key column's and the lane's positions with the grid's.
void follow(QScrollBar* leader, QScrollBar* follower)
{
    QObject::connect(leader, &QScrollBar::valueChanged, follower, [follower](int value) {
        const int clamped = std::clamp(value, 0, follower->maximum());
        if (follower->value() != clamped)
            follower->setValue(clamped);
    });
}

enum EventListColumn { colNumber, colStart, colTick, colNote, colVelocity, colLength, colEnd };

} // namespace

// --- the scroll strip ---

RollScrollStrip::RollScrollStrip(QScrollBar* target, QWidget* parent) : QWidget(parent), m_target(target)
{
    setObjectName("rollHBar");
    setFixedHeight(14);
    connect(target, &QScrollBar::valueChanged, this, qOverload<>(&QWidget::update));
    connect(target, &QScrollBar::rangeChanged, this, qOverload<>(&QWidget::update));
}

std::optional<ScrollThumb> RollScrollStrip::thumb() const
{
    return scrollThumb(width(), m_target->pageStep(), m_target->maximum(), m_target->value());
}

void RollScrollStrip::paintEvent(QPaintEvent*)
{
    const std::optional<ScrollThumb> t = thumb();
    if (!t)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 24));
    painter.drawRoundedRect(QRectF(0, 3, width(), 8), 4, 4);
    painter.setBrush(QColor(0x8A, 0x90, 0x9B));
    painter.drawRoundedRect(QRectF(t->start, 1, t->length, 12), 5, 5);
}

void RollScrollStrip::mousePressEvent(QMouseEvent* event)
{
    m_lastX = event->position().x();
    if (const std::optional<ScrollThumb> t = thumb())
        m_target->setValue(static_cast<int>(std::lround(scrollOffsetAfterPress(*t, m_target->maximum(), m_lastX))));
}

void RollScrollStrip::mouseMoveEvent(QMouseEvent* event)
{
    const double x = event->position().x();
    if (const std::optional<ScrollThumb> t = thumb())
        m_target->setValue(static_cast<int>(
            std::lround(scrollOffsetAfterDrag(*t, m_target->maximum(), m_target->value(), x - m_lastX))));
    m_lastX = x;
}

// --- the page ---

namespace {

std::function<void(MidiEditorServices&)>& midiDevicesFill()
{
    static std::function<void(MidiEditorServices&)> fill;
    return fill;
}

// The program's MIDI devices, when they run (a page made before them, or without them, has none).
void fillMidiDevices(MidiEditorServices& services)
{
    if (midiDevicesFill()) {
        midiDevicesFill()(services);
        return;
    }
    try {
        services.midiOutputs = &devices::midiOutputs();
        devices::MidiIn& inputs = devices::midiIn();
        services.midiInputNames = [&inputs] { return inputs.devices(); };
        services.listenMidiInput = [&inputs](int position, devices::MidiListener listener) {
            return inputs.listen(position, std::move(listener));
        };
    }
    catch (const std::logic_error&) {
        services.midiOutputs = nullptr;
    }
}

} // namespace

void setEditorMidiDevices(std::function<void(MidiEditorServices&)> fill)
{
    midiDevicesFill() = std::move(fill);
}

MidiEditorView::MidiEditorView(MidiEditorPage page, shell::PageContext& context, QWidget* parent,
                               std::vector<QWidget*> hostToolbarItems)
    : QWidget(parent), m_context(context)
{
    for (QWidget* item : hostToolbarItems) {
        item->setParent(this);
        item->hide();
        m_hostItems.emplace_back(item);
    }
    setObjectName("midiEditor");
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_AcceptTouchEvents);
    MidiEditorServices services;
    services.interaction = &context.interaction;
    services.uiThread = &context.uiThread;
    services.settings = &context.settings;
    services.fileDialogs = &context.fileDialogs;
    fillMidiDevices(services);
    services.soundBanks = [] { return devices::synthSoundBanks(); };
    services.tasks = &context.tasks;
    m_state = std::make_unique<MidiEditorState>(std::move(page), services);
    m_state->setOnChange([this] { scheduleRender(); });
    m_state->setOnPlayhead([this] { paintPlayheadFrame(); });
    m_state->gestures().keyPicker = [this](const std::string& title, std::function<void(std::optional<int>)> answer) {
        pickKey(title, std::move(answer));
    };
    m_state->setPageCommand([this](const std::string& id) { return openPageCommand(id); });
    m_longPress = new QTimer(this);
    m_longPress->setSingleShot(true);
    m_longPress->setInterval(500);
    connect(m_longPress, &QTimer::timeout, this, [this] {
        // Only the select tool takes a held finger or pen, and never while two fingers zoom.
        if (m_state->gestures().tool == RollTool::select && !m_state->gestures().pinching)
            m_state->gestures().pressNoteGrid(m_longPressAt);
    });
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_language = context.translator.onLanguageChanged([this] { scheduleRender(); });
    m_state->transport().connectMidiInput();
    render();
}

MidiEditorView::~MidiEditorView()
{
    m_state->setOnChange(nullptr);
    m_state->setOnPlayhead(nullptr);
    m_state->gestures().keyPicker = nullptr;
    m_state->setPageCommand(nullptr);
    m_state->close();
}

QString MidiEditorView::translated(std::string_view source, const shell::TextParams& params) const
{
    return qs(m_context.translate(source, params));
}

bool MidiEditorView::mayClose()
{
    return m_state->document().confirmDiscard();
}

void MidiEditorView::scheduleRender()
{
    if (m_state->gestures().pressPoint && m_gridCanvas) {
        paintDragFrame();
        return;
    }
    if (m_renderQueued)
        return;
    m_renderQueued = true;
    QTimer::singleShot(0, this, [this] {
        if (m_renderQueued)
            render();
    });
}

void MidiEditorView::renderNow()
{
    render();
}

void MidiEditorView::reportAxes()
{
    if (!m_grid)
        return;
    QScrollBar* h = m_grid->horizontalScrollBar();
    QScrollBar* v = m_grid->verticalScrollBar();
    m_state->viewport().horizontal = {true, static_cast<double>(h->value()),
                                      static_cast<double>(m_grid->viewport()->width()),
                                      static_cast<double>(h->maximum())};
    m_state->viewport().vertical = {true, static_cast<double>(v->value()),
                                    static_cast<double>(m_grid->viewport()->height()),
                                    static_cast<double>(v->maximum())};
}

void MidiEditorView::applyPendingOffsets()
{
    if (!m_grid)
        return;
    if (m_state->viewport().pendingHorizontalOffset)
        m_grid->horizontalScrollBar()->setValue(
            static_cast<int>(std::lround(*m_state->viewport().pendingHorizontalOffset)));
    if (m_state->viewport().pendingVerticalOffset)
        m_grid->verticalScrollBar()->setValue(
            static_cast<int>(std::lround(*m_state->viewport().pendingVerticalOffset)));
    m_state->viewport().pendingHorizontalOffset.reset();
    m_state->viewport().pendingVerticalOffset.reset();
}

void MidiEditorView::render()
{
    m_renderQueued = false;
    if (m_grid) {
        m_keepH = m_grid->horizontalScrollBar()->value();
        m_keepV = m_grid->verticalScrollBar()->value();
    }
    m_grid = m_keys = m_ruler = m_lane = nullptr;
    for (const QPointer<QWidget>& item : m_hostItems)
        if (item) {
            item->hide();
            item->setParent(this);
        }
    if (m_body) {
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
    s.viewport().rebuildDrumRows();
    if (!s.page().embedded && s.document().styleReadable())
        column->addWidget(buildHeader());
    if (!s.document().styleReadable()) {
        auto* notice = new QLabel(translated("Ky stil nuk lexohet dot."));
        notice->setObjectName("rollUnreadable");
        notice->setStyleSheet("color: #c62828; font-weight: bold;");
        column->addWidget(notice);
        column->addStretch(1);
    }
    else {
        if (s.document().clip) {
            column->addWidget(buildToolbar());
            if (QWidget* notice = buildSharedNotice())
                column->addWidget(notice);
        }
        column->addWidget(buildEditingArea(height()), 1);
    }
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

    if (m_grid) {
        const double keepH = m_keepH;
        const double keepV = m_keepV;
        QTimer::singleShot(0, m_grid, [this, keepH, keepV] {
            if (!m_grid)
                return;
            m_grid->horizontalScrollBar()->setValue(static_cast<int>(keepH));
            if (keepV >= 0)
                m_grid->verticalScrollBar()->setValue(static_cast<int>(keepV));
            reportAxes();
            if (m_state->viewport().fitRequested) {
                m_state->viewport().fitToClip();
                return; // the fit renders again and lands here with its offsets
            }
            applyPendingOffsets();
            reportAxes();
        });
    }
}

namespace {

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

} // namespace

namespace {

HeldKeys heldKeys(Qt::KeyboardModifiers modifiers)
{
    return {static_cast<bool>(modifiers & Qt::ShiftModifier), static_cast<bool>(modifiers & Qt::ControlModifier),
            static_cast<bool>(modifiers & Qt::AltModifier)};
}

} // namespace

void MidiEditorView::gridPress(PointerKind kind, RollPoint at, HeldKeys keys)
{
    setFocus(Qt::MouseFocusReason);
    MidiEditorState& s = *m_state;
    if (kind == PointerKind::mouse || s.gestures().acceptsImmediateDrag(kind, at)) {
        s.gestures().pressNoteGrid(at, keys);
        if (!s.gestures().pressPoint)
            scheduleRender();
        return;
    }
    m_longPressAt = at;
    m_longPress->start();
}

void MidiEditorView::gridDragMove(RollPoint at, HeldKeys keys)
{
    MidiEditorState& s = *m_state;
    if (s.gestures().pressPoint) {
        s.gestures().dragUpdate(at, keys);
        return;
    }
    if (m_longPress->isActive() &&
        std::hypot(at.x - m_longPressAt.x, at.y - m_longPressAt.y) >= QApplication::startDragDistance())
        m_longPress->stop(); // a moving finger scrolls the roll
}

void MidiEditorView::gridRelease()
{
    m_longPress->stop();
    if (m_state->gestures().pressPoint)
        m_state->gestures().finishDrag();
}

void MidiEditorView::paintDragFrame()
{
    const MidiEditorState& s = *m_state;
    if (!s.document().clip)
        return;
    if (m_gridCanvas && m_gridCanvas->painter()) {
        NoteGridPainter painter = *m_gridCanvas->painter();
        painter.clip = *s.document().clip;
        painter.selection = s.selection();
        painter.band.reset();
        if (s.gestures().dragPhase == DragPhase::band && s.gestures().pressPoint && s.gestures().dragPoint)
            painter.band = QRectF(QPointF(s.gestures().pressPoint->x, s.gestures().pressPoint->y),
                                  QPointF(s.gestures().dragPoint->x, s.gestures().dragPoint->y))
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
        m_laneCanvas->setPainter({*s.document().clip, s.selection(), s.viewport().pixelsPerTick});
    if (auto* status = findChild<QLabel*>("rollMessage"); status && s.statusText())
        status->setText(translated(s.statusSource(), s.statusParams()));
}

void MidiEditorView::updateGridCursor()
{
    if (!m_gridCanvas)
        return;
    if (m_state->gestures().hoverHandle) {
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

void MidiEditorView::updateHoverOverlay()
{
    if (!m_overlay)
        return;
    const MidiEditorState& s = *m_state;
    NoteOverlayPainter painter;
    painter.hoverSource = ++m_hoverSerial;
    if (s.gestures().hoverPosition && !s.gestures().pressPoint)
        painter.hover = QPointF(s.gestures().hoverPosition->x, s.gestures().hoverPosition->y);
    if (s.gestures().hoverHandle && s.document().clip)
        if (const EditNote* n = s.document().clip->find(s.gestures().hoverHandle->first)) {
            const auto [l, t, r, b] = s.viewport().noteRect(*n);
            painter.resizeMarker = ResizeMarker{QRectF(QPointF(l, t), QPointF(r, b)), s.gestures().hoverHandle->second};
        }
    const bool pencil = s.gestures().tool == RollTool::draw && !s.document().isReadOnly() && s.document().clip &&
                        painter.hover && !s.viewport().noteAt(painter.hover->x(), painter.hover->y());
    if (pencil) {
        // Where a press would write its note: the snapped start, the pencil's length, the row under the pointer.
        const QPointer<MidiEditorView> self(this);
        painter.pencilPreviewId = 1;
        painter.pencilPreview = [self](QPointF at) {
            if (!self || !self->m_state->document().clip)
                return QRectF();
            const MidiEditorState& st = *self->m_state;
            const std::int64_t last = std::max<std::int64_t>(0, st.document().clip->length - 1);
            const std::int64_t start = std::clamp<std::int64_t>(
                st.viewport().snapTick(static_cast<std::int64_t>(std::floor(at.x() / st.viewport().pixelsPerTick))), 0,
                last);
            const std::int64_t length = std::min(st.gestures().defaultNoteLength(), st.document().clip->length - start);
            const double top = st.viewport().rowTop(st.viewport().pitchAt(at.y()));
            return QRectF(static_cast<double>(start) * st.viewport().pixelsPerTick, top,
                          std::max(3.0, static_cast<double>(length) * st.viewport().pixelsPerTick),
                          st.viewport().laneRowHeight());
        };
    }
    m_overlay->setPainter(std::move(painter));
}

bool MidiEditorView::gridEvent(QEvent* event)
{
    MidiEditorState& s = *m_state;
    switch (event->type()) {
    case QEvent::MouseButtonDblClick: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton && s.gestures().tool == RollTool::select) {
            gridRelease(); // the double click's first press began a band
            s.gestures().addNoteAt(pointOf(mouse->position()));
        }
        return true;
    }
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const RollPoint at = pointOf(mouse->position());
        const PointerKind kind = pointerKind(*mouse);
        s.gestures().gridPointerDown(0, kind, at);
        if (mouse->button() == Qt::LeftButton)
            gridPress(kind, at, heldKeys(mouse->modifiers()));
        else if (mouse->button() == Qt::RightButton && !s.gestures().pressPoint)
            showContextMenu(mouse->globalPosition().toPoint(), at);
        return true;
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const RollPoint at = pointOf(mouse->position());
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
    case QEvent::Leave:
        if (s.gestures().hoverExit())
            updateGridCursor();
        updateHoverOverlay();
        return false;
    default:
        return false;
    }
}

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

void MidiEditorView::popupMenu(const std::vector<RollMenuEntry>& entries, QPoint global, const QString& idPrefix,
                               std::function<void(MidiEditorState&, const std::string&)> choose)
{
    if (entries.empty())
        return;
    auto* menu = new QMenu(this);
    menu->setObjectName(idPrefix + "Menu");
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setStyleSheet(idPrefix == "rollMenu_" ? "QMenu::item { min-height: 28px; padding: 4px 24px 4px 12px; }"
                                                : "QMenu::item { min-height: 40px; padding: 4px 24px 4px 12px; }");
    const QPointer<MidiEditorView> self(this);
    for (const RollMenuEntry& entry : entries) {
        if (entry.value.empty()) {
            menu->addSeparator();
            continue;
        }
        QString text = translated(entry.text, entry.params);
        if (!entry.hint.empty())
            text += "\t" + qs(entry.hint);
        QAction* action = menu->addAction(text);
        QString id = qs(entry.value);
        if (idPrefix != "rollMenu_" && !id.isEmpty())
            id[0] = id[0].toUpper(); // "move" is "drumMove"
        action->setObjectName(idPrefix + id);
        action->setEnabled(entry.enabled);
        if (entry.checked) {
            action->setCheckable(true);
            action->setChecked(true);
        }
        const std::string value = entry.value;
        connect(action, &QAction::triggered, this, [self, value, choose] {
            if (self) // a menu answered after the page closed does nothing
                choose(self->state(), value);
        });
    }
    menu->popup(global);
}

void MidiEditorView::showContextMenu(QPoint global, RollPoint at)
{
    popupMenu(m_state->gestures().prepareContextMenu(at), global, "rollMenu_",
              [](MidiEditorState& st, const std::string& value) { st.gestures().chooseContextMenuEntry(value); });
}

void MidiEditorView::showDrumRowMenu(QPoint global, double y)
{
    const int pitch = m_state->viewport().pitchAt(y);
    popupMenu(
        m_state->gestures().drumRowMenu(y), global, "drum",
        [pitch](MidiEditorState& st, const std::string& value) { st.gestures().chooseDrumRowEntry(pitch, value); });
}

void MidiEditorView::pickKey(const std::string& title, std::function<void(std::optional<int>)> answer)
{
    auto* dialog = new QDialog(this);
    dialog->setObjectName("drumPicker");
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(translated(title));
    auto* column = new QVBoxLayout(dialog);
    auto* list = new QWidget;
    auto* rows = new QVBoxLayout(list);
    rows->setSpacing(0);
    rows->setContentsMargins(0, 0, 0, 0);
    auto chosen = std::make_shared<std::optional<int>>();
    for (int pitch = 127; pitch >= 0; --pitch) {
        auto* entry = new QPushButton(qs(m_state->viewport().drumLabel(pitch)));
        entry->setObjectName("drumPick" + QString::number(pitch));
        entry->setFlat(true);
        entry->setStyleSheet("QPushButton { text-align: left; padding: 4px 8px; }");
        connect(entry, &QPushButton::clicked, dialog, [dialog, chosen, pitch] {
            *chosen = pitch;
            dialog->accept();
        });
        rows->addWidget(entry);
    }
    auto* scroller = new QScrollArea;
    scroller->setObjectName("drumPickList");
    scroller->setWidget(list);
    scroller->setWidgetResizable(true);
    scroller->setFixedSize(320, 420);
    column->addWidget(scroller);
    auto* cancel = new QPushButton(translated("Anulo"));
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    column->addWidget(cancel, 0, Qt::AlignRight);
    connect(dialog, &QDialog::finished, this, [answer, chosen](int) { answer(*chosen); });
    dialog->open();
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
        const bool onGrid = std::ranges::any_of(touch->points(), [&](const QEventPoint& point) {
            const QPointF global = point.globalPosition();
            return m_gridCanvas->rect().contains(m_gridCanvas->mapFromGlobal(global).toPoint()) &&
                   m_grid->viewport()->rect().contains(m_grid->viewport()->mapFromGlobal(global).toPoint());
        });
        if (!onGrid)
            return QWidget::event(event);
        reportAxes();
        m_touchOrigin = m_grid->viewport()->mapToGlobal(QPointF(0, 0));
    }
    MidiEditorState& s = *m_state;
    const PointerKind kind = pointerKind(*touch);
    // A zoom rebuilds the grid under the fingers, and the new one is laid out only later: positions are taken from
    // the screen through where the grid's view stood when the touch began, plus the grid's present scroll offsets.
    // (Window positions do not do: a window's scene origin need not be its widgets' origin.)
    const auto contentAt = [&](const QEventPoint& point) {
        const QPointF local = point.globalPosition() - m_touchOrigin;
        return RollPoint{local.x() + s.viewport().pendingHorizontalOffset.value_or(s.viewport().horizontal.offset),
                         local.y() + s.viewport().pendingVerticalOffset.value_or(s.viewport().vertical.offset)};
    };
    const bool single = touch->points().size() == 1;
    for (const QEventPoint& point : touch->points()) {
        if (point.state() == QEventPoint::Pressed) {
            s.gestures().gridPointerDown(point.id(), kind, contentAt(point));
            if (single && !s.gestures().pinching)
                gridPress(kind, contentAt(point), heldKeys(touch->modifiers()));
            else
                m_longPress->stop();
        }
        else if (point.state() == QEventPoint::Released || type == QEvent::TouchCancel) {
            s.gestures().gridPointerUp(point.id(), kind);
            if (single)
                gridRelease();
        }
        else if (point.state() == QEventPoint::Updated) {
            s.gestures().gridPointerMove(point.id(), contentAt(point)); // a stationary point keeps its stored place
            if (single && !s.gestures().pinching)
                gridDragMove(contentAt(point), heldKeys(touch->modifiers()));
        }
    }
    event->accept();
    return true;
}

bool MidiEditorView::rulerEvent(QEvent* event)
{
    MidiEditorState& s = *m_state;
    if (event->type() == QEvent::Wheel) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        const bool alt = wheel->modifiers() & Qt::AltModifier;
        // Qt swaps the wheel's axes while Alt is held.
        const QPoint delta = wheel->angleDelta();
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
            if (std::abs(at.x - m_rulerPress->x) < QApplication::startDragDistance())
                return true;
            m_rulerDragging = true;
            s.gestures().rulerDragStart(*m_rulerPress, alt, shift);
        }
        s.gestures().rulerDragUpdate(at, alt, shift);
    }
    else if (event->type() == QEvent::MouseButtonRelease && m_rulerPress) {
        if (m_rulerDragging)
            s.gestures().rulerDragEnd();
        else
            s.gestures().rulerTapUp(at);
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
    const double height = lane ? lane->height() : 38;
    if (type == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton) {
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
    if (!(modifiers & Qt::ControlModifier))
        return false;
    reportAxes();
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
    const int element =
        std::clamp(s.document().elementIndex, 0, std::max(0, static_cast<int>(elementNames.size()) - 1));
    for (std::size_t k = 0; k < elementNames.size(); ++k) {
        auto* button = chip(qs(elementNames[k]), "rollElement" + QString::number(k), static_cast<int>(k) == element);
        connect(button, &QPushButton::clicked, this,
                [this, k] { m_state->document().chooseElement(static_cast<int>(k)); });
        elementFlow->addWidget(button);
    }
    column->addWidget(elements);
    auto* tracks = new QWidget;
    auto* trackFlow = new shell::FlowLayout(tracks, 4);
    const auto trackNames = s.document().trackNames();
    const int track = std::clamp(s.document().trackIndex, 0, std::max(0, static_cast<int>(trackNames.size()) - 1));
    for (std::size_t k = 0; k < trackNames.size(); ++k) {
        auto* button = chip(qs(trackNames[k]), "rollTrack" + QString::number(k), static_cast<int>(k) == track);
        connect(button, &QPushButton::clicked, this,
                [this, k] { m_state->document().chooseTrack(static_cast<int>(k)); });
        trackFlow->addWidget(button);
    }
    const auto variations = s.document().chordVariations();
    if (variations.size() >= 2) {
        auto* cv = new QComboBox;
        cv->setObjectName("rollCv");
        for (std::size_t v = 0; v < variations.size(); ++v)
            cv->addItem("CV" + QString::number(v + 1));
        cv->setCurrentIndex(std::clamp(s.document().variationIndex, 0, static_cast<int>(variations.size()) - 1));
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
        patterns->setCurrentIndex(std::clamp(s.document().patternIndex, 0, static_cast<int>(refs.size()) - 1));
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
    if (!s.document().editedPattern)
        return nullptr;
    const std::vector<std::string> places = s.document().patternUsePlaces(*s.document().editedPattern);
    if (places.size() < 2)
        return nullptr;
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
    const auto currentTool = std::ranges::find(rollTools(), s.gestures().tool, &RollToolInfo::tool);
    auto* tools = toolButton(translated("MIDI Tools"), "rollToolsBtn", s.viewport().toolsPanelShown);
    tools->setToolTip(translated("MIDI Tools: laps, gomë, gërshërë, ngjitës") + " — " + translated(currentTool->text));
    connect(tools, &QPushButton::clicked, this, [this] {
        m_state->viewport().toolsPanelShown = !m_state->viewport().toolsPanelShown;
        scheduleRender();
    });
    leftRow->addWidget(tools);
    auto* view = toolButton(translated("Pamja"), "rollViewBtn", s.viewport().openPanel == Panel::view);
    view->setToolTip(translated("Zoom, velocity, Drum Map, shkurtoret"));
    connect(view, &QPushButton::clicked, this, [this] { m_state->viewport().togglePanel(Panel::view); });
    leftRow->addWidget(view);
    auto* quantize = toolButton(translated("Quantize"), "rollQuantBtn", s.viewport().openPanel == Panel::quant);
    connect(quantize, &QPushButton::clicked, this, [this] { m_state->viewport().togglePanel(Panel::quant); });
    leftRow->addWidget(quantize);
    auto* ops = toolButton(translated("Edit"), "rollOpsBtn", s.viewport().openPanel == Panel::ops);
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
        toolButton(translated("Transport"), "rollTransportBtn", s.viewport().openPanel == Panel::transport);
    transport->setToolTip(translated("Transport, tempo dhe metri"));
    connect(transport, &QPushButton::clicked, this, [this] { m_state->viewport().togglePanel(Panel::transport); });
    leftRow->addWidget(transport);
    auto* file = toolButton(translated("Import / Export"), "rollFileBtn", s.viewport().openPanel == Panel::file);
    connect(file, &QPushButton::clicked, this, [this] { m_state->viewport().togglePanel(Panel::file); });
    leftRow->addWidget(file);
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
    grid->addItem(translated("pa grilë"), 1);
    grid->setCurrentIndex(grid->findData(s.viewport().gridTicks <= 1 ? 1 : s.viewport().gridTicks));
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
        for (const int track : s.viewport().ghostTracks) {
            if (track == s.document().trackIndex || track < 0 || track >= static_cast<int>(trackNames.size()))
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
    loopZone->setToolTip(s.gestures().hasLoop()
                             ? translated("Loop A-B ({a} – {b}). Kliko për ta hequr.",
                                          {{"a", s.transport().formatBarBeat(*s.gestures().loopStart)},
                                           {"b", s.transport().formatBarBeat(*s.gestures().loopEnd)}})
                             : translated("Loop A-B: tërhiq te shiriti i gjelbër sipër vizores, ose zgjidh nota dhe "
                                          "kliko këtu"));
    connect(loopZone, &QPushButton::clicked, this, [this] { m_state->transport().loopZoneCommand(); });
    leftRow->addWidget(loopZone);
    gap();
    auto* position = new QLabel(qs(s.positionText(s.transport().playheadTick())));
    position->setObjectName("rollPosition");
    position->setStyleSheet("QLabel { background: black; color: #E0A030; font-family: monospace; font-size: 14px;"
                            " padding: 2px 6px; }");
    leftRow->addWidget(position);
    const auto [summarySource, summaryValues] = s.document().clipSummary();
    const std::string summary = m_context.translate(summarySource, summaryValues);
    auto* facts = new QLabel(qs(summary));
    facts->setObjectName("rollSummary");
    leftRow->addWidget(facts);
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
    if (const std::optional<std::int64_t> beats = s.transport().countInBeatsLeft())
        countLeft->setText("-" + QString::number(*beats));
    countLeft->setVisible(s.transport().countInBeatsLeft().has_value());
    row->addWidget(countLeft);
    if (!s.document().isReadOnly()) {
        auto* apply = new QPushButton("✓ " + translated("Zbato te stili"));
        apply->setObjectName("rollApply");
        apply->setEnabled(s.document().hasUnappliedChanges);
        connect(apply, &QPushButton::clicked, this, [this] { m_state->document().applyToStyle(); });
        row->addWidget(apply);
    }
    if (s.page().embedded && s.page().context) {
        const bool full = s.page().context->fullScreen;
        auto* fullButton = toolButton(
            full ? translated("Dil nga gjithë ekrani (F11)") : translated("Gjithë ekrani (F11)"), "rollFull", full);
        connect(fullButton, &QPushButton::clicked, this, [this] {
            MidiEditorContext* context = m_state->page().context;
            if (context && context->fullScreenLink)
                context->fullScreenLink();
            m_state->viewport().fitRequested = true;
            scheduleRender();
        });
        row->addWidget(fullButton);
    }
    return bar;
}

QWidget* MidiEditorView::buildEditingArea(int pageHeight)
{
    MidiEditorState& s = *m_state;
    auto* area = new QWidget;
    area->setObjectName("rollArea");
    auto* stack = new QVBoxLayout(area);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    if (!s.document().clip) {
        auto* empty = new QLabel(translated("Ky track s'ka nota në këtë element."));
        empty->setObjectName("rollEmpty");
        empty->setAlignment(Qt::AlignCenter);
        stack->addWidget(empty, 1);
        return area;
    }
    const EditClip& clip = *s.document().clip;
    const int keyWidth = s.viewport().keyColumnWidth();
    const int width = static_cast<int>(std::ceil(s.viewport().canvasWidth()));
    const int height = static_cast<int>(std::ceil(s.viewport().canvasHeight()));
    const std::optional<TickRange> loop =
        s.gestures().loopStart && s.gestures().loopEnd && *s.gestures().loopStart < *s.gestures().loopEnd
            ? std::optional<TickRange>({*s.gestures().loopStart, *s.gestures().loopEnd})
            : std::nullopt;

    // Ruler row.
    auto* rulerRow = new QHBoxLayout;
    rulerRow->setSpacing(0);
    rulerRow->addSpacing(keyWidth + 1);
    auto* ruler = new PainterCanvas<RulerPainter>;
    ruler->setObjectName("rollRuler");
    ruler->setFixedSize(width, 35);
    ruler->setPainter({clip.length, s.viewport().pixelsPerTick, s.transport().playheadTick(), s.document().barTicks(),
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
    keys->setPainter({s.document().isDrumTrack(), s.viewport().laneRowHeight(), s.viewport().drumRows,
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
    gridPainter.pixelsPerTick = s.viewport().pixelsPerTick;
    gridPainter.rowHeight = s.viewport().laneRowHeight();
    gridPainter.playheadTick = s.transport().playheadTick();
    gridPainter.barTicks = s.document().barTicks();
    gridPainter.beatTicks = s.document().beatTicks();
    gridPainter.snapTicks = s.viewport().gridTicks > 1 ? s.viewport().gridTicks : s.document().beatTicks();
    gridPainter.drumRows = s.viewport().drumRows;
    for (const auto& [ghost, colour] : s.viewport().ghostClips())
        gridPainter.ghostTracks.push_back({*ghost, QColor(static_cast<QRgb>(colour))});
    gridPainter.loop = loop && s.gestures().loopOn ? loop : std::nullopt;
    grid->setPainter(std::move(gridPainter));
    grid->setMouseTracking(true);
    grid->installEventFilter(this);
    m_gridCanvas = grid;
    auto* overlay = new PainterCanvas<NoteOverlayPainter>(grid);
    overlay->setObjectName("rollOverlay");
    overlay->setAttribute(Qt::WA_OpaquePaintEvent, false); // drawn over the grid, which shows through
    overlay->setAttribute(Qt::WA_TransparentForMouseEvents);
    overlay->setGeometry(0, 0, width, height);
    m_overlay = overlay;
    updateGridCursor();
    updateHoverOverlay();
    m_grid = bareScrollArea(grid, Qt::ScrollBarAlwaysOff, Qt::ScrollBarAsNeeded);
    m_grid->setObjectName("rollGridScroll");
    m_grid->viewport()->installEventFilter(this);
    rollRow->addWidget(m_grid, 1);
    stack->addLayout(rollRow, 1);
    follow(m_grid->verticalScrollBar(), m_keys->verticalScrollBar());
    follow(m_grid->horizontalScrollBar(), m_ruler->horizontalScrollBar());

    // The scroll strip.
    auto* stripRow = new QHBoxLayout;
    stripRow->addSpacing(keyWidth + 1);
    stripRow->addWidget(new RollScrollStrip(m_grid->horizontalScrollBar()), 1);
    stack->addLayout(stripRow);

    if (s.viewport().velocityLaneShown) {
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
        lane->setPainter({clip, s.selection(), s.viewport().pixelsPerTick});
        m_laneCanvas = lane;
        m_lane = bareScrollArea(lane, Qt::ScrollBarAlwaysOff, Qt::ScrollBarAlwaysOff);
        m_lane->setFixedHeight(tall ? 64 : 40);
        laneRow->addWidget(m_lane, 1);
        stack->addLayout(laneRow);
        follow(m_grid->horizontalScrollBar(), m_lane->horizontalScrollBar());
    }
    if (s.viewport().eventListShown)
        stack->addWidget(buildEventList());

    if (s.viewport().openPanel != Panel::none) {
        QWidget* panel = s.viewport().openPanel == Panel::view        ? buildViewPanel()
                         : s.viewport().openPanel == Panel::quant     ? buildQuantizePanel()
                         : s.viewport().openPanel == Panel::file      ? buildFilePanel()
                         : s.viewport().openPanel == Panel::transport ? buildTransportPanel()
                                                                      : buildEditPanel();
        panel->setParent(area);
        panel->move(8, 8);
        panel->raise();
    }
    if (s.viewport().toolsPanelShown) {
        QWidget* panel = buildToolsPanel();
        panel->setParent(area);
        // Beside an open side panel, not over it.
        const QWidget* other =
            area->findChild<QFrame*>(s.viewport().openPanel == Panel::view        ? "rollViewPanel"
                                     : s.viewport().openPanel == Panel::quant     ? "rollQuantPanel"
                                     : s.viewport().openPanel == Panel::file      ? "rollFilePanel"
                                     : s.viewport().openPanel == Panel::transport ? "rollTransportPanel"
                                                                                  : "rollOpsPanel");
        panel->move(other && s.viewport().openPanel != Panel::none ? other->width() + 16 : 8, 8);
        panel->raise();
    }
    return area;
}

QWidget* MidiEditorView::buildEventList()
{
    MidiEditorState& s = *m_state;
    auto* table = new QTableWidget;
    table->setObjectName("rollEventList");
    table->setFixedHeight(170);
    const std::vector<std::pair<std::string_view, int>> columns = {
        {"#", 40},        {"Fillimi (M:B:T)", 110}, {"Tick", 70},          {"Nota", 60},
        {"Velocity", 70}, {"Gjatësia", 80},         {"Fundi (M:B:T)", 110}};
    table->setColumnCount(static_cast<int>(columns.size()));
    QStringList headings;
    for (const auto& [heading, width] : columns)
        headings << translated(heading);
    table->setHorizontalHeaderLabels(headings);
    for (int c = 0; c < static_cast<int>(columns.size()); ++c)
        table->setColumnWidth(c, columns[static_cast<std::size_t>(c)].second);
    table->horizontalHeader()->setStyleSheet("QHeaderView::section { background: #26292E; color: white;"
                                             " font-weight: bold; }");
    table->verticalHeader()->hide();
    table->verticalHeader()->setDefaultSectionSize(26);
    table->setSelectionMode(QAbstractItemView::NoSelection);
    const std::vector<const EditNote*> rows = s.eventRows();
    table->setRowCount(static_cast<int>(rows.size()));
    std::vector<NoteId> ids;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const EditNote& n = *rows[i];
        ids.push_back(n.id);
        const bool chosen = s.selection().contains(n.id);
        const auto put = [&](int column, const std::string& text, bool editable) {
            auto* item = new QTableWidgetItem(qs(text));
            Qt::ItemFlags flags = Qt::ItemIsEnabled;
            if (editable && !s.document().isReadOnly())
                flags |= Qt::ItemIsEditable;
            item->setFlags(flags);
            if (chosen)
                item->setBackground(QColor(0xB3, 0xE5, 0xFC));
            table->setItem(static_cast<int>(i), column, item);
        };
        put(colNumber, std::to_string(i + 1), false);
        put(colStart, s.positionText(n.start), false);
        put(colTick, std::to_string(n.start), true);
        put(colNote, shell::keyNoteName(n.pitch), false);
        put(colVelocity, std::to_string(n.velocity), true);
        put(colLength, std::to_string(n.length), true);
        put(colEnd, s.positionText(n.start + n.length), false);
    }
    connect(table, &QTableWidget::itemChanged, this, [this, ids](QTableWidgetItem* item) {
        const auto row = static_cast<std::size_t>(item->row());
        if (row >= ids.size())
            return;
        const int column = item->column();
        const EventColumn which = column == colTick       ? EventColumn::tick
                                  : column == colVelocity ? EventColumn::velocity
                                                          : EventColumn::length;
        if (!m_state->editEventCell(ids[row], which, item->text().toStdString()))
            scheduleRender(); // the typed text goes back to the note's value
    });
    connect(table, &QTableWidget::cellClicked, this, [this, ids](int row, int) {
        if (row >= 0 && static_cast<std::size_t>(row) < ids.size())
            m_state->selectOnly(ids[static_cast<std::size_t>(row)]);
    });
    return table;
}

// A side panel's card with its title and the "Mbyll" that closes it; the content goes into the returned column.
QVBoxLayout* MidiEditorView::sidePanelCard(QFrame* card, const QString& key, int width, const QString& title,
                                           const QString& closeKey, Panel panel, const QString& textWidgets)
{
    card->setObjectName(key);
    card->setFixedWidth(width);
    card->setStyleSheet(
        QString("QFrame#%1 { background: #2B2F35; border-radius: 10px; } %2 { color: white; }").arg(key, textWidgets));
    auto* column = new QVBoxLayout(card);
    auto* titleRow = new QHBoxLayout;
    auto* heading = new QLabel(title);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    titleRow->addWidget(heading, 1);
    auto* close = new QPushButton(translated("Mbyll"));
    close->setObjectName(closeKey);
    connect(close, &QPushButton::clicked, this, [this, panel] { m_state->viewport().togglePanel(panel); });
    titleRow->addWidget(close);
    column->addLayout(titleRow);
    return column;
}

QWidget* MidiEditorView::buildViewPanel()
{
    MidiEditorState& s = *m_state;
    auto* card = new QFrame;
    QVBoxLayout* column =
        sidePanelCard(card, "rollViewPanel", 400, translated("Pamja"), "rollViewClose", Panel::view, "QLabel");
    const auto entry = [&](const QString& text, const QString& key, bool highlighted, auto action) {
        auto* button = toolButton(text, key, highlighted);
        connect(button, &QPushButton::clicked, this, [this, action] {
            reportAxes();
            action(*m_state);
        });
        column->addWidget(button);
    };
    entry(translated("Zvogëlo horizontalisht"), "rollZoomHOut", false,
          [](MidiEditorState& st) { st.viewport().zoomHorizontalStep(false); });
    entry(translated("Zmadho horizontalisht"), "rollZoomHIn", false,
          [](MidiEditorState& st) { st.viewport().zoomHorizontalStep(true); });
    entry(translated("Zvogëlo vertikalisht"), "rollZoomVOut", false,
          [](MidiEditorState& st) { st.viewport().zoomVertical(-2); });
    entry(translated("Zmadho vertikalisht"), "rollZoomVIn", false,
          [](MidiEditorState& st) { st.viewport().zoomVertical(2); });
    entry(translated("Të gjitha notat në pamje (rreshta të hollë, gjithë pattern-i)"), "rollFitAll", false,
          [](MidiEditorState& st) { st.viewport().fitAllNotes(); });
    entry(translated("Shiriti i velocity"), "rollVelToggle", s.viewport().velocityLaneShown,
          [this](MidiEditorState& st) {
              st.viewport().velocityLaneShown = !st.viewport().velocityLaneShown;
              scheduleRender();
          });
    if (s.document().isDrumTrack()) {
        entry(translated("Drum Map"), "rollDrumMap", s.viewport().drumMapView, [this](MidiEditorState& st) {
            st.viewport().drumMapView = !st.viewport().drumMapView;
            scheduleRender();
        });
        if (s.viewport().drumMapView && !s.document().isReadOnly())
            entry(translated("Shto një tast te Drum Map"), "rollDrumAdd", false,
                  [](MidiEditorState& st) { st.gestures().addDrumMapKey(); });
        if (s.viewport().drumMapView)
            entry(s.viewport().allDrumKeys ? translated("Të gjitha tastet: kliko për vetëm ato që përdor track-u")
                                           : translated("Vetëm tastet që përdor track-u: kliko për të gjitha"),
                  "rollDrumAll", s.viewport().allDrumKeys, [this](MidiEditorState& st) {
                      st.viewport().allDrumKeys = !st.viewport().allDrumKeys;
                      scheduleRender();
                  });
    }
    entry(translated("Lista e eventeve"), "rollEventToggle", s.viewport().eventListShown, [this](MidiEditorState& st) {
        st.viewport().eventListShown = !st.viewport().eventListShown;
        scheduleRender();
    });
    entry(translated("Shkurtoret e tastierës"), "rollShortcuts", false,
          [this](MidiEditorState&) { openShortcutsDialog(); });
    card->adjustSize();
    return card;
}

// --- the embedded form ---

EmbeddedMidiEditor::EmbeddedMidiEditor(MidiEditorPage page, shell::PageContext& context,
                                       std::vector<QWidget*> hostToolbarItems, QWidget* parent)
    : QScrollArea(parent)
{
    setObjectName("midiEditorEmbedded");
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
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
    m_view->setMinimumHeight(static_cast<int>(layoutMinHeight(viewport()->width())));
    QScrollArea::resizeEvent(event);
}

// --- the dialog ---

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
    setWindowTitle(QString::fromStdString(title));
    auto* heading = new QLabel(windowTitle());
    heading->setObjectName("rollTitle");
    QFont font = heading->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.2);
    heading->setFont(font);
    column->insertWidget(0, heading);
    auto* buttons = new QDialogButtonBox;
    auto* close = buttons->addButton(QString::fromStdString(context.translate("Mbyll")), QDialogButtonBox::RejectRole);
    close->setObjectName("rollClose");
    connect(close, &QPushButton::clicked, this, &MidiEditorDialog::reject);
    column->addWidget(buttons);
    // Sized by the main window, also when opened over another dialog.
    QWidget* window = parent ? parent->window() : nullptr;
    while (window && window->parentWidget())
        window = window->parentWidget()->window();
    if (window)
        resize(std::max(480, window->width() - 80), std::max(360, window->height() - 220));
    else
        resize(1100, 700);
    m_view->setFocus();
}

void MidiEditorDialog::reject()
{
    if (!m_view->mayClose())
        return;
    m_view->state().close();
    QDialog::reject();
}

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
        QWidget* over = QApplication::activeModalWidget();
        devices::showAudioMidiSettings(context, over ? over : parent,
                                       {devices::midiIn(), devices::midiOutputs(), devices::bleMidi()});
    };
    page.audioSetup.vstSlotName = [](int plugin) { return devices::vstSlotName(plugin); };
    page.audioSetup.showVstEditor = [](int plugin) { devices::showVstEditor(plugin); };
    MidiEditorDialog dialog(std::move(page), context, parent);
    dialog.exec();
}

namespace {

// The value of a 0..1 stepper after one step, kept on the twentieths it moves by.
double steppedShare(double value, int direction)
{
    return std::clamp(std::round(value * 20 + direction) / 20, 0.0, 1.0);
}

QString ticksOrDash(int ticks)
{
    return ticks == 0 ? QString("-") : QString::number(ticks);
}

} // namespace

QWidget* MidiEditorView::buildQuantizePanel()
{
    MidiEditorState& s = *m_state;
    const QuantizeSettings settings = s.quantizeControls().quantizeSettings();
    auto* card = new QFrame;
    QVBoxLayout* column = sidePanelCard(card, "rollQuantPanel", 540, translated("Quantize"), "rollQuantClose",
                                        Panel::quant, "QLabel, QCheckBox");

    auto* presetRow = new QHBoxLayout;
    auto* preset =
        toolButton(qs(s.quantizeControls().quantizePresetName.value_or(noteLengthLabel(s.viewport().gridTicks))),
                   "qPreset", false);
    connect(preset, &QPushButton::clicked, this, [this] { openQuantizePresetPicker(); });
    presetRow->addWidget(preset, 1);
    auto* save = toolButton(translated("Ruaj preset"), "qPresetSave", false);
    connect(save, &QPushButton::clicked, this, [this] { openQuantizePresetSave(); });
    presetRow->addWidget(save);
    auto* remove = toolButton(translated("Fshi preset"), "qPresetDelete", false);
    remove->setEnabled(s.quantizeControls().quantizePresetName.has_value());
    connect(remove, &QPushButton::clicked, this, [this] { m_state->quantizeControls().deleteQuantizePreset(); });
    presetRow->addWidget(remove);
    column->addLayout(presetRow);

    auto* steppers = new QGridLayout;
    int cell = 0;
    const auto place = [&](const QString& label, QWidget* control) {
        const int row = cell / 2;
        const int col = (cell % 2) * 2;
        steppers->addWidget(new QLabel(label), row, col);
        steppers->addWidget(control, row, col + 1);
        ++cell;
    };
    using Change = std::function<void(QuantizeSettings&, int)>;
    const auto stepper = [&](const QString& label, const QString& key, const QString& value, Change change,
                             bool usable) {
        auto* box = new QWidget;
        auto* row = new QHBoxLayout(box);
        row->setContentsMargins(0, 0, 0, 0);
        for (int direction : {-1, 1}) {
            auto* button = new QPushButton(direction < 0 ? "−" : "+");
            button->setObjectName(key + (direction < 0 ? "Less" : "More"));
            button->setFixedWidth(32);
            connect(button, &QPushButton::clicked, this, [this, change, direction, usable] {
                if (usable)
                    m_state->quantizeControls().changeQuantizeSetting(
                        [&](QuantizeSettings& q) { change(q, direction); });
            });
            if (direction < 0)
                row->addWidget(button);
            else {
                auto* shown = new QLabel(value);
                shown->setObjectName(key + "Value");
                shown->setAlignment(Qt::AlignCenter);
                shown->setMinimumWidth(56);
                row->addWidget(shown);
                row->addWidget(button);
            }
        }
        place(label, box);
    };
    const auto percent = [](double share) { return QString::number(std::lround(share * 100)) + "%"; };
    stepper(
        translated("Forca"), "qStrength", percent(settings.strength),
        [](QuantizeSettings& q, int d) { q.strength = steppedShare(q.strength, d); }, true);
    stepper(
        translated("Swing"), "qSwing", percent(settings.swing),
        [](QuantizeSettings& q, int d) { q.swing = steppedShare(q.swing, d); }, settings.swingApplies());
    auto* tuplet = new QComboBox;
    tuplet->setObjectName("qTuplet");
    for (int t : quantizeTuplets())
        tuplet->addItem(t == 1 ? translated("Off") : QString::number(t), t);
    tuplet->setCurrentIndex(std::max(0, tuplet->findData(settings.tuplet)));
    connect(tuplet, &QComboBox::activated, this, [this, tuplet](int index) {
        const int chosen = tuplet->itemData(index).toInt();
        m_state->quantizeControls().changeQuantizeSetting([chosen](QuantizeSettings& q) { q.tuplet = chosen; });
    });
    place(translated("Tuplet"), tuplet);
    stepper(
        translated("Catch Range"), "qCatch", ticksOrDash(settings.catchRange),
        [](QuantizeSettings& q, int d) { q.catchRange = std::max(0, q.catchRange + 5 * d); }, true);
    stepper(
        translated("Safe Range"), "qSafe", ticksOrDash(settings.safeRange),
        [](QuantizeSettings& q, int d) { q.safeRange = std::max(0, q.safeRange + 5 * d); }, true);
    stepper(
        translated("Rough"), "qRough", ticksOrDash(settings.rough),
        [](QuantizeSettings& q, int d) { q.rough = std::max(0, q.rough + d); }, true);
    column->addLayout(steppers);

    auto* boxes = new QGridLayout;
    const auto check = [&](const QString& text, const QString& key, bool on, int at, std::function<void(bool)> set) {
        auto* box = new QCheckBox(text);
        box->setObjectName(key);
        box->setChecked(on);
        connect(box, &QCheckBox::toggled, this, [set](bool value) { set(value); });
        boxes->addWidget(box, at / 2, at % 2);
    };
    check(translated("Soft Quantize"), "qSoft", s.quantizeControls().softQuantize, 0, [this](bool on) {
        m_state->quantizeControls().softQuantize = on;
        scheduleRender();
    });
    check(translated("Lëviz kontrollerët"), "qMoveCc", settings.controllers, 1, [this](bool on) {
        m_state->quantizeControls().changeQuantizeSetting([on](QuantizeSettings& q) { q.controllers = on; });
    });
    check(translated("Edhe gjatësitë"), "qLengths", settings.lengths, 2, [this](bool on) {
        m_state->quantizeControls().changeQuantizeSetting([on](QuantizeSettings& q) { q.lengths = on; });
    });
    check(translated("Zbato vetë"), "qAuto", s.quantizeControls().autoApplyQuantize, 3, [this](bool on) {
        m_state->quantizeControls().autoApplyQuantize = on;
        scheduleRender();
    });
    column->addLayout(boxes);

    auto* preview = new PainterCanvas<QuantizePreviewPainter>;
    preview->setObjectName("qPreview");
    preview->setFixedHeight(46);
    preview->setPainter({settings, s.document().barTicks(), s.document().beatTicks()});
    column->addWidget(preview);

    auto* actions = new QHBoxLayout;
    auto* reset = toolButton(translated("Kthe si ishte"), "qReset", false);
    reset->setEnabled(s.quantizeControls().quantizeOn);
    connect(reset, &QPushButton::clicked, this, [this] { m_state->quantizeControls().quantizeOff(); });
    actions->addWidget(reset);
    actions->addStretch(1);
    auto* apply = toolButton(translated("Zbato Quantize"), "qApply", true);
    apply->setEnabled(!s.document().isReadOnly() && s.viewport().gridTicks > 1);
    connect(apply, &QPushButton::clicked, this, [this] { m_state->quantizeControls().applyQuantize(); });
    actions->addWidget(apply);
    column->addLayout(actions);
    card->adjustSize();
    return card;
}

void MidiEditorView::openQuantizePresetPicker()
{
    auto* dialog = new QDialog(this);
    dialog->setObjectName("qPresetPicker");
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(translated("Preset Quantize"));
    auto* column = new QVBoxLayout(dialog);
    auto* search = new QLineEdit;
    search->setObjectName("qPresetSearch");
    search->setClearButtonEnabled(true);
    search->addAction(style()->standardIcon(QStyle::SP_FileDialogContentsView), QLineEdit::LeadingPosition);
    column->addWidget(search);
    auto* list = new QScrollArea;
    list->setFixedSize(320, 420);
    list->setWidgetResizable(true);
    column->addWidget(list);
    auto* cancel = new QPushButton(translated("Anulo"));
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    column->addWidget(cancel, 0, Qt::AlignRight);
    // A choice reaches the page only while it is there; the dialog goes with it otherwise.
    const QPointer<MidiEditorView> self(this);
    const auto fill = [self, dialog, list](const QString& filter) {
        auto* entries = new QWidget;
        auto* rows = new QVBoxLayout(entries);
        rows->setSpacing(2);
        const std::string wanted = filter.toLower().toStdString();
        const auto offer = [&](const std::string& text, std::function<void(MidiEditorState&)> choose) {
            if (QString::fromStdString(text).toLower().toStdString().find(wanted) == std::string::npos)
                return;
            auto* entry = new QPushButton(QString::fromStdString(text));
            entry->setObjectName("qPreset_" + QString::fromStdString(text));
            entry->setStyleSheet("QPushButton { text-align: left; padding: 4px 8px; }");
            QObject::connect(entry, &QPushButton::clicked, dialog, [self, dialog, choose] {
                if (self)
                    choose(self->state());
                dialog->accept();
            });
            rows->addWidget(entry);
        };
        for (const std::string& name : self->state().quantizeControls().quantizePresetNames())
            offer(name, [name](MidiEditorState& st) { st.quantizeControls().chooseQuantizePreset(name); });
        for (const NoteLength& length : noteLengthTable()) {
            const int ticks = length.ticks;
            offer(length.label, [ticks](MidiEditorState& st) { st.quantizeControls().chooseQuantizeGrid(ticks); });
        }
        rows->addStretch(1);
        list->setWidget(entries);
    };
    fill({});
    connect(search, &QLineEdit::textChanged, dialog, fill);
    dialog->open();
}

void MidiEditorView::openQuantizePresetSave()
{
    auto* dialog = new QDialog(this);
    dialog->setObjectName("qPresetSaveDialog");
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(translated("Ruaj preset"));
    auto* column = new QVBoxLayout(dialog);
    auto* name = new QLineEdit(
        qs(m_state->quantizeControls().quantizePresetName.value_or(noteLengthLabel(m_state->viewport().gridTicks))));
    name->setObjectName("qPresetName");
    name->setMinimumWidth(280);
    column->addWidget(name);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(translated("Anulo"));
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    buttons->addWidget(cancel);
    auto* ok = new QPushButton(translated("Ruaj"));
    ok->setObjectName("qPresetNameOk");
    ok->setDefault(true);
    const QPointer<MidiEditorView> self(this);
    connect(ok, &QPushButton::clicked, dialog, [self, dialog, name] {
        if (self)
            self->state().quantizeControls().saveQuantizePreset(name->text().toStdString());
        dialog->accept();
    });
    buttons->addWidget(ok);
    column->addLayout(buttons);
    dialog->open();
}

QWidget* MidiEditorView::buildEditPanel()
{
    MidiEditorState& s = *m_state;
    auto* card = new QFrame;
    QVBoxLayout* column =
        sidePanelCard(card, "rollOpsPanel", 560, translated("Edit"), "rollOpsClose", Panel::ops, "QLabel");

    auto* body = new QWidget;
    auto* flow = new shell::FlowLayout(body, 4);
    const std::string scopeSource = s.document().wholeElement ? "Punon te: gjithë elementi {e}, të gjitha track-et"
                                    : s.selection().empty()   ? "Punon te: gjithë faqja ({e}, {t})"
                                                              : "Punon te: {n} nota të zgjedhura";
    const QString scopeText = translated(scopeSource, {{"e", s.document().currentElementName()},
                                                       {"t", s.document().currentTrackName()},
                                                       {"n", std::to_string(s.selection().size())}});
    auto* scope = new QLabel;
    scope->setObjectName("rollScope");
    scope->setMaximumWidth(320);
    scope->setText(scope->fontMetrics().elidedText(scopeText, Qt::ElideRight, 320));
    scope->setToolTip(scopeText);
    flow->addWidget(scope);
    const auto button = [&](const QString& text, const QString& key, auto action, bool enabled = true) {
        auto* b = toolButton(text, key, false);
        b->setEnabled(enabled);
        connect(b, &QPushButton::clicked, this, [this, action] { action(*m_state); });
        flow->addWidget(b);
        return b;
    };
    const auto label = [&](const QString& text) { flow->addWidget(new QLabel(text)); };
    const bool whole = s.document().wholeElement;
    if (!s.document().isReadOnly() && !s.document().isPa5x()) {
        auto* wholeChip = chip(translated("Gjithë elementi"), "rollWhole", whole);
        connect(wholeChip, &QPushButton::toggled, this, [this](bool on) { m_state->document().setWholeElement(on); });
        flow->addWidget(wholeChip);
    }
    // In whole-element mode a step runs over the element's styles instead of the page's notes.
    const auto step = [whole](WholeElementStep wholeStep, auto pageStep) {
        return [whole, wholeStep, pageStep](MidiEditorState& st) {
            if (whole)
                st.document().runWholeElementStep(wholeStep);
            else
                pageStep(st);
        };
    };
    if (!whole)
        button(translated("Copy"), "rollCopy", [](MidiEditorState& st) { st.copyNotes(); });
    if (!s.document().isReadOnly()) {
        if (!whole)
            button(
                translated("Paste"), "rollPaste", [](MidiEditorState& st) { st.pasteNotes(false); },
                !s.clipboard().empty());
        button(translated("Delete"), "rollDelete",
               step(WholeElementStep::erase, [](MidiEditorState& st) { st.deleteNotes(); }));
        button(translated("Quantize"), "rollQuant",
               step(WholeElementStep::quantize, [](MidiEditorState& st) { st.quantizeControls().applyQuantize(); }),
               s.viewport().gridTicks > 1);
        label(translated("Volumi"));
        button("−", "rollVelDown",
               step(WholeElementStep::velocityDown, [](MidiEditorState& st) { st.stepVelocity(-5); }))
            ->setToolTip(translated("Volumi -5"));
        button("+", "rollVelUp", step(WholeElementStep::velocityUp, [](MidiEditorState& st) { st.stepVelocity(5); }))
            ->setToolTip(translated("Volumi +5"));
        label(translated("Transpose"));
        button("▼", "rollSemiDown",
               step(WholeElementStep::transposeDown, [](MidiEditorState& st) { st.stepSemitone(-1); }))
            ->setToolTip(translated("Një gjysmëton poshtë"));
        button("▲", "rollSemiUp", step(WholeElementStep::transposeUp, [](MidiEditorState& st) { st.stepSemitone(1); }))
            ->setToolTip(translated("Një gjysmëton lart"));
        if (!whole) {
            label(translated("Zhvendos"));
            button("◀", "rollGridBack", [](MidiEditorState& st) {
                st.shiftByGrid(-1);
            })->setToolTip(translated("Një hap grile prapa"));
            button("▶", "rollGridForward", [](MidiEditorState& st) {
                st.shiftByGrid(1);
            })->setToolTip(translated("Një hap grile para"));
        }
        button(translated("Velocity"), "rollVelDialog", [this](MidiEditorState&) { openVelocityDialog(); });
        if (!s.selection().empty() && s.document().clip) {
            long sum = 0;
            long count = 0;
            for (const EditNote& n : s.document().clip->notes)
                if (s.selection().contains(n.id)) {
                    sum += n.velocity;
                    ++count;
                }
            const int mean = count > 0 ? static_cast<int>(sum / count) : 100;
            auto* slider = new QSlider(Qt::Horizontal);
            slider->setObjectName("rollVelSlider");
            slider->setRange(1, 127);
            slider->setValue(mean);
            slider->setFixedWidth(150);
            auto* shown = new QLabel(QString::number(mean));
            shown->setObjectName("rollVelSliderValue");
            connect(slider, &QSlider::valueChanged, this, [this, shown](int v) {
                shown->setText(QString::number(v));
                m_state->setSelectionVelocity(v);
            });
            connect(slider, &QSlider::sliderReleased, this, [this] { m_state->endVelocityGesture(); });
            flow->addWidget(slider);
            flow->addWidget(shown);
        }
    }
    // The wrapped rows decide the card's height; it would otherwise keep the unwrapped layout's.
    const QMargins margins = column->contentsMargins();
    body->setFixedHeight(flow->heightForWidth(card->width() - margins.left() - margins.right()));
    column->addWidget(body);
    card->adjustSize();
    return card;
}

QWidget* MidiEditorView::buildFilePanel()
{
    MidiEditorState& s = *m_state;
    auto* card = new QFrame;
    QVBoxLayout* column = sidePanelCard(card, "rollFilePanel", 420, translated("Import / Export"), "rollFileClose",
                                        Panel::file, "QLabel");
    auto* body = new QWidget;
    auto* flow = new shell::FlowLayout(body, 6);
    if (!s.document().isReadOnly()) {
        auto* toTrack = toolButton(translated("MIDI → track"), "rollImportTrack", false);
        toTrack->setEnabled(s.document().clip.has_value());
        connect(toTrack, &QPushButton::clicked, this, [this] { m_state->document().importMidiToTrack(); });
        flow->addWidget(toTrack);
        if (!s.document().isPa5x() && s.document().currentStyleModel()) {
            auto* toElement = toolButton(translated("MIDI → element"), "rollImportElement", false);
            connect(toElement, &QPushButton::clicked, this, [this] { m_state->document().importMidiToElement(); });
            flow->addWidget(toElement);
        }
    }
    auto* midi = toolButton(translated("Eksporto MIDI"), "rollExportMidi", false);
    midi->setEnabled(s.document().clip.has_value());
    connect(midi, &QPushButton::clicked, this, [this] { m_state->document().exportMidi(); });
    flow->addWidget(midi);
    auto* wav = toolButton(translated("Eksporto WAV"), "exportWav", false);
    wav->setEnabled(s.document().clip.has_value() && !s.document().exportingWav());
    connect(wav, &QPushButton::clicked, this, [this] { m_state->document().exportWav(); });
    flow->addWidget(wav);
    if (s.document().exportingWav()) {
        auto* cancel = toolButton(translated("Anulo"), "cancelExportWav", false);
        connect(cancel, &QPushButton::clicked, this, [this] { m_state->document().cancelWavExport(); });
        flow->addWidget(cancel);
    }
    const QMargins margins = column->contentsMargins();
    body->setFixedHeight(flow->heightForWidth(card->width() - margins.left() - margins.right()));
    column->addWidget(body);
    card->adjustSize();
    return card;
}

QWidget* MidiEditorView::buildTransportPanel()
{
    MidiEditorState& s = *m_state;
    auto* card = new QFrame;
    QVBoxLayout* column = sidePanelCard(card, "rollTransportPanel", 560, translated("Transport"), "rollTransportClose",
                                        Panel::transport, "QLabel, QCheckBox");
    auto* body = new QWidget;
    auto* flow = new shell::FlowLayout(body, 6);
    // Texts stand level with the buttons beside them.
    const int rowHeight = [] {
        QPushButton probe("Stop");
        probe.setStyleSheet("QPushButton { padding: 4px 8px; }");
        return probe.sizeHint().height();
    }();
    const auto button = [&](const QString& text, const QString& key, bool on,
                            std::function<void(MidiEditorState&)> act) {
        auto* b = toolButton(text, key, on);
        connect(b, &QPushButton::clicked, this, [this, act = std::move(act)] { act(*m_state); });
        flow->addWidget(b);
        return b;
    };
    button(translated("Në fillim (Home)"), "rollHome", false, [](MidiEditorState& st) { st.transport().seek(0); });
    button(translated("Një masë prapa"), "rollBarBack", false, [](MidiEditorState& st) { st.transport().stepBar(-1); });
    button(s.transport().isPlaying() ? translated("Pauzë (Space)") : translated("Luaj (Space)"), "rollPlayPause",
           s.transport().isPlaying(), [](MidiEditorState& st) {
               if (st.transport().isPlaying())
                   st.transport().pause();
               else
                   st.transport().play();
           });
    button(translated("Stop"), "rollStop", false, [](MidiEditorState& st) { st.transport().stop(); });
    button(translated("Një masë para"), "rollBarForward", false,
           [](MidiEditorState& st) { st.transport().stepBar(1); });
    button(translated("Loop"), "rollLoop", s.gestures().loopOn, [](MidiEditorState& st) { st.runCommand("loop"); });
    if (!s.document().isReadOnly())
        button(s.transport().isRecording() ? translated("Ndal regjistrimin") : translated("Regjistro"),
               "rollTransportRecord", s.transport().isRecording(),
               [](MidiEditorState& st) { st.transport().toggleRecording(); });
    button(translated("Metronomi ON/OFF"), "rollTransportMetro", s.transport().metronomeOn(),
           [](MidiEditorState& st) { st.transport().toggleMetronome(); });
    if (MidiEditorContext* context = s.page().context) {
        auto* countInLabel = new QLabel(translated("Para regjistrimit"));
        countInLabel->setFixedHeight(rowHeight);
        flow->addWidget(countInLabel);
        auto* countIn = new QComboBox;
        countIn->setObjectName("rollCountIn");
        countIn->addItems({"0", "-1", "-2"});
        countIn->setCurrentIndex(std::clamp(context->countInBars, 0, 2));
        connect(countIn, &QComboBox::activated, this, [context](int bars) { context->countInBars = bars; });
        flow->addWidget(countIn);
        const auto toggle = [&](const QString& text, const QString& key, bool& flag) {
            auto* box = new QCheckBox(text);
            box->setObjectName(key);
            box->setChecked(flag);
            connect(box, &QCheckBox::toggled, this, [&flag](bool on) { flag = on; });
            flow->addWidget(box);
        };
        toggle(translated("Auto Quantize"), "rollRecQuant", context->autoQuantize);
        toggle(translated("Dëgjo tastierën"), "rollMonitor", context->monitor);
    }
    button(translated("Tempo –"), "rollTempoDown", false,
           [](MidiEditorState& st) { st.transport().setTempo(st.document().editorTempo() - 1); });
    auto* tempo = new QLabel(QString::number(std::lround(s.document().editorTempo())) + " BPM");
    tempo->setObjectName("rollTempo");
    tempo->setFixedHeight(rowHeight);
    flow->addWidget(tempo);
    button(translated("Tempo +"), "rollTempoUp", false,
           [](MidiEditorState& st) { st.transport().setTempo(st.document().editorTempo() + 1); });
    auto* meter = new QComboBox;
    meter->setObjectName("meter");
    meter->setToolTip(
        translated("Metri lexohet nga skedari i stilit për çdo element. Ndryshimi ruhet te stili; gjatësia e "
                   "pattern-it nuk ndryshon."));
    std::vector<std::pair<int, int>> meters{{2, 4}, {3, 4}, {4, 4}, {5, 4}, {6, 4},  {7, 4}, {3, 8},
                                            {5, 8}, {6, 8}, {7, 8}, {9, 8}, {11, 8}, {12, 8}};
    const std::pair<int, int> current{s.document().meterNumerator, s.document().meterDenominator};
    if (std::ranges::find(meters, current) == meters.end())
        meters.push_back(current);
    for (const auto& [n, d] : meters)
        meter->addItem(QString("%1/%2").arg(n).arg(d));
    meter->setCurrentIndex(static_cast<int>(std::ranges::find(meters, current) - meters.begin()));
    connect(meter, &QComboBox::activated, this, [this, meters](int at) {
        const auto [n, d] = meters[static_cast<std::size_t>(at)];
        m_state->document().changeMeter(n, d);
    });
    flow->addWidget(meter);
    if (s.document().clip) {
        const double bars = static_cast<double>(s.document().clip->length) /
                            static_cast<double>(std::max<std::int64_t>(1, s.document().barTicks()));
        const bool whole = s.document().clip->length % std::max<std::int64_t>(1, s.document().barTicks()) == 0;
        auto* length = new QLabel(QString::number(bars, 'f', whole ? 0 : 1) + " " + translated("masa"));
        length->setObjectName("rollClipBars");
        length->setFixedHeight(rowHeight);
        flow->addWidget(length);
    }
    if (!s.document().isReadOnly())
        button(s.quantizeControls().quantizeOn ? translated("Quantize ON") : translated("Quantize OFF"),
               "rollTransportQuant", s.quantizeControls().quantizeOn,
               [](MidiEditorState& st) { st.quantizeControls().toggleQuantize(); });
    const QMargins margins = column->contentsMargins();
    body->setFixedHeight(flow->heightForWidth(card->width() - margins.left() - margins.right()));
    column->addWidget(body);
    card->adjustSize();
    return card;
}

void MidiEditorView::paintPlayheadFrame()
{
    const MidiEditorState& s = *m_state;
    if (!s.document().clip || !m_gridCanvas || !m_gridCanvas->painter()) {
        scheduleRender();
        return;
    }
    const std::int64_t at = s.transport().playheadTick();
    NoteGridPainter grid = *m_gridCanvas->painter();
    grid.playheadTick = at;
    if (s.transport().isRecording()) {
        grid.clip = *s.document().clip;
        grid.selection = s.selection();
        if (m_laneCanvas && m_laneCanvas->painter())
            m_laneCanvas->setPainter({*s.document().clip, s.selection(), s.viewport().pixelsPerTick});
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
    applyPendingOffsets();
}

void MidiEditorView::openChordPads()
{
    if (!m_state->transport().canOpenChordPads())
        return;
    // The editor stays in sight, dimmed, under the window.
    QWidget* top = window();
    auto* scrim = new QWidget(top);
    scrim->setObjectName("rollChordPadsScrim");
    scrim->setAttribute(Qt::WA_StyledBackground);
    scrim->setStyleSheet("background: rgba(0, 0, 0, 66);");
    scrim->setGeometry(top->rect());
    scrim->show();
    auto* pads = new chord_pads::ChordPadsWindow(m_state->transport().chordPadsHost(), m_context.translator, this);
    pads->setAttribute(Qt::WA_DeleteOnClose);
    const QScreen* shownOn = screen();
    pads->resize(chord_pads::chordPadsWindowSize(shownOn ? shownOn->availableGeometry().size() : QSize(1272, 812)));
    const QPointer<MidiEditorView> self(this);
    const QPointer<QWidget> dim(scrim);
    connect(pads, &QDialog::finished, this, [self, dim] {
        if (dim) {
            dim->hide();
            dim->deleteLater();
        }
        if (!self)
            return;
        self->m_state->transport().padKeyHandler = {};
        if (self->isVisible())
            self->setFocus();
    });
    pads->open();
}

void MidiEditorView::openGhostTracksDialog()
{
    auto* dialog = new QDialog(this);
    dialog->setObjectName("rollGhostDialog");
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(translated("Pistat që shfaqen bashkë"));
    auto* column = new QVBoxLayout(dialog);
    auto* text =
        new QLabel(translated("Notat e pistave të zgjedhura dalin të zbehta, me ngjyrën e tyre, pas notave të {t}. "
                              "Kështu duken përplasjet. Redaktohet vetëm pista e hapur.",
                              {{"t", m_state->document().currentTrackName()}}));
    text->setWordWrap(true);
    text->setFixedWidth(420);
    column->addWidget(text);
    auto* chips = new QWidget;
    chips->setFixedWidth(420);
    auto* flow = new shell::FlowLayout(chips, 4);
    column->addWidget(chips);
    const QPointer<MidiEditorView> self(this);
    // The chips show each change at once; the page behind follows through its own rebuild.
    const auto fill = std::make_shared<std::function<void()>>();
    *fill = [self, flow, weak = std::weak_ptr(fill)] {
        if (!self)
            return;
        // The chip that was tapped is still in its click: the old ones go once the event is done.
        while (QLayoutItem* item = flow->takeAt(0)) {
            if (QWidget* old = item->widget()) {
                old->hide();
                old->setObjectName({});
                old->deleteLater();
            }
            delete item;
        }
        const MidiEditorState& s = self->state();
        const std::vector<std::string> names = s.document().trackNames();
        for (int track = 0; track < static_cast<int>(names.size()); ++track) {
            if (track == s.document().trackIndex)
                continue;
            const std::optional<EditClip>& ghost = s.viewport().ghostClip(track);
            const std::string& name = names[static_cast<std::size_t>(track)];
            const QString label =
                ghost && !ghost->notes.empty() ? qs(name) : self->translated("{n} (bosh)", {{"n", name}});
            const bool chosen = std::ranges::find(s.viewport().ghostTracks, track) != s.viewport().ghostTracks.end();
            auto* pick = chip(QString::fromUtf8("● ") + label, QString("rollGhostPick%1").arg(track), chosen);
            pick->setStyleSheet(pick->styleSheet() +
                                QString(" QPushButton { color: %1; }")
                                    .arg(QColor(static_cast<QRgb>(RollViewport::ghostColour(track))).name()));
            QObject::connect(pick, &QPushButton::clicked, pick, [self, weak, track] {
                if (!self)
                    return;
                self->state().viewport().toggleGhostTrack(track);
                if (const auto again = weak.lock())
                    (*again)();
            });
            flow->addWidget(pick);
        }
    };
    (*fill)();
    auto* buttons = new QHBoxLayout;
    const auto action = [&](const QString& label, const char* key, auto run) {
        auto* button = new QPushButton(label);
        button->setObjectName(key);
        connect(button, &QPushButton::clicked, dialog, [self, fill, run] {
            if (!self)
                return;
            run(self->state());
            (*fill)();
        });
        buttons->addWidget(button);
    };
    action(translated("Të gjitha"), "rollGhostAll", [](MidiEditorState& st) { st.viewport().showAllGhostTracks(); });
    action(translated("Asnjë"), "rollGhostNone", [](MidiEditorState& st) { st.viewport().hideGhostTracks(); });
    buttons->addStretch(1);
    auto* close = new QPushButton(translated("Mbyll"));
    close->setObjectName("rollGhostClose");
    connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
    buttons->addWidget(close);
    column->addLayout(buttons);
    dialog->open();
}

void MidiEditorView::openVelocityDialog()
{
    if (!m_state->document().clip || m_state->document().isReadOnly())
        return;
    auto* dialog = new QDialog(this);
    dialog->setObjectName("rollVelocityDialog");
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(translated("Velocity për {n} nota", {{"n", std::to_string(m_state->targetNotes().size())}}));
    auto* column = new QVBoxLayout(dialog);
    auto* field = new QLineEdit(QString::number(m_state->velocityDialogStart()));
    field->setObjectName("rollVelocityValue");
    field->setPlaceholderText("1–127");
    column->addWidget(field);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(translated("Anulo"));
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    buttons->addWidget(cancel);
    auto* ok = new QPushButton(translated("Zbato"));
    ok->setObjectName("rollVelocityOk");
    ok->setDefault(true);
    const QPointer<MidiEditorView> self(this);
    connect(ok, &QPushButton::clicked, dialog, [self, dialog, field] {
        if (self)
            self->state().applyVelocityText(field->text().toStdString());
        dialog->accept();
    });
    buttons->addWidget(ok);
    column->addLayout(buttons);
    dialog->open();
}

QWidget* MidiEditorView::buildToolsPanel()
{
    MidiEditorState& s = *m_state;
    auto* card = new QFrame;
    card->setObjectName("rollToolsPanel");
    card->setFixedWidth(350);
    card->setStyleSheet("QFrame#rollToolsPanel { background: #2B2F35; border-radius: 10px; } QLabel { color: white; }");
    auto* column = new QVBoxLayout(card);
    auto* titleRow = new QHBoxLayout;
    auto* title = new QLabel(translated("MIDI Tools"));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    titleRow->addWidget(title, 1);
    auto* close = new QPushButton(translated("Mbyll"));
    close->setObjectName("rollToolsClose");
    connect(close, &QPushButton::clicked, this, [this] {
        m_state->viewport().toolsPanelShown = false;
        scheduleRender();
    });
    titleRow->addWidget(close);
    column->addLayout(titleRow);

    // The tools, each with its text as tooltip; a read-only source keeps select alone.
    static const std::map<RollTool, QString> glyphs = {{RollTool::select, "➚"},
                                                       {RollTool::draw, "✎"},
                                                       {RollTool::erase, "⌫"},
                                                       {RollTool::split, "✂"},
                                                       {RollTool::glue, "⊕"}};
    auto* toolRow = new QHBoxLayout;
    for (const RollToolInfo& info : rollTools()) {
        auto* button = toolButton(glyphs.at(info.tool), qs(info.id), info.tool == s.gestures().tool);
        button->setToolTip(translated(info.text));
        button->setEnabled(info.tool == RollTool::select || !s.document().isReadOnly());
        const RollTool chosen = info.tool;
        connect(button, &QPushButton::clicked, this, [this, chosen] {
            m_state->gestures().tool = chosen;
            scheduleRender();
        });
        toolRow->addWidget(button);
    }
    toolRow->addStretch(1);
    column->addLayout(toolRow);

    const auto choice = [&](const QString& label, const QString& key) {
        auto* row = new QHBoxLayout;
        auto* caption = new QLabel(label);
        caption->setFixedWidth(92);
        row->addWidget(caption);
        auto* box = new QComboBox;
        box->setObjectName(key);
        row->addWidget(box, 1);
        column->addLayout(row);
        return box;
    };
    QComboBox* form = choice(translated("Forma e lapsit"), "toolForm");
    for (const auto& [value, label] : drawFormLabels()) {
        form->addItem(translated(label));
        if (value == s.gestures().drawForm)
            form->setCurrentIndex(form->count() - 1);
    }
    connect(form, &QComboBox::activated, this, [this](int index) {
        m_state->gestures().drawForm = drawFormLabels().at(static_cast<std::size_t>(index)).first;
        if (!m_state->document().isReadOnly())
            m_state->gestures().tool = RollTool::draw;
        scheduleRender();
    });
    QComboBox* snap = choice(translated("Lëvizja"), "toolSnap");
    for (const auto& [value, label] : snapModeLabels()) {
        snap->addItem(translated(label));
        if (value == s.viewport().snapMode)
            snap->setCurrentIndex(snap->count() - 1);
    }
    connect(snap, &QComboBox::activated, this, [this](int index) {
        m_state->viewport().snapMode = snapModeLabels().at(static_cast<std::size_t>(index)).first;
        scheduleRender();
    });
    QComboBox* length = choice(translated("Gjatësia"), "toolLen");
    length->addItem(translated("Si grila"), 0);
    for (const NoteLength& entry : noteLengthTable())
        if (entry.ticks <= kWholeNoteTicks)
            length->addItem(qs(entry.label), entry.ticks);
    length->setCurrentIndex(std::max(0, length->findData(s.viewport().drawLength)));
    connect(length, &QComboBox::activated, this, [this, length](int index) {
        m_state->viewport().drawLength = length->itemData(index).toInt();
        scheduleRender();
    });
    auto* hint = new QLabel(translated("Shift gjatë lëvizjes: vetëm një drejtim. Alt: pa grilë."));
    hint->setObjectName("toolHint");
    hint->setWordWrap(true);
    column->addWidget(hint);
    card->adjustSize();
    return card;
}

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
    key.textFocus = qobject_cast<const QLineEdit*>(focus) || qobject_cast<const QAbstractSpinBox*>(focus);
    if (!key.key.empty() && m_state->handleKey(key)) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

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

void openEditorShortcuts(shell::PageContext& context, QWidget* parent, std::function<void()> closed)
{
    std::vector<shell::ShortcutActionRow> actions;
    for (const EditorAction& action : editorActions())
        actions.push_back({action.id, action.label, action.defaults});
    auto* dialog = new shell::EditorShortcutsDialog(context, std::move(actions), fixedEditorKeys(), parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(dialog, &QDialog::finished, parent, [closed = std::move(closed)] {
        if (closed)
            closed();
    });
    dialog->open();
}

void openEditorManual(shell::PageContext& context, QWidget* parent)
{
    shell::ManualChapter editor{"editor", "Editori MIDI", {}};
    for (const EditorAction& action : editorActions()) {
        std::string keys;
        for (const shell::ShortcutChord& chord : editorChordsFor(&context.settings, action.id))
            keys += (keys.empty() ? "" : "  ·  ") + chord.keyName();
        editor.rows.emplace_back(keys.empty() ? "—" : keys, action.label);
    }
    for (const auto& [keys, effect] : fixedEditorKeys())
        editor.rows.emplace_back(keys, effect);
    auto* manual = new shell::ManualView(context, {editor}, "editor", parent);
    manual->setAttribute(Qt::WA_DeleteOnClose);
    manual->show();
}

void MidiEditorView::openShortcutsDialog()
{
    const QPointer<MidiEditorView> self(this);
    openEditorShortcuts(m_context, this, [self] {
        if (self)
            self->scheduleRender();
    });
}

void MidiEditorView::openManual()
{
    openEditorManual(m_context, this);
}

} // namespace brovane::midi_editor
