// The synth's own set as a whole: the set bar's menu, the question before unsaved work goes, New Set, Load Set of a
// ".VEXSYNTH" folder or a ".vexsynth" archive, and Save Set to a folder.
#include "app/players/two_deck_player.h"
#include "app/shell/app_modes.h"
#include "app/shell/safe_write.h"
#include "app/shell/text_helpers.h"
#include "app/synth_model/factory_performances.h"
#include "app/synth_model/performance_archive.h"
#include "app/synth_model/synth_set_body.h"
#include "app/synth_model/synth_set_folder.h"
#include "app/synth_screen/synth_screen_state.h"

#include "app/shell/unsaved_work.h"
#include "platform/system.h"
#include "platform/temporary_folders.h"

#include <filesystem>
#include <stdexcept>
#include <utility>

namespace brovane::synth_screen {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// What New and Load replace; the libraries ("soundFonts", "streamPaths") are not among them.
constexpr const char* setCollectionKeys[] = {"synthPresets",   "toneDesigns",  "harmonyPresets", "glidePresets",
                                             "fxPresets",      "trackPresets", "oscPresets",     "busPresets",
                                             "synthFavorites", "synthLive",    "synthBend"};

constexpr const char* notSetFolderText =
    "Kjo dosje nuk është set i Vex Synth. Zgjidh dosjen që mbaron me .VEXSYNTH (ka brenda SET.json).";

// The collections as they were, to put back when replacing the set fails half-way.
class SetSnapshot {
  public:
    // Holds a copy of each collection. A key that was not in the settings is noted as nullopt,
    // which keeps it apart from a collection that was there but empty.
    explicit SetSnapshot(const shell::AppSettings& settings)
    {
        for (const char* key : setCollectionKeys) {
            m_entries.emplace_back(key, settings.contains(key) ? std::optional<Json>(settings.get(key)) : std::nullopt);
        }
    }
    // Keys that did not exist are removed again instead of being left with whatever the failed
    // load put there. This changes the settings in memory and does not write the file.
    void restore(shell::AppSettings& settings) const
    {
        for (const auto& [key, value] : m_entries) {
            if (value) {
                settings.set(key, *value);
            }
            else {
                settings.remove(key);
            }
        }
    }

  private:
    std::vector<std::pair<std::string, std::optional<Json>>> m_entries;
};

// The error the busy overlay shows as "Gabim: {e}" when the settings file could not be written.
std::runtime_error settingsNotSaved(const shell::PageContext& context)
{
    // Returned and not thrown, since one caller throws it while another wraps it in an
    // exception_ptr for the busy overlay.
    return std::runtime_error(
        context.translate("cilësimet nuk u ruajtën në {p}", {{"p", context.settings.file().string()}}));
}

bool isPlainFile(const std::string& path)
{
    // The error_code form does not throw: a path that is missing or cannot be read counts as not a
    // plain file.
    std::error_code error;
    return fs::is_regular_file(path, error);
}

} // namespace

// The third field of an entry is the value onSetMenuChoice compares, so the two must change
// together. The entry with an empty value matches no branch there and does nothing.
std::vector<SynthScreenState::SetMenuEntry> SynthScreenState::synthSetMenuEntries() const
{
    // With a remembered folder Save Set overwrites it, and the entry names the set; without one
    // the entry says that this is the first save.
    const bool named = context_.settings.getText("synthSetPath").has_value();
    return {
        {tr("New Set"), tr("Set i ri bosh"), "new"},
        {tr("Load Set"), tr("Hap një dosje .VEXSYNTH dhe zëvendëso setin"), "load"},
        {"", "", ""},
        {tr("Save Set"),
         named ? tr("Mbishkruan \"{n}\"", {{"n", currentSynthSetName()}}) : tr("Ruaje për herë të parë"), "save"},
        {tr("Save Set As…"), tr("Me emër të ri ose në USB"), "saveAs"},
    };
}

void SynthScreenState::onSetMenuChoice(const std::string& value)
{
    if (value == "new") {
        newSynthSet();
    }
    else if (value == "load") {
        loadSynthSet();
    }
    else if (value == "save") {
        saveSynthSet();
    }
    else if (value == "saveAs") {
        saveSynthSetAs();
    }
}

void clearSetCollections(shell::AppSettings& settings)
{
    for (const char* key : setCollectionKeys) {
        const std::string_view k = key;
        // The favourites are a list while the other collections are maps, so each is emptied to
        // its own kind, as its readers expect.
        settings.set(k, k == "synthFavorites" ? Json::array() : Json::object());
    }
}

