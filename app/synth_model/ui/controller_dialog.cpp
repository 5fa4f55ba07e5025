/*
 * Builds the controller settings as one column of widgets and makes that column anew whenever the
 * play state reports a change. A control's slot passes the new value to a setter of `state_`; the
 * widgets are not patched from there, since render() reads the whole record again and sets them
 * from it. Live readouts take a shorter path: showReadouts() writes into the labels and bars that
 * the latest render() made, so render() has to run first. The dialog keeps a reference to the
 * translator, which must outlive it.
 */
#include "app/synth_model/ui/controller_dialog.h"

#include "app/shell/translator.h"
#include "app/shell/ui/light_dialog.h"
#include "app/shell/ui/widgets.h"
#include "app/synth_model/ui/settings_dialog_frame.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

namespace brovane::synth_model {

using synth_engine::ControllerResponse;

namespace {

using shell::qs;

// The content has a fixed width; the constructor makes the window 60 wider, so it opens at 620 by
// 680.
constexpr int contentWidth = 560;
constexpr int labelWidth = 190;

// The first of each pair is the value stored in the record and the end of the chip's object name,
// as in ctlCurve_soft; the second is the text to translate. Changing a first value would stop
// stored curves from matching their chip.
const std::pair<const char*, const char*> curveChoices[] = {
    {"linear", "Lineare"}, {"soft", "E butë"}, {"hard", "E fortë"}};

// Gives the untranslated text, so callers pass it through the translator. Breath and aftertouch
// targets share this one table.
const char* targetLabel(std::string_view target)
{
    // The entries are string literals, so the returned pointer stays valid for the whole run.
    static const std::pair<const char*, const char*> labels[] = {{"volume", "Volumi"},
                                                                 {"velocity", "Velocity (forca e notës)"},
                                                                 {"glide", "Glide (shpejtësia)"},
                                                                 {"vibrato", "Vibrato"},
                                                                 {"pitch", "Lartësia (pitch)"},
                                                                 {"filter", "Filtri (ngjyra)"},
                                                                 {"growl", "Growl"}};
    for (const auto& [name, label] : labels)
        if (target == name)
            return label;
    // A target missing from the table still gets its slider, only with an empty label; a new
    // target name needs an entry above.
    return "";
}

// Takes a fraction of full scale and holds it in thousandths, so 0.25 becomes 250. Values outside
// 0 to 1 are clamped, because QProgressBar ignores a value outside its range.
QProgressBar* levelBar(QWidget* parent, double fraction)
{
    auto* bar = new QProgressBar(parent);
    bar->setRange(0, 1000);
    bar->setValue(static_cast<int>(std::lround(std::clamp(fraction, 0.0, 1.0) * 1000)));
    bar->setTextVisible(false);
    bar->setFixedHeight(10);
    return bar;
}

} // namespace

ControllerDialog::ControllerDialog(SynthPlayState& play, const shell::Translator& translator, QWidget* parent)
    : QDialog(parent), translator_(translator), state_(play)
{
    setWindowTitle(qs(translator_("Breath Controller dhe Aftertouch")));
    // The frame has to exist before the first render(), which reads the scroll bar of `m_scroll`.
    // The reset button only resets the state.
    m_scroll = buildSettingsDialogFrame(*this, qs(translator_("Fik të gjitha")), "ctlReset", qs(translator_("Mbyll")),
                                        "ctlClose", [this] { state_.reset(); });

    changes_ = play.onChanged([this] { render(); });
    m_readouts = play.onReadout([this] { showReadouts(); });
    render();
    resize(contentWidth + 60, 680);
}

// QDialog's accept() and reject() both end here, so the state is closed whichever way the dialog
// is left, and before the base class hides it.
void ControllerDialog::done(int result)
{
    state_.close();
    QDialog::done(result);
}

// Changes texts and bar values in place, without a rebuild, so a slider being dragged is not
// disturbed by incoming notes or pressure.
void ControllerDialog::showReadouts()
{
    const auto& play = state_.play();
    m_atNow->setText(
        qs(translator_("Tani: vjen {a}, lexohet {b}", {{"a", std::to_string(play.aftertouchReadout.first)},
                                                       {"b", std::to_string(play.aftertouchReadout.second)}})));
    // The bar follows the second number, the value after the response is applied, not the one that
    // came in. A reading of 64 gives 64 / 127 * 1000, rounded to 504.
    m_atBar->setValue(static_cast<int>(std::lround(play.aftertouchReadout.second / 127.0 * 1000)));
    m_velNow->setText(
        qs(translator_("Nota e fundit: vjen {a}, lexohet {b}", {{"a", std::to_string(play.velocityReadout.first)},
                                                                {"b", std::to_string(play.velocityReadout.second)}})));
    m_velBar->setValue(static_cast<int>(std::lround(play.velocityReadout.second / 127.0 * 1000)));
}

// Makes a complete new column from one copy of the record. The helper lambdas capture by reference
// because they run only inside this call; the slots run later and therefore capture by value.
void ControllerDialog::render()
{
    // Read before the content is swapped, so that a rebuild caused by a control far down does not
    // jump back to the top.
    const int scrolledTo = m_scroll->verticalScrollBar()->value();
    const ControllerResponse record = state_.record();
    m_content = new QWidget;
    m_content->setFixedWidth(contentWidth);
    auto* column = new QVBoxLayout(m_content);
    const auto header = [&](const char* text) { addSettingsHeader(*column, m_content, qs(translator_(text))); };
    const auto note = [&](const std::string& text, const char* key = nullptr) {
        auto* label = new QLabel(qs(text), m_content);
        label->setWordWrap(true);
        if (key != nullptr)
            label->setObjectName(key);
        column->addWidget(label);
        return label;
    };
    const auto row = [&](const std::string& text) {
        return addSettingsRow(*column, m_content, qs(text), labelWidth, true);
    };
    // A slider whose value is stored when it is let go (or moved by key or click); the text follows at once.
    const auto slider = [&](const std::string& label, const std::string& key, int lo, int hi, int step, int value,
                            std::function<std::string(int)> text, std::function<void(int)> store) {
        auto* line = row(label);
        auto* s = new QSlider(Qt::Horizontal, m_content);
        s->setObjectName(qs(key));
        // The range must be set before the value: a new slider spans 0 to 99, so a value of 100
        // would be cut to 99 and a negative velocity shape to 0.
        s->setRange(lo, hi);
        s->setSingleStep(step);
        // With equal steps, Page Up or a click in the groove moves as far as an arrow key. A drag
        // is not bound to steps and can end on 37 with a step of 5.
        s->setPageStep(step);
        s->setValue(value);
        auto* shown = new QLabel(qs(text(value)), m_content);
        shown->setFixedWidth(48);
        // The slider is also the connection's context, so the slot goes when the slider does. It
        // is connected after setValue(), so showing the stored value does not store it again.
        connect(s, &QSlider::valueChanged, s, [s, shown, text, store](int v) {
            shown->setText(qs(text(v)));
            // During a drag only the text changes. Dragging from 20 to 60 stores 60 once, on
            // release; storing each value between could trigger a rebuild that replaces the slider
            // under the mouse.
            if (!s->isSliderDown())
                store(v);
        });
        connect(s, &QSlider::sliderReleased, s, [s, store] { store(s->value()); });
        line->addWidget(s, 1);
        line->addWidget(shown);
    };
    const auto percent = [](int v) { return std::to_string(v) + "%"; };
    const auto chips = [&](const std::string& label, const std::string& prefix, const std::string& chosen,
                           std::function<void(const std::string&)> store) {
        auto* line = row(label);
        for (const auto& [curve, text] : curveChoices) {
            auto* chip = new QPushButton(qs(translator_(text)), m_content);
            chip->setObjectName(qs(prefix + curve));
            chip->setCheckable(true);
            // The chips are in no exclusive group: which one is checked is decided here from the
            // record, at each render.
            chip->setChecked(chosen == curve);
            // Push buttons in a QDialog are auto-default, so without this the Enter key could
            // press a chip and change the curve.
            chip->setAutoDefault(false);
            connect(chip, &QPushButton::clicked, chip, [store, name = std::string(curve)] { store(name); });
            line->addWidget(chip);
        }
        line->addStretch(1);
    };

    header("BREATH CONTROLLER");
    auto* source = new QComboBox(m_content);
    source->setObjectName("ctlSource");
    const std::pair<const char*, const char*> sources[] = {{"off", "Fikur"},
                                                           {"cc2", "CC2 (Breath)"},
                                                           {"cc11", "CC11 (Expression)"},
                                                           {"cc1", "CC1 (Modulation)"},
                                                           {"at", "Aftertouch"}};
    for (const auto& [value, label] : sources) {
        source->addItem(qs(translator_(label)), QString(value));
        // A source that matches no entry leaves the first one, "off", showing, because a combo box
        // selects the first item added to it.
        if (record.source == value)
            source->setCurrentIndex(source->count() - 1);
    }
    // `activated` comes only from the user's choice, so setCurrentIndex() above never reaches
    // pickSource().
    connect(source, &QComboBox::activated, source, [this, source](int index) {
        const QVariant value = source->itemData(index);
        state_.pickSource(value.isValid() ? std::optional<std::string>(value.toString().toStdString()) : std::nullopt);
    });
    row(translator_("Fryma vjen nga"))->addWidget(source, 1);
    if (state_.showsCc2Note())
        note(translator_("Kujdes: te Korg Pa edhe joystick-u poshtë dërgon CC2. Kur Breath është ndezur, CC2 shkon "
                         "vetëm te fryma."),
             "ctlCc2Note");
    chips(translator_("Kurba"), "ctlCurve_", record.curve, [this](const std::string& c) { state_.setCurve(c); });
    // The names and `breath.amounts` run in parallel: amount i belongs to name i. The slot keeps
    // the name, not the index, and stores by it.
    const auto& breathNames = ControllerResponse::breathTargetNames();
    for (std::size_t i = 0; i < breathNames.size(); ++i) {
        const std::string target = breathNames[i];
        slider(translator_(targetLabel(target)), "ctlB_" + target, 0, 100, 5, record.breath.amounts[i], percent,
               [this, target](int v) { state_.setBreath(target, v); });
    }
    if (state_.showsBreathHint()) {
        auto* hint = note(translator_("Kujdes: pa \"Volumi\", fryma vepron vetëm kur fillon nota. Që zëri të ndjekë "
                                      "frymën gjatë notës, ngri \"Volumi\"."),
                          "ctlBreathHint");
        hint->setStyleSheet("color: #E08020;");
    }
    // The meter exists only while there is a level to show. No member points to it, so
    // showReadouts() does not move it; its value is the one at this render.
    if (const auto level = state_.breathLevel()) {
        auto* meter = levelBar(m_content, *level);
        meter->setObjectName("ctlBreathMeter");
        column->addWidget(meter);
    }

    header("AFTERTOUCH (për gjithë Synth-in)");
    const auto& afterNames = ControllerResponse::aftertouchTargetNames();
    for (std::size_t i = 0; i < afterNames.size(); ++i) {
        const std::string target = afterNames[i];
        slider(translator_(targetLabel(target)), "ctlA_" + target, 0, 100, 5, record.after.amounts[i], percent,
               [this, target](int v) { state_.setAftertouch(target, v); });
    }
    slider(translator_("Ndjeshmëria"), "ctlAtGain", 0, 200, 5, record.atGain, percent,
           [this](int v) { state_.setAtGain(v); });
    slider(translator_("Pragu (shtypja që shpërfillet)"), "ctlAtFloor", 0, 80, 5, record.atFloor, percent,
           [this](int v) { state_.setAtFloor(v); });
    chips(translator_("Kurba e aftertouch"), "ctlAtCurve_", record.atCurve,
          [this](const std::string& c) { state_.setAtCurve(c); });
    // This label and the bars and label below start empty; the showReadouts() call after the last
    // of them fills them in.
    m_atNow = note({}, "ctlAtNow");
    m_atBar = levelBar(m_content, 0);
    column->addWidget(m_atBar);

    header("VELOCITY E TASTIERËS PILOT");
    // The shape runs both ways from 0, and positive values get a sign: 5 shows as "+5", 0 as "0"
    // and -5 as "-5".
    slider(
        translator_("Kurba (majtas e butë, djathtas e fortë)"), "ctlVelShape", -100, 100, 5, record.velShape,
        [](int v) { return (v >= 1 ? "+" : "") + std::to_string(v); }, [this](int v) { state_.setVelShape(v); });
    const auto plain = [](int v) { return std::to_string(v); };
    // The lowest value is 1, since a MIDI note-on with velocity 0 means note-off.
    slider(translator_("Nota më e butë del"), "ctlVelMin", 1, 127, 1, record.velMin, plain,
           [this](int v) { state_.setVelMin(v); });
    slider(translator_("Nota më e fortë del"), "ctlVelMax", 1, 127, 1, record.velMax, plain,
           [this](int v) { state_.setVelMax(v); });
    m_velNow = note({}, "ctlVelNow");
    m_velBar = levelBar(m_content, 0);
    column->addWidget(m_velBar);
    // Must come after all four readout widgets are made: the members now point into the new
    // column, which would otherwise stay blank until the next reading.
    showReadouts();

    note(translator_("0% = pa ndikim. Cilësimet vlejnë për të gjitha pjesët dhe ruhen vetë."));
    note(translator_("Velocity dhe aftertouch i tastierës pilot lexohen njësoj për tingujt e Synth-it dhe për ato që "
                     "dalin me MIDI te organoja."));
    column->addStretch(1);

    // The finished column goes in last, with the old scroll position; until here the scroll area
    // still holds the previous one.
    replaceSettingsContent(*m_scroll, m_content, scrolledTo);
}

// The dialog lives on the stack, so it and its subscriptions end when showLightDialog() returns.
void showControllerDialog(SynthPlayState& play, const shell::Translator& translator, QWidget* parent)
{
    ControllerDialog dialog(play, translator, parent);
    shell::showLightDialog(dialog);
}

} // namespace brovane::synth_model
