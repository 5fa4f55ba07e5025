// The synth's own set as a whole: the set bar's menu, the question before unsaved work goes, whether the set changed
// since saved, New Set, Load Set of a ".VEXSYNTH" folder or a ".vexsynth" archive, Save Set to a folder, the ready-made
// sets, and the performance archives opened into the set or exported from it.
#include "app/synth_screen/synth_set_session.h"

#include "app/players/two_deck_player.h"
#include "app/shell/app_modes.h"
#include "app/shell/own_files.h"
#include "app/shell/safe_write.h"
#include "app/shell/text_helpers.h"
#include "app/shell/unsaved_work.h"
#include "app/synth_model/factory_performances.h"
#include "app/synth_model/performance_archive.h"
#include "app/synth_model/stream_dialog_states.h"
#include "app/synth_model/synth_library.h"
#include "app/synth_model/synth_set_body.h"
#include "app/synth_model/synth_set_folder.h"
#include "platform/drives.h"
#include "platform/file_mapping.h"
#include "platform/system.h"
#include "platform/temporary_folders.h"

#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <utility>

namespace brovane::synth_screen {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// The archive's lengths are 32-bit: a file this large could not be read back.
constexpr std::uint64_t archiveLimit = std::uint64_t{1} << 32;

// What the saved signature covers: the collections, and the favourites apart (their order is not a change).
constexpr const char* collectionKeys[] = {"synthPresets", "toneDesigns", "harmonyPresets", "glidePresets", "fxPresets",
                                          "trackPresets", "oscPresets",  "busPresets",     "synthLive",    "synthBend"};

std::string hexSha1(const std::string& text)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha1(), nullptr) != 1)
        throw std::runtime_error("SHA-1");
    std::string hex;
    static constexpr char digits[] = "0123456789abcdef";
    for (unsigned int i = 0; i < length; ++i) {
        hex.push_back(digits[digest[i] >> 4]);
        hex.push_back(digits[digest[i] & 15]);
    }
    return hex;
}

// What New and Load replace; the libraries ("soundFonts", "streamPaths") are not among them.
constexpr const char* setCollectionKeys[] = {"synthPresets",   "toneDesigns",  "harmonyPresets", "glidePresets",
                                             "fxPresets",      "trackPresets", "oscPresets",     "busPresets",
                                             "synthFavorites", "synthLive",    "synthBend"};

constexpr const char* notSetFolderText =
    "Kjo dosje nuk është set i Vex Synth. Zgjidh dosjen që mbaron me .VEXSYNTH (ka brenda SET.json).";

// The collections as they were, to put back when replacing the set fails half-way.
class SetSnapshot {
  public:
    explicit SetSnapshot(const shell::AppSettings& settings)
    {
        for (const char* key : setCollectionKeys) {
            m_entries.emplace_back(key, settings.contains(key) ? std::optional<Json>(settings.get(key)) : std::nullopt);
        }
    }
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
    return std::runtime_error(
        context.translate("cilësimet nuk u ruajtën në {p}", {{"p", context.settings.file().string()}}));
}

// The libraries a set body names that have a file to pack, by name in the body's order.
std::vector<std::pair<std::string, fs::path>> librariesToPack(const synth_model::SynthSetSources& sources,
                                                              const Json& body)
{
    std::vector<std::pair<std::string, fs::path>> files;
    for (const Json& name : body.value("libraries", Json::array())) {
        if (!name.is_string()) {
            continue;
        }
        if (auto file = synth_model::libraryFileToPack(sources, name.get<std::string>())) {
            files.emplace_back(name.get<std::string>(), std::move(*file));
        }
    }
    return files;
}

// A saved set's or an export's report names the damaged libraries it left out.
void addDamagedLibraries(synth_model::StatusText& report, const std::vector<std::string>& damaged)
{
    if (!damaged.empty()) {
        report.then.push_back({"{n} biblioteka të dëmtuara u lanë jashtë: {s}.",
                               {{"n", std::to_string(damaged.size())}, {"s", shell::joined(damaged, ", ")}}});
    }
}

