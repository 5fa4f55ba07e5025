#pragma once
// What an English screen must not show: a text with letters only the Albanian texts use.
#include <QString>

#include <string>
#include <vector>

class QWidget;

namespace brovane::testing {

bool looksAlbanian(const QString& text);

// The texts that `root` and the widgets inside it show to the user (the window title, labels, buttons, combo-box
// items, line edits' placeholders and every tooltip) that look Albanian, each as "<objectName>: <text>". Widgets
// hidden inside `root` are passed over.
std::vector<std::string> albanianTextsShown(QWidget& root);

} // namespace brovane::testing
