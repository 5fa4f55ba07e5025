// The export dialog of the Stems page: the format and its bitrate, separate files or one mix, the mixer's levels,
// and the stems to write. Its values live in an ExportDialogState; "Eksporto" (key "exportGo") closes it with them.
#pragma once

#include "app/shell/page_context.h"
#include "app/stems/stems_export.h"

#include <QDialog>

class QComboBox;

namespace brovane::stems {

class ExportDialog : public QDialog {
  public:
    ExportDialog(ExportDialogState& state, shell::PageContext& context, QWidget* parent);

    // Shows the dialog and waits: the choice, or none when it was cancelled.
    std::optional<ExportChoice> ask();

  private:
    void renderBitrates();

    ExportDialogState& m_state;
    shell::PageContext& m_context;
    QComboBox* m_bitrate = nullptr;
};

} // namespace brovane::stems
