/*
 * Converts text between UTF-8 and QString, and builds small labels and chips whose colours come
 * from one table. colourName holds that table; colour parses its result and the style sheet
 * helpers insert it, so a value changed there reaches every helper that uses the role. The makers
 * return plain pointers: a widget given a parent is deleted by that parent, one without belongs to
 * the caller.
 */
#include "app/shell/ui/widgets.h"

#include <QLabel>
#include <QPushButton>

namespace brovane::shell {

QString qs(std::string_view utf8)
{
    // The length goes with the pointer because a string_view need not end in NUL. It also keeps a
    // NUL inside the text: "a\0b" stays three characters instead of ending after "a".
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::string toStd(const QString& text)
{
    return text.toStdString();
}

QColor colour(ColourRole role)
{
    // QColor parses the "#rrggbb" text, so "#c62828" gives red 198, green 40 and blue 40.
    return QColor(colourName(role));
}

QString colourName(ColourRole role)
{
    // There is no default label, so a compiler that checks enum switches can report a role without
    // a case.
    switch (role) {
    case ColourRole::error:
        return QStringLiteral("#c62828");
    case ColourRole::warning:
        return QStringLiteral("#e65100");
    case ColourRole::caution:
        return QStringLiteral("#b26a00");
    case ColourRole::notice:
        return QStringLiteral("#e67e00");
    case ColourRole::success:
        return QStringLiteral("#2e7d32");
    case ColourRole::hint:
        return QStringLiteral("#757575");
    case ColourRole::detail:
        return QStringLiteral("#5f6368");
    case ColourRole::subtitle:
        return QStringLiteral("#616161");
    case ColourRole::dim:
        return QStringLiteral("#9e9e9e");
    case ColourRole::accent:
        return QStringLiteral("#e0a030");
    case ColourRole::onAccent:
        return QStringLiteral("#1a1a1a");
    case ColourRole::selection:
        return QStringLiteral("#1565c0");
    case ColourRole::selectionTint:
        return QStringLiteral("#e3f2fd");
    case ColourRole::live:
        return QStringLiteral("#ef6c00");
    case ColourRole::marker:
        return QStringLiteral("#ffb300");
    }
    // Reached only by a value that has no case above; it gives black, so callers still get a
    // colour that parses.
    return QStringLiteral("#000000");
}

QString textStyle(ColourRole role)
{
    return QStringLiteral("color: %1;").arg(colourName(role));
}

QString litStyle(ColourRole role)
{
    // The rule has no selector, so Qt applies it to the widget and to its children as well.
    return QStringLiteral("background: %1; color: white;").arg(colourName(role));
}

void setTextRole(QWidget* widget, ColourRole role)
{
    // Calling this on a chip made below would remove its border and padding, as those live in the
    // same style sheet.
    widget->setStyleSheet(textStyle(role));
}

QLabel* hintLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    setTextRole(label, ColourRole::hint);
    return label;
}

QLabel* detailLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // font() gives a read-only reference, so a copy is changed and set back. The size is scaled in
    // points: a 10 point font becomes 9.
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.9);
    label->setFont(font);
    setTextRole(label, ColourRole::detail);
    return label;
}

QLabel* errorLabel(const QString& key, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(key);
    setTextRole(label, ColourRole::error);
    return label;
}

QLabel* titleLabel(const QString& text, double scale, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    // A scale of 1.4 turns 10 points into 14. No role is set, so the title keeps the text colour
    // of its surroundings.
    font.setPointSizeF(font.pointSizeF() * scale);
    font.setBold(true);
    label->setFont(font);
    return label;
}

QLabel* boldLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

QLabel* wrapped(QLabel* label)
{
    // The pointer is used unchecked, so it must not be null.
    label->setWordWrap(true);
    return label;
}

QLabel* chipLabel(const QString& text, const QString& key, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // Without a key the label keeps its empty object name and cannot be looked up by one.
    if (!key.isEmpty())
        label->setObjectName(key);
    // palette(mid) takes the border colour from the widget's own palette, so it follows the theme
    // instead of a fixed value.
    label->setStyleSheet(
        QStringLiteral("QLabel { border: 1px solid palette(mid); border-radius: 10px; padding: 2px 8px; }"));
    return label;
}

QPushButton* chipButton(const QString& text, const QString& key, bool selected, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(key);
    // Must come before setChecked, which does nothing on a button that is not checkable; the other
    // way round a selected chip would start up.
    button->setCheckable(true);
    button->setChecked(selected);
    // The accent is split into its parts because the checked rule needs an alpha as well:
    // "#e0a030" becomes rgba(224, 160, 48, 89), about 35 percent opaque, so the background shows
    // through.
    const QColor tint = colour(ColourRole::accent);
    button->setStyleSheet(
        QStringLiteral("QPushButton { border: 1px solid palette(mid); border-radius: 10px; padding: 2px 8px; }"
                       " QPushButton:checked { background: rgba(%1, %2, %3, 89); }")
            .arg(tint.red())
            .arg(tint.green())
            .arg(tint.blue()));
    return button;
}

} // namespace brovane::shell