void SynthScreenState::clearSynthSet()
{
    m_play.allNotesOff();
    clearSetCollections(context_.settings);
    m_soundList.invalidate();
    liveFolder = "*";
    m_browser.toFirstPage();
}

// Called once the set's content is in place: records its folder, or none, and the signature
// confirmSetReplace compares with later. Returns whether the settings file was written, and sets
// the unsaved mark accordingly.
bool SynthScreenState::rememberSavedSynthSet(const std::optional<std::string>& path)
{
    auto& settings = context_.settings;
    // Read before the new signature replaces it, so it can be put back if the write fails.
    const std::optional<std::string> oldSig = settings.getText("synthSetSig");
    if (path) {
        settings.set("synthSetPath", *path);
    }
    else {
        settings.remove("synthSetPath");
    }
    // The signature is taken from the settings as they stand now, so changes to the set must be
    // finished before this call.
    settings.set("synthSetSig", synthSetSignature());
    if (saveSettings()) {
        setStateAndNotify([&] { unsaved = false; });
        return true;
    }
    // The signature of the last set that did reach the file stays, so the set keeps its unsaved mark.
    if (oldSig) {
        settings.set("synthSetSig", *oldSig);
    }
    else {
        settings.remove("synthSetSig");
    }
    setStateAndNotify([&] { unsaved = true; });
    return false;
}

void SynthScreenState::startNewSynthSet()
{
    clearSynthSet();
    // The message about the new set appears only when the settings reached the file; otherwise the
    // set keeps its unsaved mark.
    if (rememberSavedSynthSet(std::nullopt)) {
        m_play.showStatus({"U krijua një set i ri bosh. Shto performanca, pastaj \"Save Set As\" për t'i dhënë emër."});
    }
}

// Returns true when the current set may be replaced: it is unchanged, there is nothing to keep,
// the user discards it, or a save reports success. New and Load stop on false.
bool SynthScreenState::confirmSetReplace()
{
    auto& settings = context_.settings;
    if (synthSetSignature() == settings.getText("synthSetSig").value_or("")) {
        return true;
    }
    // A set that has no folder and holds no performances is replaced without a question. A null
    // value also counts as empty here.
    if (!settings.getText("synthSetPath") && settings.get("synthPresets").empty()) {
        return true;
    }
    // The program's unsaved-work question with this flow's own title and buttons.
    shell::UnsavedWorkQuestion question = shell::unsavedWorkQuestion(
        "synthSetUnsaved", "Seti ka ndryshime që nuk janë ruajtur.", {{"n", currentSynthSetName()}},
        {{"cancel", "Anulo"}, {"no", "Mos e ruaj"}, shell::Choice{"save", "Ruaje"}});
    question.question.title = "Ta ruaj setin \"{n}\"?";
    // The buttons are set out again in this flow's order. The save button is optional in the
    // shared question, but it was passed just above, so it can be dereferenced.
    question.question.choices = {question.buttons.cancel, question.buttons.discard, *question.buttons.save};
    question.question.defaultChoice = "save";
    switch (question.ask(context_.interaction)) {
    case shell::UnsavedAnswer::cancel:
        return false;
    case shell::UnsavedAnswer::save:
        // The replacement goes on only if the save has already succeeded by the time this returns.
        return saveSynthSet();
    case shell::UnsavedAnswer::discard:
        return true;
    }
    return false;
}

void SynthScreenState::newSynthSet()
{
    // The question can stay open for a while, so the window is checked again before its state is
    // touched.
    if (confirmSetReplace() && mounted()) {
        setStateAndNotify([&] { startNewSynthSet(); });
    }
}

// The unsaved work is settled before the folder is picked, and the choice is checked before the
// busy overlay opens, so a wrong folder gives a message and changes nothing.
void SynthScreenState::loadSynthSet()
{
    if (!confirmSetReplace()) {
        return;
    }
    const std::optional<std::string> picked =
        context_.fileDialogs.pickFolder(tr("Zgjidh setin e Vex Synth (dosja .VEXSYNTH)"));
    if (!picked || !mounted()) {
        return;
    }
    // The picker can return a file or a folder; a plain file is read as an archive, anything else
    // must pass the check for a set folder.
    const bool archive = isPlainFile(*picked);
    if (!archive && !synth_model::isSynthSetFolder(*picked)) {
        setStateAndNotify([&] { m_play.showStatus({notSetFolderText}); });
        return;
    }
    runWithBusyOverlay(synth_model::StatusText{"Po hapet seti..."}, [this, path = *picked, archive](BusyFinish finish) {
        readAndApplySet(path, archive, std::move(finish));
    });
}

