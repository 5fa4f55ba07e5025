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
            play_.statusText =
                tr("Ruaj fillimisht të paktën një performancë (Regjistrimet) ose një tingull te Tone Generator.");
        });
        return;
    }
    const std::optional<std::string> picked =
        context_.fileDialogs.saveFile(tr("Ruaj performancën e Vex Synth"), "Vex Synth Performance.vexsynth");
    if (!picked || !mounted()) {
        return;
    }
    runWithBusyOverlay(tr("Po paketohet performanca..."), [this, picked = *picked](BusyFinish finish) {
        const synth_model::SynthSetSources sources{context_.settings, setLibraries};
        const shell::Json body = synth_model::buildSetDocument(sources, false);
        std::vector<std::pair<std::string, fs::path>> files;
        std::uint64_t total = body.dump().size();
        for (const shell::Json& name : body.value("libraries", shell::Json::array())) {
            if (!name.is_string()) {
                continue;
            }
            const auto file = synth_model::libraryFileToPack(sources, name.get<std::string>());
            if (!file) {
                continue;
            }
            // A library gone since it was listed fails the export with the file system's own error.
            total += fs::file_size(*file);
            files.emplace_back(name.get<std::string>(), *file);
        }
        if (total >= archiveLimit) {
            throw std::runtime_error(tr("Eksporti do të kishte 4 GiB ose më shumë; Vex Synth nuk e lexon dot."));
        }
        std::vector<synth_model::VexSynthArchiveEntry> entries;
        for (const auto& [name, file] : files) {
            entries.push_back({name, {}, file});
        }
        fs::path path = picked;
        if (!shell::lowerAscii(path.filename().string()).ends_with(".vexsynth")) {
            path += ".vexsynth";
        }
        // The libraries stream from their files into the safe writer: never held whole in memory.
        synth_model::writeVexSynthArchive(path, body, entries);
        std::string report = tr("U ruajt {f}: {p} performanca, {t} tinguj Tone Generator, {l} biblioteka.",
                                {{"f", path.filename().string()},
                                 {"p", std::to_string(context_.settings.get("synthPresets").size())},
                                 {"t", std::to_string(context_.settings.get("toneDesigns").size())},
                                 {"l", std::to_string(entries.size())}});
        if (const auto needs = synth_model::neededSets(body); !needs.empty()) {
            report += " " + tr("Tingujt nga setet e organos ({s}) kërkojnë që i njëjti set të hapet edhe atje.",
                               {{"s", shell::joined(needs, ", ")}});
        }
        finish(report, nullptr);
    });
}

} // namespace brovane::synth_screen
