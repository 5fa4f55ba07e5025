// The window's part actions: which parts play, a part's sound and the pick's preview, the strip's switches and
// levels, the part dialogs and one-touch presets: voices and glide, tune, "Solo oriental", "Pa efekte", the patch
// picker and the hand-over to the tone generator.
#include "app/synth_screen/part_actions.h"

#include "app/synth_engine/synth_engine.h"
#include "app/synth_model/library_banks.h"
#include "app/synth_model/set_synth_sounds.h"
#include "app/synth_model/synth_library.h"
#include "app/synth_model/voice_glide_presets.h"

#include "app/formats/kst_document.h"
#include "app/formats/set_document.h"
#include "app/formats/set_folder.h"
#include "app/merge/set_sound_usage.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace brovane::synth_screen {

namespace {

using synth_engine::SynthSound;
using synth_model::partChannel;
using synth_window::lowerPart;
using synth_window::partCount;
using synth_window::partLabel;
using Json = shell::Json;
using BusyJob = synth_window::SynthWindow::BusyJob;
using BusyApply = synth_window::SynthWindow::BusyApply;
using BusyFinish = synth_window::SynthWindow::BusyFinish;

constexpr std::chrono::milliseconds auditionLength{600};

bool validPart(int part)
{
    return part >= 0 && part < partCount;
}

synth_model::PartSound partSoundOf(const SynthSound& sound)
{
    synth_model::PartSound part;
    part.key = sound.libraryKey();
    part.origin = sound.fromSet         ? synth_model::PartSound::Origin::OpenedSet
                  : sound.isKorgFactory ? synth_model::PartSound::Origin::Factory
                                        : synth_model::PartSound::Origin::Library;
    part.program = sound.programCode;
    part.drumKit = sound.isDrum;
    return part;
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

PartActions::PartActions(shell::PageContext& context, const synth_window::SynthWindowServices& services,
                         synth_model::SynthPlayState& play, synth_engine::PartSoundSlots& slots, int& currentPart,
                         std::weak_ptr<const bool> alive, Links links)
    : m_context(context), m_services(services), m_play(play), m_slots(slots), m_currentPart(currentPart),
      m_alive(std::move(alive)), m_links(std::move(links))
{
}

PartActions::~PartActions()
{
    if (m_auditionTimer)
        m_context.uiThread.cancel(*m_auditionTimer);
}

bool PartActions::mounted() const
{
    const auto m = m_alive.lock();
    return m && *m;
}

// ---- Which parts play ----

bool PartActions::korgSetInUse() const
{
    return m_keyboardSetName.has_value() || m_links.setLibrariesOpen() ||
           !synth_model::openSetResourceIndexes().empty();
}

bool PartActions::lowerPartOn() const
{
    if (!m_links.liveMode() && korgSetInUse())
        return true;
    return m_play.lowerOn;
}

bool PartActions::partUsable(int part) const
{
    return (part >= 0 && part < m_play.uppersInUse) || (part == lowerPart && lowerPartOn());
}

std::vector<int> PartActions::activePartIndexes() const
{
    std::vector<int> parts;
    for (int j = 0; j < m_play.uppersInUse; ++j)
        parts.push_back(j);
    if (lowerPartOn())
        parts.push_back(lowerPart);
    return parts;
}

void PartActions::selectPart(int part)
{
    if (part < 0 || part >= partCount || part == m_currentPart)
        return;
    m_links.change([&] { m_currentPart = part; });
}

double PartActions::partTuneCents(int fine) const
{
    return static_cast<double>(fine) + static_cast<double>(m_context.settings.getInt("synthTuneCents"));
}

// ---- A part's sound ----

void PartActions::setPartSound(int part, synth_engine::SynthSoundPtr sound, std::function<void(int)> ready)
{
    if (part < 0 || part >= partCount)
        return;
    auto& p = m_play.parts[static_cast<std::size_t>(part)];
    p.sound = sound ? std::optional(partSoundOf(*sound)) : std::nullopt;
    // A sound read from a drive: its samples' first pages are fetched ahead so the first notes do not wait.
    if (sound && !sound->fromSet)
        if (auto bank = synth_model::streamedLibraryBank(sound->library))
            synth_model::prefetchSamplePages(m_context.tasks, bank->prefetchRanges(sound->programCode, sound->program),
                                             bank);
    // A designed patch makes its zone records on a worker, so the render thread only copies them.
    if (sound && !sound->fromSet && sound->prepareZones)
        shell::runTask<bool>(
            m_context.tasks,
            [sound](const shell::ProgressReport&) {
                sound->prepareZones();
                return true;
            },
            {}, [](shell::TaskResult<bool>) {});
    // A sound of an opened Korg set: its samples are decoded ahead on workers, then its zone records are made on a
    // worker too, so its notes find them ready and the render thread only copies them. `ready` hears of it back here.
    const bool loadsSamples = sound && sound->fromSet && sound->resourceIndex;
    // The engine reads the slots as it starts notes.
    {
        const auto held = m_links.engine();
        m_slots.sounds[static_cast<std::size_t>(part)] = sound;
    }
    if (loadsSamples)
        synth_engine::SetSoundSource(sound->resourceIndex)
            .loadSamplesFor(sound->programCode >> 7, sound->programCode & 127, sound->program, m_context.tasks,
                            [tasks = &m_context.tasks, sound, ready = std::move(ready)](int loaded) {
                                shell::runTask<int>(
                                    *tasks,
                                    [sound, loaded](const shell::ProgressReport&) {
                                        if (sound->prepareZones)
                                            sound->prepareZones();
                                        return loaded;
                                    },
                                    {},
                                    [ready](shell::TaskResult<int> result) {
                                        if (!ready)
                                            return;
                                        // Records that could not be made leave the notes to the worker the note
                                        // path asks; the sound is as ready as it gets.
                                        int count = 0;
                                        try {
                                            count = result.get();
                                        }
                                        catch (const std::exception&) {
                                        }
                                        ready(count);
                                    });
                            });
    else if (ready)
        ready(0);
}

void PartActions::setAuditionOnPick(bool on)
{
    m_links.change([&] { m_auditionOnPick = on; });
}

void PartActions::cancelAudition()
{
    if (m_auditionTimer)
        m_context.uiThread.cancel(*m_auditionTimer);
    m_auditionTimer.reset();
    // The note of the last pick still sounds: it ends now rather than hanging.
    if (auto off = std::exchange(m_auditionNoteOff, std::nullopt))
        m_links.sendToPort(*off);
}

void PartActions::forgetAudition()
{
    if (m_auditionTimer)
        m_context.uiThread.cancel(*m_auditionTimer);
    m_auditionTimer.reset();
    m_auditionNoteOff.reset();
}

void PartActions::pickSoundForPart(const SynthSound& sound)
{
    const int p = m_currentPart;
    auto shared = std::make_shared<const SynthSound>(sound);
    const auto patch = patchForSound(shared.get());
    // A set Sound is previewed once its samples are decoded and its records made: a note before that would find
    // nothing to play on the render thread.
    const bool waitsForSamples = shared->fromSet && shared->resourceIndex;
    const bool preview = m_auditionOnPick && m_links.engineOn();
    std::function<void(int)> ready;
    if (waitsForSamples && preview)
        ready = [this, alive = m_alive, p, shared](int) {
            if (const auto m = alive.lock(); m && *m)
                m_links.defer([this, p, shared] { auditionPick(p, shared); });
        };
    m_links.change([&] {
        setPartSound(p, shared, std::move(ready));
        m_play.parts[static_cast<std::size_t>(p)].on = true;
        if (patch)
            applyPatchVoice(p, *patch);
        m_keyboardSetName.reset();
    });
    if (patch)
        m_links.pushPart(p);
    if (!preview)
        return;
    cancelAudition();
    if (!waitsForSamples)
        auditionPick(p, shared);
}

void PartActions::auditionPick(int p, const synth_engine::SynthSoundPtr& sound)
{
    // The choice may have changed, or the synth stopped, while the samples were read.
    if (!m_links.engine() || !m_auditionOnPick || m_links.partSound(p) != sound)
        return;
    const auto& part = m_play.parts[static_cast<std::size_t>(p)];
    const int base = part.sound && part.sound->isDrumKit() ? 38 : 60;
    const int note = std::clamp(base + 12 * part.oct, 0, 127);
    cancelAudition();
    const int channel = partChannel(p);
    m_links.sendToPort({0x90 | channel, note, m_links.velocity()});
    m_auditionNoteOff = std::vector<int>{0x80 | channel, note, 0};
    m_auditionTimer = m_context.uiThread.startOneShot(auditionLength, [this, alive = m_alive] {
        const auto m = alive.lock();
        if (!m || !*m)
            return;
        m_auditionTimer.reset();
        if (auto off = std::exchange(m_auditionNoteOff, std::nullopt))
            m_links.sendToPort(*off);
    });
}

// ---- The strip's switches and levels ----

void PartActions::setPartOn(int part, bool on)
{
    if (part < 0 || part >= partCount || !m_play.parts[static_cast<std::size_t>(part)].sound)
        return;
    m_links.change([&] { m_play.parts[static_cast<std::size_t>(part)].on = on; });
}

void PartActions::setPartVolume(int part, double value)
{
    auto& p = m_play.parts[static_cast<std::size_t>(part)];
    m_links.change([&] { p.vol = std::clamp(static_cast<int>(std::lround(value)), 0, 127); });
    m_links.emit({0xB0 | partChannel(part), 7, p.vol});
}

void PartActions::setPartPan(int part, double value)
{
    auto& p = m_play.parts[static_cast<std::size_t>(part)];
    m_links.change([&] { p.pan = std::clamp(static_cast<int>(std::lround(value)), 0, 127); });
    m_links.emit({0xB0 | partChannel(part), 10, p.pan});
}

void PartActions::stepPartOctave(int part, int step)
{
    m_links.change([&] {
        auto& p = m_play.parts[static_cast<std::size_t>(part)];
        p.oct = std::clamp(p.oct + step, -3, 3);
    });
}

void PartActions::setPartCc(int part, int controller, int value)
{
    auto& p = m_play.parts[static_cast<std::size_t>(part)];
    if (controller == 5) {
        synth_engine::VoiceGlideSettings mode = p.voice;
        mode.glide = std::clamp(value, 0, 127);
        m_links.applyVoiceGlide(part, mode);
        return;
    }
    m_links.change([&] { p.setController(controller, value); });
    m_links.emit({0xB0 | partChannel(part), controller, p.controller(controller)});
}

void PartActions::setPartMono(int part, bool on)
{
    synth_engine::VoiceGlideSettings mode = m_play.parts[static_cast<std::size_t>(part)].voice;
    mode.mono = on;
    mode.legato = on ? mode.legato : false;
    m_links.applyVoiceGlide(part, mode);
}

// ---- Part dialogs and one-touch presets ----

void PartActions::openVoiceGlideDialog(int part, bool otherSettingsOnly)
{
    if (!validPart(part) || !m_services.runVoiceGlideDialog)
        return;
    synth_window::VoiceGlideRequest request;
    request.part = part;
    request.title = otherSettingsOnly ? tr("{p}: Rregullime të tjera të portamentos", {{"p", partLabel(part)}})
                                      : tr("{p}: Glide dhe zërat", {{"p", partLabel(part)}});
    request.settings = m_play.parts[static_cast<std::size_t>(part)].voice.copy();
    request.otherSettingsOnly = otherSettingsOnly;
    const auto chosen = m_services.runVoiceGlideDialog(request);
    if (chosen && mounted())
        m_links.applyVoiceGlide(part, *chosen);
}

void PartActions::openTuneDialog(int part)
{
    if (validPart(part) && m_services.runTuneDialog)
        m_services.runTuneDialog(part);
}

void PartActions::setPartFine(int part, int cents)
{
    if (!validPart(part))
        return;
    auto& p = m_play.parts[static_cast<std::size_t>(part)];
    m_links.change([&] { p.fine = std::clamp(cents, -100, 100); });
    // The engine renders on this thread between blocks: the part's tune is taken at the next block, sounding
    // voices included.
    if (auto e = m_links.engine())
        e->setPartTuneCents(partChannel(part), partTuneCents(p.fine));
}

void PartActions::applySoloOriental(int part)
{
    if (!validPart(part))
        return;
    m_play.allNotesOff();
    auto& p = m_play.parts[static_cast<std::size_t>(part)];
    m_links.change([&] {
        if (auto solo = synth_model::voiceGlidePreset("Solo Legato"))
            p.voice = *solo;
        for (const auto& [controller, value] : {std::pair{1, 70}, {91, 52}, {94, 22}, {93, 0}, {72, 70}})
            p.setController(controller, value);
        m_play.showStatus({"{p}: Solo oriental: Mono, Glide, vibrato që vjen me vonesë, reverb dhe jehonë e "
                           "lehtë. Luaj ngadalë e lidhur.",
                           {{"p", partLabel(part)}}});
    });
    m_links.pushPart(part);
}

void PartActions::resetPartEffects(int part)
{
    if (!validPart(part))
        return;
    auto& p = m_play.parts[static_cast<std::size_t>(part)];
    m_links.change([&] {
        p.cc = synth_model::defaultPartControllers();
        p.voice = synth_engine::VoiceGlideSettings{};
    });
    m_links.pushPart(part);
}

void PartActions::browseSoundForPart(int part)
{
    if (!validPart(part) || !m_services.runPatchPicker)
        return;
    m_links.change([&] { m_currentPart = part; });
    synth_window::PatchPickerDialog request;
    request.partLabel = partLabel(part);
    request.sounds = m_links.sounds();
    request.designsLibrary = synth_model::designedLibraryName;
    const Json favourites = m_context.settings.get("synthFavorites");
    if (favourites.is_array())
        for (const Json& entry : favourites)
            if (entry.is_string())
                request.favourites.insert(entry.get<std::string>());
    if (const auto sound = m_links.partSound(part))
        request.current = *sound;
    const auto chosen = m_services.runPatchPicker(request);
    if (!chosen || !mounted())
        return;
    m_links.change([&] { m_currentPart = part; });
    pickSoundForPart(*chosen);
    m_links.change([&] { m_play.statusText = partLabel(part) + ": " + chosen->name; });
}

std::optional<synth_model::SynthPatch> PartActions::patchForSound(const SynthSound* sound) const
{
    if (!sound || sound->library != synth_model::designedLibraryName)
        return std::nullopt;
    const Json designs = m_context.settings.get("toneDesigns");
    if (!designs.is_object() || !designs.contains(sound->name) || !designs[sound->name].is_object())
        return std::nullopt;
    try {
        return synth_model::SynthPatch::fromJson(designs[sound->name]);
    }
    catch (const std::exception&) {
        return std::nullopt;
    }
}

void PartActions::applyPatchVoice(int part, const synth_model::SynthPatch& patch)
{
    if (!validPart(part))
        return;
    auto& p = m_play.parts[static_cast<std::size_t>(part)];
    p.voice = patch.voice.copy();
    if (auto bend = m_links.patchBend(patch, p.bend))
        p.bend = *bend;
}

bool PartActions::partHasSetSoundDetails(int part) const
{
    const auto sound = m_links.partSound(part);
    return sound && sound->fromSet && sound->soundEntry && sound->resourceIndex;
}

void PartActions::showPartSoundDetails(int part)
{
    if (!validPart(part) || !m_services.runSoundViewer || !partHasSetSoundDetails(part))
        return;
    const auto sound = m_links.partSound(part);
    synth_window::SoundViewerRequest request{sound->resourceIndex, *sound->soundEntry, {}};
    const std::optional<synth_model::StatusText> status = m_play.currentStatus();
    m_links.runBusy(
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
                m_links.defer([this, request] {
                    m_services.runSoundViewer(request);
                    if (m_links.takeKeysFocus)
                        m_links.takeKeysFocus();
                });
            };
        },
        false);
}

