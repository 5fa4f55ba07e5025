#include "app/chord_pads/ui/smart_panel.h"

#include "app/shell/text_helpers.h"
#include "app/shell/translator.h"
#include "app/shell/ui/flow_layout.h"
#include "app/shell/ui/widgets.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <array>
#include <utility>

namespace brovane::chord_pads {

namespace {

QWidget* row(QVBoxLayout* column, int spacing)
{
    auto* line = new QWidget;
    new shell::FlowLayout(line, spacing);
    line->layout()->setContentsMargins(0, 0, 0, 0);
    column->addWidget(line);
    return line;
}

void add(QWidget* line, QWidget* item)
{
    if (auto* label = qobject_cast<QLabel*>(item)) {
        // The row's labels sit on the middle line of its buttons and choices.
        label->setMinimumHeight(QPushButton("M").sizeHint().height());
        label->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
    }
    line->layout()->addWidget(item);
}

QPushButton* suggestionChip(const QString& text, const QString& tooltip)
{
    auto* button = new QPushButton(text);
    button->setToolTip(tooltip);
    button->setStyleSheet(
        "QPushButton { border: 1px solid rgb(224, 160, 48); border-radius: 10px; padding: 2px 10px; }");
    return button;
}

constexpr std::array<std::pair<PadFill, std::string_view>, 3> kHarmoniseChoices{{
    {PadFill::half, "akord \u00E7do \u00BD mase"},
    {PadFill::bar, "akord \u00E7do mas\u00EB"},
    {PadFill::twoBars, "akord \u00E7do 2 masa"},
}};

} // namespace

QWidget* buildSmartPanel(ChordPadsPanelState& state, const shell::Translator& translator)
{
    auto tr = [&translator](std::string_view source, const shell::TextParams& params = {}) {
        return shell::qs(translator(source, params));
    };
    ChordPadsPanelState* s = &state;
    auto* panel = new QWidget;
    panel->setObjectName("padSmartPanel");
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);

    // The key and the pad set.
    QWidget* keys = row(column, 6);
    auto* title = new QLabel(tr("Shkrim i zgjuar"));
    title->setStyleSheet("QLabel { color: rgb(224, 160, 48); font-weight: 600; }");
    add(keys, title);
    add(keys, new QLabel(tr("Tonaliteti")));
    auto* key = new QComboBox;
    key->setObjectName("padKey");
    for (auto name : chordRootNames)
        key->addItem(shell::qs(std::string(name)));
    key->setCurrentIndex(pitchClassOf(s->keyRoot));
    QObject::connect(key, &QComboBox::activated, panel, [s](int index) {
        if (index >= 0)
            s->chooseKeyRoot(index);
    });
    add(keys, key);
    auto* scale = new QComboBox;
    scale->setObjectName("padScale");
    for (PadScale kind : kPadScales)
        scale->addItem(tr(scaleLabelSource(kind)));
    scale->setCurrentIndex(static_cast<int>(s->scaleKind));
    QObject::connect(scale, &QComboBox::activated, panel, [s](int index) {
        if (index >= 0 && index < static_cast<int>(kPadScales.size()))
            s->chooseScale(kPadScales[static_cast<std::size_t>(index)]);
    });
    add(keys, scale);
    auto* diatonic = new QPushButton(tr("Mbush pad-et 1\u20137 me akordet e tonalitetit"));
    diatonic->setObjectName("padDiatonic");
    QObject::connect(diatonic, &QPushButton::clicked, panel, [s] { s->fillPadsWithKey(); });
    add(keys, diatonic);
    add(keys, new QLabel(tr("Transpozo setin")));
    for (const auto& [name, arrow, tip, step] :
         {std::tuple{"padTrDown", Qt::DownArrow, "Nj\u00EB gjysm\u00EBton posht\u00EB", -1},
          std::tuple{"padTrUp", Qt::UpArrow, "Nj\u00EB gjysm\u00EBton lart", 1}}) {
        auto* button = new QToolButton;
        button->setObjectName(name);
        button->setArrowType(arrow);
        button->setToolTip(tr(tip));
        QObject::connect(button, &QToolButton::clicked, panel, [s, step = step] { s->transposeSet(step); });
        add(keys, button);
    }
    if (s->keyRoot != s->setKey) {
        auto* toKey = new QPushButton(
            tr("Transpozo setin nga {a} n\u00EB {b}", {{"a", keyRootName(s->setKey)}, {"b", keyRootName(s->keyRoot)}}));
        toKey->setObjectName("padToKey");
        QObject::connect(toKey, &QPushButton::clicked, panel, [s] { s->transposeSetToKey(); });
        add(keys, toKey);
    }

