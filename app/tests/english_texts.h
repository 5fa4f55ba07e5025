// What an English screen may show, and the texts a widget shows to the user: the rule of the English walks.
#pragma once

#include "app/shell/translate.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabBar>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace brovane::test {

// What the English table allows a screen to show.
class EnglishTexts {
  public:
    EnglishTexts()
    {
        for (const auto& [source, english] : shell::englishTable()) {
            const QString value = QString::fromUtf8(english.data(), static_cast<qsizetype>(english.size()));
            m_values.insert(value);
            if (source != english)
                m_albanian.insert(QString::fromUtf8(source.data(), static_cast<qsizetype>(source.size())));
            // A row of placeholders alone ("{a} · {b}") would let any glued text through.
            if (value.contains('{') && templateOf(value).hasWords)
                m_templates.push_back(templateOf(value));
        }
        // The words only the Albanian texts use: one of them in a shown text gives a glued or untranslated text away.
        std::set<QString> englishWords;
        for (const QString& value : m_values)
            for (const QString& word : wordsOf(value))
                englishWords.insert(word);
        for (const QString& source : m_albanian)
            for (const QString& word : wordsOf(source))
                if (!englishWords.contains(word) && !isName(word))
                    m_albanianWords.insert(word);
    }

    // Names that no language translates: the scales of the tuning presets, the keyboards' own lines and the synth's
    // library of designed tones with the family of a tone filed under no category.
    static bool isName(const QString& text)
    {
        static const std::set<QString> names = {
            "Ushak",
            "Sikah",
            "Saba",
            "Rast",
            "Nikriz",
            "Nahawand",
            "Kurd",
            "Huzam",
            "Hijazkar",
            "Bayati",
            "Ajam (Major)",
            "Minor",
            "Melodic minor",
            "Equal",
            "KORG Pa4X \u00b7 SET",
            "KORG Pa5X \u00b7 KST",
            "Vex Patches",
            "Vex Patch",
        };
        static const QRegularExpression note(QStringLiteral("^[A-G](#|b)?(-?[0-9])?$"));
        static const QRegularExpression unit(
            QStringLiteral("^-?[0-9]+([.,][0-9]+)?\\s?(ms|s|Hz|kHz|k|dB|BPM|MB|%|ct|cent)$"));
        static const QRegularExpression capitals(QStringLiteral("^[A-Z][A-Z0-9]+$"));
        if (names.contains(text) || note.match(text).hasMatch() || unit.match(text).hasMatch() ||
            capitals.match(text).hasMatch())
            return true;
        for (const auto& language : shell::uiLanguages())
            if (text == QString::fromStdString(language.name))
                return true;
        return false;
    }

    // Empty when the text may be shown in English; otherwise why not.
    std::string fault(const QString& shownText) const
    {
        const QString text = shownText.trimmed();
        if (passes(text))
            return {};
        // A text of several lines may hold one text of the table on each.
        const QStringList lines = text.split('\n', Qt::SkipEmptyParts);
        if (lines.size() > 1 &&
            std::all_of(lines.begin(), lines.end(), [&](const QString& l) { return passes(l.trimmed()); }))
            return {};
        if (m_albanian.contains(text))
            return "an Albanian text with an English row that is not used";
        return "no English text of the table";
    }

    // The rule for states that show the user's own data (style, sound and chord names, the keyboard's own terms),
    // which no table holds: such a text passes unless it is an Albanian source text, holds a letter only Albanian
    // uses, or holds a word only the Albanian texts use (a text glued from a translated and an untranslated piece).
    std::string faultWithData(const QString& shownText) const
    {
        const QString text = shownText.trimmed();
        if (fault(text).empty())
            return {};
        for (const QString& line : text.split('\n', Qt::SkipEmptyParts)) {
            const QString l = line.trimmed();
            if (passes(l))
                continue;
            if (m_albanian.contains(l))
                return "an Albanian text with an English row that is not used";
            static const QRegularExpression albanianLetter(QStringLiteral("[\u00EB\u00E7\u00CB\u00C7]"));
            if (l.contains(albanianLetter))
                return "Albanian letters";
            for (const QString& word : wordsOf(l))
                if (m_albanianWords.contains(word))
                    return "the Albanian word \"" + word.toStdString() + "\"";
        }
        return {};
    }