void PartActions::choosePatchForPart(const std::optional<synth_model::SynthPatch>& patch)
{
    if (!m_services.runToneGenerator)
        return;
    synth_window::ToneGeneratorRequest request;
    request.preview = m_links.previewHooks();
    request.designsFolder = synth_model::synthDesignsFolder();
    request.patch = patch;
    request.sounds = [this, alive = m_alive] {
        const auto m = alive.lock();
        return m && *m ? m_links.sounds() : std::vector<SynthSound>{};
    };
    request.sampleZones = [this,
                           alive = m_alive](const std::string& key) -> std::function<synth_engine::ZoneList(int, int)> {
        const auto m = alive.lock();
        if (!m || !*m)
            return {};
        for (const auto& sound : m_links.sounds())
            if (sound.libraryKey() == key)
                return sound.zoneSource;
        return {};
    };
    request.openSampler = [this, alive = m_alive](std::function<void(std::optional<SynthSound>)> done) {
        const auto m = alive.lock();
        if (!m || !*m || !m_services.runSamplerDialog) {
            done(std::nullopt);
            return;
        }
        sampler::SamplerDialogInputs inputs;
        inputs.preview = m_links.previewHooks();
        inputs.libraryFolder = synth_model::synthDesignsFolder();
        // The same sets as the Sampler opened from the library: a set's multisample can be taken from here too.
        inputs.openSets = m_links.samplerOpenSets();
        const auto saved = m_services.runSamplerDialog(std::move(inputs));
        if (!saved || !mounted()) {
            done(std::nullopt);
            return;
        }
        m_links.addLibraryFile(saved->string(), std::move(done));
    };
    request.partLabel = partLabel(m_currentPart);

    m_links.change([&] { m_toneGeneratorOpen = true; });
    std::optional<std::string> saved;
    try {
        saved = m_services.runToneGenerator(std::move(request));
    }
    catch (...) {
        m_toneGeneratorOpen = false;
        m_links.endPreview();
        throw;
    }
    m_toneGeneratorOpen = false;
    m_links.endPreview();
    if (!mounted())
        return;
    if (!saved) {
        m_links.change({});
        return;
    }

    m_links.invalidateSounds();
    const auto& list = m_links.sounds();
    const auto found = std::find_if(list.begin(), list.end(), [&](const SynthSound& s) {
        return s.library == synth_model::designedLibraryName && s.name == *saved;
    });
    std::shared_ptr<const SynthSound> sound =
        found != list.end() ? std::make_shared<const SynthSound>(*found) : nullptr;
    const auto tone = patchForSound(sound.get());
    const int part = m_currentPart;
    m_links.change([&] {
        m_links.showLibrary(synth_model::designedLibraryName);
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
    m_links.pushPart(part);
}

} // namespace brovane::synth_screen