    // What goes well next.
    QWidget* next = row(column, 4);
    const auto current = s->currentChord();
    add(next, new QLabel(current ? tr("Pas {c} shkon mir\u00EB:", {{"c", current->symbol()}})
                                 : tr("Akorde t\u00EB tonalitetit:")));
    const auto suggestions = s->suggestions();
    for (std::size_t i = 0; i < suggestions.size(); ++i) {
        auto* suggestion = suggestionChip(shell::qs(suggestions[i].symbol()), tr("Vendose te pad-i i zgjedhur"));
        suggestion->setObjectName(QString("padSuggest%1").arg(i));
        QObject::connect(suggestion, &QPushButton::clicked, panel,
                         [s, chord = suggestions[i]] { s->useSuggestion(chord); });
        add(next, suggestion);
    }

    // The melody selected in the editor.
    QWidget* melody = row(column, 6);
    const std::size_t selected = s->host().selectedNotes.size();
    add(melody, new QLabel(selected > 0 ? tr("Melodia: {n} nota t\u00EB zgjedhura", {{"n", std::to_string(selected)}})
                                        : tr("Melodia: zgjidh notat te MIDI Editor para se ta hap\u00EBsh.")));
    auto* detect =
        new QPushButton(QApplication::style()->standardIcon(QStyle::SP_FileDialogContentsView), tr("Gjej tonalitetin"));
    detect->setObjectName("padDetectKey");
    detect->setEnabled(selected > 0);
    QObject::connect(detect, &QPushButton::clicked, panel, [s] { s->detectMelodyKey(); });
    add(melody, detect);
    auto* every = new QComboBox;
    every->setObjectName("padHarmEvery");
    for (const auto& [fill, label] : kHarmoniseChoices) {
        every->addItem(tr(label));
        if (fill == s->harmoniseEvery)
            every->setCurrentIndex(every->count() - 1);
    }
    QObject::connect(every, &QComboBox::activated, panel, [s](int index) {
        if (index >= 0 && index < static_cast<int>(kHarmoniseChoices.size()))
            s->chooseHarmoniseEvery(kHarmoniseChoices[static_cast<std::size_t>(index)].first);
    });
    add(melody, every);
    auto* harmonise = new QPushButton(QApplication::style()->standardIcon(QStyle::SP_MediaSeekForward),
                                      tr("Harmonizo melodin\u00EB"));
    harmonise->setObjectName("padHarmonize");
    harmonise->setEnabled(selected > 0);
    QObject::connect(harmonise, &QPushButton::clicked, panel, [s] { s->harmoniseMelody(); });
    add(melody, harmonise);

    // Ready progressions of the key.
    QWidget* ready = row(column, 4);
    add(ready, new QLabel(tr("Progresione:")));
    const auto progressions = keyProgressions(s->keyRoot, s->scaleKind);
    for (std::size_t i = 0; i < progressions.size(); ++i) {
        std::vector<std::string> symbols;
        for (const auto& chord : progressions[i].chords)
            symbols.push_back(chord.symbol());
        auto* place = suggestionChip(shell::qs(progressions[i].name), shell::qs(shell::joined(symbols, " \u2013 ")));
        place->setObjectName(QString("padProgression%1").arg(i));
        QObject::connect(place, &QPushButton::clicked, panel,
                         [s, chords = progressions[i].chords] { s->placeProgression(chords); });
        add(ready, place);
    }
    column->addStretch(1);
    return panel;
}

} // namespace brovane::chord_pads