  private:
    bool passes(const QString& text) const
    {
        static const QRegularExpression letter(QStringLiteral("\\p{L}"));
        if (text.isEmpty() || !text.contains(letter) || m_values.contains(text) || isName(text))
            return true;
        static const QRegularExpression counted(QStringLiteral("^(.+) \\([0-9]+\\)$"));
        if (const auto m = counted.match(text); m.hasMatch() && m_values.contains(m.captured(1)))
            return true;
        // Keyboard shortcuts read the same in every language.
        if (QKeySequence(text, QKeySequence::PortableText).toString(QKeySequence::PortableText) == text &&
            !QKeySequence(text, QKeySequence::PortableText).isEmpty() && text.contains('+'))
            return true;
        for (const auto& t : m_templates)
            if (text.startsWith(t.prefix) && text.endsWith(t.suffix) && t.pattern.match(text).hasMatch())
                return true;
        // An elided text is the start of a whole one (which its tooltip holds).
        if (text.endsWith(QChar(0x2026))) {
            const QString start = text.chopped(1);
            for (const QString& value : m_values)
                if (value.startsWith(start))
                    return true;
            for (const auto& t : m_templates)
                if (!t.prefix.isEmpty() && (t.prefix.startsWith(start) || start.startsWith(t.prefix)))
                    return true;
        }
        return false;
    }

    struct Template {
        QString prefix;
        QString suffix;
        QRegularExpression pattern;
        bool hasWords = false;
    };

    static Template templateOf(const QString& value)
    {
        static const QRegularExpression placeholder(QStringLiteral("\\{[A-Za-z0-9_]+(\\|[^{}|]*\\|[^{}|]*)?\\}"));
        Template t;
        QString pattern = QStringLiteral("^");
        qsizetype at = 0;
        bool first = true;
        for (auto it = placeholder.globalMatch(value); it.hasNext();) {
            const auto m = it.next();
            const QString literal = value.mid(at, m.capturedStart() - at);
            t.hasWords = t.hasWords || literal.contains(QRegularExpression(QStringLiteral("\\p{L}")));
            if (first)
                t.prefix = literal;
            first = false;
            pattern += QRegularExpression::escape(literal);
            // "{n|one|other}" reads as one of its two forms.
            const QStringList forms = m.captured(0).mid(1, m.capturedLength() - 2).split('|');
            // The words of a count's forms are words of the row ("{n} {n|sound|sounds}").
            if (forms.size() == 3)
                t.hasWords = t.hasWords || forms[1].contains(QRegularExpression(QStringLiteral("\\p{L}"))) ||
                             forms[2].contains(QRegularExpression(QStringLiteral("\\p{L}")));
            pattern += forms.size() == 3 ? "(" + QRegularExpression::escape(forms[1]) + "|" +
                                               QRegularExpression::escape(forms[2]) + ")"
                                         : QStringLiteral("(.*?)");
            at = m.capturedEnd();
        }
        t.suffix = value.mid(at);
        t.hasWords = t.hasWords || t.suffix.contains(QRegularExpression(QStringLiteral("\\p{L}")));
        if (first)
            t.prefix = value;
        pattern += QRegularExpression::escape(t.suffix) + QStringLiteral("$");
        t.pattern = QRegularExpression(pattern, QRegularExpression::DotMatchesEverythingOption);
        return t;
    }

    // Words of three letters or more, placeholders left out.
    static QStringList wordsOf(const QString& text)
    {
        static const QRegularExpression placeholder(QStringLiteral("\\{[^{}]*\\}"));
        static const QRegularExpression word(QStringLiteral("[\\p{L}']{3,}"));
        QStringList out;
        QString plain = text;
        plain.remove(placeholder);
        for (auto it = word.globalMatch(plain); it.hasNext();)
            out.push_back(it.next().captured(0));
        return out;
    }

    std::set<QString> m_values;
    std::set<QString> m_albanian;
    std::set<QString> m_albanianWords;
    std::vector<Template> m_templates;
};