bool isPlainFile(const std::string& path)
{
    std::error_code error;
    return fs::is_regular_file(path, error);
}

} // namespace

std::string lastPathPart(const std::string& path)
{
    fs::path p = fs::path(path).lexically_normal();
    if (!p.has_filename() && p.has_parent_path()) {
        p = p.parent_path();
    }
    return p.filename().string();
}

SynthSetSession::SynthSetSession(shell::PageContext& context, const synth_window::SynthWindowServices& services,
                                 const SetLibraries& setLibraries, std::weak_ptr<const bool> shown, Links links)
    : m_context(context), m_services(services), m_setLibraries(setLibraries), m_shown(std::move(shown)),
      m_links(std::move(links))
{
}

SynthSetSession::~SynthSetSession()
{
    stop();
}

bool SynthSetSession::shown() const
{
    const auto alive = m_shown.lock();
    return alive && *alive;
}

void SynthSetSession::start()
{
    // A set never saved nor opened starts as what the program gives: nothing of it is the user's unsaved work yet.
    if (!m_context.settings.getText("synthSetSig") && !m_context.settings.getText("synthSetPath"))
        m_context.settings.set("synthSetSig", synthSetSignature());
    m_unsaved = synthSetSignature() != m_context.settings.getText("synthSetSig").value_or("");
    m_pollFingerprint = fingerprint();
    m_unsavedPoll = m_context.uiThread.startRepeating(std::chrono::seconds(1), [this] { pollUnsaved(); });
}

void SynthSetSession::stop()
{
    if (m_unsavedPoll)
        m_context.uiThread.cancel(*m_unsavedPoll);
    m_unsavedPoll.reset();
}

std::vector<SynthSetSession::SetMenuEntry> SynthSetSession::synthSetMenuEntries() const
{
    const bool named = m_context.settings.getText("synthSetPath").has_value();
    return {
        {tr("New Set"), tr("Set i ri bosh"), "new"},
        {tr("Load Set"), tr("Hap një dosje .VEXSYNTH dhe zëvendëso setin"), "load"},
        {"", "", ""},
        {tr("Save Set"), named ? tr("Mbishkruan \"{n}\"", {{"n", m_links.setName()}}) : tr("Ruaje për herë të parë"),
         "save"},
        {tr("Save Set As…"), tr("Me emër të ri ose në USB"), "saveAs"},
    };
}

void SynthSetSession::onSetMenuChoice(const std::string& value)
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
        settings.set(k, k == "synthFavorites" ? Json::array() : Json::object());
    }
}

void SynthSetSession::clearSynthSet()
{
    m_links.allNotesOff();
    clearSetCollections(m_context.settings);
    m_links.soundListChanged();
    m_links.showLiveFolder("*");
}

bool SynthSetSession::rememberSavedSynthSet(const std::optional<std::string>& path)
{
    auto& settings = m_context.settings;
    const std::optional<std::string> oldSig = settings.getText("synthSetSig");
    if (path) {
        settings.set("synthSetPath", *path);
    }
    else {
        settings.remove("synthSetPath");
    }
    settings.set("synthSetSig", synthSetSignature());
    if (m_links.saveSettings()) {
        m_links.change([&] { m_unsaved = false; });
        return true;
    }
    // The signature of the last set that did reach the file stays, so the set keeps its unsaved mark.
    if (oldSig) {
        settings.set("synthSetSig", *oldSig);
    }
    else {
        settings.remove("synthSetSig");
    }
    m_links.change([&] { m_unsaved = true; });
    return false;
}

void SynthSetSession::startNewSynthSet()
{
    clearSynthSet();
    if (rememberSavedSynthSet(std::nullopt)) {
        m_links.showStatus(
            {"U krijua një set i ri bosh. Shto performanca, pastaj \"Save Set As\" për t'i dhënë emër."});
    }
}

