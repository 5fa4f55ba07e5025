#include "app/style_editor/ui/mixer_fx_tab.h"

#include "app/formats/style_content.h"
#include "app/formats/style_layout.h"
#include "app/shell/ui/widgets.h"
#include "app/style_editor/mixer_fx.h"
#include "app/style_editor/style_editor_state.h"
#include "app/style_editor/ui/style_editor_widgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace brovane::style_editor {

namespace {

QString choiceText(const Choice& choice)
{
    if (const auto* number = std::get_if<int>(&choice))
        return QString::number(*number);
    return shell::qs(std::get<std::string>(choice));
}

QLabel* heading(const QString& text, QWidget* parent)
{
    return boldLabel(text, parent);
}

QLabel* note(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setStyleSheet("color: palette(mid);");
    return label;
}

} // namespace

QScrollArea* tabScrollArea(const QString& key, QWidget* parent)
{
    auto* scroll = new QScrollArea(parent);
    scroll->setObjectName(key);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    return scroll;
}

QWidget* valueCell(const QString& key, std::optional<int> value, std::function<void(int)> onChanged, QWidget* parent)
{
    if (!value) {
        auto* missing = new QLabel("—", parent);
        missing->setObjectName(key);
        missing->setAlignment(Qt::AlignCenter);
        return missing;
    }
    auto* box = new NumberBox(*value, QString(), std::move(onChanged), parent);
    box->setObjectName(key);
    return box;
}

QWidget* choiceDropdown(const std::vector<Choice>& choices, const Choice& current, const QString& key,
                        std::function<void(const Choice&)> onChanged, QWidget* parent)
{
    std::vector<Choice> listed{current};
    for (const Choice& choice : choices)
        if (std::find(listed.begin(), listed.end(), choice) == listed.end())
            listed.push_back(choice);
    auto* box = new QComboBox(parent);
    box->setObjectName(key);
    for (const Choice& choice : listed)
        box->addItem(choiceText(choice));
    box->setEnabled(static_cast<bool>(onChanged));
    if (onChanged)
        QObject::connect(box, &QComboBox::activated, box, [listed, onChanged](int at) {
            if (at > 0 && at < static_cast<int>(listed.size()))
                onChanged(listed[static_cast<std::size_t>(at)]);
        });
    return box;
}