void SynthScreenState::readAndApplySet(const std::string& path, bool archive, BusyFinish finish)
{
    // Replaces the set with one that was read and found whole; any error on the way puts the old set back. Its
    // libraries are copied and put in place on a worker first.
    const auto applyPlaced = [this, path, archive, finish](const ArchiveOpen& how) {
        const SetSnapshot before(context_.settings);
        synth_model::StatusText report;
        try {
            m_play.allNotesOff();
            liveFolder = "*";
            m_browser.toFirstPage();
            report = openPerformanceArchive(path, how);
            if (report.source == synth_model::notPerformanceArchiveText) {
                throw std::runtime_error(tr(report.source));
            }
        }
        catch (...) {
            setStateAndNotify([&] {
                before.restore(context_.settings);
                m_soundList.invalidate();
            });
            finish(std::nullopt, std::current_exception());
            return;
        }
        m_soundLibrary.reloadSoundLibrary();
        if (!rememberSavedSynthSet(archive ? std::nullopt : std::optional<std::string>(path))) {
            finish(std::nullopt, std::make_exception_ptr(settingsNotSaved(context_)));
            return;
        }
        finish(report, nullptr);
    };
    const auto apply = [this, applyPlaced, finish](const ArchiveOpen& how) {
        placeSetLibraries(how, applyPlaced, finish);
    };
    // The incoming set is checked against an empty one of the user's, so only the incoming set decides.
    if (archive) {
        // Read and decoded once, on a worker: an archive may be large, or crafted to be slow.
        shell::runTask<std::shared_ptr<const DecodedArchive>>(
            context_.tasks,
            [path](const shell::ProgressReport&) {
                auto decoded = std::make_shared<DecodedArchive>();
                decoded->bytes = shell::readWholeFile(path);
                decoded->archive = synth_model::decodeVexSynthArchive(
                    {reinterpret_cast<const std::uint8_t*>(decoded->bytes.data()), decoded->bytes.size()});
                return std::shared_ptr<const DecodedArchive>(std::move(decoded));
            },
            {},
            [this, apply, finish,
             alive = std::weak_ptr<bool>(m_mounted)](shell::TaskResult<std::shared_ptr<const DecodedArchive>> read) {
                const auto m = alive.lock();
                if (!m || !*m) {
                    return;
                }
                if (read.failed()) {
                    finish(std::nullopt, read.error());
                    return;
                }
                std::shared_ptr<const DecodedArchive> decoded = std::move(read.get());
                if (!decoded->archive ||
                    !synth_model::isMergeableSet(decoded->archive->set, shell::AppSettings(context_.settings.file()))) {
                    finish(synth_model::StatusText{synth_model::notPerformanceArchiveText}, nullptr);
                    return;
                }
                ArchiveOpen how;
                how.replace = true;
                how.clearFirst = true;
                how.decoded = std::move(decoded);
                apply(how);
            });
        return;
    }
    synth_model::readSynthSetFolderAsync(
        context_.tasks, path,
        [this, apply, finish,
         alive = std::weak_ptr<bool>(m_mounted)](shell::TaskResult<synth_model::SynthSetFolderContent> read) {
            const auto m = alive.lock();
            if (!m || !*m) {
                return;
            }
            if (read.failed()) {
                // A refused file of the set is named in the user's language.
                finish(std::nullopt, inUserLanguage(read.error()));
                return;
            }
            synth_model::SynthSetFolderContent content = std::move(read.get());
            if (!synth_model::isMergeableSet(content.set, shell::AppSettings(context_.settings.file()))) {
                finish(synth_model::StatusText{synth_model::notPerformanceArchiveText}, nullptr);
                return;
            }
            synth_model::SynthSetRecord record;
            record.set = std::move(content.set);
            record.libraries.assign(content.libraries.begin(), content.libraries.end());
            ArchiveOpen how;
            how.replace = true;
            how.clearFirst = true;
            how.setRecord = std::move(record);
            apply(how);
        });
}