bool SynthSetSession::confirmSetReplace()
{
    auto& settings = m_context.settings;
    if (synthSetSignature() == settings.getText("synthSetSig").value_or("")) {
        return true;
    }
    if (!settings.getText("synthSetPath") && settings.get("synthPresets").empty()) {
        return true;
    }
    // The program's unsaved-work question with this flow's own title and buttons.
    shell::UnsavedWorkQuestion question = shell::unsavedWorkQuestion(
        "synthSetUnsaved", "Seti ka ndryshime që nuk janë ruajtur.", {{"n", m_links.setName()}},
        {{"cancel", "Anulo"}, {"no", "Mos e ruaj"}, shell::Choice{"save", "Ruaje"}});
    question.question.title = "Ta ruaj setin \"{n}\"?";
    question.question.choices = {question.buttons.cancel, question.buttons.discard, *question.buttons.save};
    question.question.defaultChoice = "save";
    switch (question.ask(m_context.interaction)) {
    case shell::UnsavedAnswer::cancel:
        return false;
    case shell::UnsavedAnswer::save:
        return saveSynthSet();
    case shell::UnsavedAnswer::discard:
        return true;
    }
    return false;
}

void SynthSetSession::newSynthSet()
{
    if (confirmSetReplace() && shown()) {
        m_links.change([&] { startNewSynthSet(); });
    }
}

void SynthSetSession::loadSynthSet()
{
    if (!confirmSetReplace()) {
        return;
    }
    const std::optional<std::string> picked =
        m_context.fileDialogs.pickFolder(tr("Zgjidh setin e Vex Synth (dosja .VEXSYNTH)"));
    if (!picked || !shown()) {
        return;
    }
    const bool archive = isPlainFile(*picked);
    if (!archive && !synth_model::isSynthSetFolder(*picked)) {
        m_links.change([&] { m_links.showStatus({notSetFolderText}); });
        return;
    }
    m_links.runBusy(synth_model::StatusText{"Po hapet seti..."}, [this, path = *picked, archive](BusyFinish finish) {
        readAndApplySet(path, archive, std::move(finish));
    });
}

