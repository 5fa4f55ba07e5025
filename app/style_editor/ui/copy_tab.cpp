#include "app/style_editor/ui/copy_tab.h"

#include "app/formats/style_content.h"
#include "app/shell/ui/widgets.h"
#include "app/style_editor/page/copy_actions.h"
#include "app/style_editor/style_editor_state.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace brovane::style_editor {

namespace {

std::string withoutPdc(std::string name)
{
    if (name.ends_with(".pdc"))
        name.resize(name.size() - 4);
    return name;
}

// A drop-down over (text, value) entries showing `current` (no choice when it is not among them); choosing hands
// the value on after the click.
template <class T>
QComboBox* dropdown(const std::vector<std::pair<QString, T>>& entries, const T& current, const QString& key,
                    QWidget* parent, std::function<void(T)> chosen)
{
    auto* box = new QComboBox(parent);
    box->setObjectName(key);
    box->setCurrentIndex(-1);
    for (const auto& [text, value] : entries) {
        box->addItem(text);
        if (value == current)
            box->setCurrentIndex(box->count() - 1);
    }
    QObject::connect(box, &QComboBox::activated, parent, [entries, chosen, parent](int at) {
        if (at < 0 || at >= static_cast<int>(entries.size()))
            return;
        const T value = entries[static_cast<std::size_t>(at)].second;
        QTimer::singleShot(0, parent, [chosen, value] { chosen(value); });
    });
    return box;
}

QPushButton* executeButton(const QString& key, bool enabled, QWidget* parent, std::function<void()> run)
{
    auto* button = new QPushButton("Execute", parent);
    button->setObjectName(key);
    button->setEnabled(enabled);
    QObject::connect(button, &QPushButton::clicked, parent,
                     [parent, run] { QTimer::singleShot(0, parent, [run] { run(); }); });
    return button;
}

QLabel* arrow(QWidget* parent)
{
    return new QLabel("→", parent);
}

QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    return line;
}

using Choice = std::optional<int>;

} // namespace

