// The dialogs of the Merge page's resource actions: the confirmation of a delete with resources and the Sound replace
// dialog, each laid out over its Qt-free model (app/merge_screens/resource_dialogs.h). Every control carries its key.
#pragma once

#include "app/merge_screens/resource_dialogs.h"

#include <QDialog>

#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace brovane::merge_screens {

class ResourceDeleteDialog : public QDialog {
  public:
    ResourceDeleteDialog(const merge::ResourceDeletePlan& plan, const shell::Translator& translator,
                         QWidget* parent = nullptr);
};

class SoundReplaceDialog : public QDialog {
  public:
    SoundReplaceDialog(const SoundReplaceDialogConfig& config, const shell::Translator& translator,
                       QWidget* parent = nullptr);
    SoundReplaceState& state() { return m_state; }

  private:
    void renderChoices();
    void renderPlan();
    void readNumbers();

    const shell::Translator& m_translator;
    SoundReplaceState m_state;
    QComboBox* m_from = nullptr;
    QLineEdit* m_search = nullptr;
    QWidget* m_choices = nullptr;
    QLineEdit* m_numbers[3] = {};
    QLabel* m_count = nullptr;
    QLabel* m_problems = nullptr;
    QWidget* m_places = nullptr;
    QPushButton* m_apply = nullptr;
    bool m_rendering = false;
};

// The page's dialogs as modal Qt dialogs over a parent.
class QtResourceDialogs final : public ResourceDialogs {
  public:
    QtResourceDialogs(const shell::Translator& translator, QWidget* parent) : m_translator(translator), m_parent(parent)
    {
    }
    bool confirmResourceDelete(const merge::ResourceDeletePlan& plan) override;
    std::optional<SoundReplaceRequest> chooseSoundReplace(const SoundReplaceDialogConfig& config) override;

  private:
    const shell::Translator& m_translator;
    QWidget* m_parent;
};

} // namespace brovane::merge_screens