void SynthSetSession::readAndApplySet(const std::string& path, bool archive, BusyFinish finish)
{
    // Replaces the set with one that was read and found whole; any error on the way puts the old set back. Its
    // libraries are copied and put in place on a worker first.
    const auto applyPlaced = [this, path, archive, finish](const ArchiveOpen& how) {
        const SetSnapshot before(m_context.settings);
        synth_model::StatusText report;
        try {
            m_links.allNotesOff();
            m_links.showLiveFolder("*");
            report = openPerformanceArchive(path, how);
            if (report.source == synth_model::notPerformanceArchiveText) {
                throw std::runtime_error(tr(report.source));
            }
        }
        catch (...) {
            m_links.change([&] {
                before.restore(m_context.settings);
                m_links.soundListChanged();
            });
            finish(std::nullopt, std::current_exception());
            return;
        }
        m_links.reloadLibrary({});
        if (!rememberSavedSynthSet(archive ? std::nullopt : std::optional<std::string>(path))) {
            finish(std::nullopt, std::make_exception_ptr(settingsNotSaved(m_context)));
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
            m_context.tasks,
            [path](const shell::ProgressReport&) {
                auto decoded = std::make_shared<DecodedArchive>();
                decoded->bytes = shell::readWholeFile(path);
                decoded->archive = synth_model::decodeVexSynthArchive(
                    {reinterpret_cast<const std::uint8_t*>(decoded->bytes.data()), decoded->bytes.size()});
                return std::shared_ptr<const DecodedArchive>(std::move(decoded));
            },
            {},
            [this, apply, finish, alive = m_shown](shell::TaskResult<std::shared_ptr<const DecodedArchive>> read) {
                const auto m = alive.lock();
                if (!m || !*m) {
                    return;
                }
                if (read.failed()) {
                    finish(std::nullopt, read.error());
                    return;
                }
                std::shared_ptr<const DecodedArchive> decoded = std::move(read.get());
                if (!decoded->archive || !synth_model::isMergeableSet(decoded->archive->set,
                                                                      shell::AppSettings(m_context.settings.file()))) {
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
        m_context.tasks, path,
        [this, apply, finish, alive = m_shown](shell::TaskResult<synth_model::SynthSetFolderContent> read) {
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
            if (!synth_model::isMergeableSet(content.set, shell::AppSettings(m_context.settings.file()))) {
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

bool SynthSetSession::saveSynthSet()
{
    if (const auto path = m_context.settings.getText("synthSetPath")) {
        std::error_code error;
        if (fs::is_directory(fs::path(*path).parent_path(), error)) {
            return saveSynthSetTo(*path);
        }
    }
    return saveSynthSetAs();
}

bool SynthSetSession::saveSynthSetAs()
{
    const std::optional<std::string> folder =
        m_context.fileDialogs.pickFolder(tr("Zgjidh ku ta ruaj setin (p.sh. USB ose Dokumentet)"));
    if (!folder || !shown() || !m_services.askText) {
        return false;
    }
    const auto current = m_context.settings.getText("synthSetPath");
    const std::optional<std::string> asked =
        m_services.askText(tr("Emri i setit"), current ? synth_model::vexSynthSetName(*current) : "Vex Synth Set");
    if (!asked || shell::trimmed(*asked).empty()) {
        return false;
    }
    const fs::path path = fs::path(*folder) / (synth_model::safeFileName(shell::trimmed(*asked)) + ".VEXSYNTH");
    std::error_code error;
    if (fs::is_directory(path, error) && (!current || fs::path(*current) != path)) {
        shell::Question question;
        question.key = "synthSetExists";
        question.kind = shell::MessageKind::warning;
        question.title = "Seti \"{n}\" ekziston";
        question.text = "Ta zëvendësoj me setin aktual?";
        question.params = {{"n", synth_model::vexSynthSetName(path)}};
        question.choices = {{"cancel", "Anulo"}, {"setOverwrite", "Zëvendëso"}};
        if (m_context.interaction.ask(question) != "setOverwrite") {
            return false;
        }
    }
    return saveSynthSetTo(path);
}

bool SynthSetSession::saveSynthSetTo(const fs::path& folder)
{
    // The set's map and the library paths are taken here; the worker writes from these copies alone, so the page
    // may change meanwhile without tearing what is written. Until the folder is whole the set still counts as
    // unsaved: a caller that goes on only after a save (replacing the set) sees false and keeps the set.
    auto saved = std::make_shared<bool>(false);
    const synth_model::SynthSetSources sources{m_context.settings, m_setLibraries};
    std::vector<std::string> damaged;
    auto body = std::make_shared<const Json>(synth_model::buildSetDocument(sources, true, &damaged));
    std::map<std::string, fs::path> libraries;
    for (auto& [name, file] : librariesToPack(sources, *body)) {
        libraries.emplace(std::move(name), std::move(file));
    }
    m_links.runBusyWork(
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
                    throw settingsNotSaved(m_context);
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
                addDamagedLibraries(report, damaged);
                finish(report, nullptr);
            };
        }),
        true);
    return *saved;
}

void SynthSetSession::openDjPanel()
{
    players::TwoDeckPlayer& player = m_services.djPlayer
                                         ? *m_services.djPlayer
                                         : players::TwoDeckPlayer::shared(m_context.uiThread, m_context.tasks);
    player.setVisible(true);
}

namespace {

// A ready-made set's body as an archive in a private folder of the system's temporary folder (another user can
// neither plant nor read it), added like any archive; the folder goes whatever the adding did.
constexpr const char* kBaseSetArchive = "Vex Synth Bazë.vexsynth";

synth_model::StatusText addReadyMadeSet(SynthSetSession& session, std::string_view prefix, const std::string& fileName,
                                        const shell::Json& body)
{
    const platform::OwnTemporaryFolder folder(prefix, platform::temporaryFolder());
    const fs::path archive = folder.path() / fileName;
    synth_model::writeVexSynthArchive(archive, body, {});
    return session.openPerformanceArchive(archive.string());
}

} // namespace

void SynthSetSession::loadFactorySet()
{
    m_links.runBusy(synth_model::StatusText{"Po hapet Set-i Factory..."}, [this](const BusyFinish& finish) {
        synth_model::StatusText report = addReadyMadeSet(*this, "vexsynth_factory_", "Vex Synth Factory.vexsynth",
                                                         synth_model::factorySetDocument());
        // The ready-made set's report stands inside the sentence as it reads now.
        synth_model::StatusText text{
            "Set-i Factory: {n} performanca model te dosja \"Factory\" (Performancat dhe LIVE). {r}",
            {{"n", std::to_string(synth_model::factoryPerformanceTable().size())}}};
        text.params.emplace_back("r", synth_model::shownStatusText(report, m_context.translator));
        finish(text, nullptr);
    });
}

void SynthSetSession::loadBaseSet()
{
    m_links.runBusy(synth_model::StatusText{"Po hapet Set-i Bazë..."}, [this](const BusyFinish& finish) {
        synth_model::StatusText report =
            addReadyMadeSet(*this, "vexsynth_base_", kBaseSetArchive, synth_model::baseSetDocument());
        // The archive is the program's own, so its name reads in the language the line is drawn in.
        std::erase_if(report.params, [](const auto& param) { return param.first == "f"; });
        report.sourceParams.emplace_back("f", formats::SourceText{kBaseSetArchive, {}});
        m_context.settings.set("synthBaseSet", 1);
        if (!m_context.settings.save()) {
            throw std::runtime_error(tr("cilësimet nuk u ruajtën në {p}", {{"p", m_context.settings.file().string()}}));
        }
        synth_model::StatusText text{
            "Set-i Bazë: {n} performanca me tingujt realë të Brovane, te LIVE në dosjet \"Bazë\". {r}",
            {{"n", std::to_string(synth_model::basePerformanceTable().size())}}};
        text.params.emplace_back("r", synth_model::shownStatusText(report, m_context.translator));
        finish(text, nullptr);
    });
}

void SynthSetSession::loadBaseSetAtFirstStart()
{
    if (m_baseSetStartDone || shell::testModeEnabled()) {
        return;
    }
    m_baseSetStartDone = true;
    const shell::Json loaded = m_context.settings.get("synthBaseSet");
    if (loaded.is_number() && loaded.get<double>() >= 1) {
        return;
    }
    m_links.defer([this] { loadBaseSet(); });
}

void SynthSetSession::openPerformanceFile(const std::optional<std::string>& given)
{
    std::optional<std::string> path = given;
    if (!path) {
        path = m_context.fileDialogs.pickFile(tr("Hap një performancë Vex Synth (.vexsynth)"));
    }
    if (!path) {
        return;
    }
    if (platform::isOnRemovableDrive(*path)) {
        std::optional<bool> direct;
        if (m_services.askStreamArchive) {
            direct = m_services.askStreamArchive();
        }
        else {
            using Dialog = synth_model::StreamPerformanceDialogState;
            shell::Question question;
            question.key = "synthStreamArchive";
            question.title = Dialog::title;
            question.text = Dialog::text;
            question.choices = {{Dialog::copyKey, Dialog::copyText}, {Dialog::streamKey, Dialog::streamText}};
            question.defaultChoice = Dialog::streamKey;
            if (const auto answer = m_context.interaction.ask(question)) {
                direct = *answer == Dialog::streamKey;
            }
        }
        if (!direct) {
            return;
        }
        if (*direct) {
            m_links.linkDiskLibraries(*path);
            return;
        }
    }
    // The stored layout is the settings' and is checked here; the worker reads and checks the archive and copies its
    // libraries into their staging folder with nothing of the page's, and the adding (the libraries put in place, the
    // set merged into the settings) comes back to this thread.
    if (!synth_model::isMergeableSet(Json::object(), m_context.settings)) {
        m_links.change([&] { m_links.showStatus({synth_model::notPerformanceArchiveText}); });
        return;
    }
    m_links.runBusyWork(
        synth_model::StatusText{"Po hapet performanca..."},
        BusyWork([this, file = *path](const BusyJob& job) -> BusyApply {
            // Made in place: the entries are views into its bytes.
            auto decoded = std::make_shared<DecodedArchive>();
            decoded->bytes = shell::readWholeFile(file);
            job.stopIfCancelled();
            decoded->archive = synth_model::decodeVexSynthArchive(
                {reinterpret_cast<const std::uint8_t*>(decoded->bytes.data()), decoded->bytes.size()});
            // The whole set is checked before anything is written, so a malformed one adds nothing.
            if (!decoded->archive || !synth_model::isMergeableSetShape(decoded->archive->set)) {
                return [this](const BusyFinish& finish) {
                    finish(synth_model::StatusText{synth_model::notPerformanceArchiveText}, nullptr);
                };
            }
            job.stopIfCancelled();
            const fs::path designs = synth_model::synthDesignsFolder();
            fs::create_directories(designs);
            // A refusal (SynthSetFolderError) is shown in the user's language by the overlay's end.
            // Cancel is heard between the libraries and their pieces; the renames happen here too,
            // never on the page's thread.
            auto staged = std::make_shared<synth_model::StagedSetLibraries>(
                designs, synth_model::incomingLibraries(*decoded->archive), false, [&job] { job.stopIfCancelled(); });
            job.stopIfCancelled();
            staged->commit();
            return [this, file, decoded = std::shared_ptr<const DecodedArchive>(decoded),
                    staged](const BusyFinish& finish) {
                ArchiveOpen how;
                how.decoded = decoded;
                how.staged = staged;
                openPerformanceArchive(file, how,
                                       [finish](const synth_model::StatusText& report) { finish(report, nullptr); });
            };
        }),
        true);
}

synth_model::StatusText
SynthSetSession::openPerformanceArchive(const std::string& path, const ArchiveOpen& how,
                                        std::function<void(const synth_model::StatusText& report)> libraryReady)
{
    namespace model = synth_model;
    const auto ready = [&libraryReady](const model::StatusText& report) {
        if (libraryReady) {
            libraryReady(report);
        }
        return report;
    };
    // Kept until the end: the entries are views into these bytes.
    std::string bytes;
    std::optional<model::PerformanceArchive> archive;
    Json set;
    std::vector<model::IncomingLibrary> libraries;
    if (how.setRecord) {
        set = how.setRecord->set;
        libraries = model::incomingLibraries(*how.setRecord);
    }
    else if (how.decoded) {
        archive = how.decoded->archive;
        if (archive) {
            set = archive->set;
            libraries = model::incomingLibraries(*archive);
        }
    }
    else {
        std::span<const std::uint8_t> view;
        if (how.streamFromDisk) {
            view = platform::mapFileForReading(path)->bytes();
        }
        else {
            bytes = shell::readWholeFile(path);
            view = {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
        }
        archive = model::decodeVexSynthArchive(view);
        if (archive) {
            set = archive->set;
            libraries = model::incomingLibraries(*archive);
        }
    }
    // The whole set is checked before anything is written, so a malformed one adds nothing.
    if ((!how.setRecord && !archive) || !model::isMergeableSet(set, m_context.settings)) {
        return ready({model::notPerformanceArchiveText});
    }

    // Nothing of the user's changes until the whole set is in: the merge goes into a copy of the settings, which
    // must still fit their file, and the libraries into a folder of their own; then both are put in place.
    shell::AppSettings merging = m_context.settings;
    if (how.clearFirst) {
        clearSetCollections(merging);
    }
    const model::SetMerge merged = model::mergeSynthSet(merging, set);
    if (!model::settingsFitTheirFile(merging)) {
        throw std::runtime_error(
            tr(model::setTooLargeForSettingsText, {{"m", std::to_string(shell::kSettingsFileCap >> 20)}}));
    }
    const fs::path designs = model::synthDesignsFolder();
    fs::create_directories(designs);
    std::shared_ptr<model::StagedSetLibraries> staged = how.staged;
    try {
        if (!staged) {
            staged = std::make_shared<model::StagedSetLibraries>(
                designs, how.streamFromDisk ? std::vector<model::IncomingLibrary>{} : libraries, how.replace);
        }
        staged->commit();
    }
    catch (const model::SynthSetFolderError& e) {
        throw std::runtime_error(tr(e.source(), e.params()));
    }
    const shell::AppSettings before = m_context.settings;
    m_context.settings = std::move(merging);
    // The settings name this Load and are saved in one step: a start after a kill keeps the new libraries when they
    // were, and puts the user's files back when they were not.
    if (!model::saveSettingsOfLoad(m_context.settings, *staged)) {
        m_context.settings = before;
        staged->rollBack();
        throw std::runtime_error(tr("cilësimet nuk u ruajtën në {p}", {{"p", m_context.settings.file().string()}}));
    }
    const model::LibraryUnpack unpacked = staged->result();

    const int librariesCounted = how.streamFromDisk ? static_cast<int>(libraries.size()) : unpacked.written;
    model::StatusText report{model::archiveOpenedText,
                             {{"f", lastPathPart(path)},
                              {"p", std::to_string(model::incomingCount(set, "performances"))},
                              {"t", std::to_string(model::incomingCount(set, "patches"))},
                              {"l", std::to_string(librariesCounted)}}};
    if (const int conflicts = merged.conflicts + unpacked.conflicts; conflicts > 0) {
        report.then.push_back({model::archiveConflictsText, {{"n", std::to_string(conflicts)}}});
    }
    if (const auto needs = model::neededSets(set); !needs.empty()) {
        report.then.push_back({model::archiveNeedsSetsText, {{"s", shell::joined(needs, ", ")}}});
    }
    m_links.change([&] {
        m_links.soundListChanged();
        if (merged.firstFolder) {
            m_links.showLiveFolder(*merged.firstFolder);
        }
    });
    if (unpacked.lastWritten) {
        m_links.addLibraryFile(unpacked.lastWritten->string(), [ready, report] { ready(report); });
        return report;
    }
    m_links.rebuildSoundList();
    return ready(report);
}

std::exception_ptr SynthSetSession::inUserLanguage(std::exception_ptr error) const
{
    try {
        std::rethrow_exception(error);
    }
    catch (const synth_model::SynthSetFolderError& e) {
        return std::make_exception_ptr(std::runtime_error(tr(e.source(), e.params())));
    }
    catch (...) {
        return std::current_exception();
    }
}

void SynthSetSession::placeSetLibraries(ArchiveOpen how, std::function<void(const ArchiveOpen& how)> then,
                                        BusyFinish finish)
{
    if (how.staged || how.streamFromDisk) {
        then(how);
        return;
    }
    shell::runTask<std::shared_ptr<synth_model::StagedSetLibraries>>(
        m_context.tasks,
        [how, designs = synth_model::synthDesignsFolder()](const shell::ProgressReport&) {
            std::vector<synth_model::IncomingLibrary> libraries;
            if (how.setRecord)
                libraries = synth_model::incomingLibraries(*how.setRecord);
            else if (how.decoded && how.decoded->archive)
                libraries = synth_model::incomingLibraries(*how.decoded->archive);
            fs::create_directories(designs);
            auto staged = std::make_shared<synth_model::StagedSetLibraries>(designs, libraries, how.replace);
            staged->commit();
            return staged;
        },
        {},
        [this, how, then = std::move(then), finish = std::move(finish),
         alive = m_shown](shell::TaskResult<std::shared_ptr<synth_model::StagedSetLibraries>> placed) mutable {
            const auto m = alive.lock();
            if (!m || !*m)
                return; // the staged libraries go back as their owner goes
            if (placed.failed()) {
                finish(std::nullopt, inUserLanguage(placed.error()));
                return;
            }
            how.staged = std::move(placed.get());
            then(how);
        });
}

std::string SynthSetSession::synthSetSignature() const
{
    Json all = Json::array();
    for (const char* key : collectionKeys)
        all.push_back(m_context.settings.get(key));
    std::vector<std::string> favourites;
    for (const Json& entry : m_context.settings.get("synthFavorites"))
        if (entry.is_string())
            favourites.push_back(entry.get<std::string>());
    std::sort(favourites.begin(), favourites.end());
    all.push_back(favourites);
    return hexSha1(all.dump());
}

std::string SynthSetSession::fingerprint() const
{
    std::string text = std::to_string(shell::settingsSaveCount());
    for (const char* key : collectionKeys)
        text += "|" + std::to_string(m_context.settings.get(key).size());
    text += "|" + std::to_string(m_context.settings.get("synthFavorites").size());
    text += "|" + m_context.settings.getText("synthSetSig").value_or("");
    return text;
}

void SynthSetSession::pollUnsaved()
{
    if (!shown())
        return;
    m_links.storeSession();
    std::string now = fingerprint();
    if (now == m_pollFingerprint)
        return;
    m_pollFingerprint = std::move(now);
    const bool differs = synthSetSignature() != m_context.settings.getText("synthSetSig").value_or("");
    if (differs != m_unsaved)
        m_links.change([&] { m_unsaved = differs; });
}

void SynthSetSession::exportPerformances()
{
    const auto& settings = m_context.settings;
    if (settings.get("synthPresets").empty() && settings.get("toneDesigns").empty()) {
        m_links.change([&] {
            m_links.showStatus(
                {"Ruaj fillimisht të paktën një performancë (Regjistrimet) ose një tingull te Tone Generator."});
        });
        return;
    }
    const std::optional<std::string> picked =
        m_context.fileDialogs.saveFile(tr("Ruaj performancën e Vex Synth"), "Vex Synth Performance.vexsynth");
    if (!picked || !shown()) {
        return;
    }
    // The set's map and the library paths are taken here, on the UI thread; the worker sizes and packs them.
    const synth_model::SynthSetSources sources{m_context.settings, m_setLibraries};
    std::vector<std::string> damaged;
    auto body = std::make_shared<const shell::Json>(synth_model::buildSetDocument(sources, false, &damaged));
    const std::vector<std::pair<std::string, fs::path>> files = librariesToPack(sources, *body);
    const std::size_t presets = settings.get("synthPresets").size();
    const std::size_t designs = settings.get("toneDesigns").size();
    // Texts are translated on the UI thread: the worker never reads the translator while the language may change.
    const std::string tooLarge = tr("Eksporti do të kishte 4 GiB ose më shumë; Vex Synth nuk e lexon dot.");
    m_links.runBusyWork(
        synth_model::StatusText{"Po paketohet performanca..."},
        BusyWork([this, picked = *picked, body, files, presets, designs, tooLarge,
                  damaged](const BusyJob& job) -> BusyApply {
            std::uint64_t total = body->dump().size();
            for (const auto& [name, file] : files) {
                // A library gone since it was listed fails the export with the file system's own error.
                total += fs::file_size(file);
            }
            if (total >= archiveLimit) {
                throw std::runtime_error(tooLarge);
            }
            std::vector<synth_model::VexSynthArchiveEntry> entries;
            for (const auto& [name, file] : files) {
                entries.push_back({name, {}, file});
            }
            fs::path path = picked;
            if (!shell::lowerAscii(path.filename().string()).ends_with(".vexsynth")) {
                path += ".vexsynth";
            }
            // The libraries stream from their files into the safe writer: never held whole in memory. Cancel
            // stops before the next library, leaving the target as it was.
            synth_model::writeVexSynthArchive(path, *body, entries, [&](std::size_t i) {
                job.stopIfCancelled();
                job.step(static_cast<int>(i), static_cast<int>(entries.size()), entries[i].name);
            });
            return [this, name = path.filename().string(), body, presets, designs, damaged,
                    count = entries.size()](const BusyFinish& finish) {
                synth_model::StatusText report{
                    "U ruajt {f}: {p} performanca, {t} tinguj Tone Generator, {l} biblioteka.",
                    {{"f", name},
                     {"p", std::to_string(presets)},
                     {"t", std::to_string(designs)},
                     {"l", std::to_string(count)}}};
                if (const auto needs = synth_model::neededSets(*body); !needs.empty()) {
                    report.then.push_back(
                        {"Tingujt nga setet e organos ({s}) kërkojnë që i njëjti set të hapet edhe atje.",
                         {{"s", shell::joined(needs, ", ")}}});
                }
                addDamagedLibraries(report, damaged);
                finish(report, nullptr);
            };
        }),
        true);
}

} // namespace brovane::synth_screen