QWidget* buildCopyTab(StyleEditorState& state, QWidget* parent)
{
    const shell::PageContext& context = state.context();
    const auto tr = [&context](std::string_view text, const shell::TextParams& params = {}) {
        return shell::qs(context.translate(text, params));
    };
    SectionSettings& s = state.settings;
    const bool readOnly = state.isReadOnly();
    const auto store = [&state](auto member) {
        return [&state, member](auto value) { state.closeAndRefresh([&] { state.settings.*member = value; }); };
    };

    auto* tab = new QWidget(parent);
    tab->setObjectName("seCopyTab");
    auto* column = new QVBoxLayout(tab);
    auto* title = new QLabel(tr("Copy from Style: mbishkruan të dhënat te vendi i zgjedhur."), tab);
    title->setWordWrap(true);
    column->addWidget(title);

    const std::vector<Pa4xStyleChoice> sources = state.copying().pa4xCopySources();
    std::vector<std::pair<QString, std::optional<Pa4xStyleRef>>> styleEntries = {{tr("Stili aktual"), std::nullopt}};
    std::optional<Pa4xStyleRef> shownSource;
    for (const Pa4xStyleChoice& choice : sources) {
        styleEntries.emplace_back(shell::qs(choice.name), choice.ref);
        if (choice.ref == s.copySourceItem)
            shownSource = choice.ref;
    }
    auto* sourceRow = new QHBoxLayout;
    sourceRow->addWidget(new QLabel(tr("Nga stili"), tab));
    sourceRow->addWidget(dropdown<std::optional<Pa4xStyleRef>>(styleEntries, shownSource, "seCopySource", tab,
                                                               store(&SectionSettings::copySourceItem)));
    sourceRow->addStretch(1);
    column->addLayout(sourceRow);

    std::vector<std::pair<QString, Choice>> elements = {{"All", std::nullopt}};
    for (const int e : kElementMenuOrder)
        elements.emplace_back(kElementNames[static_cast<std::size_t>(e)], e);
    std::vector<std::pair<QString, Choice>> tracks = {{"All", std::nullopt}};
    for (int t = 0; t < 8; ++t)
        tracks.emplace_back(formats::kStyleTrackNames[static_cast<std::size_t>(t)], t);
    std::vector<std::pair<QString, Choice>> cvs = {{"All", std::nullopt}};
    for (int c = 0; c < 6; ++c)
        cvs.emplace_back(QString("CV%1").arg(c + 1), c);
    auto* grid = new QGridLayout;
    const auto addRow = [&](int row, const QString& label, const std::vector<std::pair<QString, Choice>>& entries,
                            Choice SectionSettings::*from, Choice SectionSettings::*to, const QString& key) {
        grid->addWidget(new QLabel(label, tab), row, 0);
        grid->addWidget(dropdown<Choice>(entries, s.*from, key + "From", tab, store(from)), row, 1);
        grid->addWidget(arrow(tab), row, 2);
        grid->addWidget(dropdown<Choice>(entries, s.*to, key + "To", tab, store(to)), row, 3);
    };
    addRow(0, "Element", elements, &SectionSettings::copyElementFrom, &SectionSettings::copyElementTo, "seCopyElement");
    addRow(1, "Track", tracks, &SectionSettings::copyTrackFrom, &SectionSettings::copyTrackTo, "seCopyTrack");
    addRow(2, "CV", cvs, &SectionSettings::copyCvFrom, &SectionSettings::copyCvTo, "seCopyCv");
    grid->setColumnStretch(4, 1);
    column->addLayout(grid);
    column->addWidget(executeButton("seCopyExecute", !readOnly, tab, [&state] { state.copying().runMusicCopy(); }), 0,
                      Qt::AlignLeft);

    column->addWidget(divider(tab));
    column->addWidget(new QLabel(tr("Copy Track Settings: tingulli, Expression, diapazoni"), tab));
    const std::string element = kElementNames[static_cast<std::size_t>(std::clamp(state.elementIndex, 0, 14))];
    const std::string track = state.trackIndex && *state.trackIndex >= 0 && *state.trackIndex < 8
                                  ? formats::kStyleTrackNames[static_cast<std::size_t>(*state.trackIndex)]
                                  : context.translate("të gjitha track-et");
    column->addWidget(new QLabel(tr("Nga {e}, {t}.", {{"e", element}, {"t", track}}), tab));
    auto* boxes = new QHBoxLayout;
    const auto checkBox = [&](const QString& text, bool SectionSettings::*field, const QString& key) {
        auto* box = new QCheckBox(text, tab);
        box->setObjectName(key);
        box->setChecked(s.*field);
        QObject::connect(box, &QCheckBox::toggled, tab, [&state, field](bool on) { state.settings.*field = on; });
        boxes->addWidget(box);
    };
    checkBox(tr("Tingulli"), &SectionSettings::settingsCopySound, "seCopySound");
    checkBox("Expression", &SectionSettings::settingsCopyExpression, "seCopyExpression");
    checkBox("Range", &SectionSettings::settingsCopyRange, "seCopyRange");
    std::vector<std::pair<QString, std::string>> scopes = {
        {"All", "all"}, {"All Var", "var"}, {"All Fill/Break", "fill"}, {"All Intro/Ending", "intro"}};
    for (const int e : kElementMenuOrder)
        scopes.emplace_back(kElementNames[static_cast<std::size_t>(e)], std::to_string(e));
    boxes->addWidget(dropdown<std::string>(scopes, s.settingsCopyScope, "seCopyScope", tab,
                                           store(&SectionSettings::settingsCopyScope)));
    boxes->addStretch(1);
    column->addLayout(boxes);
    column->addWidget(
        executeButton("seCopySettingsExecute", !readOnly, tab, [&state] { state.copying().runTrackSettingsCopy(); }), 0,
        Qt::AlignLeft);
    column->addStretch(1);
    return tab;
}

