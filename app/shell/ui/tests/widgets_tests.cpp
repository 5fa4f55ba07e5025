// The converter between the rooms' UTF-8 and Qt, and the colours the shared labels show.
#include "app/shell/ui/widgets.h"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <array>

namespace brovane::shell {
namespace {

// Each case is checked in both directions, so a fault in one converter cannot be hidden by the
// opposite fault in the other.
TEST(TextConverter, UnicodeTextCrossesBothWaysUnchanged)
{
    struct Case {
        std::string utf8;
        QString shown;
    };
    // The last case gives its length of 3 on both sides. Without it both constructors would stop
    // at the NUL and the case would test only "a".
    const std::array<Case, 5> cases{{
        {"", QString()},
        {"Ritëm", QString::fromUtf16(u"Ritëm")},
        {"Çelësi i ç-së", QString::fromUtf16(u"Çelësi i ç-së")},
        {"Bass & Drums \u266F", QString::fromUtf16(u"Bass & Drums \u266F")},
        {std::string("a\0b", 3), QString::fromUtf16(u"a\u0000b", 3)},
    }};
    for (const Case& c : cases) {
        const QString shown = qs(c.utf8);
        EXPECT_EQ(shown, c.shown) << c.utf8;
        EXPECT_EQ(toStd(shown), c.utf8) << c.utf8;
    }
}

// Decoding bad bytes must not fail or drop the good text round them: "a", FF, "b" becomes three
// characters with U+FFFD in the middle.
TEST(TextConverter, BytesThatAreNotUtf8ShowAsReplacementCharacters)
{
    struct Case {
        std::string bytes;
        QString shown;
    };
    // The first literal is split because a hex escape takes every hex digit that follows: "\xFFb"
    // in one piece would be read as a single escape.
    const std::array<Case, 3> cases{{
        {"a\xFF"
         "b",
         QString::fromUtf16(u"a\uFFFDb")},
        {"\xC3", QString::fromUtf16(u"\uFFFD")}, // an ë cut after its first byte
        {"Ritë\xEB"
         "m",
         QString::fromUtf16(u"Ritë\uFFFDm")}, // a Latin-1 ë inside UTF-8
    }};
    // The bytes themselves do not survive the round trip. The lone C3 is shown as U+FFFD and
    // written back as the three bytes EF BF BD, so the last check compares the shown texts, not
    // the bytes.
    for (const Case& c : cases) {
        const QString shown = qs(c.bytes);
        EXPECT_EQ(shown, c.shown) << c.bytes;
        EXPECT_EQ(shown, QString::fromStdString(c.bytes)) << c.bytes;
        // Written back, the text is valid UTF-8 again: the replacement character stands for the bad bytes.
        EXPECT_EQ(qs(toStd(shown)), shown) << c.bytes;
    }
}

// Reads the colour from the palette, so no widget has to be painted. foregroundRole names the
// palette entry the widget draws its text with.
QColor shownTextColour(QWidget& widget)
{
    // Qt applies a style sheet when a widget is polished, normally at its first show. These
    // widgets are never shown, so without this call the palette would still hold the default
    // colour.
    widget.ensurePolished();
    return widget.palette().color(widget.foregroundRole());
}

TEST(ColourRoles, TheTextStyleOfEveryRoleShowsItsColour)
{
    // The list is written by hand, so a new role is tested only after it is added here too.
    constexpr std::array roles{
        ColourRole::error,    ColourRole::warning,   ColourRole::caution,       ColourRole::notice, ColourRole::success,
        ColourRole::hint,     ColourRole::detail,    ColourRole::subtitle,      ColourRole::dim,    ColourRole::accent,
        ColourRole::onAccent, ColourRole::selection, ColourRole::selectionTint, ColourRole::live,   ColourRole::marker};
    for (ColourRole role : roles) {
        QLabel label("x");
        setTextRole(&label, role);
        EXPECT_TRUE(colour(role).isValid()) << static_cast<int>(role);
        EXPECT_EQ(shownTextColour(label), colour(role)) << static_cast<int>(role);
        // The name must parse back to the same colour, since style sheets use the name while other
        // code may use the QColor.
        EXPECT_EQ(QColor(colourName(role)), colour(role)) << static_cast<int>(role);

        // Lit in the role: white text on its colour.
        QPushButton lit("x");
        lit.setStyleSheet(litStyle(role));
        lit.ensurePolished();
        // The style sheet's background arrives in the palette as Button and its text colour as
        // ButtonText.
        EXPECT_EQ(lit.palette().color(QPalette::Button), colour(role)) << static_cast<int>(role);
        EXPECT_EQ(lit.palette().color(QPalette::ButtonText), QColor(Qt::white)) << static_cast<int>(role);
    }
}

TEST(SharedLabels, EachLabelShowsTheColourOfItsRole)
{
    struct Case {
        const char* name;
        QLabel* label;
        ColourRole role;
    };
    // Owns the three labels made below, so this test deletes none of them.
    QWidget parent;
    const std::array<Case, 3> cases{{
        {"hint", hintLabel("Prek një tast", &parent), ColourRole::hint},
        {"detail", detailLabel("12 tinguj", &parent), ColourRole::detail},
        {"error", errorLabel("pageError", &parent), ColourRole::error},
    }};
    for (const Case& c : cases) {
        EXPECT_EQ(c.label->parentWidget(), &parent) << c.name;
        EXPECT_EQ(shownTextColour(*c.label), colour(c.role)) << c.name;
    }
    // The string given to errorLabel is its object name, not its text: the label is found by it
    // and still shows nothing.
    EXPECT_EQ(parent.findChild<QLabel*>("pageError"), cases[2].label);
    EXPECT_TRUE(cases[2].label->text().isEmpty());
}

TEST(SharedLabels, DetailsAreSmallerAndTitlesBiggerAndBold)
{
    QLabel plain("x");
    // The reference size comes from an untouched label, because the default font differs between
    // systems. The expected sizes are multiples of it.
    const double normal = plain.font().pointSizeF();
    // The labels from here on have no parent, so the test deletes them itself at the end.
    QLabel* detail = detailLabel("x");
    QLabel* title = titleLabel("x", 1.4);
    QLabel* bigTitle = titleLabel("x", 1.8);
    QLabel* bold = boldLabel("x");
    EXPECT_LT(detail->font().pointSizeF(), normal);
    EXPECT_DOUBLE_EQ(title->font().pointSizeF(), normal * 1.4);
    EXPECT_DOUBLE_EQ(bigTitle->font().pointSizeF(), normal * 1.8);
    EXPECT_TRUE(title->font().bold());
    EXPECT_TRUE(bold->font().bold());
    EXPECT_DOUBLE_EQ(bold->font().pointSizeF(), normal);
    EXPECT_FALSE(detail->font().bold());
    EXPECT_FALSE(detail->wordWrap());
    // The same pointer comes back, which lets a call to wrapped enclose the call that makes the
    // label.
    EXPECT_EQ(wrapped(detail), detail);
    EXPECT_TRUE(detail->wordWrap());
    delete detail;
    delete title;
    delete bigTitle;
    delete bold;
}

TEST(Chips, AChipButtonIsDownAsChosenAndNamedByItsKey)
{
    // Both states are tried, so a chip that ignored the argument would fail one of the two rounds.
    for (bool selected : {false, true}) {
        QPushButton* chip = chipButton("Dur", "chipMajor", selected);
        EXPECT_EQ(chip->objectName(), "chipMajor");
        EXPECT_TRUE(chip->isCheckable());
        EXPECT_EQ(chip->isChecked(), selected);
        delete chip;
    }
    QLabel* tag = chipLabel("Organ", "rowTag");
    EXPECT_EQ(tag->objectName(), "rowTag");
    EXPECT_EQ(tag->text(), "Organ");
    delete tag;
}

} // namespace
} // namespace brovane::shell
