#pragma once
// The settings page: the settings a user sets that no other page does. The keyboard model the program works for
// ("targetModel"), the sample-memory size of a model whose size the program does not know ("customSampleMb"), the
// two "Mos kopjo të papërdorurat" switches of the Pa5X merge ("mergePlayedOnly", "mergeUsedDrumSamplesOnly"), the
// language, and the data folder, shown for reading. Each change is saved at once; the pages that read a key read it
// when they next use it. The page also writes the diagnostics file where the user chooses.
//
// The sample-memory size can be changed only while the chosen model has no size of its own: for the others the
// model's size is what every reader takes, so a field that changed nothing would only mislead.

#include "app/shell/diagnostics.h"
#include "app/shell/listeners.h"
#include "app/shell/outcome.h"
#include "app/shell/page_context.h"
#include "app/shell/translator.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace brovane::shell {

struct KeyboardModelChoice {
    std::string id;   // "pa4x"
    std::string name; // shown through translate
    std::optional<int> sampleMb;
};

// What the page needs of the layers above the shell.
struct SettingsPageServices {
    std::vector<KeyboardModelChoice> models; // in the order shown; the first is no default
    std::string version;
    // The devices the program found, one line each; on the UI thread (may be empty).
    std::function<std::vector<std::string>()> devices;
    // The libraries the program found, one line each; on the worker, so it must be safe there (may be empty).
    std::function<std::vector<std::string>()> libraries;
};

inline constexpr int kMinSampleMb = 1;
// Well beyond the largest model of the table, for a keyboard with more memory than any the program knows.
inline constexpr int kMaxSampleMb = 65536;

class SettingsPageState {
  public:
    enum class Change { values, busy, status };

    // `chooseLanguage` switches the program's language (the home screen's own choice).
    SettingsPageState(PageContext& context, SettingsPageServices services,
                      std::function<void(const std::string&)> chooseLanguage);
    SettingsPageState(const SettingsPageState&) = delete;
    SettingsPageState& operator=(const SettingsPageState&) = delete;
    ~SettingsPageState();

    PageContext& context() const { return context_; }
    const std::vector<KeyboardModelChoice>& models() const { return m_services.models; }

    // The stored model id ("pa4x" when none is stored).
    std::string model() const;
    Outcome chooseModel(const std::string& id);

    // The chosen model's own size, else the stored size; none when neither is known.
    std::optional<int> sampleMemoryMb() const;
    bool sampleMemoryEditable() const;
    // Refused outside kMinSampleMb..kMaxSampleMb and while the model has a size of its own.
    Outcome setSampleMemoryMb(int mb);

    bool playedOnly() const { return context_.settings.getBool("mergePlayedOnly"); }
    bool usedDrumSamplesOnly() const { return context_.settings.getBool("mergeUsedDrumSamplesOnly"); }
    Outcome setPlayedOnly(bool on);
    Outcome setUsedDrumSamplesOnly(bool on);

    std::string language() const { return context_.translator.language(); }
    void chooseLanguage(const std::string& code);

    // The folder of the settings file, which holds the program's own files.
    std::string dataFolder() const;

    // Asks where to save, then gathers and writes the file on a worker; the outcome comes as the status.
    void writeDiagnostics();
    bool busy() const { return m_busy; }

    // The last command's outcome, shown under the page's controls.
    const std::optional<Outcome>& status() const { return m_status; }

    [[nodiscard]] Subscription subscribe(std::function<void(Change)> listener)
    {
        return changes_.subscribe(std::move(listener));
    }

  private:
    const KeyboardModelChoice* choice(const std::string& id) const;
    Outcome store(const std::string& key, Json value, std::string doneText, TextParams params);
    void setStatus(Outcome outcome);

    PageContext& context_;
    SettingsPageServices m_services;
    std::function<void(const std::string&)> m_chooseLanguage;
    bool m_busy = false;
    std::optional<Outcome> m_status;
    // Work still running when the page goes finds this false and leaves the page alone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    Listeners<Change> changes_;
};

// The file name the save picker proposes: brovane-diagnostika-yyyyMMdd-HHmm.txt in local time, its first word in
// the user's language (brovane-diagnostics-... in English).
std::string diagnosticsFileName(const Translator& translator);

} // namespace brovane::shell