QWidget* buildKstCopyTab(StyleEditorState& state, QWidget* parent)
{
    const shell::PageContext& context = state.context();
    const auto tr = [&context](std::string_view text) { return shell::qs(context.translate(text)); };
    auto* tab = new QWidget(parent);
    tab->setObjectName("seKstCopyTab");
    auto* column = new QVBoxLayout(tab);
    const Pa5xView view = state.pa5xView();
    const std::optional<KstCopyChoices> choices = state.copying().kstCopyChoices();
    if (!choices || view.element == nullptr) {
        column->addWidget(new QLabel(tr("Ky stil nuk lexohet dot."), tab));
        return tab;
    }
    const bool readOnly = state.isReadOnly();
    const auto change = [&state](std::function<void(SectionSettings&)> apply) {
        state.closeAndRefresh([&] { apply(state.settings); });
    };

    auto* note = new QLabel(tr("Copy from Style: mbishkruan të dhënat te vendi i zgjedhur."), tab);
    note->setWordWrap(true);
    column->addWidget(note);
    const std::vector<const formats::KstStyle*> styles = state.copying().kstCopyStyles();
    std::vector<std::pair<QString, int>> styleEntries;
    for (std::size_t i = 0; i < styles.size(); ++i)
        styleEntries.emplace_back(shell::qs(styles[i]->name), static_cast<int>(i));
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(tr("Nga stili"), tab));
    row->addWidget(dropdown<int>(styleEntries, choices->sourceStyle, "seKstCopyStyle", tab, [change, styles](int at) {
        change([&](SectionSettings& s) {
            s.kstCopy.sourceStyleIndex = at;
            s.kstCopy.sourceStyle = styles[static_cast<std::size_t>(at)]->fileName;
        });
    }));
    std::vector<std::pair<QString, std::string>> elementEntries;
    std::vector<std::pair<QString, std::string>> trackEntries;
    if (choices->sourceStyle >= 0) {
        const formats::KstStyle& style = *styles[static_cast<std::size_t>(choices->sourceStyle)];
        const formats::KstElement* sourceElement = nullptr;
        for (const formats::KstElement& e : style.elements) {
            elementEntries.emplace_back(shell::qs(e.name), e.name);
            if (sourceElement == nullptr && e.name == choices->sourceElement)
                sourceElement = &e;
        }
        if (sourceElement != nullptr)
            for (const formats::KstClip& clip : sourceElement->clips)
                trackEntries.emplace_back(shell::qs(withoutPdc(clip.name())), clip.name());
    }
    row->addWidget(new QLabel("Element", tab));
    row->addWidget(dropdown<std::string>(
        elementEntries, choices->sourceElement, "seKstCopyElement", tab,
        [change](std::string name) { change([&](SectionSettings& s) { s.kstCopy.sourceElement = name; }); }));
    row->addWidget(new QLabel("Track", tab));
    row->addWidget(
        dropdown<std::string>(trackEntries, choices->sourceTrack, "seKstCopyTrack", tab, [change](std::string name) {
            change([&](SectionSettings& s) { s.kstCopy.sourceTrack = name; });
        }));
    row->addWidget(arrow(tab));
    row->addWidget(new QLabel(shell::qs(view.element->name), tab));
    std::vector<std::pair<QString, std::string>> parts;
    for (const char* part : kKstPartFiles)
        parts.emplace_back(shell::qs(withoutPdc(part)), part);
    row->addWidget(
        dropdown<std::string>(parts, choices->targetTrack, "seKstCopyTarget", tab, [change](std::string name) {
            change([&](SectionSettings& s) { s.kstCopy.targetTrack = name; });
        }));
    row->addWidget(executeButton("seKstCopyExecute", !readOnly && !choices->sourceTrack.empty(), tab,
                                 [&state] { state.copying().runKstStyleCopy(); }));
    row->addStretch(1);
    column->addLayout(row);

    column->addWidget(divider(tab));
    column->addWidget(new QLabel(tr("Copy from Pad: mbishkruan track-un; tingulli i track-ut mbetet."), tab));
    const std::vector<const formats::KstFileRef*> pads = state.copying().kstCopyPads();
    if (pads.empty()) {
        column->addWidget(new QLabel(tr("Këto sete s'kanë Pads."), tab));
    }
    else {
        auto* padRow = new QHBoxLayout;
        padRow->addWidget(new QLabel(tr("Nga Pad"), tab));
        std::vector<std::pair<QString, std::string>> padEntries;
        for (const formats::KstFileRef* pad : pads)
            padEntries.emplace_back(shell::qs(pad->name), pad->relativePath);
        padRow->addWidget(dropdown<std::string>(
            padEntries, pads[static_cast<std::size_t>(choices->pad)]->relativePath, "seKstCopyPad", tab,
            [change](std::string path) { change([&](SectionSettings& s) { s.kstCopy.padPath = path; }); }));
        padRow->addWidget(arrow(tab));
        const std::vector<std::pair<QString, std::string>> targets = {{shell::qs(view.element->name), ""},
                                                                      {tr("Të gjitha elementet"), "all"}};
        padRow->addWidget(dropdown<std::string>(
            targets, state.settings.copyPadTarget, "seKstCopyPadTarget", tab,
            [change](std::string target) { change([&](SectionSettings& s) { s.copyPadTarget = target; }); }));
        padRow->addWidget(new QLabel(shell::qs(withoutPdc(choices->targetTrack)), tab));
        padRow->addWidget(
            executeButton("seKstCopyPadExecute", !readOnly, tab, [&state] { state.copying().runKstPadCopy(); }));
        padRow->addStretch(1);
        column->addLayout(padRow);
    }
    column->addStretch(1);
    return tab;
}

} // namespace brovane::style_editor
