// Before any Qt header: the workspace's headers use a name Qt takes as a keyword.
#include "app/merge/merge_workspace.h"

#include "app/sampler/ui/sampler_page.h"

#include "app/sampler/ui/sampler_views.h"
#include "app/sampler/ui/sampling_dialogs.h"
#include "app/shell/translator.h"
#include "app/shell/ui/flow_layout.h"
#include "app/shell/ui/home_screen.h"
#include "app/shell/ui/light_dialog.h"
#include "app/shell/ui/widgets.h"
#include "app/synth_engine/synth_zone.h"
#include "app/tone_generator/tone_formats.h"
#include "app/tone_generator/ui/tone_slider_row.h"

#include <QCheckBox>
#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QSlider>
#include <QStyle>
#include <QVBoxLayout>

#include <cmath>
#include <cstdio>

namespace brovane::sampler {

namespace {

using shell::qs;

// Rounds to the given number of decimals, so fixed(-6.04, 1) gives "-6.0" and a tiny negative such
// as -0.04 gives "-0.0". Text longer than 63 characters is cut by snprintf rather than written
// past the buffer.
std::string fixed(double value, int decimals)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

} // namespace

// Puts the default dialogs in place, builds the state on them, subscribes to its changes and draws
// the first content. The order matters: the subscriptions and render() both use state_.
SamplerPage::SamplerPage(shell::PageContext& context, SamplerDialogInputs inputs, QWidget* parent)
    : QWidget(parent), context_(context)
{
    // A picker or dialog the caller supplied is kept; an empty one is replaced by the real dialog
    // with this page as its parent. This has to happen before inputs is moved into the state
    // below.
    if (!inputs.pickSetMultisample) {
        inputs.pickSetMultisample = [this](std::vector<SetMultisampleChoice> choices) {
            return showSetMultisamplePicker(context_, this, std::move(choices));
        };
    }
    if (!inputs.pluginSamplingDialog) {
        inputs.pluginSamplingDialog = [this](const PluginHost& host) {
            return showPluginSamplingDialog(context_, this, host);
        };
    }
    if (!inputs.organSamplingDialog) {
        inputs.organSamplingDialog = [this](const KeyboardRig& rig) {
            return showOrganSamplingDialog(context_, this, rig);
        };
    }
    state_ = std::make_unique<SamplerScreenState>(context, std::move(inputs));
    setObjectName("samplerPage");
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(14, 14, 14, 14);
    // The kind of change is ignored: whatever the state reports, the whole content is rebuilt from
    // it, so no control has to be updated by hand.
    changes_ = state_->changes().subscribe([this](SamplerScreenState::Change) { queueRender(); });
    // The status keeps its source texts: a new language shows every line in it, the reasons of refusals too.
    m_languageChanges = context.translator.onLanguageChanged([this] { queueRender(); });
    // The first render is direct, not queued, so the page already has its controls when the
    // constructor returns.
    render();
}

// Merges changes into one rebuild: three changes reported before control returns to the event loop
// find the flag set after the first and lead to a single render. The call is tied to this object,
// so Qt drops it if the page is destroyed first.
void SamplerPage::queueRender()
{
    // Rebuilt once the control that caused the change has returned from its signal.
    if (!m_renderQueued) {
        m_renderQueued = true;
        QMetaObject::invokeMethod(
            this, [this] { render(); }, Qt::QueuedConnection);
    }
}

SamplerPage::~SamplerPage()
{
    // Both subscriptions end before the state is closed, so that nothing close() may report can
    // queue a render on a page that is going away.
    changes_.reset();
    m_languageChanges.reset();
    state_->close();
}

// Catches a preview that was started or stopped while the page was hidden. It compares the present
// value with the one the last render drew and queues a rebuild if they differ, so the keys and
// their hint match again.
void SamplerPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Queued: Qt is still showing the children that a render would replace.
    if (state_->previewRunning() != m_renderedRunning && !m_renderQueued) {
        m_renderQueued = true;
        QMetaObject::invokeMethod(
            this, [this] { render(); }, Qt::QueuedConnection);
    }
}

