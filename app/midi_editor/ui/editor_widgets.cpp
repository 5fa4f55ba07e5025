#include "app/midi_editor/ui/editor_widgets.h"

namespace brovane::midi_editor {

QPushButton* chip(const QString& text, const QString& key, bool selected)
{
    auto* button = new QPushButton(text);
    button->setObjectName(key);
    button->setCheckable(true);
    button->setChecked(selected);
    button->setStyleSheet(selected ? "QPushButton { background: #2E5E7E; color: white; border-radius: 10px;"
                                     " padding: 3px 10px; }"
                                   : "QPushButton { background: #33373D; color: #DDDDDD; border-radius: 10px;"
                                     " padding: 3px 10px; }");
    return button;
}

QPushButton* toolButton(const QString& text, const QString& key, bool highlighted)
{
    auto* button = new QPushButton(text);
    button->setObjectName(key);
    button->setToolTip(text);
    button->setStyleSheet(highlighted ? "QPushButton { background: #2E5E7E; color: white; padding: 4px 8px; }"
                                      : "QPushButton { padding: 4px 8px; }");
    return button;
}

} // namespace brovane::midi_editor
