/*
 * Builds the glide editor as one column of controls and replaces that whole column when the
 * settings change. A control stores nothing: it hands state_ a choice or a small function that
 * edits the settings, and when the state signals a change, rebuild() makes new controls from it.
 * Whatever has to survive a redraw, such as the typed name, is therefore kept in the state and not
 * in a widget. Settings from the owner come in through setSettings().
 */
#include "app/tone_generator/ui/voice_glide_tab.h"

#include "app/midi_editor/ui/screen_painters.h"
#include "app/shell/ui/clear_layout.h"
#include "app/shell/ui/flow_layout.h"
#include "app/shell/ui/widgets.h"
#include "app/synth_model/tone_design.h"
#include "app/tone_generator/ui/tone_slider_row.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <cmath>

namespace brovane::tone_generator {

namespace {

using synth_engine::VoiceGlideSettings;

using shell::qs;

// The painter says how many segments it wants for a thumbnail or a full graph, so the same flag
// must go to both the point calculation and the painter.
midi_editor::GlideCurvePainter curvePainter(const VoiceGlideSettings& s, bool thumbnail)
{
    return {synth_engine::glideCurvePoints(s, midi_editor::GlideCurvePainter::segments(thumbnail)),
            static_cast<double>(s.scoop), s.toJson().dump(), thumbnail};
}

// The curve of the settings in full size on a dark panel with rounded corners.
class CurveGraph final : public QWidget {
  public:
    CurveGraph(midi_editor::GlideCurvePainter painter, QWidget* parent) : QWidget(parent), m_painter(std::move(painter))
    {
        setFixedHeight(92);
    }

  protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath panel;
        panel.addRoundedRect(QRectF(rect()), 8, 8);
        p.fillPath(panel, QColor(24, 24, 28));
        // Leaves a margin of 8 at the sides and 6 above and below, so at the fixed height of 92
        // the curve gets 80 pixels.
        p.translate(8, 6);
        m_painter.paint(p, QSizeF(width() - 16, height() - 12));
    }

  private:
    midi_editor::GlideCurvePainter m_painter;
};

QIcon curveThumbnail(const VoiceGlideSettings& s)
{
    QPixmap pixmap(22, 14);
    // A new pixmap has undefined contents, so it is cleared first; transparent lets the chip's own
    // background show, checked or not.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    curvePainter(s, true).paint(p, QSizeF(22, 14));
    return QIcon(pixmap);
}

} // namespace

VoiceGlideTab::VoiceGlideTab(const shell::PageContext& context, VoiceGlideSettings settings,
                             VoiceGlideTabState::Changed onChanged, shell::AppSettings& appSettings, bool detailedOnly,
                             QWidget* parent)
    : QWidget(parent), context_(context),
      state_(std::move(settings), std::move(onChanged), appSettings, context.translator, detailedOnly)
{
    setObjectName("voiceGlideTab");
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(12, 12, 12, 12);
    column_->setSpacing(6);
    // The state's signal is the normal way to a redraw. The call below fills the tab the first
    // time, when nothing has changed yet.
    changes_ = state_.changed().subscribe([this] { rebuild(); });
    rebuild();
}

VoiceGlideTab::~VoiceGlideTab() = default;

// Takes in settings decided outside the tab, for example after the owner has stored an edit or
// loaded another tone, and redraws from them.
void VoiceGlideTab::setSettings(VoiceGlideSettings settings)
{
    state_.setSettings(std::move(settings));
    rebuild();
}

void VoiceGlideTab::rebuild()
{
    // A rebuild can start inside a signal of a control in this very column, such as a switch's
    // toggled, and that control must outlive its own signal. Hence the old widgets are cleared
    // later and not deleted on the spot.
    shell::clearLayoutLater(column_);
    addHeader();
    if (state_.showsSimpleBlock()) {
        addSimpleBlock();
    }
    if (state_.showsDetailedBlock()) {
        addDetailedBlock();
    }
    addSaveRow();
    // Takes up the spare height, so the rows stay packed at the top when few blocks are shown.
    column_->addStretch(1);
}

