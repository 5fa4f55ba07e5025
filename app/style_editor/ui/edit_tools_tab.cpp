#include "app/style_editor/ui/edit_tools_tab.h"

#include "app/formats/style_content.h"
#include "app/shell/ui/widgets.h"
#include "app/style_editor/page/midi_tool_actions.h"
#include "app/style_editor/style_editor_state.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <array>

namespace brovane::style_editor {

namespace {

constexpr std::array<MidiToolKind, 6> kTools = {MidiToolKind::quantize,   MidiToolKind::transpose,
                                                MidiToolKind::velocity,   MidiToolKind::remove,
                                                MidiToolKind::cutMeasure, MidiToolKind::insertMeasure};
constexpr std::array<std::pair<int, const char*>, 7> kGrids = {
    {{384, "1/4"}, {256, "1/6"}, {192, "1/8"}, {128, "1/12"}, {96, "1/16"}, {64, "1/24"}, {48, "1/32"}}};
constexpr std::array<std::pair<double, const char*>, 4> kSwings = {
    {{0.0, "Off"}, {0.17, "17%"}, {0.33, "33%"}, {0.5, "50%"}}};
constexpr std::array<std::pair<double, const char*>, 4> kStrengths = {
    {{1.0, "100%"}, {0.75, "75%"}, {0.5, "50%"}, {0.25, "25%"}}};
constexpr std::array<std::pair<style_ops::TrackCleanKind, const char*>, 7> kDeleteKinds = {
    {{style_ops::TrackCleanKind::any, "Any Event"},
     {style_ops::TrackCleanKind::notes, "Note & RX Noise"},
     {style_ops::TrackCleanKind::duplicates, "Duplicate Notes"},
     {style_ops::TrackCleanKind::afterTouch, "After Touch"},
     {style_ops::TrackCleanKind::pitchBend, "Pitch Bend"},
     {style_ops::TrackCleanKind::anyControl, "Any Control Change"},
     {style_ops::TrackCleanKind::control, "Control Change #"}}};

// A drop-down over (value, text) pairs showing the current value; choosing calls `chosen` after the click.
template <class T, std::size_t N>
QComboBox* choices(const std::array<std::pair<T, const char*>, N>& list, T current, const QString& key, QWidget* parent,
                   std::function<void(T)> chosen)
{
    auto* box = new QComboBox(parent);
    box->setObjectName(key);
    for (const auto& [value, text] : list) {
        box->addItem(text);
        if (value == current)
            box->setCurrentIndex(box->count() - 1);
    }
    QObject::connect(box, &QComboBox::activated, parent, [list, chosen, parent](int at) {
        const T value = list[static_cast<std::size_t>(at)].first;
        QTimer::singleShot(0, parent, [chosen, value] { chosen(value); });
    });
    return box;
}

// A text field written into its settings field as it is typed; nothing rebuilds.
QLineEdit* textField(std::string& bound, const QString& key, QWidget* parent)
{
    auto* field = new QLineEdit(shell::qs(bound), parent);
    field->setObjectName(key);
    field->setMaximumWidth(140);
    QObject::connect(field, &QLineEdit::textEdited, parent,
                     [&bound](const QString& text) { bound = text.toStdString(); });
    return field;
}

QComboBox* noteDropdown(int current, const QString& key, QWidget* parent, std::function<void(int)> chosen)
{
    auto* box = new QComboBox(parent);
    box->setObjectName(key);
    for (int value = 0; value < 128; ++value)
        box->addItem(noteName(value));
    box->setCurrentIndex(std::clamp(current, 0, 127));
    box->setMaxVisibleItems(16);
    QObject::connect(box, &QComboBox::activated, parent,
                     [chosen, parent](int at) { QTimer::singleShot(0, parent, [chosen, at] { chosen(at); }); });
    return box;
}

} // namespace

QString noteName(int value)
{
    static const std::array<const char*, 12> names = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    return QString("%1%2").arg(names[static_cast<std::size_t>(value % 12)]).arg(value / 12 - 1);
}

QWidget* buildEditToolsTab(StyleEditorState& state, QWidget* parent)
{
    const shell::PageContext& context = state.context();
    const auto tr = [&context](std::string_view text, const shell::TextParams& params = {}) {
        return shell::qs(context.translate(text, params));
    };
    SectionSettings& s = state.settings;
    const bool pa4x = state.source == kSourceSetA || state.source == kSourceSetB;
    const bool readOnly = state.isReadOnly();
    const auto later = [parent, &state](std::function<void(SectionSettings&)> change) {
        QTimer::singleShot(0, parent, [&state, change] { state.closeAndRefresh([&] { change(state.settings); }); });
    };

    auto* tab = new QWidget(parent);
    tab->setObjectName("seEditTools");
    auto* column = new QVBoxLayout(tab);

    auto* tools = new QHBoxLayout;
    for (std::size_t i = 0; i < kTools.size(); ++i) {
        auto* button = new QPushButton(midiToolName(kTools[i]), tab);
        button->setObjectName(QString("seTool%1").arg(i));
        button->setCheckable(true);
        button->setChecked(s.midiTool == kTools[i]);
        const MidiToolKind kind = kTools[i];
        QObject::connect(button, &QPushButton::clicked, tab,
                         [later, kind] { later([kind](SectionSettings& settings) { settings.midiTool = kind; }); });
        tools->addWidget(button);
    }
    tools->addStretch(1);
    column->addLayout(tools);

    QString target;
    const QString tracksText = tr("të gjitha track-et");
    if (pa4x) {
        const QString track = state.trackIndex && *state.trackIndex >= 0 && *state.trackIndex < 8
                                  ? QString(formats::kStyleTrackNames[static_cast<std::size_t>(*state.trackIndex)])
                                  : tracksText;
        target = tr("Punon te {e} CV{c}, {t}.",
                    {{"e", kElementNames[static_cast<std::size_t>(std::clamp(state.elementIndex, 0, 14))]},
                     {"c", std::to_string(state.chordVariation + 1)},
                     {"t", track.toStdString()}});
    }
    else {
        const Pa5xView view = state.pa5xView();
        std::string track = state.midiTools().selectedKstTrackFile().value_or("");
        if (track.ends_with(".pdc"))
            track.resize(track.size() - 4);
        target = tr("Punon te {e}, {t}.", {{"e", view.element != nullptr ? view.element->name : std::string()},
                                           {"t", track.empty() ? tracksText.toStdString() : track}});
    }
    auto* targetLabel = new QLabel(target, tab);
    targetLabel->setObjectName("seToolTarget");
    column->addWidget(targetLabel);

    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    const MidiToolKind tool = s.midiTool;
    const auto quantizeChange = [parent, &state](std::function<void(SectionSettings&)> change) {
        QTimer::singleShot(0, parent, [&state, change] { state.midiTools().changeQuantizeSetting(change); });
    };
    if (tool == MidiToolKind::quantize)
        form->addRow("Grid", choices<int>(kGrids, s.quantizeGrid, "seQuantizeGrid", tab, [quantizeChange](int grid) {
                         quantizeChange([grid](SectionSettings& settings) { settings.quantizeGrid = grid; });
                     }));
    form->addRow("Swing", choices<double>(kSwings, s.quantizeSwing, "seQuantizeSwing", tab, [quantizeChange](double v) {
                     quantizeChange([v](SectionSettings& settings) { settings.quantizeSwing = v; });
                 }));
    if (tool == MidiToolKind::quantize) {
        form->addRow(
            tr("Forca"),
            choices<double>(kStrengths, s.quantizeStrength, "seQuantizeStrength", tab, [quantizeChange](double v) {
                quantizeChange([v](SectionSettings& settings) { settings.quantizeStrength = v; });
            }));
        auto* lengths = new QCheckBox(tr("Edhe gjatësitë"), tab);
        lengths->setObjectName("seQuantizeLengths");
        lengths->setChecked(s.quantizeLengths);
        QObject::connect(lengths, &QCheckBox::toggled, tab, [quantizeChange](bool on) {
            quantizeChange([on](SectionSettings& settings) { settings.quantizeLengths = on; });
        });
        form->addRow(QString(), lengths);
        auto* sw = new QHBoxLayout;
        const bool on = state.midiTools().quantizeIsOn();
        for (const bool choose : {false, true}) {
            auto* segment = new QPushButton(choose ? "ON" : "OFF", tab);
            segment->setObjectName(choose ? "seQuantizeOn" : "seQuantizeOff");
            segment->setCheckable(true);
            segment->setChecked(on == choose);
            segment->setEnabled(!readOnly);
            QObject::connect(segment, &QPushButton::clicked, tab, [parent, &state, choose] {
                QTimer::singleShot(0, parent, [&state, choose] {
                    if (choose)
                        state.midiTools().switchQuantizeOn();
                    else
                        state.midiTools().switchQuantizeOff();
                });
            });
            sw->addWidget(segment);
        }
        sw->addStretch(1);
        form->addRow(QString(), sw);
    }
    if (tool == MidiToolKind::transpose)
        form->addRow(tr("Gjysmëtone (-127…127)"), textField(s.valueText, "seToolValue", tab));
    if (tool == MidiToolKind::velocity)
        form->addRow(tr("Velocity (-127…127)"), textField(s.valueText, "seToolValue", tab));
    if (tool == MidiToolKind::remove) {
        form->addRow("Delete",
                     choices<style_ops::TrackCleanKind>(
                         kDeleteKinds, s.deleteKind, "seDeleteKind", tab, [later](style_ops::TrackCleanKind kind) {
                             later([kind](SectionSettings& settings) { settings.deleteKind = kind; });
                         }));
        if (s.deleteKind == style_ops::TrackCleanKind::control)
            form->addRow("CC", textField(s.controllerText, "seToolController", tab));
    }
    if (tool == MidiToolKind::cutMeasure || tool == MidiToolKind::insertMeasure) {
        form->addRow(tr("Nga masa"), textField(s.fromMeasureText, "seToolFromMeasure", tab));
        form->addRow(tr("Sa masa"), textField(s.measureCountText, "seToolMeasureCount", tab));
    }
    else {
        form->addRow("Start (M.B.T)", textField(s.rangeStartText, "seRangeStart", tab));
        form->addRow(tr("End (bosh = fundi)"), textField(s.rangeEndText, "seRangeEnd", tab));
        form->addRow("Bottom", noteDropdown(s.rangeBottomKey, "seRangeBottom", tab, [later](int key) {
                         later([key](SectionSettings& settings) { settings.rangeBottomKey = key; });
                     }));
        form->addRow("Top", noteDropdown(s.rangeTopKey, "seRangeTop", tab, [later](int key) {
                         later([key](SectionSettings& settings) { settings.rangeTopKey = key; });
                     }));
    }
    column->addLayout(form);

    auto* execute = new QPushButton("Execute", tab);
    execute->setObjectName("seToolExecute");
    execute->setEnabled(!readOnly);
    QObject::connect(execute, &QPushButton::clicked, tab, [parent, &state] {
        QTimer::singleShot(0, parent, [&state] { state.midiTools().runMidiTool(); });
    });
    auto* row = new QHBoxLayout;
    row->addWidget(execute);
    row->addStretch(1);
    column->addLayout(row);
    column->addStretch(1);
    return tab;
}

} // namespace brovane::style_editor