// Saves to the remembered folder when there is one, otherwise asks for a place and a name.
bool SynthScreenState::saveSynthSet()
{
    if (const auto path = context_.settings.getText("synthSetPath")) {
        std::error_code error;
        // The parent is checked and not the set folder itself: a deleted set folder can be written
        // again, but when the USB stick it was on is gone the user has to choose another place.
        if (fs::is_directory(fs::path(*path).parent_path(), error)) {
            return saveSynthSetTo(*path);
        }
    }
    return saveSynthSetAs();
}

// Returns false if the folder or the name is not given, or if the user declines to overwrite;
// nothing has been written in these cases.
bool SynthScreenState::saveSynthSetAs()
{
    const std::optional<std::string> folder =
        context_.fileDialogs.pickFolder(tr("Zgjidh ku ta ruaj setin (p.sh. USB ose Dokumentet)"));
    if (!folder || !mounted() || !m_services.askText) {
        return false;
    }
    const auto current = context_.settings.getText("synthSetPath");
    const std::optional<std::string> asked =
        m_services.askText(tr("Emri i setit"), current ? synth_model::vexSynthSetName(*current) : "Vex Synth Set");
    if (!asked || shell::trimmed(*asked).empty()) {
        return false;
    }
    // The chosen folder is the place and the set becomes a folder inside it: with the safe name
    // "Live" in /media/usb the path is /media/usb/Live.VEXSYNTH.
    const fs::path path = fs::path(*folder) / (synth_model::safeFileName(shell::trimmed(*asked)) + ".VEXSYNTH");
    std::error_code error;
    // Saving over the current set's own folder needs no question. The paths are compared as text,
    // so the same folder written in another way still asks.
    if (fs::is_directory(path, error) && (!current || fs::path(*current) != path)) {
        shell::Question question;
        question.key = "synthSetExists";
        question.kind = shell::MessageKind::warning;
        question.title = "Seti \"{n}\" ekziston";
        question.text = "Ta zëvendësoj me setin aktual?";
        question.params = {{"n", synth_model::vexSynthSetName(path)}};
        question.choices = {{"cancel", "Anulo"}, {"setOverwrite", "Zëvendëso"}};
        if (context_.interaction.ask(question) != "setOverwrite") {
            return false;
        }
    }
    return saveSynthSetTo(path);
}

bool SynthScreenState::saveSynthSetTo(const fs::path& folder)
{
    // The set's map and the library paths are taken here; the worker writes from these copies alone, so the page
    // may change meanwhile without tearing what is written. Until the folder is whole the set still counts as
    // unsaved: a caller that goes on only after a save (replacing the set) sees false and keeps the set.
    auto saved = std::make_shared<bool>(false);
    const synth_model::SynthSetSources sources{context_.settings, m_soundList.setLibraries()};
    std::vector<std::string> damaged;
    auto body = std::make_shared<const Json>(synth_model::buildSetDocument(sources, true, &damaged));
    std::map<std::string, fs::path> libraries;
    for (const Json& name : body->value("libraries", Json::array())) {
        if (!name.is_string()) {
            continue;
        }
        if (auto file = synth_model::libraryFileToPack(sources, name.get<std::string>())) {
            libraries.emplace(name.get<std::string>(), std::move(*file));
        }
    }
    runWithBusyOverlay(
        synth_model::StatusText{"Po ruhet seti..."},
        BusyWork([this, saved, folder, body, libraries, damaged](const BusyJob& job) -> BusyApply {
            // Each library copied is a step; Cancel stops before the next file, the old folder left as
            // it was.
            int copied = 0;
            const int total = static_cast<int>(libraries.size());
            synth_model::writeSynthSetFolder(folder, *body, libraries,
                                             [&](formats::SaveStep step, const fs::path& path) {
                                                 if (step != formats::SaveStep::write)
                                                     return;
                                                 job.stopIfCancelled();
                                                 if (libraries.contains(path.filename().string()))
                                                     job.step(++copied, total, path.filename().string());
                                             });
            return [this, saved, folder, body, damaged, count = libraries.size()](const BusyFinish& finish) {
                if (!rememberSavedSynthSet(folder.string())) {
                    throw settingsNotSaved(context_);
                }
                *saved = true;
                synth_model::StatusText report{
                    "Seti \"{n}\" u ruajt: {p} performanca, {t} tinguj Tone Generator, {l} biblioteka.",
                    {{"n", synth_model::vexSynthSetName(folder)},
                     {"p", std::to_string(synth_model::incomingCount(*body, "performances"))},
                     {"t", std::to_string(synth_model::incomingCount(*body, "patches"))},
                     {"l", std::to_string(count)}}};
                if (const auto needs = synth_model::neededSets(*body); !needs.empty()) {
                    report.then.push_back({"Disa tinguj vijnë nga setet e organos: {s}. Ato nuk futen në set.",
                                           {{"s", shell::joined(needs, ", ")}}});
                }
                if (!damaged.empty()) {
                    report.then.push_back(
                        {"{n} biblioteka të dëmtuara u lanë jashtë: {s}.",
                         {{"n", std::to_string(damaged.size())}, {"s", shell::joined(damaged, ", ")}}});
                }
                finish(report, nullptr);
            };
        }),
        true);
    return *saved;
}