// The label is made without a parent; adding it to the column gives it to the tab. The Albanian
// text itself is what goes to translate(), so rewording a heading also changes what is looked up.
void VoiceGlideTab::heading(const std::string& text)
{
    auto* label = new QLabel(qs(context_.translate(text)));
    label->setStyleSheet(QString("font-weight:700;font-size:12px;color:%1;margin-top:6px;")
                             .arg(shell::colourName(shell::ColourRole::accent)));
    column_->addWidget(label);
}

void VoiceGlideTab::help(const std::string& text)
{
    auto* label = new QLabel(qs(context_.translate(text)));
    label->setWordWrap(true);
    label->setStyleSheet("font-size:11px;color:#9a9a9a;");
    column_->addWidget(label);
}

// Puts an integer setting on the continuous slider row. Both the text and the stored value go
// through the same rounding, so the number shown during a drag is the one saved on release: on a 0
// to 127 row a position worth 63.995 shows and stores 64. Reporting waits for the release because
// the report can rebuild the column and take the slider from under the mouse.
QWidget* VoiceGlideTab::slider(const std::string& key, const std::string& label, int value, int min, int max,
                               std::function<std::string(int)> text, std::function<void(VoiceGlideSettings&, int)> set)
{
    const auto rounded = [](double v) { return static_cast<int>(std::lround(v)); };
    QWidget* row = toneSliderRow(
        context_, nullptr, key, label,
        [this, set, rounded](double v) {
            const int n = rounded(v);
            // The inner function refers to locals, so it counts on change() running it before
            // returning. The callbacks around it copy `set`, since they live on after slider() has
            // ended.
            state_.change([&](VoiceGlideSettings& s) { set(s, n); });
        },
        [text, rounded](double v) { return text(rounded(v)); }, value, min, max, {.reportOnRelease = true});
    column_->addWidget(row);
    return row;
}

QWidget* VoiceGlideTab::switchRow(const std::string& key, const std::string& title, const std::string& explanation,
                                  bool on, std::function<void(VoiceGlideSettings&, bool)> set)
{
    auto* box = new QCheckBox(qs(context_.translate(title)));
    box->setObjectName(qs(key));
    // Checked before connecting; otherwise making a switch that is on would report an edit and
    // could start another rebuild in the middle of this one.
    box->setChecked(on);
    connect(box, &QCheckBox::toggled, this,
            [this, set](bool checked) { state_.change([&](VoiceGlideSettings& s) { set(s, checked); }); });
    column_->addWidget(box);
    if (!explanation.empty()) {
        help(explanation);
    }
    return box;
}

// Makes a row of buttons of which one can be checked. Unlike slider() and switchRow() it does not
// add the result to the column: the caller places it, alone or beside a label, and until then the
// bar has no parent.
QWidget* VoiceGlideTab::segments(const std::string& key,
                                 const std::vector<std::pair<std::string, std::string>>& choices,
                                 const std::string& current, bool enabled,
                                 std::function<void(const std::string&)> choose)
{
    auto* bar = new QWidget;
    bar->setObjectName(qs(key));
    bar->setEnabled(enabled);
    auto* line = new QHBoxLayout(bar);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(0);
    auto* group = new QButtonGroup(bar);
    group->setExclusive(true);
    for (const auto& [value, label] : choices) {
        auto* button = new QPushButton(qs(context_.translate(label)), bar);
        button->setObjectName(qs(key + "_" + value));
        button->setCheckable(true);
        // A current value that matches none of the choices leaves the whole bar unchecked; the
        // setting itself is not altered.
        button->setChecked(value == current);
        button->setStyleSheet(
            QString("QPushButton{padding:3px 10px;}QPushButton:checked{background:%1;color:%2;}")
                .arg(shell::colourName(shell::ColourRole::accent), shell::colourName(shell::ColourRole::onAccent)));
        group->addButton(button);
        // Listens to clicked, which setChecked does not send, so marking the current choice above
        // is no edit. The value is copied because the list of choices is gone by the time of a
        // click.
        connect(button, &QPushButton::clicked, this, [choose, value] { choose(value); });
        line->addWidget(button);
    }
    line->addStretch(1);
    return bar;
}

