// The window's part dialogs and one-touch presets: voices and glide, tune, "Solo oriental", "Pa efekte", the patch
// picker and the hand-over to the tone generator.
#include "app/synth_engine/synth_engine.h"
#include "app/synth_model/synth_library.h"
#include "app/synth_model/voice_glide_presets.h"
#include "app/synth_screen/synth_screen_state.h"

#include "app/formats/kst_document.h"
#include "app/formats/set_document.h"
#include "app/formats/set_folder.h"
#include "app/merge/set_sound_usage.h"

#include <algorithm>

namespace brovane::synth_screen {

namespace {

using synth_engine::SynthSound;
using Json = shell::Json;

bool validPart(int part)
{
    return part >= 0 && part < partCount;
}

// Where the set on disk uses the Sound: its styles, Pads and Keyboard Sets read from the set's folder. A set held
// only in memory names none. Reader errors propagate.
std::vector<std::string> setUsageLines(const merge::ResourceIndexPtr& index, const formats::SoundEntry& sound)
{
    if (!index || !index->folder)
        return {};
    const std::filesystem::path& folder = *index->folder;
    switch (formats::detectSetFolderKind(folder)) {
    case formats::SetFolderKind::pa4xSet:
        return merge::setSoundUsage(index, formats::readSetDocument(folder)).usesOf(sound);
    case formats::SetFolderKind::pa5xKst:
        return merge::kstSoundUsage(index, formats::readKstDocument(folder)).usesOf(sound);
    case formats::SetFolderKind::unknown:
        break;
    }
    return {};
}

} // namespace

void SynthScreenState::openVoiceGlideDialog(int part, bool otherSettingsOnly)
{
    if (!validPart(part) || !m_services.runVoiceGlideDialog)
        return;
    VoiceGlideRequest request;
    request.part = part;
    request.title = otherSettingsOnly ? tr("{p}: Rregullime të tjera të portamentos", {{"p", partLabel(part)}})
                                      : tr("{p}: Glide dhe zërat", {{"p", partLabel(part)}});
    request.settings = m_play.parts[static_cast<std::size_t>(part)].voice.copy();
    request.otherSettingsOnly = otherSettingsOnly;
    const auto chosen = m_services.runVoiceGlideDialog(request);
    if (chosen && mounted())
        applyPartVoiceGlide(part, *chosen);
}

void SynthScreenState::openTuneDialog(int part)
{
    if (validPart(part) && m_services.runTuneDialog)
        m_services.runTuneDialog(part);
}

void SynthScreenState::setPartFine(int part, int cents)
{
    if (!validPart(part))
        return;
    auto& p = m_play.parts[static_cast<std::size_t>(part)];
    setStateAndNotify([&] { p.fine = std::clamp(cents, -100, 100); });
    // The engine renders on this thread between blocks: the part's tune is taken at the next block, sounding
    // voices included.
    if (auto e = engine())
        e->setPartTuneCents(synth_model::partChannel(part), partTuneCents(p.fine));
}

void SynthScreenState::applySoloOriental(int part)
{
    if (!validPart(part))
        return;
    m_play.allNotesOff();
    auto& p = m_play.parts[static_cast<std::size_t>(part)];
    setStateAndNotify([&] {
        if (auto solo = synth_model::voiceGlidePreset("Solo Legato"))
            p.voice = *solo;
        for (const auto& [controller, value] : {std::pair{1, 70}, {91, 52}, {94, 22}, {93, 0}, {72, 70}})
            p.setController(controller, value);
        m_play.showStatus({"{p}: Solo oriental: Mono, Glide, vibrato që vjen me vonesë, reverb dhe jehonë e "
                           "lehtë. Luaj ngadalë e lidhur.",
                           {{"p", partLabel(part)}}});
    });
    pushPartToEngine(part);
}

void SynthScreenState::resetPartEffects(int part)
{
    if (!validPart(part))
        return;
    auto& p = m_play.parts[static_cast<std::size_t>(part)];
    setStateAndNotify([&] {
        p.cc = synth_model::defaultPartControllers();
        p.voice = synth_engine::VoiceGlideSettings{};
    });
    pushPartToEngine(part);
}

void SynthScreenState::browseSoundForPart(int part)
{
    if (!validPart(part) || !m_services.runPatchPicker)
        return;
    setStateAndNotify([&] { currentPart = part; });
    PatchPickerDialog request;
    request.partLabel = partLabel(part);
    request.sounds = m_soundList.sounds();
    request.designsLibrary = synth_model::designedLibraryName;
    const Json favourites = context_.settings.get("synthFavorites");
    if (favourites.is_array())
        for (const Json& entry : favourites)
            if (entry.is_string())
                request.favourites.insert(entry.get<std::string>());
    if (const auto sound = partSound(part))
        request.current = *sound;
    const auto chosen = m_services.runPatchPicker(request);
    if (!chosen || !mounted())
        return;
    setStateAndNotify([&] { currentPart = part; });
    pickSoundForPart(*chosen);
    setStateAndNotify([&] { m_play.statusText = partLabel(part) + ": " + chosen->name; });
}

std::optional<synth_model::SynthPatch> SynthScreenState::patchForSound(const SynthSound* sound) const
{
    if (!sound || sound->library != synth_model::designedLibraryName)
        return std::nullopt;
    const Json designs = context_.settings.get("toneDesigns");
    if (!designs.is_object() || !designs.contains(sound->name) || !designs[sound->name].is_object())
        return std::nullopt;
    try {
        return synth_model::SynthPatch::fromJson(designs[sound->name]);
    }
    catch (const std::exception&) {
        return std::nullopt;
    }
}

void SynthScreenState::applyPatchVoice(int part, const synth_model::SynthPatch& patch)
{
    if (!validPart(part))
        return;
    auto& p = m_play.parts[static_cast<std::size_t>(part)];
    p.voice = patch.voice.copy();
    if (auto bend = m_tonePreview.patchBendSettings(patch, p.bend))
        p.bend = *bend;
}

bool SynthScreenState::partHasSetSoundDetails(int part) const
{
    const auto sound = partSound(part);
    return sound && sound->fromSet && sound->soundEntry && sound->resourceIndex;
}

void SynthScreenState::showPartSoundDetails(int part)
{
    if (!validPart(part) || !m_services.runSoundViewer || !partHasSetSoundDetails(part))
        return;
    const auto sound = partSound(part);
    SoundViewerRequest request{sound->resourceIndex, *sound->soundEntry, {}};
    const std::optional<synth_model::StatusText> status = m_play.currentStatus();
    runWithBusyOverlay(
        synth_model::StatusText{"Po lexohet ku e përdor seti..."},
        [request = std::move(request), status, this](const BusyJob&) mutable -> BusyApply {
            // A set whose banks do not read still opens the Sound, without its places; the error shows.
            std::exception_ptr error;
            try {
                request.usageLines = setUsageLines(request.index, request.sound);
            }
            catch (const std::exception&) {
                error = std::current_exception();
            }
            return [this, request = std::move(request), status, error](const BusyFinish& finish) {
                finish(error ? std::nullopt : status, error);
                deferIfMounted([this, request] {
                    m_services.runSoundViewer(request);
                    if (takeKeysFocus)
                        takeKeysFocus();
                });
            };
        },
        false);
}

void SynthScreenState::choosePatchForPart(const std::optional<synth_model::SynthPatch>& patch)
{
    if (!m_services.runToneGenerator)
        return;
    ToneGeneratorRequest request;
    request.preview = m_tonePreview.makeHooks();
    request.designsFolder = synth_model::synthDesignsFolder();
    request.patch = patch;
    request.sounds = [this, alive = std::weak_ptr<bool>(m_mounted)] {
        const auto m = alive.lock();
        return m && *m ? m_soundList.sounds() : std::vector<SynthSound>{};
    };
    request.sampleZones = [this, alive = std::weak_ptr<bool>(m_mounted)](
                              const std::string& key) -> std::function<synth_engine::ZoneList(int, int)> {
        const auto m = alive.lock();
        if (!m || !*m)
            return {};
        for (const auto& sound : m_soundList.sounds())
            if (sound.libraryKey() == key)
                return sound.zoneSource;
        return {};
    };
    request.openSampler =
        [this, alive = std::weak_ptr<bool>(m_mounted)](std::function<void(std::optional<SynthSound>)> done) {
            const auto m = alive.lock();
            if (!m || !*m || !m_services.runSamplerDialog) {
                done(std::nullopt);
                return;
            }
            sampler::SamplerDialogInputs inputs;
            inputs.preview = m_tonePreview.makeHooks();
            inputs.libraryFolder = synth_model::synthDesignsFolder();
            // The same sets as the Sampler opened from the library: a set's multisample can be taken from here too.
            inputs.openSets = m_soundLibrary.samplerOpenSets();
            const auto saved = m_services.runSamplerDialog(std::move(inputs));
            if (!saved || !mounted()) {
                done(std::nullopt);
                return;
            }
            m_soundLibrary.addLibraryFile(saved->string(), std::move(done));
        };
    request.partLabel = partLabel(currentPart);

    setStateAndNotify([&] { toneGeneratorOpen = true; });
    std::optional<std::string> saved;
    try {
        saved = m_services.runToneGenerator(std::move(request));
    }
    catch (...) {
        toneGeneratorOpen = false;
        m_tonePreview.load(nullptr, std::nullopt);
        throw;
    }
    toneGeneratorOpen = false;
    m_tonePreview.load(nullptr, std::nullopt);
    if (!mounted())
        return;
    if (!saved) {
        setStateAndNotify({});
        return;
    }

    m_soundList.invalidate();
    const auto& list = m_soundList.sounds();
    const auto found = std::find_if(list.begin(), list.end(), [&](const SynthSound& s) {
        return s.library == synth_model::designedLibraryName && s.name == *saved;
    });
    std::shared_ptr<const SynthSound> sound =
        found != list.end() ? std::make_shared<const SynthSound>(*found) : nullptr;
    const auto tone = patchForSound(sound.get());
    const int part = currentPart;
    setStateAndNotify([&] {
        m_browser.showLibrary(synth_model::designedLibraryName);
        if (sound) {
            setPartSound(part, sound);
            m_play.parts[static_cast<std::size_t>(part)].on = true;
            if (tone)
                applyPatchVoice(part, *tone);
        }
        const std::string category = tone && !tone->cat.empty() ? tr(tone->cat) : tr("Pa kategori");
        const std::string where = "Vex Synth › " + tr("Biblioteka \"Vex Patches\"") + " › " + category + " › " + *saved;
        m_play.showStatus(
            {"Tingulli \"{n}\" u ruajt te: {w}. U vu te {p}.", {{"n", *saved}, {"w", where}, {"p", partLabel(part)}}});
    });
    pushPartToEngine(part);
}

std::vector<SynthScreenState::IsoPartChoice> SynthScreenState::isoPartChoices() const
{
    std::vector<IsoPartChoice> choices;
    for (int part = 0; part < partCount; ++part) {
        const bool playable = partUsable(part) && m_play.parts[static_cast<std::size_t>(part)].sound.has_value();
        if (part != m_isoPads.part() && !playable)
            continue;
        std::string label = tr(partLabel(part));
        if (const auto sound = partSound(part))
            label += " · " + sound->name;
        choices.push_back({part, std::move(label)});
    }
    return choices;
}

} // namespace brovane::synth_screen