// Replaces the whole content with new widgets made from the state. Anything a control holds by
// itself, such as focus or scroll position, is lost here, so whatever must survive has to be kept
// in the state.
void SamplerPage::render()
{
    // Cleared before the building starts, so a change reported during this render can queue
    // another one instead of being swallowed.
    m_renderQueued = false;
    m_renderedRunning = state_->previewRunning();
    if (m_content != nullptr) {
        // Out of the page at once, so that nothing finds the old controls by their keys until they go.
        m_content->hide();
        m_content->setParent(nullptr);
        // Deletion is left to the event loop, because a handler of one of the old controls could
        // still be on the stack in a nested event loop, such as that of a dialog it opened.
        m_content->deleteLater();
    }
    SamplerScreenState& s = *state_;
    // Hides QObject::tr within this method, so texts go through the context's translator and
    // follow its language at the time of the render.
    const auto tr = [this](const std::string& source, const shell::TextParams& params = {}) {
        return qs(context_.translate(source, params));
    };
    m_content = new QWidget(this);
    m_content->setObjectName("samplerContent");
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);

    auto* title = new QHBoxLayout();
    auto* heading = shell::boldLabel(tr("Sampler: multisample nga WAV"), m_content);
    QFont big = heading->font();
    big.setPointSizeF(big.pointSizeF() * 1.25);
    heading->setFont(big);
    title->addWidget(heading);
    title->addStretch(1);
    title->addWidget(new QLabel(tr("Emri i tingullit"), m_content));
    auto* name = new QLineEdit(qs(s.nameField()), m_content);
    name->setObjectName("samplerName");
    name->setFixedWidth(200);
    // textEdited fires for typing but not for setText, so filling the field from the state is not
    // taken for an edit. The field itself is the context object, so the connection goes with it at
    // the next rebuild.
    connect(name, &QLineEdit::textEdited, name, [&s](const QString& text) { s.setNameField(text.toStdString()); });
    title->addWidget(name);
    column->addLayout(title);

    auto* toolbar = new shell::FlowLayout(nullptr, 6);
    // Adds one toolbar button. The key becomes the object name by which the control can be found,
    // so it must not change with the language. The click handler copies run, since the parameter
    // is gone long before a click comes.
    const auto tool = [&](const char* source, const char* key, bool enabled, std::function<void()> run) {
        auto* b = new QPushButton(tr(source), m_content);
        b->setObjectName(key);
        b->setEnabled(enabled);
        connect(b, &QPushButton::clicked, b, [run] { run(); });
        toolbar->addWidget(b);
        return b;
    };
    // Actions that bring in new audio are locked while any work runs; those that process the
    // existing zones ask the state through toolsEnabled() instead.
    const bool idle = !s.busy();
    tool("Shto dosje me audio", "samplerAddFolder", idle, [&s] { s.addAudioFolder(); });
    // Saving is tested before the general busy state, so a save shows the cancel button and not
    // the one that stops sampling. Once a cancel is requested the button stays visible but
    // disabled, so it can't be pressed twice.
    if (s.saving()) {
        tool("Anulo", "samplerSaveCancel", !s.saveCancelRequested(), [&s] { s.cancelSave(); });
    }
    else if (s.busy()) {
        auto* stop = tool("Ndal kampionimin", "samplerStop", true, [&s] { s.requestStop(); });
        stop->setStyleSheet(
            QString("QPushButton { %1 font-weight: bold; }").arg(shell::textStyle(shell::ColourRole::error)));
    }
    tool("Nga seti Korg (KMP)", "samplerKmp", idle, [&s] { s.importSetMultisample(); });
    tool("KMP Korg M3 / Kronos / Triton", "samplerKmpFile", idle, [&s] { s.importKmpFile(); });
    tool("Shto një WAV", "samplerAddFile", idle, [&s] { s.addAudioFile(); });
    tool("Kampiono organon (MIDI + audio)", "samplerKeyboard", idle, [&s] { s.sampleKeyboard(); });
    tool("Kampiono plugin VST3", "samplerPlugin", idle, [&s] { s.samplePlugin(); });
    tool("Hartë automatike", "samplerAutoMap", s.toolsEnabled(), [&s] { s.autoMap(); });
    tool("Gjej loop-et", "samplerLoops", s.toolsEnabled(), [&s] { s.findLoops(); });
    tool("Pri heshtjen", "samplerTrim", s.toolsEnabled(), [&s] { s.trimAll(); });
    tool("Barazo nivelin", "samplerNormalize", s.toolsEnabled(), [&s] { s.normalizeAll(); });
    column->addLayout(toolbar);

    if (s.busy()) {
        auto* bar = new QProgressBar(m_content);
        bar->setObjectName("samplerBusy");
        // A sampling run counts its notes from 0 and a save its steps; other work has no count and shows the moving
        // bar.
        if (const auto& steps = s.saveProgress(); steps && steps->total > 0) {
            // With 3 of 12 steps done the bar is a quarter full. A total of 0 must not get here,
            // because Qt reads the range 0 to 0 as the moving bar.
            bar->setRange(0, steps->total);
            bar->setValue(steps->done);
        }
        else if (const auto notes = s.sampledNotes(); notes && notes->second > 0) {
            bar->setRange(0, notes->second);
            bar->setValue(notes->first);
        }
        else {
            bar->setRange(0, 0);
        }
        bar->setTextVisible(false);
        bar->setFixedHeight(8);
        column->addWidget(bar);
    }

    auto* map = new SamplerKeyMapView(m_content);
    map->setObjectName("samplerMap");
    map->setZones(s.multisample().zones, s.selected());
    column->addWidget(map);

    auto* panels = new QHBoxLayout();
    panels->addWidget(buildZoneList(m_content), 3);
    panels->addWidget(buildZonePanel(m_content), 2);
    column->addLayout(panels, 1);

    auto* keys =
        new SamplerPreviewKeys([&s](int note, int velocity, bool on) { s.playNote(note, velocity, on); }, m_content);
    keys->setObjectName("samplerKeys");
    // The keys follow the preview as it is at this render. m_renderedRunning holds the value read
    // at the start, which is what showEvent later compares against.
    keys->setEnabled(s.previewRunning());
    column->addWidget(keys);
    if (!s.previewRunning()) {
        auto* hint = new QLabel(tr("Ndize VexSynth që të dëgjosh tingullin ndërsa e ndërton."), m_content);
        hint->setObjectName("samplerKeysHint");
        column->addWidget(hint);
    }

    auto* bottom = new QHBoxLayout();
    // The text comes ready for display from the state, so unlike the labels around it, it is not
    // passed through tr.
    auto* note = new QLabel(qs(s.statusText()), m_content);
    note->setObjectName("samplerNote");
    note->setWordWrap(true);
    // Room for four lines plus 4 pixels: a line spacing of 17 gives 17 * 4 + 4 = 72. This keeps a
    // long status from pushing the panels together; text beyond it is cut off.
    note->setMaximumHeight(note->fontMetrics().lineSpacing() * 4 + 4);
    note->setTextInteractionFlags(Qt::TextSelectableByMouse);
    bottom->addWidget(note, 1);
    auto* save = new QPushButton(tr("Ruaj te biblioteka"), m_content);
    save->setObjectName("samplerSave");
    save->setEnabled(s.toolsEnabled());
    // The hook is fetched at the click and not while building, because the first render runs
    // inside the constructor, before showSamplerDialog has assigned onSaved.
    connect(save, &QPushButton::clicked, save, [this] { state_->saveToLibrary(savedHook()); });
    bottom->addWidget(save);
    column->addLayout(bottom);

    // The cast relies on the constructor having installed a QVBoxLayout as the page's layout; a
    // different layout type there would make it invalid.
    static_cast<QVBoxLayout*>(layout())->addWidget(m_content);
}

