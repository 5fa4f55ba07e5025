#pragma once
// What every screen builds again: the text converter between the rooms' UTF-8 and Qt, the colours the pages paint in
// named by what they mean, and the small labels and chips made of them.

#include <QColor>
#include <QString>

#include <string>
#include <string_view>

class QLabel;
class QPushButton;
class QWidget;

namespace brovane::shell {

// UTF-8 as the rooms keep it, shown by Qt. A byte that is not UTF-8 shows as U+FFFD; NUL bytes stay.
QString qs(std::string_view utf8);
// The text of a Qt control as the rooms keep it: UTF-8.
std::string toStd(const QString& text);

// The colours of the screens, named by what they say. The same role has the same colour on every page.
enum class ColourRole {
    error,         // what failed or is broken (red)
    warning,       // what the user should look at before going on (deep orange)
    caution,       // a softer warning: what changed or was left out (amber brown)
    notice,        // a warning line of a report or a card (orange)
    success,       // what worked (green)
    hint,          // a hint beside a control, a value not there (grey)
    detail,        // the second line under a title (blue grey)
    subtitle,      // the second line of a list row, a row's quieter facts (dark grey)
    dim,           // what is absent or switched off (light grey)
    accent,        // the amber of the dark pages: what is on, chosen or found
    onAccent,      // text on the accent
    selection,     // the blue of the light pages: the button that is down, the card heard
    selectionTint, // the pale blue behind what is chosen on the light pages
    live,          // what happens now: the element that plays, the target under the pointer (orange)
    marker,        // the yellow frame round the current cell
};

QColor colour(ColourRole role);
// "#rrggbb", for style sheets that put the colour into a longer rule.
QString colourName(ColourRole role);
// "color: #rrggbb;", the style sheet of a text in that colour.
QString textStyle(ColourRole role);
// "background: #rrggbb; color: white;", a control lit in the colour of the role.
QString litStyle(ColourRole role);
// Gives the widget's text the colour of the role (its whole style sheet becomes textStyle(role)).
void setTextRole(QWidget* widget, ColourRole role);

// A hint: grey text at the label's own size.
QLabel* hintLabel(const QString& text = {}, QWidget* parent = nullptr);
// The smaller blue-grey line under a title.
QLabel* detailLabel(const QString& text = {}, QWidget* parent = nullptr);
// A red label, empty until a failure is shown in it; `key` names it for the tests.
QLabel* errorLabel(const QString& key, QWidget* parent = nullptr);
// A page's or a section's title: bold, `scale` times the normal size.
QLabel* titleLabel(const QString& text, double scale = 1.4, QWidget* parent = nullptr);
// A bold label at the normal size: the heading of a group of controls.
QLabel* boldLabel(const QString& text, QWidget* parent = nullptr);
// The same label, breaking its text into lines where the width runs out.
QLabel* wrapped(QLabel* label);

// A rounded tag with a thin border: a fact about a row ("3 pads", "Organ").
QLabel* chipLabel(const QString& text = {}, const QString& key = {}, QWidget* parent = nullptr);
// A rounded toggle of a chip row, tinted in the accent while it is down.
QPushButton* chipButton(const QString& text, const QString& key, bool selected, QWidget* parent = nullptr);

} // namespace brovane::shell
