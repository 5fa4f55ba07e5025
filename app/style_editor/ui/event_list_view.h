// The event list of one track, clip or pad with its filter chips, Insert and the count, and the note dialog; and the
// Pa5X view's "Pad Edit" tab around it.
#pragma once

#include "app/formats/note_clip.h"
#include "app/style_editor/event_list.h"
#include "app/style_editor/style_editor_types.h"

#include <QDialog>
#include <QWidget>

#include <functional>
#include <optional>

class QLineEdit;

namespace brovane::style_editor {

class StyleEditorState;

// "Insert" without a note, "Ndrysho notën" with one: position, key, velocity and length; "Zbato" applies.
class EventEditDialog : public QDialog {
    Q_OBJECT
  public:
    EventEditDialog(const NoteEditTexts& texts, bool existing, const shell::Translator& translate,
                    QWidget* parent = nullptr);
    const std::optional<NoteEditTexts>& result() const { return m_result; }

  private:
    std::optional<NoteEditTexts> m_result;
    QLineEdit* m_fields[4] = {};
};

// The list; `onEdit` gets the changed clip (after the click that changed it). Read-only sides offer no Insert, no
// Delete and no edit.
QWidget* buildEventList(StyleEditorState& state, const formats::NoteClip& clip, int numerator, int denominator,
                        std::function<void(const formats::NoteClip&)> onEdit, QWidget* parent);

QWidget* buildPadEditTab(StyleEditorState& state, QWidget* parent);

} // namespace brovane::style_editor