// Builds one row per zone, with handlers that keep the zone's index. An index fits only the list
// it was built from: after removing zone 2 of five, the old zone 3 becomes zone 2, so the rows
// must be rebuilt whenever the zones change.
QWidget* SamplerPage::buildZoneList(QWidget* parent)
{
    SamplerScreenState& s = *state_;
    auto* scroll = new QScrollArea(parent);
    scroll->setObjectName("samplerZones");
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Made without a parent because setWidget at the end hands it to the scroll area, which then
    // owns it and the rows in it.
    auto* list = new QWidget();
    auto* rows = new QVBoxLayout(list);
    rows->setSpacing(2);
    auto* header =
        shell::boldLabel(qs(context_.translate("SAMPLE · NOTA · NGA · DERI · VELOCITY · TUNE · LOOP")), list);
    rows->addWidget(header);
    if (!s.hasZones()) {
        auto* hint = new QLabel(
            qs(context_.translate("Shto një dosje me WAV (p.sh. \"Saz C3.wav\", \"Saz G3.wav\"). Nota lexohet nga "
                                  "emri; kur emri s'e ka, programi e dëgjon vetë nga zëri.")),
            list);
        hint->setObjectName("samplerHint");
        hint->setWordWrap(true);
        rows->addWidget(hint);
    }
    for (std::size_t i = 0; i < s.multisample().zones.size(); ++i) {
        const ZoneRow zr = s.zoneRow(i);
        // The index goes into the object names: zone 3 gives "samplerZone3", "samplerZone3Pick"
        // and "samplerRoot3Up".
        const std::string n = std::to_string(i);
        auto* row = new QFrame(list);
        row->setObjectName(qs("samplerZone" + n));
        // Without this the frame would not paint its own background, and the tint that marks the
        // selected zone through the Window colour would not show.
        row->setAutoFillBackground(true);
        if (zr.selected) {
            QPalette palette = row->palette();
            QColor accent = palette.color(QPalette::Highlight);
            accent.setAlphaF(0.14);
            palette.setColor(QPalette::Window, accent);
            row->setPalette(palette);
        }
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(4, 1, 4, 1);
        line->setSpacing(3);
        auto* pick = new QPushButton(row);
        pick->setObjectName(qs("samplerZone" + n + "Pick"));
        pick->setFlat(true);
        pick->setMinimumWidth(90);
        pick->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        // The label is cut to 130 pixels even when the button stretches wider, so a long sample
        // name can't push the steppers out of a list that has no horizontal scroll bar.
        pick->setText(pick->fontMetrics().elidedText(qs(zr.label), Qt::ElideRight, 130));
        pick->setStyleSheet("text-align: left;");
        connect(pick, &QPushButton::clicked, pick, [&s, i] { s.select(i); });
        line->addWidget(pick, 1);
        // The glyph is chosen by comparing the untranslated hint, so these two texts must match
        // the state's wording letter for letter. A reworded hint would fall through to "Aa"
        // without any error. Translation happens only for the tooltip.
        auto* source = new QLabel(zr.sourceHint == std::string("Vendose vetë notën")       ? "✎"
                                  : zr.sourceHint == std::string("Nota u dëgjua nga zëri") ? "♪"
                                                                                           : "Aa",
                                  row);
        source->setObjectName(qs("samplerSource" + n));
        source->setToolTip(qs(context_.translate(zr.sourceHint)));
        line->addWidget(source);
        // Builds a minus button, a value and a plus button for one setting of the zone. No limit
        // is checked here: a step of -1 or 1 goes to stepZone as it is. The fixed widths keep the
        // columns aligned from row to row.
        const auto stepper = [&](const std::string& key, const std::string& value, ZoneStepper which) {
            auto* down = new QPushButton("−", row);
            down->setObjectName(qs(key + "Down"));
            down->setFixedWidth(22);
            connect(down, &QPushButton::clicked, down, [&s, which, i] { s.stepZone(which, i, -1); });
            auto* shown = new QLabel(qs(value), row);
            shown->setObjectName(qs(key + "Value"));
            shown->setFixedWidth(40);
            shown->setAlignment(Qt::AlignCenter);
            auto* up = new QPushButton("+", row);
            up->setObjectName(qs(key + "Up"));
            up->setFixedWidth(22);
            connect(up, &QPushButton::clicked, up, [&s, which, i] { s.stepZone(which, i, 1); });
            line->addWidget(down);
            line->addWidget(shown);
            line->addWidget(up);
        };
        stepper("samplerRoot" + n, zr.root, ZoneStepper::root);
        stepper("samplerLo" + n, std::to_string(zr.lowKey), ZoneStepper::lowKey);
        stepper("samplerHi" + n, std::to_string(zr.highKey), ZoneStepper::highKey);
        auto* velocity = new QLabel(qs(zr.velocity), row);
        velocity->setObjectName(qs("samplerVel" + n));
        velocity->setFixedWidth(62);
        velocity->setAlignment(Qt::AlignCenter);
        line->addWidget(velocity);
        stepper("samplerTune" + n, std::to_string(zr.tune), ZoneStepper::tune);
        auto* loop = new QCheckBox(row);
        loop->setObjectName(qs("samplerLoop" + n));
        // Set before the signal is connected; otherwise drawing a looped zone would fire toggled
        // and write to the state in the middle of a render.
        loop->setChecked(zr.loop);
        connect(loop, &QCheckBox::toggled, loop, [&s, i](bool on) { s.setLoop(i, on); });
        line->addWidget(loop);
        auto* remove = new QPushButton("✕", row);
        remove->setObjectName(qs("samplerRemove" + n));
        remove->setFixedWidth(24);
        connect(remove, &QPushButton::clicked, remove, [&s, i] { s.removeZone(i); });
        line->addWidget(remove);
        rows->addWidget(row);
    }
    rows->addStretch(1);
    scroll->setWidget(list);
    return scroll;
}