void SynthScreenState::openDjPanel()
{
    // A player given through the services takes precedence; without one the shared player is used,
    // so reopening the panel finds the same decks.
    players::TwoDeckPlayer& player =
        m_services.djPlayer ? *m_services.djPlayer : players::TwoDeckPlayer::shared(context_.uiThread, context_.tasks);
    player.setVisible(true);
}

namespace {

// A ready-made set's body as an archive in a private folder of the system's temporary folder (another user can
// neither plant nor read it), added like any archive; the folder goes whatever the adding did.
synth_model::StatusText addReadyMadeSet(SynthScreenState& state, std::string_view prefix, const std::string& fileName,
                                        const shell::Json& body)
{
    const platform::OwnTemporaryFolder folder(prefix, platform::temporaryFolder());
    const fs::path archive = folder.path() / fileName;
    synth_model::writeVexSynthArchive(archive, body, {});
    return state.openPerformanceArchive(archive.string());
}

} // namespace

void SynthScreenState::loadFactorySet()
{
    runWithBusyOverlay(synth_model::StatusText{"Po hapet Set-i Factory..."}, [this](const BusyFinish& finish) {
        synth_model::StatusText report = addReadyMadeSet(*this, "vexsynth_factory_", "Vex Synth Factory.vexsynth",
                                                         synth_model::factorySetDocument());
        // The ready-made set's report stands inside the sentence as it reads now.
        synth_model::StatusText text{
            "Set-i Factory: {n} performanca model te dosja \"Factory\" (Performancat dhe LIVE). {r}",
            {{"n", std::to_string(synth_model::factoryPerformanceTable().size())}}};
        text.params.emplace_back("r", synth_model::shownStatusText(report, context_.translator));
        finish(text, nullptr);
    });
}

void SynthScreenState::loadBaseSet()
{
    runWithBusyOverlay(synth_model::StatusText{"Po hapet Set-i Bazë..."}, [this](const BusyFinish& finish) {
        synth_model::StatusText report =
            addReadyMadeSet(*this, "vexsynth_base_", "Vex Synth Bazë.vexsynth", synth_model::baseSetDocument());
        context_.settings.set("synthBaseSet", 1);
        if (!context_.settings.save()) {
            throw std::runtime_error(tr("cilësimet nuk u ruajtën në {p}", {{"p", context_.settings.file().string()}}));
        }
        synth_model::StatusText text{
            "Set-i Bazë: {n} performanca me tingujt realë të Brovane, te LIVE në dosjet \"Bazë\". {r}",
            {{"n", std::to_string(synth_model::basePerformanceTable().size())}}};
        text.params.emplace_back("r", synth_model::shownStatusText(report, context_.translator));
        finish(text, nullptr);
    });
}

// Loads the base set by itself once: the member stops a second try in this window, the stored mark
// stops it at later starts. Test mode skips it, so tests do not begin with added performances.
void SynthScreenState::loadBaseSetAtFirstStart()
{
    if (m_baseSetStartDone || shell::testModeEnabled()) {
        return;
    }
    // Set before the load is deferred, so a second call in the meantime does not queue another
    // one.
    m_baseSetStartDone = true;
    const shell::Json loaded = context_.settings.get("synthBaseSet");
    // A missing value, one that is not a number, or one below 1 counts as not loaded.
    if (loaded.is_number() && loaded.get<double>() >= 1) {
        return;
    }
    // The load opens a busy overlay, so it is deferred and dropped if the window has gone by then.
    deferIfMounted([this] { loadBaseSet(); });
}

} // namespace brovane::synth_screen