struct ShownText {
    std::string where;
    QString text;
};

inline QString plainOf(const QString& text)
{
    return Qt::mightBeRichText(text) ? QTextDocumentFragment::fromHtml(text).toPlainText() : text;
}

// A button's or a menu entry's text as Qt draws it: "&&" is one ampersand, a single "&" marks the shortcut letter.
inline QString drawnText(const QString& text)
{
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&') && i + 1 < text.size())
            ++i;
        out += text[i];
    }
    return out;
}

inline void collectMenu(const QMenu& menu, const std::string& where, std::vector<ShownText>& out)
{
    for (const QAction* action : menu.actions()) {
        if (action->isSeparator() || !action->isVisible())
            continue;
        out.push_back({where + " menu", drawnText(action->text())});
        if (action->toolTip() != action->text())
            out.push_back({where + " menu tooltip", action->toolTip()});
        if (action->menu())
            collectMenu(*action->menu(), where, out);
    }
}

// Every text `root` shows to the user; widgets hidden inside it are passed over.
inline std::vector<ShownText> textsShown(QWidget& root)
{
    std::vector<ShownText> out;
    QList<QWidget*> widgets = root.findChildren<QWidget*>();
    widgets.prepend(&root);
    for (QWidget* widget : widgets) {
        if (widget != &root && !widget->isVisibleTo(&root))
            continue;
        if (qobject_cast<QMenu*>(widget))
            continue; // read through the button or action that opens it
        const std::string where =
            widget->objectName().isEmpty() ? widget->metaObject()->className() : widget->objectName().toStdString();
        const auto add = [&](const QString& text) { out.push_back({where, plainOf(text)}); };
        add(widget->toolTip());
        if (auto* label = qobject_cast<QLabel*>(widget))
            add(label->text());
        else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            add(drawnText(button->text()));
            if (auto* push = qobject_cast<QPushButton*>(widget); push && push->menu())
                collectMenu(*push->menu(), where, out);
            if (auto* tool = qobject_cast<QToolButton*>(widget); tool && tool->menu())
                collectMenu(*tool->menu(), where, out);
        }
        else if (auto* edit = qobject_cast<QLineEdit*>(widget))
            add(edit->placeholderText());
        else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
            for (int i = 0; i < combo->count(); ++i)
                add(combo->itemText(i));
        }
        else if (auto* group = qobject_cast<QGroupBox*>(widget))
            add(group->title());
        else if (auto* tabs = qobject_cast<QTabBar*>(widget)) {
            for (int i = 0; i < tabs->count(); ++i) {
                add(tabs->tabText(i));
                add(tabs->tabToolTip(i));
            }
        }
        else if (auto* header = qobject_cast<QHeaderView*>(widget)) {
            if (header->model() != nullptr)
                for (int i = 0; i < header->count(); ++i)
                    if (!header->isSectionHidden(i))
                        add(header->model()->headerData(i, header->orientation()).toString());
        }
        else if (auto* plain = qobject_cast<QPlainTextEdit*>(widget)) {
            if (plain->isReadOnly())
                add(plain->toPlainText());
        }
        else if (auto* rich = qobject_cast<QTextEdit*>(widget)) {
            if (rich->isReadOnly())
                add(rich->toPlainText());
        }
        else if (auto* bar = qobject_cast<QToolBar*>(widget)) {
            for (QAction* action : bar->actions())
                if (!action->isSeparator() && action->isVisible() && bar->widgetForAction(action) == nullptr)
                    out.push_back({where, action->text()});
        }
    }
    return out;
}

// Fails the test on every text `root` shows that may not be shown in English, naming `what` and the widget.
// With `withData`, by the rule for states that show the user's own data.
inline void expectEnglish(const EnglishTexts& english, QWidget& root, const std::string& what, bool withData = false)
{
    for (const ShownText& shown : textsShown(root)) {
        const std::string fault = withData ? english.faultWithData(shown.text) : english.fault(shown.text);
        EXPECT_TRUE(fault.empty()) << what << " · " << shown.where << ": \"" << shown.text.toStdString()
                                   << "\": " << fault;
    }
}

} // namespace brovane::test