// Builds the selected zone's details, or a short notice when none is selected, and below them the
// sliders that apply to the whole instrument.
QWidget* SamplerPage::buildZonePanel(QWidget* parent)
{
    SamplerScreenState& s = *state_;
    auto* panel = new QWidget(parent);
    panel->setObjectName("samplerPanel");
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(6, 0, 0, 0);
    // The page rebuilds on every change, so a row reports once its thumb is let go.
    const auto row = [this, panel](const std::string& key, const std::string& label,
                                   std::function<void(double)> changed, std::function<std::string(double)> text,
                                   double value, double min, double max, bool logarithmic = false) {
        return tone_generator::toneSliderRow(context_, panel, key, label, std::move(changed), std::move(text), value,
                                             min, max, {logarithmic, 80, true});
    };
    const auto selected = s.selected();
    if (!selected) {
        column->addWidget(new QLabel(qs(context_.translate("Asnjë sample i zgjedhur")), panel));
    }
    else {
        const std::size_t i = *selected;
        // The reference serves only while the panel is being built. The slider handlers keep the
        // index and go through the state, since a reference into the vector could dangle after
        // zones are added or removed.
        const SamplerZone& zone = s.multisample().zones[i];
        auto* title = shell::boldLabel(qs(s.zoneRow(i).label), panel);
        title->setObjectName("samplerZoneName");
        column->addWidget(title);
        auto* info = new QLabel(qs(s.zoneInfo(i)), panel);
        info->setObjectName("samplerZoneInfo");
        column->addWidget(info);
        auto* wave = new SamplerWaveView(panel);
        wave->setObjectName("samplerWave");
        wave->setZone(zone);
        column->addWidget(wave);
        // The range ends at 0 dB, so this slider can lower a zone by up to 24 dB but not raise it
        // above its own level. A value of -6 reads "-6.0 dB".
        column->addWidget(row(
            "samplerGain", "Niveli", [&s, i](double v) { s.setGain(i, v); },
            [](double v) { return fixed(v, 1) + " dB"; }, zone.gainDb, -24, 0));
        column->addWidget(row(
            "samplerPan", "Pan", [&s, i](double v) { s.setPan(i, v); }, [](double v) { return fixed(v, 2); }, zone.pan,
            -1, 1));
    }
    auto* divider = new QFrame(panel);
    divider->setFrameShape(QFrame::HLine);
    column->addWidget(divider);
    column->addWidget(shell::boldLabel(qs(context_.translate("I GJITHË INSTRUMENTI")), panel));
    const SamplerMultisample& m = s.multisample();
    // The state takes the four envelope values together, so each slider sends its own new value
    // plus the other three, read at the moment of the change. With decay 0.2, sustain 0.7 and
    // release 0.3, moving Attack to 0.5 calls setEnvelope(0.5, 0.2, 0.7, 0.3).
    const auto envelope = [&s](double a, double d, double su, double r) { s.setEnvelope(a, d, su, r); };
    column->addWidget(row(
        "samplerA", "Attack",
        [&s, envelope](double v) {
            const auto& x = s.multisample();
            envelope(v, x.decaySeconds, x.sustainLevel, x.releaseSeconds);
        },
        tone_generator::formatTime, m.attackSeconds, 0.001, 4, true));
    // A logarithmic scale can't reach 0, so a decay of 0 is shown as 0.001. This affects the
    // slider alone: the stored 0 stays until Decay itself is moved, and moving Attack passes it on
    // unchanged.
    column->addWidget(row(
        "samplerD", "Decay",
        [&s, envelope](double v) {
            const auto& x = s.multisample();
            envelope(x.attackSeconds, v, x.sustainLevel, x.releaseSeconds);
        },
        tone_generator::formatTime, std::max(0.001, m.decaySeconds), 0.001, 8, true));
    column->addWidget(row(
        "samplerS", "Sustain",
        [&s, envelope](double v) {
            const auto& x = s.multisample();
            envelope(x.attackSeconds, x.decaySeconds, v, x.releaseSeconds);
        },
        tone_generator::formatPercent, m.sustainLevel, 0, 1));
    column->addWidget(row(
        "samplerR", "Release",
        [&s, envelope](double v) {
            const auto& x = s.multisample();
            envelope(x.attackSeconds, x.decaySeconds, x.sustainLevel, v);
        },
        tone_generator::formatTime, m.releaseSeconds, 0.001, 8, true));
    // Cutoff and resonance are also set as a pair; each of the two sliders reads the other value
    // from the state when it reports.
    column->addWidget(row(
        "samplerCutoff", "Cutoff", [&s](double v) { s.setFilter(v, s.multisample().resonance); },
        tone_generator::formatFrequency, m.cutoffHz, 60, 20000, true));
    column->addWidget(row(
        "samplerReso", "Rezonanca", [&s](double v) { s.setFilter(s.multisample().cutoffHz, v); },
        [](double v) { return fixed(v, 1); }, m.resonance, 0.5, 10));
    column->addStretch(1);
    return panel;
}