void VoiceGlideTab::addHeader()
{
    auto* row = new QHBoxLayout;
    auto* title = new QLabel(qs(context_.translate("ZËRAT DHE GLIDE (PORTAMENTO)")));
    title->setStyleSheet("font-weight:700;font-size:13px;");
    row->addWidget(title);
    row->addStretch(1);
    auto* presets = new QComboBox;
    presets->setObjectName("voicePreset");
    presets->setMaximumWidth(260);
    presets->setMinimumWidth(200);
    // The closed box shows this hint and not a chosen item, which is why the index is set to -1
    // once the items are in.
    presets->setPlaceholderText(qs(state_.presetHint()));
    for (const auto& item : state_.presetMenu()) {
        // The factory presets by their names in the language shown; the user's own as the user named them.
        presets->addItem(qs(item.user ? "★ " + item.label : context_.translate(item.label)), qs(item.value));
    }
    presets->setCurrentIndex(-1);
    // activated comes from the user's choice alone and also when the same preset is picked again,
    // so a preset can be applied anew after edits.
    connect(presets, &QComboBox::activated, this, [this, presets](int index) {
        // Copied out before the choice is passed on, as choosing can rebuild the tab and replace
        // this box.
        const std::string value = presets->itemData(index).toString().toStdString();
        state_.choosePreset(value);
    });
    row->addWidget(presets);
    column_->addLayout(row);
}

void VoiceGlideTab::addSimpleBlock()
{
    // A reference into the state, used just to fill the controls. The callbacks do not capture it;
    // they are given the settings to edit when they run.
    const VoiceGlideSettings& s = state_.settings();
    heading("PORTAMENTO 1");
    slider("voiceGlide", "Shpejtësia", s.glide, 0, 127, glideTimeText,
           [](VoiceGlideSettings& v, int n) { v.glide = n; });
    slider("voiceDepth", "Thellësia", s.dp, 0, 100, glideDepthText, [](VoiceGlideSettings& v, int n) { v.dp = n; });
    heading("PORTAMENTO 2 (SIPAS VELOCITY)");
    slider("voiceGlide2", "Shpejtësia", s.glide2, 0, 127, glideTimeText,
           [](VoiceGlideSettings& v, int n) { v.glide2 = n; });
    slider("voiceDepth2", "Thellësia", s.dp2, 0, 100, glideDepthText, [](VoiceGlideSettings& v, int n) { v.dp2 = n; });
    // The two velocity bounds are set through methods of the state and not by writing a field, so
    // they use toneSliderRow directly. Rounding and reporting on release match slider().
    column_->addWidget(toneSliderRow(
        context_, nullptr, "voiceVel2Lo", "Velocity nga",
        [this](double v) { state_.setSecondVelocityLow(static_cast<int>(std::lround(v))); },
        [](double v) { return std::to_string(std::lround(v)); }, s.v2lo, 0, 127, {.reportOnRelease = true}));
    column_->addWidget(toneSliderRow(
        context_, nullptr, "voiceVel2Hi", "Velocity deri",
        [this](double v) { state_.setSecondVelocityHigh(static_cast<int>(std::lround(v))); },
        [](double v) { return numberOrOffText(static_cast<int>(std::lround(v))); }, s.v2hi, 0, 127,
        {.reportOnRelease = true}));
    // Puts the second portamento's settings into words. It needs no update of its own, since a new
    // velocity bound reaches it through the rebuild.
    auto* summary = new QLabel(qs(secondPortamentoText(s, context_.translator)));
    summary->setObjectName("voiceVel2Text");
    summary->setWordWrap(true);
    summary->setStyleSheet(QString("font-size:12px;color:%1;").arg(shell::colourName(shell::ColourRole::accent)));
    column_->addWidget(summary);
    // Tells the player that up to 50% the gliding share of the interval grows, above 50% the new
    // note's attack fades, and from 90% there is no attack at all. These limits are typed into the
    // text, so a change to how depth is applied must be made here too.
    help("Thellësia: deri 50% rritet pjesa e intervalit që rrëshqet; mbi 50% goditja e notës së re shuhet. Nga 90% e "
         "sipër nota nuk godet fare: zëri përkulet te nota e re si me pitch bend, pa shkëputje, edhe kur gishti "
         "ngrihet pak para notës tjetër.");
    switchRow("voiceSmart", "Kalim i zgjuar mes notave",
              "Nga Do te Mi: Do ngrihet deri në mes (Re), aty kalon te kampioni i Mi-së që vjen nga poshtë dhe mbaron "
              "te Mi e vërtetë. Ndërrimi nuk dëgjohet.",
              s.smart, [](VoiceGlideSettings& v, bool on) { v.smart = on; });
    auto* other = new QPushButton(qs(context_.translate("Rregullime të tjera")));
    other->setObjectName("voiceOther");
    other->setIcon(style()->standardIcon(state_.otherExpanded() ? QStyle::SP_ArrowDown : QStyle::SP_ArrowRight));
    other->setFlat(true);
    other->setStyleSheet("text-align:left;");
    // The button touches no layout. It flips the state's flag, and the next rebuild picks the
    // arrow and decides whether the detailed block appears.
    connect(other, &QPushButton::clicked, this, [this] { state_.toggleOther(); });
    column_->addWidget(other);
}

