#pragma once
// A modal dialog that does not count as a heavy screen: its window carries the route name "heavy-watch:light", the
// one name the heavy-screen watcher leaves out, so audio opened behind it keeps its short queue.
#include "app/shell/heavy_screen.h"

#include <QDialog>
#include <QString>

namespace brovane::shell {

// Names `dialog` as a light route and runs it modally over its parent; returns exec()'s result.
int showLightDialog(QDialog& dialog);

// Puts `child` into a new modal dialog titled `title` over `parent`, named as a light route, and runs it; the child
// belongs to the dialog and goes with it. Returns exec()'s result.
int showLightDialog(QWidget* parent, QWidget* child, const QString& title);

} // namespace brovane::shell
