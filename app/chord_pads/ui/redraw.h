// Screens of the chord pads that draw their whole content again after every change.
#pragma once

#include <QPointer>
#include <QWidget>

class QVBoxLayout;

namespace brovane::chord_pads {

// Retires the frame's current content and puts a new one in its place; answers the new content's column.
QVBoxLayout* replaceContent(QVBoxLayout* frame, QPointer<QWidget>& content);

} // namespace brovane::chord_pads
