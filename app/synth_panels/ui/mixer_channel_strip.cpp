/*
 * Builds the mixer column for one part: sound and presets, level, playback settings, equaliser,
 * three inserts and the effect sends. The widgets show the part's values as they were when built;
 * a handler changes the mixer and then queues a render on the dialog, which replaces the strip
 * with a new one. For that reason handlers capture the dialog, the mixer and the part number, and
 * look the part up again when they run. buildMixerStrip() is the outer frame and places the
 * results of mixerPlaybackSection() and mixerInsertSlot() inside its scrolling card. The scroll
 * position outlives a rebuild because it is stored as a property of the dialog.
 */
#include "app/synth_panels/ui/mixer_channel_strip.h"

#include "app/shell/text_helpers.h"
#include "app/shell/ui/flow_layout.h"
#include "app/synth_model/factory_strip_presets.h"
#include "app/synth_model/ui/controller_target_picker.h"
#include "app/synth_model/ui/joystick_dialog.h"
#include "app/synth_panels/mixer_strip_state.h"
#include "app/synth_panels/part_dialog_states.h"
#include "app/synth_panels/ui/synth_widgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace brovane::synth_panels {

namespace {

using synth_engine::MixerStrip;
using synth_model::SynthPart;

// The card's inner margin and the width left for its rows.
constexpr int cardMargin = 8;
// Two margins of 8 and the 20 for the bar make rows 36 pixels narrower than the strip. Texts that
// must not widen the card are cut to this width.
constexpr int rowWidth = mixerStripWidth - 2 * cardMargin - 20; // less the scroll bar

// Makes the object name of a control unique among the strips by adding the part number: "mixVol"
// for part 2 becomes "mixVol2".
std::string keyed(const char* prefix, int part)
{
    return prefix + std::to_string(part);
}

// Translates through the dialog's state. The parameters fill placeholders in the text, such as {n}
// in the insert captions.
QString tr(SynthMixerDialog& dialog, std::string_view source, const shell::TextParams& params = {})
{
    return qs(dialog.state().translate(source, params));
}

// Returns the live part, not a copy. The index is not checked, so part must be a valid position
// counted from 0. Handlers call this each time they run and do not keep the reference.
SynthPart& partOf(SynthMixerDialog& dialog, int part)
{
    return dialog.mixer().play().parts[static_cast<std::size_t>(part)];
}

int whole(double value)
{
    return static_cast<int>(std::lround(value));
}

// Splits a 0xRRGGBB number into the form style sheets take: 0xE0A030 with an alpha of 0.35 becomes
// "rgba(224,160,48,0.35)".
QString colourText(std::uint32_t rgb, double alpha)
{
    return QString("rgba(%1,%2,%3,%4)").arg((rgb >> 16) & 0xFF).arg((rgb >> 8) & 0xFF).arg(rgb & 0xFF).arg(alpha);
}

// Sizes are in the logical pixels of the mixer's other rows.
QLabel* sizedLabel(const QString& text, double pixels, QWidget* parent, int weight = -1)
{
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    // Qt takes whole pixels here, so the fractional sizes used in this strip are rounded: 9.5
    // becomes 10, 10.5 becomes 11 and 11.5 becomes 12.
    font.setPixelSize(static_cast<int>(std::lround(pixels)));
    // The default of -1 keeps the weight of the label's own font.
    if (weight > 0)
        font.setWeight(static_cast<QFont::Weight>(weight));
    label->setFont(font);
    return label;
}

// A chip that shows its selected state in `selected` (a style-sheet colour).
QToolButton* toggleChip(QWidget* parent, const std::string& key, const QString& text, bool on, const QString& selected,
                        std::function<void(bool)> toggled)
{
    auto* chip = new QToolButton(parent);
    chip->setObjectName(qs(key));
    chip->setText(text);
    chip->setCheckable(true);
    // Set before the signal is connected, so that showing the initial state is not reported as a
    // change and does not queue another rebuild.
    chip->setChecked(on);
    chip->setMinimumWidth(34);
    chip->setStyleSheet(QString("QToolButton{border:1px solid #8a8a8a;border-radius:10px;padding:2px 10px;"
                                "font-weight:bold;}QToolButton:checked{background:%1;}")
                            .arg(selected));
    QObject::connect(chip, &QToolButton::toggled, chip, [toggled = std::move(toggled)](bool v) { toggled(v); });
    return chip;
}

// A row 30 high: the label and a switch carrying the key.
QWidget* switchRow(QWidget* parent, const std::string& key, const QString& label, bool value,
                   std::function<void(bool)> changed)
{
    // The caption may wrap within the fixed height and takes the spare width, which keeps the
    // switch at the right edge.
    auto* row = new QWidget(parent);
    row->setFixedHeight(30);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    auto* caption = sizedLabel(label, 11.5, row);
    caption->setWordWrap(true);
    line->addWidget(caption, 1);
    auto* toggle = new QCheckBox(row);
    toggle->setObjectName(qs(key));
    // The value goes in before the connection is made, as with the chips, so that building the row
    // reports nothing.
    toggle->setChecked(value);
    QObject::connect(toggle, &QCheckBox::toggled, toggle, [changed = std::move(changed)](bool v) { changed(v); });
    line->addWidget(toggle);
    return row;
}

// A row 28 high: the label, "down", the note's name and "up"; the ends of the MIDI range disable their buttons.
QWidget* noteStepper(QWidget* parent, const std::string& key, const QString& label, int note,
                     std::function<void(int)> changed)
{
    auto* row = new QWidget(parent);
    row->setFixedHeight(28);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    auto* caption = sizedLabel(label, 11, row);
    caption->setFixedWidth(40);
    line->addWidget(caption);
    auto* down = new QToolButton(row);
    down->setObjectName(qs(key + "Down"));
    down->setArrowType(Qt::LeftArrow);
    // At note 0 there is nothing below and at 127 nothing above. With the buttons disabled at the
    // ends, a note within 0 to 127 cannot be stepped out of that range.
    down->setEnabled(note >= 1);
    auto* name = sizedLabel(qs(shell::keyNoteName(note)), 12, row, QFont::DemiBold);
    name->setAlignment(Qt::AlignCenter);
    auto* up = new QToolButton(row);
    up->setObjectName(qs(key + "Up"));
    up->setArrowType(Qt::RightArrow);
    up->setEnabled(note <= 126);
    // Both buttons count from the note the row was built with: for 60 they report 59 and 61. The
    // next step starts from the new note because the change leads to a new row. The callback is
    // copied, not moved, since two handlers need it.
    QObject::connect(down, &QToolButton::clicked, down, [changed, note] { changed(note - 1); });
    QObject::connect(up, &QToolButton::clicked, up, [changed, note] { changed(note + 1); });
    line->addWidget(down);
    line->addWidget(name, 1);
    line->addWidget(up);
    return row;
}

// A drop-down over (value, caption) entries showing `current`; a choice of another value is reported.
QComboBox* choiceBox(QWidget* parent, const std::string& key, const std::vector<std::pair<QString, QString>>& entries,
                     const QString& current, int pixels, std::function<void(const std::string&)> chosen)
{
    auto* box = new QComboBox(parent);
    box->setObjectName(qs(key));
    QFont font = box->font();
    font.setPixelSize(pixels);
    box->setFont(font);
    // Long captions do not widen the strip: the box takes the strip's width and its list shows them whole.
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // Sets the least width at about eight characters; the expanding policy below then lets the box
    // fill the row.
    box->setMinimumContentsLength(8);
    box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    for (const auto& [value, caption] : entries)
        box->addItem(caption, value);
    // findData() gives -1 for a value that is not among the entries, and the first entry is shown
    // instead. The part itself is not altered by that.
    box->setCurrentIndex(std::max(0, box->findData(current)));
    // activated comes from the user and not from the setCurrentIndex() above. Qt also emits it
    // when the shown entry is picked again, so the callback has to cope with an unchanged value.
    QObject::connect(box, &QComboBox::activated, box, [box, chosen = std::move(chosen)](int index) {
        if (index >= 0)
            chosen(box->itemData(index).toString().toStdString());
    });
    return box;
}

// The mixer's heading, wrapped onto a second line when the strip is too narrow for it.
QWidget* heading(SynthMixerDialog& dialog, QWidget* parent, const QString& text)
{
    QWidget* title = dialog.heading(parent, text);
    // The dialog hands back a plain widget; when it is not a label there is nothing to wrap and it
    // is returned as it came.
    if (auto* label = qobject_cast<QLabel*>(title))
        label->setWordWrap(true);
    return title;
}

} // namespace

