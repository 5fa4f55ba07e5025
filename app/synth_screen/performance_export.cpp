// Exporting the synth's performances and designed sounds, with the libraries they play, as one ".vexsynth" file.
#include "app/shell/text_helpers.h"
#include "app/synth_model/performance_archive.h"
#include "app/synth_model/synth_set_body.h"
#include "app/synth_screen/synth_screen_state.h"

#include <filesystem>
#include <stdexcept>

namespace brovane::synth_screen {
namespace {

namespace fs = std::filesystem;

// The archive's lengths are 32-bit: a file this large could not be read back.
constexpr std::uint64_t archiveLimit = std::uint64_t{1} << 32;

} // namespace

void SynthScreenState::exportPerformances()
{
    const auto& settings = context_.settings;
    if (settings.get("synthPresets").empty() && settings.get("toneDesigns").empty()) {
        setStateAndNotify([&] {
            m_play.showStatus(
                {"Ruaj fillimisht të paktën një performancë (Regjistrimet) ose një tingull te Tone Generator."});
        });
        return;
    }
    const std::optional<std::string> picked =
        context_.fileDialogs.saveFile(tr("Ruaj performancën e Vex Synth"), "Vex Synth Performance.vexsynth");
    if (!picked || !mounted()) {
        return;
    }
    // The set's map and the library paths are taken here, on the UI thread; the worker sizes and packs them.
    const synth_model::SynthSetSources sources{context_.settings, m_soundList.setLibraries()};
    std::vector<std::string> damaged;
    auto body = std::make_shared<const shell::Json>(synth_model::buildSetDocument(sources, false, &damaged));
    std::vector<std::pair<std::string, fs::path>> files;
    for (const shell::Json& name : body->value("libraries", shell::Json::array())) {
        if (!name.is_string()) {
            continue;
        }
        if (auto file = synth_model::libraryFileToPack(sources, name.get<std::string>())) {
            files.emplace_back(name.get<std::string>(), std::move(*file));
        }
    }
    const std::size_t presets = settings.get("synthPresets").size();
    const std::size_t designs = settings.get("toneDesigns").size();
    // Texts are translated on the UI thread: the worker never reads the translator while the language may change.
    const std::string tooLarge = tr("Eksporti do të kishte 4 GiB ose më shumë; Vex Synth nuk e lexon dot.");
    runWithBusyOverlay(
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
                if (!damaged.empty()) {
                    report.then.push_back(
                        {"{n} biblioteka të dëmtuara u lanë jashtë: {s}.",
                         {{"n", std::to_string(damaged.size())}, {"s", shell::joined(damaged, ", ")}}});
                }
                finish(report, nullptr);
            };
        }),
        true);
}

} // namespace brovane::synth_screen
