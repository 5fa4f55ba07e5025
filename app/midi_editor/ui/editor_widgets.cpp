/*
 * Builds the checkable chips and the tool buttons of the MIDI editor page, and restyles a tool
 * button in place. toolButton() makes an empty button and passes it to setToolButton(), so a new
 * button and a refreshed one get the same text, tip and colours.
 */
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
    auto* button = new QPushButton;
    button->setObjectName(key);
    setToolButton(*button, text, highlighted);
    return button;
}

void setToolButton(QPushButton& button, const QString& text, bool highlighted)
{
    button.setText(text);
    button.setToolTip(text);
    const QString sheet = highlighted ? "QPushButton { background: #2E5E7E; color: white; padding: 4px 8px; }"
                                      : "QPushButton { padding: 4px 8px; }";
    // Setting a style sheet makes Qt polish the widget again, so an unchanged sheet is not set a
    // second time.
    if (button.styleSheet() != sheet)
        button.setStyleSheet(sheet);
}

} // namespace brovane::midi_editor