void VoiceGlideTab::addDetailedBlock()
{
    const VoiceGlideSettings& s = state_.settings();
    // The play mode is asked of the state and set through it, not read from a single field here as
    // the priority is. The same state decides whether the priority bar below can be used.
    column_->addWidget(segments("voiceKind", {{"poly", "Poly"}, {"mono", "Mono"}, {"legato", "Legato"}}, state_.kind(),
                                true, [this](const std::string& kind) { state_.chooseKind(kind); }));
    auto* priorityRow = new QHBoxLayout;
    priorityRow->addWidget(new QLabel(qs(context_.translate("Përparësia"))));
    priorityRow->addWidget(segments("voicePriority", {{"low", "Low"}, {"last", "Last"}, {"high", "High"}}, s.priority,
                                    state_.priorityEnabled(),
                                    [this](const std::string& p) { state_.choosePriority(p); }),
                           1);
    column_->addLayout(priorityRow);
    heading("MBULIMI I PORTAMENTOS");
    slider(
        "voiceCover", "Mbulimi", s.cover, 0, 24, [this](int n) { return coverRangeText(n, context_.translator); },
        [](VoiceGlideSettings& v, int n) { v.cover = n; });
    // The example in the text: with ±2 the glide works when the new note is at most two semitones
    // from the sounding one; farther away it sounds separately.
    help("P.sh. ±2: portamento punon vetëm kur nota e re është deri 2 nota (1 ton) larg asaj që po bie. Më larg, nota "
         "bie më vete (poly).");
    switchRow("voiceVelMorph", "Kalim i butë sipas forcës (pa prerje)",
              "Sa më fort godet, aq më shumë i afrohet glide-it të dytë; ndryshimi është i vazhdueshëm.", s.vMorph,
              [](VoiceGlideSettings& v, bool on) { v.vMorph = on; });
    slider("voiceAtGlide", "AT → shpejtësia", s.atGlide, 0, 100, percentOrOffText,
           [](VoiceGlideSettings& v, int n) { v.atGlide = n; });

    heading("KURBA E GLIDE-IT");
    auto* chips = new QWidget;
    auto* flow = new shell::FlowLayout(chips);
    flow->setContentsMargins(0, 0, 0, 0);
    for (const auto& [id, label] : synth_model::glideShapeLabels()) {
        // Each thumbnail starts from default settings with just the curve replaced, so the chips
        // compare bare shapes. The large graph below uses the full settings and shows the user's
        // other shaping as well.
        VoiceGlideSettings only;
        only.curve = std::string(id);
        auto* chip = new QPushButton(curveThumbnail(only), qs(context_.translate(label)), chips);
        chip->setObjectName(qs("voiceCurve_" + std::string(id)));
        chip->setIconSize(QSize(22, 14));
        chip->setCheckable(true);
        chip->setChecked(s.curve == id);
        chip->setStyleSheet(
            QString("QPushButton{padding:3px 8px;border-radius:10px;border:1px solid #555;}"
                    "QPushButton:checked{background:%1;color:%2;}")
                .arg(shell::colourName(shell::ColourRole::accent), shell::colourName(shell::ColourRole::onAccent)));
        connect(chip, &QPushButton::clicked, this,
                [this, curve = std::string(id)] { state_.change([&](VoiceGlideSettings& v) { v.curve = curve; }); });
        flow->addWidget(chip);
    }
    column_->addWidget(chips);
    auto* graph = new CurveGraph(curvePainter(s, false), nullptr);
    graph->setObjectName("voiceCurveGraph");
    column_->addWidget(graph);
    // The one slider here with a negative side: 0 sits in the middle of the track.
    slider(
        "voiceTension", "Tensioni", s.tension, -100, 100, [this](int n) { return tensionText(n, context_.translator); },
        [](VoiceGlideSettings& v, int n) { v.tension = n; });
    slider("voiceDelay", "Vonesa", s.gDelay, 0, 80, percentText, [](VoiceGlideSettings& v, int n) { v.gDelay = n; });
    slider("voiceOver", "Overshoot", s.over, 0, 100, percentText, [](VoiceGlideSettings& v, int n) { v.over = n; });
    auto* stepRow = new QHBoxLayout;
    stepRow->addWidget(new QLabel(qs(context_.translate("Hapat"))));
    stepRow->addWidget(segments("voiceStep",
                                {{"0", "Pa hapa"}, {"50", "Çerek-ton"}, {"100", "Gjysmëton"}, {"200", "Ton"}},
                                std::to_string(s.step), true,
                                [this](const std::string& step) {
                                    state_.change([&](VoiceGlideSettings& v) { v.step = std::stoi(step); });
                                }),
                       1);
    column_->addLayout(stepRow);

    heading("SCOOP: ÇDO NOTË HYN NGA POSHTË (ORNAMENT ETNIK)");
    slider("voiceScoop", "Sa poshtë", s.scoop, 0, 300, centsOrOffText,
           [](VoiceGlideSettings& v, int n) { v.scoop = n; });
    // Starts at 10 and not at 0, so the slider cannot set a scoop time of zero; a scoop is turned
    // off with its depth above.
    slider("voiceScoopTime", "Shpejtësia", s.scoopT, 10, 600, millisecondsText,
           [](VoiceGlideSettings& v, int n) { v.scoopT = n; });
    switchRow("voiceConstRate", "Kohë sipas intervalit (Const Rate)", "", s.constRate,
              [](VoiceGlideSettings& v, bool on) { v.constRate = on; });
    switchRow("voiceByVel", "Glide sipas forcës: më butë = më ngadalë", "", s.byVel,
              [](VoiceGlideSettings& v, bool on) { v.byVel = on; });
    switchRow("voiceAlways", "Glide gjithmonë, edhe pa i lidhur notat", "", s.always,
              [](VoiceGlideSettings& v, bool on) { v.always = on; });
}

void VoiceGlideTab::addSaveRow()
{
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(qs(context_.translate("Emri i glide-it tënd"))));
    // Filled from the state, so a half-typed name comes back after a rebuild caused by some other
    // control.
    auto* name = new QLineEdit(qs(state_.nameField()));
    name->setObjectName("voiceSaveName");
    // textEdited reports typing and not text set by code, so filling the field is never taken for
    // an edit.
    connect(name, &QLineEdit::textEdited, this,
            [this](const QString& text) { state_.setNameField(text.toStdString()); });
    row->addWidget(name, 1);
    auto* save =
        new QPushButton(style()->standardIcon(QStyle::SP_DialogSaveButton), qs(context_.translate("Ruaj glide")));
    save->setObjectName("voiceSave");
    connect(save, &QPushButton::clicked, this, [this] { state_.save(); });
    row->addWidget(save);
    column_->addLayout(row);
    // The status is optional and belongs to the state; with none set, no empty line is added.
    if (state_.statusText()) {
        auto* status = new QLabel(qs(*state_.statusText()));
        status->setObjectName("voiceStatus");
        status->setWordWrap(true);
        status->setStyleSheet("font-size:12px;");
        column_->addWidget(status);
    }
}

} // namespace brovane::tone_generator