// Builds the rows for how a part is played: mono or poly, hold, glide, velocity, key zone and
// pitch bend. Rows that depend on a choice, such as the fixed velocity or the bend picker, are
// created just when they apply; changing the choice brings them in or takes them away through the
// rebuild.
QWidget* mixerPlaybackSection(SynthMixerDialog& dialog, int part, QWidget* parent)
{
    auto& mixer = dialog.mixer();
    // This reference serves the initial values during building. No handler captures it, as they
    // outlive this call.
    const SynthPart& p = partOf(dialog, part);
    auto* section = new QWidget(parent);
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    // Every change is followed by the mixer's rebuild, once the event that made it is over.
    const auto thenRender = [&dialog](auto change) {
        // The parameter is generic, so one wrapper serves switches (bool), steppers (int), sliders
        // (double), lists (string) and the joystick settings. Rebuilding directly here would
        // delete the control whose signal is still being handled.
        return [&dialog, change](auto value) {
            change(value);
            dialog.queueRender();
        };
    };
    // Wraps a small setter into a full handler. Switching Hold on runs the wrapper with true,
    // changePart() hands over the part, the setter stores t.hold = true, and then the render is
    // queued. The setter is captured by value because the handler runs long after this function
    // has returned.
    const auto editPart = [&dialog, &mixer, part, thenRender](auto set) {
        return thenRender([&mixer, part, set](auto value) {
            changePart(mixer, part, [&](SynthPart& target) { set(target, value); });
        });
    };
    // The same for the glide settings, which go through changePartVoiceGlide() and not through
    // changePart().
    const auto editVoice = [&dialog, &mixer, part, thenRender](auto set) {
        return thenRender([&mixer, part, set](auto value) {
            changePartVoiceGlide(mixer, part, [&](synth_engine::VoiceGlideSettings& v) { set(v, value); });
        });
    };

    column->addWidget(heading(dialog, section, tr(dialog, "LUAJTJA")));
    auto* modes = new QWidget(section);
    modes->setObjectName(qs(keyed("mixPoly", part)));
    auto* modeRow = new QHBoxLayout(modes);
    modeRow->setContentsMargins(0, 0, 0, 0);
    modeRow->setSpacing(0);
    // False comes first, so Poly stands on the left and Mono on the right.
    for (const bool mono : {false, true}) {
        auto* segment = new QToolButton(modes);
        segment->setObjectName(qs(keyed(mono ? "mixPolyMono" : "mixPolyPoly", part)));
        segment->setText(tr(dialog, mono ? "Mono" : "Poly"));
        segment->setCheckable(true);
        segment->setChecked(p.voice.mono == mono);
        segment->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        segment->setStyleSheet("QToolButton{border:1px solid #8a8a8a;padding:3px;font-size:11px;}"
                               "QToolButton:checked{background:rgba(224,160,48,0.6);}");
        QObject::connect(segment, &QToolButton::clicked, segment, [&dialog, &mixer, part, mono, segment] {
            // The segment shown stays the one of the part until the rebuild.
            segment->setChecked(partOf(dialog, part).voice.mono == mono);
            // A click on the segment that is already active changes nothing in the mixer. The
            // segments share no button group, so Qt has flipped the clicked one by itself, and the
            // line above puts it back to what the part holds.
            if (partOf(dialog, part).voice.mono != mono)
                mixer.setPartMono(part, mono);
            dialog.queueRender();
        });
        modeRow->addWidget(segment);
    }
    column->addWidget(modes);

    column->addWidget(switchRow(section, keyed("mixHold", part), tr(dialog, "Hold (nota mbetet pasi heq gishtin)"),
                                p.hold, editPart([](SynthPart& t, bool v) { t.hold = v; })));
    column->addWidget(switchRow(section, keyed("mixHarm", part), tr(dialog, "Merr pjesë te harmonia"), p.harm,
                                editPart([](SynthPart& t, bool v) { t.harm = v; })));
    column->addWidget(switchRow(section, keyed("mixScale", part), tr(dialog, "Shkalla (çerek-tonet)"), p.scaleOn,
                                editPart([](SynthPart& t, bool v) { t.scaleOn = v; })));

    const auto& voice = p.voice;
    // Adds a heading with a time and a depth slider. The pointers to members choose which pair of
    // fields the sliders work on, so both portamentos share this code. Handlers capture these
    // pointers and the part number by value, because the arguments are gone once building is over.
    // Time runs from 0 to 127, depth from 0 to 100.
    const auto glideRows = [&](const char* title, const char* glideKey, int glide, const char* depthKey, int depth,
                               int synth_engine::VoiceGlideSettings::*glideField,
                               int synth_engine::VoiceGlideSettings::*depthField) {
        column->addWidget(heading(dialog, section, tr(dialog, title)));
        column->addWidget(dialog.sliderRow(
            section, keyed(glideKey, part), tr(dialog, "Shpejtësia"),
            editVoice([glideField](synth_engine::VoiceGlideSettings& v, double x) { v.*glideField = whole(x); }),
            [&dialog, part, glideField] { return formatGlideTime(partOf(dialog, part).voice.*glideField); }, glide, 0,
            127));
        column->addWidget(dialog.sliderRow(
            section, keyed(depthKey, part), tr(dialog, "Thellësia"),
            editVoice([depthField](synth_engine::VoiceGlideSettings& v, double x) { v.*depthField = whole(x); }),
            [&dialog, part, depthField] { return formatGlideDepth(partOf(dialog, part).voice.*depthField); }, depth, 0,
            100));
    };
    glideRows("PORTAMENTO 1", "mixGlide", voice.glide, "mixDepth", voice.dp, &synth_engine::VoiceGlideSettings::glide,
              &synth_engine::VoiceGlideSettings::dp);
    glideRows("PORTAMENTO 2 (SIPAS VELOCITY)", "mixGlide2", voice.glide2, "mixDepth2", voice.dp2,
              &synth_engine::VoiceGlideSettings::glide2, &synth_engine::VoiceGlideSettings::dp2);
    // The two ends of the velocity range go through setPortamento2Low() and setPortamento2High()
    // and are not assigned directly like the glide fields, so a rule that ties them together
    // belongs in those functions.
    column->addWidget(dialog.sliderRow(
        section, keyed("mixVel2Lo", part), tr(dialog, "Vel. nga"),
        editVoice([](synth_engine::VoiceGlideSettings& v, double x) { setPortamento2Low(v, whole(x)); }),
        [&dialog, part] { return std::to_string(partOf(dialog, part).voice.v2lo); }, voice.v2lo, 0, 127));
    column->addWidget(dialog.sliderRow(
        section, keyed("mixVel2Hi", part), tr(dialog, "Vel. deri"),
        editVoice([](synth_engine::VoiceGlideSettings& v, double x) { setPortamento2High(v, whole(x)); }),
        [&dialog, part] {
            // An upper end of 0 is shown as "Off" and not as a number; 1 to 127 are shown as they
            // are.
            const int hi = partOf(dialog, part).voice.v2hi;
            return hi == 0 ? std::string("Off") : std::to_string(hi);
        },
        voice.v2hi, 0, 127));
    // The sentence is made once from the values at building time. It keeps up with the sliders
    // because each change leads to a rebuild.
    auto* summary = sizedLabel(qs(portamento2Summary(voice, mixer.context().translator)), 10.5, section);
    summary->setObjectName(qs(keyed("mixVel2Text", part)));
    summary->setWordWrap(true);
    summary->setToolTip(
        tr(dialog, "Thellësia: deri 50% rritet pjesa e intervalit që rrëshqet; mbi 50% goditja e notës së re shuhet. "
                   "Nga 90% e sipër nota nuk godet fare: zëri përkulet te nota e re si me pitch bend, pa shkëputje, "
                   "edhe kur gishti ngrihet pak para notës tjetër."));
    column->addWidget(summary);
    column->addWidget(switchRow(section, keyed("mixSmart", part), tr(dialog, "Kalim i zgjuar"), voice.smart,
                                editVoice([](synth_engine::VoiceGlideSettings& v, bool on) { v.smart = on; })));

    auto* more = new QToolButton(section);
    more->setObjectName(qs(keyed("mixGlideMore", part)));
    more->setIcon(section->style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    more->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    more->setText(tr(dialog, "Rregullime të tjera"));
    more->setStyleSheet("font-size:11px;");
    QObject::connect(more, &QToolButton::clicked, more, [&dialog, &mixer, part] {
        // After the click has returned: the dialog runs its own loop, and the mixer is rebuilt once it closed (the
        // call never comes when the mixer was closed meanwhile).
        QMetaObject::invokeMethod(
            &dialog,
            [&dialog, &mixer, part] {
                mixer.openVoiceGlideDialog(part, true);
                dialog.queueRender();
            },
            Qt::QueuedConnection);
    });
    column->addWidget(more, 0, Qt::AlignLeft);

    column->addWidget(heading(dialog, section, tr(dialog, "VELOCITY")));
    // The velocity limits start at 1, not 0, because a MIDI note-on with velocity 0 means
    // note-off.
    column->addWidget(dialog.sliderRow(
        section, keyed("mixVelLo", part), tr(dialog, "Nga"),
        editPart([](SynthPart& t, double x) { setVelocityLow(t, whole(x)); }),
        [&dialog, part] { return std::to_string(partOf(dialog, part).velLo); }, p.velLo, 1, 127));
    column->addWidget(dialog.sliderRow(
        section, keyed("mixVelHi", part), tr(dialog, "Deri"),
        editPart([](SynthPart& t, double x) { setVelocityHigh(t, whole(x)); }),
        [&dialog, part] { return std::to_string(partOf(dialog, part).velHi); }, p.velHi, 1, 127));
    // Each entry pairs the curve's own name with a translated caption. The name is what the part
    // stores, so a change of language does not affect it.
    std::vector<std::pair<QString, QString>> curves;
    for (const auto& curve : velocityCurveNames())
        curves.emplace_back(qs(std::string(curve.curve)), tr(dialog, curve.caption));
    column->addWidget(choiceBox(section, keyed("mixVelCurve", part), curves, qs(p.velCurve), 12,
                                editPart([](SynthPart& t, const std::string& v) { t.velCurve = v; })));
    // The slider for the fixed value exists just while that curve is chosen. Picking "fixed" in
    // the list above queues the rebuild that brings this row.
    if (p.velCurve == "fixed")
        column->addWidget(dialog.sliderRow(
            section, keyed("mixVelFixed", part), tr(dialog, "Fikse"),
            editPart([](SynthPart& t, double x) { t.velFixed = std::clamp(whole(x), 1, 127); }),
            [&dialog, part] { return std::to_string(partOf(dialog, part).velFixed); }, p.velFixed, 1, 127));
    auto* hint = sizedLabel(tr(dialog, "Me zona velocity të ndryshme, Upper-at ndërrohen sipas forcës (p.sh. Upper "
                                       "1: 1-90 i butë, Upper 2: 91-127 i fortë)."),
                            9.5, section);
    hint->setWordWrap(true);
    hint->setStyleSheet("color:#888;");
    column->addWidget(hint);

    column->addWidget(heading(dialog, section, tr(dialog, "ZONA E LUAJTJES")));
    // The zone ends move one semitone per click. As with velocity, setters and not plain
    // assignments take the new value, one for each end.
    column->addWidget(noteStepper(section, keyed("mixLo", part), tr(dialog, "Nga"), p.lo,
                                  editPart([](SynthPart& t, int note) { setZoneLow(t, note); })));
    column->addWidget(noteStepper(section, keyed("mixHi", part), tr(dialog, "Deri"), p.hi,
                                  editPart([](SynthPart& t, int note) { setZoneHigh(t, note); })));

    column->addSpacing(6);
    column->addWidget(heading(dialog, section, tr(dialog, "PITCH BEND")));
    // The list works with texts, so the yes or no travels as "true" and "false" and is turned back
    // by the comparison in the handler. An empty bend means that the part follows the general
    // settings.
    column->addWidget(
        choiceBox(section, keyed("mixBendOwn", part),
                  {{"false", tr(dialog, "Si te Cilësimet")}, {"true", tr(dialog, "I veçantë për këtë pjesë")}},
                  p.bend ? "true" : "false", 12,
                  thenRender([&mixer, part](const std::string& v) { setOwnBend(mixer, part, v == "true"); })));
    // The picker needs the part's own settings to work on, and they are read through *p.bend,
    // which is valid just when bend is set.
    if (p.bend) {
        // The joystick and aftertouch dialog after the click has returned, over the mixer. Its result goes to the
        // part itself, not back through the picker: the mixer may have been rebuilt while the dialog was open.
        const auto openJoystick = [&dialog, &mixer, part](const synth_engine::JoystickSettings& shown,
                                                          const synth_model::ControllerTargetPicker::Answer&) {
            // The settings shown are captured by value: the picker they came from may be gone by
            // the time the queued call runs. Using the dialog as context makes Qt drop the call
            // when the dialog is destroyed first.
            QMetaObject::invokeMethod(
                &dialog,
                [&dialog, &mixer, part, shown] {
                    const auto chosen = synth_model::showJoystickDialog(shown, mixer.context().translator, &dialog);
                    // When the dialog returns no settings, the part stays as it was and no rebuild
                    // is needed.
                    if (!chosen)
                        return;
                    // Unless the part gave up its own bend meanwhile.
                    changePart(mixer, part, [&](SynthPart& t) {
                        if (t.bend)
                            t.bend = *chosen;
                    });
                    dialog.queueRender();
                },
                Qt::QueuedConnection);
        };
        // Edits made in the picker itself take the ordinary way through editPart(); the joystick
        // dialog is the one that writes to the part on its own.
        auto* picker = new synth_model::ControllerTargetPicker(
            *p.bend, editPart([](SynthPart& t, const synth_engine::JoystickSettings& s) { t.bend = s; }),
            keyed("mixBend", part), true, mixer.context().translator, openJoystick, section);
        picker->setObjectName(qs(keyed("mixBend", part)));
        picker->stackRanges();
        column->addWidget(picker);
    }
    return section;
}

// Builds one insert: the list of effect kinds and, unless the kind is "none", two sliders for its
// amount and speed fields. Slots are counted from 1 as in the caption.
QWidget* mixerInsertSlot(SynthMixerDialog& dialog, int part, int slot, QWidget* parent)
{
    auto& mixer = dialog.mixer();
    // Slot 1 is index 0 in the array. The at() below throws for an index outside the array, and
    // slot 0 also ends there because -1 turns into a huge unsigned number. The unchecked accesses
    // further down depend on this.
    const auto index = static_cast<std::size_t>(slot - 1);
    const auto& insert = partOf(dialog, part).strip.inserts.at(index);
    const std::string suffix = insertKeySuffix(slot) + std::to_string(part);
    auto* block = new QWidget(parent);
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(sizedLabel(tr(dialog, "INSERT {n}", {{"n", std::to_string(slot)}}), 11, block, QFont::Bold));
    std::vector<std::pair<QString, QString>> kinds;
    // The stored value is the kind's own name and the translation is just what the user reads, as
    // in the velocity curves.
    for (const auto& kind : insertKindNames())
        kinds.emplace_back(qs(std::string(kind.kind)), tr(dialog, kind.name));
    auto* kindBox = choiceBox(block, "mixInsert" + suffix, kinds, qs(insert.kind.name()), 11,
                              [&dialog, &mixer, part, index](const std::string& kind) {
                                  // setInsertKind() is given the index counted from 0, not the
                                  // slot number.
                                  setInsertKind(mixer, part, static_cast<int>(index), kind);
                                  dialog.queueRender();
                              });
    kindBox->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    column->addWidget(kindBox);
    // An empty slot has nothing to adjust, so the block ends after the list. Choosing a kind
    // queues a rebuild, and that one adds the sliders.
    if (insert.kind == "none")
        return block;

    const bool vowel = insert.kind == "vowel";
    // Gives a pointer to the field as it is at the moment of the call. The text callbacks read
    // through it at once and do not keep it, so a change of the part in between does no harm.
    const auto knob = [&dialog, part, index](double synth_engine::InsertEffect::*field) {
        return &(partOf(dialog, part).strip.inserts[index].*field);
    };
    // Turns a field into a slider handler. The value is held within 0 to 1 before it is stored, so
    // 1.2 would be kept as 1.
    const auto setKnob = [&dialog, &mixer, part, index](double synth_engine::InsertEffect::*field) {
        return [&dialog, &mixer, part, index, field](double value) {
            applyStripChange(mixer, part,
                             [&](MixerStrip& s) { s.inserts[index].*field = std::clamp(value, 0.0, 1.0); });
            dialog.queueRender();
        };
    };
    // For the vowel effect the same amount field chooses a vowel: the caption changes and the text
    // shows a letter. Other kinds show it as a percentage.
    column->addWidget(dialog.sliderRow(
        block, "mixAmount" + suffix, tr(dialog, vowel ? "Zanorja" : "Sasia"),
        setKnob(&synth_engine::InsertEffect::amount),
        [knob, vowel] {
            const double amount = *knob(&synth_engine::InsertEffect::amount);
            return vowel ? std::string(1, vowelLetter(amount)) : formatMixerPercent(amount);
        },
        insert.amount, 0, 1));
    // What the second slider means depends on the kind, so its caption is looked up by the kind's
    // name. "Haas" is a proper name and skips the translator.
    const std::string_view caption = insertSpeedCaption(insert.kind.name());
    column->addWidget(dialog.sliderRow(
        block, "mixSpeed" + suffix, caption == "Haas" ? QString("Haas") : tr(dialog, caption),
        setKnob(&synth_engine::InsertEffect::speed),
        [knob] { return formatMixerPercent(*knob(&synth_engine::InsertEffect::speed)); }, insert.speed, 0, 1));
    return block;
}

// Builds the complete strip and returns the scroll area, which through Qt's parents owns all that
// is inside. The dialog and the mixer are captured by reference in nearly every handler, so both
// must outlive the strip.
QWidget* buildMixerStrip(SynthMixerDialog& dialog, int part, QWidget* parent)
{
    auto& mixer = dialog.mixer();
    auto& settings = mixer.context().settings;
    const SynthPart& p = partOf(dialog, part);
    const auto sound = mixer.partSound(part);
    // Looks the strip up again on each call. The slider texts use it after this function has
    // returned, when a reference taken now might no longer be right.
    const auto strip = [&dialog, part]() -> MixerStrip& { return partOf(dialog, part).strip; };
    // The equaliser sliders share this wrapper: it passes the value to a setter inside
    // applyStripChange() and then queues the render.
    const auto editStrip = [&dialog, &mixer, part](std::function<void(MixerStrip&, double)> set) {
        return [&dialog, &mixer, part, set](double value) {
            applyStripChange(mixer, part, [&](MixerStrip& s) { set(s, value); });
            dialog.queueRender();
        };
    };

    auto* scroller = new QScrollArea(parent);
    scroller->setObjectName(qs(keyed("mixStrip", part)));
    scroller->setFixedWidth(mixerStripWidth);
    scroller->setWidgetResizable(true);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The bar is always there, so its width can be taken off the card's fixed width below. A strip
    // 220 wide with a frame of 1 and a bar of 14 would leave 204 for the card.
    scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroller->setFrameShape(QFrame::StyledPanel);
    // The strip is built anew on every rebuild of the mixer: where it was scrolled to is kept on the dialog.
    const QByteArray scrollSlot = "mixStripScroll" + QByteArray::number(part);
    // Before the first scroll the property does not exist, and an invalid value converts to 0, the
    // top.
    const int scrolled = dialog.property(scrollSlot.constData()).toInt();
    QObject::connect(scroller->verticalScrollBar(), &QScrollBar::valueChanged, &dialog,
                     [&dialog, scrollSlot](int value) { dialog.setProperty(scrollSlot.constData(), value); });
    // The bar has no range until the card has been laid out, and setting a value now would be cut
    // back to 0. The timer runs after the current event; with the scroller as its context it is
    // dropped if the strip is replaced first.
    if (scrolled > 0)
        QTimer::singleShot(0, scroller, [scroller, scrolled] { scroller->verticalScrollBar()->setValue(scrolled); });
    auto* card = new QWidget(scroller);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(cardMargin, cardMargin, cardMargin, cardMargin);
    column->setSpacing(3);

    // 1-2. Label, off mark and sound.
    auto* header = new QHBoxLayout();
    header->addWidget(sizedLabel(qs(synth_window::partLabel(part)), 15, card, QFont::ExtraBold));
    if (!p.on) {
        auto* off = sizedLabel(tr(dialog, "fikur"), 10, card);
        off->setObjectName(qs(keyed("mixOff", part)));
        off->setStyleSheet("color:#888;");
        header->addWidget(off);
    }
    header->addStretch(1);
    column->addLayout(header);
    const QString soundName = sound ? qs(sound->name) : tr(dialog, "Pa tingull");
    auto* soundLabel = new QLabel(card);
    soundLabel->setObjectName(qs(keyed("mixSound", part)));
    // Long names end in an ellipsis so that they do not widen the card. The tooltip carries the
    // whole name.
    soundLabel->setText(soundLabel->fontMetrics().elidedText(soundName, Qt::ElideRight, rowWidth));
    soundLabel->setToolTip(soundName);
    column->addWidget(soundLabel);

    // 3. The Upper preset menu and its save.
    auto* presetRow = new QHBoxLayout();
    auto* load = new QToolButton(card);
    load->setObjectName(qs(keyed("mixTrackLoad", part)));
    load->setIcon(card->style()->standardIcon(QStyle::SP_DirOpenIcon));
    load->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    QFont small = load->font();
    // The font is set before the caption is cut, because the elision below measures with the
    // button's current font. It also leaves 70 pixels of the row free, since the icon and the save
    // button share the line.
    small.setPixelSize(11);
    load->setFont(small);
    load->setText(load->fontMetrics().elidedText(tr(dialog, "Upper preset"), Qt::ElideRight, rowWidth - 70));
    load->setToolTip(tr(dialog, "Ngarko një Upper preset"));
    load->setPopupMode(QToolButton::InstantPopup);
    load->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    const auto upperNames = upperPresetNames(settings);
    // With no stored presets the menu would open empty, so the button is disabled.
    load->setEnabled(!upperNames.empty());
    auto* menu = new QMenu(load);
    for (const auto& name : upperNames) {
        auto* action = menu->addAction(qs(name));
        // The name is copied into the handler, as the list it comes from ends with this function.
        QObject::connect(action, &QAction::triggered, load, [&dialog, &mixer, part, name] {
            mixer.loadUpperPresetNamed(part, name);
            dialog.queueRender();
        });
    }
    load->setMenu(menu);
    presetRow->addWidget(load, 1);
    auto* save = new QToolButton(card);
    save->setObjectName(qs(keyed("mixTrackSave", part)));
    save->setIcon(card->style()->standardIcon(QStyle::SP_DialogSaveButton));
    save->setToolTip(tr(dialog, "Ruaj këtë Upper si preset (tingulli, FX, glide, akordimi)"));
    QObject::connect(save, &QToolButton::clicked, save, [&dialog, &mixer, part] {
        mixer.saveUpperPreset(part);
        dialog.queueRender();
    });
    presetRow->addWidget(save);
    column->addLayout(presetRow);

    // 4-5. Level, mute and solo.
    column->addWidget(dialog.levelMeter(card, [&dialog, part] { return dialog.state().partLevel(part); }));
    auto* chips = new QHBoxLayout();
    // Mute and solo differ just in the field they set, so the pointer to member decides which flag
    // the shared handler writes.
    const auto setFlag = [&dialog, &mixer, part](bool MixerStrip::*flag) {
        return [&dialog, &mixer, part, flag](bool on) {
            applyStripChange(mixer, part, [&](MixerStrip& s) { s.*flag = on; });
            dialog.queueRender();
        };
    };
    chips->addWidget(toggleChip(card, keyed("mixMute", part), tr(dialog, "M"), p.strip.mute, "rgba(255,82,82,0.5)",
                                setFlag(&MixerStrip::mute)));
    chips->addWidget(toggleChip(card, keyed("mixSolo", part), tr(dialog, "S"), p.strip.solo, "rgba(224,160,48,0.6)",
                                setFlag(&MixerStrip::solo)));
    chips->addStretch(1);
    column->addLayout(chips);

    // 6-7. Volume and pan as control changes of the part's channel.
    column->addWidget(dialog.sliderRow(
        card, keyed("mixVol", part), tr(dialog, "Volumi"),
        [&dialog, &mixer, part](double v) {
            mixer.setPartVolume(part, v);
            dialog.queueRender();
        },
        [&dialog, part] { return std::to_string(partOf(dialog, part).vol); }, p.vol, 0, 127));
    // Pan is stored from 0 to 127 with the centre at 64 and shown relative to it: 0 reads -64, 64
    // reads 0 and 127 reads 63.
    column->addWidget(dialog.sliderRow(
        card, keyed("mixPan", part), "Pan",
        [&dialog, &mixer, part](double v) {
            mixer.setPartPan(part, v);
            dialog.queueRender();
        },
        [&dialog, part] { return std::to_string(partOf(dialog, part).pan - 64); }, p.pan, 0, 127));

    // 8. The playback section.
    column->addWidget(dialog.divider(card));
    column->addWidget(mixerPlaybackSection(dialog, part, card));
    column->addWidget(dialog.divider(card));

    // 9-10. Strip presets: the built-in tiles, the user's chips and the save.
    column->addWidget(heading(dialog, card, tr(dialog, "PRESETE FX")));
    auto* tiles = new QWidget(card);
    auto* tileFlow = new shell::FlowLayout(tiles, 4);
    tileFlow->setContentsMargins(0, 0, 0, 0);
    for (const auto& preset : synth_model::factoryStripPresets()) {
        auto* tile = new QToolButton(tiles);
        // The object name uses the preset's untranslated name, so it stays the same in all
        // languages while the text on the tile changes.
        tile->setObjectName(qs(keyed("mixPreset", part) + "_" + preset.name));
        tile->setText(tr(dialog, preset.name));
        // One colour serves twice: at 35 percent for the background, so the caption stays
        // readable, and in full for the border.
        tile->setStyleSheet(QString("QToolButton{background:%1;border:1px solid %2;border-radius:4px;"
                                    "padding:2px 5px;font-size:10px;}")
                                .arg(colourText(preset.colour, 0.35), colourText(preset.colour, 1)));
        const std::string name = preset.name;
        QObject::connect(tile, &QToolButton::clicked, tile, [&dialog, &mixer, part, name] {
            applyFactoryStripPreset(mixer, part, name);
            dialog.queueRender();
        });
        tileFlow->addWidget(tile);
    }
    column->addWidget(tiles);
    auto* userRow = new QWidget(card);
    auto* userFlow = new shell::FlowLayout(userRow, 4);
    userFlow->setContentsMargins(0, 0, 0, 0);
    // Each preset of the user becomes a frame with two buttons, one to apply it and one to delete
    // it. Their names come from the settings and are shown as typed, without translation.
    for (const auto& name : userStripPresetNames(settings)) {
        auto* chip = new QFrame(userRow);
        chip->setStyleSheet("QFrame{border:1px solid #8a8a8a;border-radius:10px;}QToolButton{border:none;}");
        auto* chipLine = new QHBoxLayout(chip);
        chipLine->setContentsMargins(6, 0, 2, 0);
        chipLine->setSpacing(0);
        auto* apply = new QToolButton(chip);
        apply->setObjectName(qs(keyed("mixUserFx", part) + "_" + name));
        apply->setText(QString::fromUtf8("★ ") + qs(name));
        apply->setStyleSheet("font-size:10px;");
        QObject::connect(apply, &QToolButton::clicked, apply, [&dialog, &mixer, part, name] {
            applyUserStripPreset(mixer, part, name);
            dialog.queueRender();
        });
        auto* remove = new QToolButton(chip);
        remove->setObjectName(qs(keyed("mixUserFxDelete", part) + "_" + name));
        remove->setText(QString::fromUtf8("×"));
        // Deleting needs no part, unlike applying: the presets lie in the shared settings, so a
        // strip built afterwards for another part no longer offers the name either.
        QObject::connect(remove, &QToolButton::clicked, remove, [&dialog, &mixer, name] {
            deleteUserStripPreset(mixer, name);
            dialog.queueRender();
        });
        chipLine->addWidget(apply);
        chipLine->addWidget(remove);
        userFlow->addWidget(chip);
    }
    // The save button is the last item of the same flow, so it is there even when the user has no
    // presets yet.
    auto* saveFx = new QToolButton(userRow);
    saveFx->setObjectName(qs(keyed("mixSaveFx", part)));
    saveFx->setIcon(card->style()->standardIcon(QStyle::SP_DialogSaveButton));
    saveFx->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    saveFx->setText(tr(dialog, "Ruaj FX-in"));
    QObject::connect(saveFx, &QToolButton::clicked, saveFx, [&dialog, &mixer, part] {
        mixer.saveStripFxPreset(part);
        dialog.queueRender();
    });
    userFlow->addWidget(saveFx);
    column->addWidget(userRow);

    // 11. The equaliser.
    column->addWidget(heading(dialog, card, "EQ"));
    // The three gains run from -15 to 15 and keep their fractions. The text callback reads the
    // strip again, so it shows what was stored and not where the slider stands.
    column->addWidget(dialog.sliderRow(
        card, keyed("mixLow", part), tr(dialog, "Low"), editStrip([](MixerStrip& s, double v) { s.low = v; }),
        [strip] { return formatMixerDb(strip().low); }, p.strip.low, -15, 15));
    column->addWidget(dialog.sliderRow(
        card, keyed("mixMid", part), tr(dialog, "Mid"), editStrip([](MixerStrip& s, double v) { s.mid = v; }),
        [strip] { return formatMixerDb(strip().mid); }, p.strip.mid, -15, 15));
    // Frequencies are stored as whole numbers, so 999.6 becomes 1000.
    column->addWidget(dialog.sliderRow(
        card, keyed("mixMidF", part), tr(dialog, "Mid Hz"),
        editStrip([](MixerStrip& s, double v) { s.midF = std::round(v); }),
        [strip] { return formatMixerHz(strip().midF); }, p.strip.midF, 150, 8000));
    column->addWidget(dialog.sliderRow(
        card, keyed("mixHigh", part), tr(dialog, "High"), editStrip([](MixerStrip& s, double v) { s.high = v; }),
        [strip] { return formatMixerDb(strip().high); }, p.strip.high, -15, 15));
    // A cut of 0 means no filter and reads "Off". The rounding makes the comparison with 0
    // dependable: a slider left at 0.3 stores exactly 0.
    column->addWidget(dialog.sliderRow(
        card, keyed("mixCut", part), tr(dialog, "Low Cut"),
        editStrip([](MixerStrip& s, double v) { s.cut = std::round(v); }),
        [strip] { return strip().cut == 0 ? std::string("Off") : formatMixerHz(strip().cut); }, p.strip.cut, 0, 600));

    // 12. Inserts.
    column->addWidget(dialog.divider(card));
    // The slots count from 1, as mixerInsertSlot() expects. The gap goes between the blocks, so
    // none follows the third.
    for (int slot = 1; slot <= 3; ++slot) {
        column->addWidget(mixerInsertSlot(dialog, part, slot, card));
        if (slot < 3)
            column->addSpacing(4);
    }
    column->addWidget(dialog.divider(card));

    // 13. Sends to the master effects.
    column->addWidget(heading(dialog, card, tr(dialog, "DËRGIMET TE MASTER FX")));
    for (const auto& [controller, caption] : {std::pair{91, "Reverb"}, {93, "Chorus"}, {94, "Delay"}}) {
        // A plain copy, because a structured binding cannot be captured by a lambda before C++20.
        const int cc = controller;
        // The name holds the controller as well as the part: the reverb send of part 2 is
        // "mixSend91_2". The underscore keeps the two numbers apart.
        column->addWidget(dialog.sliderRow(
            card, "mixSend" + std::to_string(cc) + "_" + std::to_string(part), caption,
            [&dialog, &mixer, part, cc](double v) {
                // A MIDI controller takes whole steps from 0 to 127, so the slider's value is
                // rounded here. Volume and pan above pass theirs on unrounded.
                mixer.setPartCc(part, cc, whole(v));
                dialog.queueRender();
            },
            [&dialog, part, cc] { return std::to_string(partOf(dialog, part).controller(cc)); }, p.controller(cc), 0,
            127));
    }
    // Takes up the spare height when the strip is taller than its rows; without it they would be
    // spread apart.
    column->addStretch(1);
    // The card fills the column beside the scroll bar and never grows wider than it.
    card->setFixedWidth(mixerStripWidth - 2 * scroller->frameWidth() -
                        scroller->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scroller));
    // Done last, when the card has its layout and its width, because the scroll area sizes the
    // widget by them. From here on it also owns the card.
    scroller->setWidget(card);
    return scroller;
}

} // namespace brovane::synth_panels
