#include "app/synth_window/tone_preview.h"
#include "app/synth_engine/stored_record_error.h"
#include "app/synth_engine/synth_engine.h"
#include "app/synth_model/patch_zone_builder.h"
#include "app/synth_window/call_link.h"

namespace brovane::synth_window {

namespace {

// Counted from zero, as the low four bits of a status byte take it: 0x90 | 15 is 0x9F, a note-on
// for MIDI channel 16.
constexpr int previewChannel = 15;

} // namespace

synth_engine::JoystickSettings storedBendSettings(const shell::AppSettings& settings)
{
    const shell::Json stored = settings.get("synthBend");
    try {
        return synth_engine::JoystickSettings::fromJson(stored.is_object() ? stored : shell::Json::object());
    }
    catch (const synth_engine::StoredRecordError&) {
        // A damaged entry bends by the defaults rather than stopping the preview.
        return {};
    }
}

std::optional<synth_engine::JoystickSettings>
TonePreview::patchBendSettings(const synth_model::SynthPatch& patch,
                               const std::optional<synth_engine::JoystickSettings>& base) const
{
    bool up = false;
    bool down = false;
    for (const auto& [key, oscillator] : patch.special) {
        up = up || (key == "bendUp" && oscillator.isAudible());
        down = down || (key == "bendDown" && oscillator.isAudible());
    }
    if (!up && !down)
        return std::nullopt;
    // Only a side with an audible oscillator is changed below; the other keeps the mode of the
    // base.
    synth_engine::JoystickSettings bend = base ? base->copy() : defaultBendSettings();
    if (up)
        bend.upMode = "osc";
    if (down)
        bend.downMode = "osc";
    return bend;
}

synth_model::TonePreviewHooks TonePreview::makeHooks()
{
    // The dialogs may keep the hooks past the window: a closed window answers "not running" and does nothing.
    // The preview itself lives as long as the window, so the mounted flag is read before `this` is touched.
    const std::weak_ptr<const bool> alive = m_mounted;
    const auto live = [alive] { return stillMounted(alive); };
    synth_model::TonePreviewHooks hooks;
    hooks.isRunning = [this, live] { return live() && m_links.engineOn && m_links.engineOn(); };
    hooks.playNote = [this, live](int note, int velocity, bool on) {
        if (!live())
            return;
        // Straight to the port: a take holds what the keyboard parts played, not the auditions.
        send(on ? std::vector<int>{0x90 | previewChannel, note, velocity}
                : std::vector<int>{0x80 | previewChannel, note, 0});
    };
    hooks.loadTone = [this, live](std::shared_ptr<const synth_engine::SoundSource> source,
                                  std::optional<synth_engine::VoiceGlideSettings> glide) {
        if (!live())
            return;
        load(std::move(source), std::move(glide));
    };
    return hooks;
}

void TonePreview::send(const std::vector<int>& message) const
{
    if (m_links.sendToPort)
        m_links.sendToPort(message);
}

synth_model::EngineAccess TonePreview::engine() const
{
    return m_links.engine ? m_links.engine() : synth_model::EngineAccess();
}

void TonePreview::load(std::shared_ptr<const synth_engine::SoundSource> source,
                       std::optional<synth_engine::VoiceGlideSettings> glide)
{
    const auto& slots = m_slots;
    if (!source) {
        send({0xB0 | previewChannel, 123, 0});
        const auto held = engine();
        slots->previewSound = nullptr;
        return;
    }
    auto sound = std::make_shared<synth_engine::SynthSound>();
    sound->library = source->name();
    sound->name = source->name();
    sound->zoneSource = [source](int key, int velocity) { return source->zonesFor(0, 0, 0, key, velocity, false); };
    auto synth = engine(); // the engine reads the slot as it starts notes
    slots->previewSound = std::move(sound);
    if (synth) {
        synth->setPartVoiceGlide(previewChannel, glide.value_or(synth_engine::VoiceGlideSettings{}));
        std::optional<synth_engine::JoystickSettings> bend;
        if (const auto* patch = dynamic_cast<const synth_model::PatchZoneBuilder*>(source.get()))
            bend = patchBendSettings(patch->patch(), std::nullopt);
        synth->setPartBend(previewChannel, bend ? *bend : defaultBendSettings());
    }
    send({0xC0 | previewChannel, synth_engine::PartSoundSlots::previewProgram});
    send({0xB0 | previewChannel, 91, 40});
    send({0xB0 | previewChannel, 7, 110});
}

} // namespace brovane::synth_window