namespace {

// "Mbyll", Escape and the window's close button ask before an instrument not saved to the library goes; one saved
// through the question closes the dialog with its file, as "Ruaj te biblioteka" does.
class SamplerDialog final : public QDialog {
  public:
    using QDialog::QDialog;
    // Set by showSamplerDialog right after the page is made. While it is null there is no
    // instrument to ask about, and reject() closes at once.
    SamplerPage* page = nullptr;

    void reject() override
    {
        if (page == nullptr) {
            QDialog::reject();
            return;
        }
        // A save the question starts closes the dialog with its file once it is written, at once or when the worker
        // is done; until then the dialog stays open on the instrument.
        auto closedBySave = std::make_shared<bool>(false);
        // The flag is shared rather than a plain local because the callback may run from a later
        // save, after reject() has returned. The hook is fetched now and kept in the callback for
        // the same reason.
        const bool goOn = page->state().confirmDropUnsaved([closedBySave, hook = page->savedHook()](const auto& path) {
            *closedBySave = true;
            // Called after the flag is set, because the hook can close the dialog, and the test
            // below must then already know it.
            hook(path);
        });
        // Closes as rejected only if the user may go on and no save has closed the dialog
        // meanwhile. Rejecting after that would overwrite the accepted result; if goOn is false,
        // the dialog stays open.
        if (goOn && !*closedBySave)
            QDialog::reject();
    }
};

} // namespace

