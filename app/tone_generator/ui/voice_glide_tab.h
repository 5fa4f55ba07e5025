#pragma once
// The voices and glide editor: the preset menu, the two portamentos, the detailed block (play mode, priority,
// range, curve, shaping, scoop) and saving a glide of the user's own. It stores nothing of the settings: every edit
// goes to `onChanged`, and the owner hands the new settings back through setSettings, which redraws the tab.
#include "app/shell/page_context.h"
#include "app/tone_generator/voice_glide_tab_state.h"

#include <QWidget>

class QVBoxLayout;

namespace brovane::tone_generator {

class VoiceGlideTab final : public QWidget {
    Q_OBJECT
  public:
    VoiceGlideTab(const shell::PageContext& context, synth_engine::VoiceGlideSettings settings,
                  VoiceGlideTabState::Changed onChanged, shell::AppSettings& appSettings, bool detailedOnly,
                  QWidget* parent = nullptr);
    ~VoiceGlideTab() override;

    void setSettings(synth_engine::VoiceGlideSettings settings);
    VoiceGlideTabState& state() { return state_; }

  private:
    void rebuild();
    void addHeader();
    void addSimpleBlock();
    void addDetailedBlock();
    void addSaveRow();
    QWidget* slider(const std::string& key, const std::string& label, int value, int min, int max,
                    std::function<std::string(int)> text,
                    std::function<void(synth_engine::VoiceGlideSettings&, int)> set);
    QWidget* switchRow(const std::string& key, const std::string& title, const std::string& explanation, bool on,
                       std::function<void(synth_engine::VoiceGlideSettings&, bool)> set);
    QWidget* segments(const std::string& key, const std::vector<std::pair<std::string, std::string>>& choices,
                      const std::string& current, bool enabled, std::function<void(const std::string&)> choose);
    void heading(const std::string& text);
    void help(const std::string& text);

    const shell::PageContext& context_;
    VoiceGlideTabState state_;
    QVBoxLayout* column_ = nullptr;
    shell::Subscription changes_;
};

} // namespace brovane::tone_generator
