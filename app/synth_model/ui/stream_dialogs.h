#pragma once
// The two dialogs that offer streaming from a drive: which removable drive (or any folder) to read directly, and
// whether a performance archive on a stick is read directly or copied to the computer.
#include "app/shell/text_params.h"
#include "app/synth_model/stream_dialog_states.h"

#include <QDialog>

namespace brovane::synth_model {

class StreamDriveDialog : public QDialog {
  public:
    StreamDriveDialog(std::vector<std::string> drives, const shell::Translator& translator, QWidget* parent = nullptr);
    const StreamDriveDialogState& state() const { return state_; }

  private:
    StreamDriveDialogState state_;
};

class StreamPerformanceDialog : public QDialog {
  public:
    explicit StreamPerformanceDialog(const shell::Translator& translator, QWidget* parent = nullptr);
    const StreamPerformanceDialogState& state() const { return state_; }

  private:
    StreamPerformanceDialogState state_;
};

// Run modally over `parent`: a removable drive's root, pickFolderAnswer, or none.
std::optional<std::string> streamDriveDialog(std::vector<std::string> drives, const shell::Translator& translator,
                                             QWidget* parent);
// Run modally over `parent`: true to read directly, false to copy, none when dismissed.
std::optional<bool> streamPerformanceDialog(const shell::Translator& translator, QWidget* parent);

} // namespace brovane::synth_model