// Runs the sampler in a dialog of its own and returns the path of the saved instrument, or nothing
// if the dialog was closed without a save.
std::optional<std::filesystem::path> showSamplerDialog(shell::PageContext& context, QWidget* parent,
                                                       SamplerDialogInputs inputs)
{
    SamplerDialog dialog(parent);
    auto* layout = new QVBoxLayout(&dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* page = new SamplerPage(context, std::move(inputs), &dialog);
    dialog.page = page;
    layout->addWidget(page);
    std::optional<std::filesystem::path> saved;
    // Stores the path before accepting, so it is in place when showLightDialog returns. The
    // captured references are to locals of this function.
    page->onSaved = [&](const std::filesystem::path& path) {
        saved = path;
        dialog.accept();
    };
    auto* close = new QPushButton(qs(context.translate("Mbyll")), &dialog);
    close->setObjectName("samplerClose");
    // reject is virtual, so this connection reaches SamplerDialog::reject and its question
    // although it names the base class.
    QObject::connect(close, &QPushButton::clicked, &dialog, &QDialog::reject);
    auto* row = new QHBoxLayout();
    row->setContentsMargins(14, 0, 14, 14);
    row->addStretch(1);
    row->addWidget(close);
    layout->addLayout(row);
    dialog.setWindowTitle(qs(context.translate("Sampler: multisample nga WAV")));
    dialog.resize(1108, 788);
    shell::showLightDialog(dialog);
    return saved;
}

// Lets the user pick one multisample from a searchable list. A click on a row returns that choice;
// closing the dialog in another way returns nothing.
std::optional<SetMultisampleChoice> showSetMultisamplePicker(shell::PageContext& context, QWidget* parent,
                                                             std::vector<SetMultisampleChoice> choices)
{
    QDialog dialog(parent);
    dialog.setObjectName("kmpPicker");
    dialog.setWindowTitle(qs(context.translate("Multisamples të setit (KMP)")));
    dialog.resize(520, 440);
    SetMultisamplePickerState state(std::move(choices));
    std::optional<SetMultisampleChoice> chosen;
    auto* column = new QVBoxLayout(&dialog);
    auto* search = new QLineEdit(&dialog);
    search->setObjectName("kmpSearch");
    search->setPlaceholderText(qs(context.translate("Kërko multisample...")));
    search->addAction(dialog.style()->standardIcon(QStyle::SP_FileDialogContentsView), QLineEdit::LeadingPosition);
    column->addWidget(search);
    auto* scroll = new QScrollArea(&dialog);
    scroll->setWidgetResizable(true);
    column->addWidget(scroll, 1);
    // Rebuilds the rows from whatever the state shows for the current search. It runs once for the
    // full list and again after each change of the search text.
    const auto fill = [&] {
        auto* list = new QWidget();
        auto* rows = new QVBoxLayout(list);
        rows->setSpacing(2);
        const std::vector<const SetMultisampleChoice*> shown = state.shown();
        for (std::size_t i = 0; i < shown.size(); ++i) {
            const SetMultisampleChoice& choice = *shown[i];
            auto* row = new QPushButton(list);
            // The number is the position in the filtered list, so "kmp_0" is the first row shown
            // and may stand for another multisample after a search.
            row->setObjectName(qs("kmp_" + std::to_string(i)));
            row->setFixedHeight(44);
            row->setStyleSheet("text-align: left; padding-left: 8px;");
            const QString name = row->fontMetrics().elidedText(qs(choice.name), Qt::ElideRight, 440);
            row->setText(name + "\n" +
                         qs(context.translate("{s} · {n} zona",
                                              {{"s", choice.setName}, {"n", std::to_string(choice.zoneCount)}})));
            // The choice is captured by value, so the row keeps its own copy and does not depend
            // on the pointers returned by shown().
            QObject::connect(row, &QPushButton::clicked, &dialog, [&chosen, &dialog, choice] {
                chosen = choice;
                dialog.accept();
            });
            rows->addWidget(row);
        }
        rows->addStretch(1);
        // Taken out first because setWidget would delete the previous list on the spot; this way
        // it goes through the event loop. On the first call there is no old list and takeWidget
        // returns null.
        if (QWidget* old = scroll->takeWidget()) {
            old->setParent(nullptr);
            old->deleteLater();
        }
        scroll->setWidget(list);
    };
    fill();
    QObject::connect(search, &QLineEdit::textChanged, &dialog, [&](const QString& text) {
        // The search must reach the state before fill(), which reads the filtered list from it.
        state.setSearch(text.toStdString());
        fill();
    });
    auto* close = new QPushButton(qs(context.translate("Mbyll")), &dialog);
    close->setObjectName("kmpClose");
    // Push buttons in a QDialog are auto-default, so without this Enter in the search field could
    // press this button and close the picker with no choice.
    close->setAutoDefault(false);
    QObject::connect(close, &QPushButton::clicked, &dialog, &QDialog::reject);
    auto* bottom = new QHBoxLayout();
    bottom->addStretch(1);
    bottom->addWidget(close);
    column->addLayout(bottom);
    shell::showLightDialog(dialog);
    return chosen;
}

// Registers a factory, not a page: the inputs and the page are made when the home screen calls it.
// The factory keeps its own share of the workspace but only a reference to home, which therefore
// must outlive it.
void registerSamplerPage(shell::HomeScreen& home, std::shared_ptr<merge::MergeWorkspace> workspace,
                         std::function<void(SamplerDialogInputs&)> prepare)
{
    home.registerPage("sampler", "Sampler", [&home, workspace, prepare](shell::PageContext& context, QWidget* parent) {
        SamplerDialogInputs inputs;
        // A default that reports no running preview, so the keys are disabled and the hint is
        // shown unless prepare installs something else.
        inputs.preview.isRunning = [] { return false; };
        inputs.libraryFolder = synth_model::synthDesignsFolder();
        // The sets are read when the function is called, so the list reflects the workspace at
        // that time. Without a workspace it is empty.
        inputs.openSets = [workspace] {
            std::vector<OpenSet> sets;
            if (workspace) {
                sets.push_back({"SET A", workspace->setA().index});
                sets.push_back({"SET B", workspace->setB().index});
            }
            return sets;
        };
        // Runs after the defaults, so it can replace any of them, and before the page is built.
        // Dialog functions it leaves empty are filled in by the SamplerPage constructor.
        if (prepare) {
            prepare(inputs);
        }
        auto* page = new SamplerPage(context, std::move(inputs), parent);
        // Closing the window asks before an instrument not saved to the library is lost.
        page->keepExitGuard(
            home.state().addExitGuard([state = &page->state()] { return state->confirmDropUnsaved(); }));
        return page;
    });
}

} // namespace brovane::sampler