QWidget* buildMixerFxTab(StyleEditorState& state, const formats::KorfItem& style, const formats::SetStyle* decoded,
                         QWidget* parent)
{
    const shell::PageContext& context = state.context();
    const auto tr = [&context](std::string_view text, const shell::TextParams& params = {}) {
        return shell::qs(context.translate(text, params));
    };
    const int sts = stsCount(style);
    if (state.settings.trackSettingsScope >= sts)
        state.settings.trackSettingsScope = -1;
    const int scope = state.settings.trackSettingsScope;
    const bool editable = !state.isReadOnly();
    // An edit of the style: it runs after the click that asked for it, because the page builds afresh.
    const auto edit = [&state, parent](const std::string& label, StyleEditorState::StyleTransform transform) {
        QTimer::singleShot(0, parent, [&state, label, transform] { state.editCurrentStyle(label, transform); });
    };

    auto* scroll = new QScrollArea(parent);
    scroll->setObjectName("seMixerFx");
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    auto* column = new QVBoxLayout(content);

    auto* scopeRow = new QHBoxLayout;
    scopeRow->addWidget(new QLabel(tr("Ku"), content));
    auto* scopeBox = new QComboBox(content);
    scopeBox->setObjectName("seFxScope");
    scopeBox->addItem(tr("Stili"));
    for (int n = 0; n < sts; ++n) {
        QString label = QString("STS %1").arg(n + 1);
        if (decoded != nullptr && n < static_cast<int>(decoded->stsList().size()))
            label += ": " + shell::qs(decoded->stsList()[static_cast<std::size_t>(n)].name);
        scopeBox->addItem(label);
    }
    scopeBox->setCurrentIndex(scope + 1);
    QObject::connect(scopeBox, &QComboBox::activated, parent, [&state, parent](int at) {
        QTimer::singleShot(
            0, parent, [&state, at] { state.closeAndRefresh([&] { state.settings.trackSettingsScope = at - 1; }); });
    });
    scopeRow->addWidget(scopeBox);
    scopeRow->addStretch(1);
    column->addLayout(scopeRow);

    const std::vector<int> tracks = trackSettingsTracks(style, scope);
    if (tracks.empty()) {
        auto* old = new QLabel(tr(kOldStyleParameterText), content);
        old->setObjectName("seFxOldStyle");
        column->addWidget(old);
    }
    else {
        auto* grid = new QGridLayout;
        grid->setHorizontalSpacing(4);
        grid->addWidget(heading("Track", content), 0, 0);
        grid->addWidget(heading("Poly/Mono", content), 0, 1);
        for (std::size_t c = 0; c < formats::kTrackParameterColumns.size(); ++c)
            grid->addWidget(heading(formats::kTrackParameterColumns[c].label, content), 0, static_cast<int>(c) + 2);
        for (std::size_t r = 0; r < tracks.size(); ++r) {
            const int track = tracks[r];
            const int row = static_cast<int>(r) + 1;
            const QString name = scope < 0 && track >= 0 && track < static_cast<int>(formats::kStyleTrackNames.size())
                                     ? QString(formats::kStyleTrackNames[static_cast<std::size_t>(track)])
                                     : QString("Part %1").arg(track + 1);
            grid->addWidget(new QLabel(name, content), row, 0);
            const std::optional<int> mode = readTrackParameter(style, scope, track, formats::kTrackPolyModeParameter);
            const QString modeKey = QString("seFxMode%1").arg(r);
            if (mode && *mode >= 0 && *mode <= 2) {
                const std::vector<Choice> modes = {std::string("Drum"), std::string("Poly"), std::string("Mono")};
                std::function<void(const Choice&)> onMode;
                if (editable)
                    onMode = [edit, scope, track, modes](const Choice& chosen) {
                        const int value =
                            static_cast<int>(std::find(modes.begin(), modes.end(), chosen) - modes.begin());
                        edit("Poly/Mono", [scope, track, value](const formats::KorfItem& item) {
                            return writeTrackParameter(item, scope, track, formats::kTrackPolyModeParameter, value);
                        });
                    };
                grid->addWidget(choiceDropdown(modes, modes[static_cast<std::size_t>(*mode)], modeKey, onMode, content),
                                row, 1);
            }
            else {
                auto* plain = new QLabel(mode ? QString::number(*mode) : QString("—"), content);
                plain->setObjectName(modeKey);
                grid->addWidget(plain, row, 1);
            }
            for (std::size_t c = 0; c < formats::kTrackParameterColumns.size(); ++c) {
                const formats::TrackParameterColumn column_ = formats::kTrackParameterColumns[c];
                std::function<void(int)> onValue;
                if (editable)
                    onValue = [edit, scope, track, column_](int value) {
                        edit(column_.label, [scope, track, column_, value](const formats::KorfItem& item) {
                            return writeTrackParameter(item, scope, track, column_.parameter, value);
                        });
                    };
                grid->addWidget(valueCell(QString("seFx%1_%2").arg(r).arg(column_.parameter),
                                          readTrackParameter(style, scope, track, column_.parameter), onValue, content),
                                row, static_cast<int>(c) + 2);
            }
        }
        column->addLayout(grid);
    }

    const std::vector<EffectBlock> blocks = effectBlocks(style, scope);
    column->addSpacing(10);
    column->addWidget(heading(tr("Procesorët e efektit"), content));
    column->addWidget(note(tr("Kur ndryshon Type, parametrat e tjerë të efektit mbeten; provoje në organo."), content));
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        const int block = static_cast<int>(b);
        auto* row = new QHBoxLayout;
        row->addWidget(new QLabel(QString("FX %1").arg(QChar('A' + block)), content));
        auto* on = new QCheckBox(content);
        on->setObjectName(QString("seFxOn%1").arg(block));
        on->setChecked(blocks[b].on);
        on->setEnabled(editable);
        QObject::connect(on, &QCheckBox::toggled, content, [edit, scope, block](bool checked) {
            edit("FX", [scope, block, checked](const formats::KorfItem& item) {
                return setEffectOn(item, scope, block, checked);
            });
        });
        row->addWidget(on);
        row->addWidget(new QLabel("Type", content));
        std::function<void(int)> onType;
        if (editable)
            onType = [edit, scope, block](int type) {
                edit("FX Type", [scope, block, type](const formats::KorfItem& item) {
                    return setEffectType(item, scope, block, type);
                });
            };
        row->addWidget(valueCell(QString("seFxType%1").arg(block), blocks[b].type, onType, content));
        row->addStretch(1);
        column->addLayout(row);
    }

    if (scope < 0 && readTrackParameter(style, -1, 0, formats::kDrumEditFirstParameter)) {
        column->addSpacing(10);
        column->addWidget(heading("Drum Edit", content));
        column->addWidget(note(tr("8 familjet e Drum dhe Perc. Emrat e parametrave s'dihen, ndaj numri është ai i "
                                  "skedarit. Vlera 64 do të thotë pa ndryshim."),
                               content));
        const int drumTrack = state.settings.drumEditTrack == 1 ? 1 : 0;
        auto* which = new QComboBox(content);
        which->setObjectName("seDrumEditTrack");
        which->addItems({"DRUM", "PERC"});
        which->setCurrentIndex(drumTrack);
        QObject::connect(which, &QComboBox::activated, parent, [&state, parent](int at) {
            QTimer::singleShot(0, parent,
                               [&state, at] { state.closeAndRefresh([&] { state.settings.drumEditTrack = at; }); });
        });
        auto* whichRow = new QHBoxLayout;
        whichRow->addWidget(which);
        whichRow->addStretch(1);
        column->addLayout(whichRow);
        auto* grid = new QGridLayout;
        grid->setHorizontalSpacing(4);
        grid->addWidget(heading(tr("Familja"), content), 0, 0);
        for (std::size_t c = 0; c < formats::kDrumEditColumnNumbers.size(); ++c)
            grid->addWidget(heading(QString("P%1").arg(formats::kDrumEditColumnNumbers[c]), content), 0,
                            static_cast<int>(c) + 1);
        for (int family = 1; family <= formats::kDrumEditFamilies; ++family) {
            grid->addWidget(new QLabel(QString::number(family), content), family, 0);
            for (int c = 0; c < static_cast<int>(formats::kDrumEditColumnNumbers.size()); ++c) {
                const int parameter = formats::drumEditParameter(family, c);
                std::function<void(int)> onValue;
                if (editable)
                    onValue = [edit, drumTrack, parameter](int value) {
                        edit("Drum Edit", [drumTrack, parameter, value](const formats::KorfItem& item) {
                            return writeTrackParameter(item, -1, drumTrack, parameter, value);
                        });
                    };
                grid->addWidget(valueCell(QString("seDrumEdit%1_%2").arg(family).arg(c),
                                          readTrackParameter(style, -1, drumTrack, parameter), onValue, content),
                                family, c + 1);
            }
        }
        auto* gridRow = new QHBoxLayout;
        gridRow->addLayout(grid);
        gridRow->addStretch(1);
        column->addLayout(gridRow);
    }
    column->addStretch(1);
    scroll->setWidget(content);
    return scroll;
}

} // namespace brovane::style_editor
