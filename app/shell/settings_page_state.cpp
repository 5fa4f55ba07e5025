/*
 * Turns user choices into stored settings and reports each result as an Outcome that is also kept
 * as the page's status. Accepted changes to the model, sample size and switches go through one
 * path: set the value, save the settings, log, announce the values, then the status. The sample
 * size depends on the chosen model, so reading it and permitting its change both begin with a
 * lookup in the model table. Diagnostics run apart from this: facts are gathered on the calling
 * thread, a worker writes the file, and a completion callback clears the busy flag and sets the
 * status.
 */
#include "app/shell/settings_page_state.h"

#include "app/shell/failure_text.h"
#include "app/shell/safe_write.h"
#include "app/shell/translator.h"
#include "platform/system.h"

#include <algorithm>
#include <chrono>
#include <ctime>

namespace brovane::shell {

namespace fs = std::filesystem;

SettingsPageState::SettingsPageState(PageContext& context, SettingsPageServices services,
                                     std::function<void(const std::string&)> chooseLanguage)
    : context_(context), m_services(std::move(services)), m_chooseLanguage(std::move(chooseLanguage))
{
}

// The flag is shared with the diagnostics callback, which may outlive the page. It is a plain
// bool, so destruction and that callback must happen on the same thread.
SettingsPageState::~SettingsPageState()
{
    *alive_ = false;
}

// Returns a pointer into m_services.models, valid while that vector is unchanged, or null for an
// id the table lacks. With duplicate ids the first entry wins.
const KeyboardModelChoice* SettingsPageState::choice(const std::string& id) const
{
    const auto hit = std::find_if(m_services.models.begin(), m_services.models.end(),
                                  [&id](const KeyboardModelChoice& m) { return m.id == id; });
    return hit == m_services.models.end() ? nullptr : &*hit;
}

std::string SettingsPageState::model() const
{
    return context_.settings.targetModel();
}

std::optional<int> SettingsPageState::sampleMemoryMb() const
{
    if (const KeyboardModelChoice* chosen = choice(model()); chosen && chosen->sampleMb)
        return chosen->sampleMb;
    // A stored value counts only if it is an integer of at least 1: 0 or the text "512" gives
    // none, and 70000 is cut to 65536. The minimum is taken in 64 bits, before the cast, so a huge
    // number cannot overflow int.
    const Json custom = context_.settings.get("customSampleMb");
    if (custom.is_number_integer() && custom.get<std::int64_t>() >= kMinSampleMb)
        return static_cast<int>(std::min<std::int64_t>(custom.get<std::int64_t>(), kMaxSampleMb));
    return std::nullopt;
}

bool SettingsPageState::sampleMemoryEditable() const
{
    const KeyboardModelChoice* chosen = choice(model());
    return chosen == nullptr || !chosen->sampleMb;
}

Outcome SettingsPageState::store(const std::string& key, Json value, std::string doneText, TextParams params)
{
    // The new value stays in memory even when saving fails, so listeners are told of it either
    // way. `value` is moved from here, which is why the log reads it back from the settings.
    context_.settings.set(key, std::move(value));
    Outcome outcome = context_.settings.save()
                          ? Outcome::done(std::move(doneText), std::move(params))
                          : Outcome::failed("Cilësimi ndryshoi, por skedari i cilësimeve nuk u shkrua: {p}",
                                            {{"p", context_.settings.file().string()}});
    if (context_.log)
        context_.log(
            context_.translate("Cilësimet: {k} = {v}", {{"k", key}, {"v", context_.settings.get(key).dump()}}));
    changes_.notify(Change::values);
    setStatus(outcome);
    return outcome;
}

Outcome SettingsPageState::chooseModel(const std::string& id)
{
    const KeyboardModelChoice* chosen = choice(id);
    if (chosen == nullptr) {
        Outcome refused = Outcome::refused("Modeli i tastierës nuk njihet: {m}", {{"m", id}});
        setStatus(refused);
        return refused;
    }
    // Choosing the current model again writes nothing and leaves the status alone. If the key is
    // not stored yet, the choice is still saved, which makes a default explicit.
    if (id == model() && context_.settings.contains("targetModel"))
        return Outcome::done();
    return store("targetModel", id, "Tastiera: {m}", {{"m", context_.translate(chosen->name)}});
}

Outcome SettingsPageState::setSampleMemoryMb(int mb)
{
    Outcome refused;
    // A model that is not editable was found in the table, so choice(model()) cannot be null in
    // this branch. For an unknown model the size is editable and the range decides: 1 and 65536
    // pass, 0 and 65537 are refused.
    if (!sampleMemoryEditable())
        refused = Outcome::refused("{m} ka kujtesën e vet për samples; madhësia vendoset vetëm për një model pa të.",
                                   {{"m", context_.translate(choice(model())->name)}});
    else if (mb < kMinSampleMb || mb > kMaxSampleMb)
        refused = Outcome::refused("Kujtesa për samples duhet të jetë nga {a} deri në {b} MB.",
                                   {{"a", std::to_string(kMinSampleMb)}, {"b", std::to_string(kMaxSampleMb)}});
    else
        return store("customSampleMb", mb, "Kujtesa për samples: {n} MB", {{"n", std::to_string(mb)}});
    setStatus(refused);
    // Nothing was stored, but the notice lets a listener read the size in force again after a
    // refused entry.
    changes_.notify(Change::values);
    return refused;
}

Outcome SettingsPageState::setPlayedOnly(bool on)
{
    return store("mergePlayedOnly", on, on ? "Ndezur: {s}" : "Fikur: {s}",
                 {{"s", context_.translate("Mos kopjo të papërdorurat")}});
}

Outcome SettingsPageState::setUsedDrumSamplesOnly(bool on)
{
    return store("mergeUsedDrumSamplesOnly", on, on ? "Ndezur: {s}" : "Fikur: {s}",
                 {{"s", context_.translate("Vetëm drum samples që përdor stili")}});
}

void SettingsPageState::chooseLanguage(const std::string& code)
{
    if (m_chooseLanguage)
        m_chooseLanguage(code);
    changes_.notify(Change::values);
}

std::string SettingsPageState::dataFolder() const
{
    return context_.settings.file().parent_path().string();
}

void SettingsPageState::setStatus(Outcome outcome)
{
    // Stored before the notice, so a listener that calls status() gets the new outcome.
    m_status = std::move(outcome);
    changes_.notify(Change::status);
}

void SettingsPageState::writeDiagnostics()
{
    if (m_busy)
        return;
    const std::optional<std::string> target =
        context_.fileDialogs.saveFile("Ku ta ruaj skedarin e diagnozës?", diagnosticsFileName(context_.translator));
    if (!target) {
        setStatus(Outcome::cancelled());
        return;
    }
    // What lives on the UI thread is taken here; the rest, and the writing, on the worker.
    DiagnosticsFacts facts;
    facts.version = m_services.version;
    facts.settings = context_.settings.values();
    if (m_services.devices)
        facts.devices = m_services.devices();
    m_busy = true;
    changes_.notify(Change::busy);
    const fs::path logs = fs::path(dataFolder()) / "logs";
    const std::string language = context_.translator.language();
    // Copied, like the paths and the language, so that the worker's function needs no access to
    // the page, which may be gone while it runs.
    auto libraries = m_services.libraries;
    const fs::path file = fs::path(*target);
    runTask<bool>(
        context_.tasks,
        [facts = std::move(facts), logs, language, libraries, file](const ProgressReport&) mutable {
            facts.platform = platform::systemDescription();
            if (libraries)
                facts.libraries = libraries();
            facts.logLines = lastWorkLogLines(logs, kDiagnosticsLogLines);
            writeFileSafely(file, diagnosticsText(facts, userHomeFolders(), language));
            return true;
        },
        {},
        [this, alive = alive_, file](TaskResult<bool> result) {
            // Must come before any use of a member: once the flag is false, `this` no longer
            // points to a live page.
            if (!*alive)
                return;
            // Cleared before the result is examined, so a failed write also ends the busy state
            // and another attempt can start.
            m_busy = false;
            changes_.notify(Change::busy);
            try {
                // An exception from the worker is rethrown here and becomes the failed status
                // below.
                result.get();
                if (context_.log)
                    context_.log(context_.translate("U shkrua skedari i diagnozës: {p}", {{"p", file.string()}}));
                setStatus(Outcome::done("U shkrua skedari i diagnozës: {p}", {{"p", file.string()}}));
            }
            catch (const std::exception& e) {
                const FailureText why = describeFailure(e, file.string());
                setStatus(
                    Outcome::failed("Gabim gjatë ruajtjes: {e}", {{"e", context_.translate(why.source, why.params)}}));
            }
        });
}

std::string diagnosticsFileName(const Translator& translator)
{
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm local{};
    localtime_r(&now, &local);
    // The stamp takes 13 characters and a terminator, well within 32. It stops at minutes, so two
    // calls within the same minute propose the same name.
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M", &local);
    return translator("brovane-diagnostika-{t}.txt", {{"t", stamp}});
}

} // namespace brovane::shell
