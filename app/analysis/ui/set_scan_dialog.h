// "Skano setin": the two scans of a set's samples, the list of what they found with a tick per sample, and the
// deletion of the ticked ones, laid out over SetScanState. Every control carries its key.
#pragma once

#include "app/analysis/set_scan.h"
#include "app/shell/text_params.h"

#include <QDialog>

#include <memory>
#include <optional>
#include <set>
#include <string>

class QLabel;
class QListWidget;
class QPushButton;

namespace brovane::analysis {

class SetScanDialog : public QDialog {
  public:
    SetScanDialog(std::shared_ptr<const merge::SoundUsageGraph> graph, const shell::Translator& translator,
                  QWidget* parent = nullptr);
    SetScanState& state() { return m_state; }

  private:
    void runScan(merge::SampleScanKind kind);
    void renderRows();
    void renderCounts();

    const shell::Translator& m_translator;
    SetScanState m_state;
    QLabel* m_count = nullptr;
    QListWidget* m_list = nullptr;
    QPushButton* m_all = nullptr;
    QPushButton* m_delete = nullptr;
    bool m_rendering = false;
};

// Shows the dialog modally: the ticked sample ids from "Fshi të zgjedhurat", none from "Mbyll" or any other close.
std::optional<std::set<std::string>> runSetScanDialog(std::shared_ptr<const merge::SoundUsageGraph> graph,
                                                      const shell::Translator& translator, QWidget* parent);

} // namespace brovane::analysis
