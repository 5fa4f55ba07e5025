/*
 * Makes a second, outside engine play what a running SynthEngine plays, and switches between the
 * two. Opening a session describes all parts and settings to the new engine first, then registers
 * its render function, and only then hooks up the MIDI tap and the repeating push. After that,
 * notes reach the engine through the tap, while sounds, settings and the routing table are
 * compared with what was last sent and go out only on a difference. One shared closed flag gates
 * all of this, because the engine instance is freed at close while queued work may still be
 * waiting. The switch at the end owns at most one session and decides from the window's conditions
 * whether it should exist.
 */
#include "app/synth_live/native_engine_session.h"

#include "app/devices/engine_binding.h"
#include "app/synth_engine/engine_vectors.h"
#include "app/synth_engine/synth_engine.h"
#include "platform/dynlib.h"

#include <algorithm>
#include <exception>

namespace brovane::synth_live {

using synth_engine::NativeSynthEngine;
using synth_engine::SynthEngine;

bool setFastEngineCallback(void* render, void* context)
{
    const platform::DynamicLibrary* library = devices::vstLibrary();
    if (library == nullptr)
        return false;
    auto call =
        library->function<std::int32_t (*)(void (*)(void*, std::int16_t*, std::int32_t), void*)>("bv_fast_engine");
    if (call == nullptr)
        return false;
    // Only a return of exactly 1 counts as taken. A null render stays null through the cast, which
    // is how close() unregisters.
    return call(reinterpret_cast<void (*)(void*, std::int16_t*, std::int32_t)>(render), context) == 1;
}

FastEngineHost FastEngineHost::library()
{
    return {[] { return devices::vstLibrary() != nullptr; }, setFastEngineCallback};
}

SoundKey soundKeyOf(const SynthEngine& synth, int channel)
{
    // The mask keeps the index within 16 parts: channel 25 gives 25 & 15 = 9. Channel 9 is drums
    // whatever its bank, and bank MSB 120 makes any other channel drums too.
    const auto& p = synth.parts[static_cast<std::size_t>(channel & 15)];
    return {p.bankMsb, p.bankLsb, p.program, (channel & 15) == 9 || p.bankMsb == 120};
}

PartSoundLookup partSoundLookup(std::shared_ptr<const synth_engine::PartSoundSlots> slots)
{
    // The lambda owns a share of the slots, so they live as long as any copy of the lookup.
    return [slots = std::move(slots)](int program) -> synth_engine::SynthSoundPtr {
        if (!slots)
            return nullptr;
        // Checked before the cast, since a negative program would turn into a huge index.
        if (program >= 0 && program < synth_engine::PartSoundSlots::partCount)
            return slots->sounds[static_cast<std::size_t>(program)];
        if (program == synth_engine::PartSoundSlots::isoPadProgram)
            return slots->isoPadSound;
        if (program == synth_engine::PartSoundSlots::previewProgram)
            return slots->previewSound;
        return nullptr;
    };
}

std::unique_ptr<NativeEngineSession> NativeEngineSession::open(SynthEngine& synth, shell::UiThread& ui,
                                                               RoutingTableBuilder routingTable,
                                                               PartSoundLookup partSoundFor, FastEngineHost host,
                                                               std::shared_ptr<synth_model::EngineGuard> guard)
{
    // An empty loaded function counts as no library, and the answer comes before an instance is
    // made, so there is nothing to free here.
    if (!host.loaded || !host.loaded())
        return nullptr;
    auto engine = NativeSynthEngine::create(synth.outputSampleRate());
    if (!engine)
        return nullptr;
    // The constructor is private, so std::make_unique could not reach it.
    std::unique_ptr<NativeEngineSession> session(new NativeEngineSession(
        synth, ui, std::move(engine), std::move(routingTable), std::move(partSoundFor), std::move(host)));
    // Must be set before the first refreshChannel: hold() reads m_guard, and without it the
    // SynthEngine would be read unguarded.
    session->m_guard = std::move(guard);
    NativeSynthEngine& e = *session->m_engine;
    try {
        for (int c = 0; c < SynthEngine::partCount; ++c)
            session->refreshChannel(c);
        session->pushSettings();
    }
    catch (const std::exception&) {
        // The engine that cannot take a part's sound is freed before the error goes on: a synth start ends with it.
        *session->closed_ = true;
        // With the closed flag already set, the destructor's close() returns at once and the
        // instance is not freed a second time.
        e.free();
        throw;
    }
    // Registered only after every part and setting is in place, so the first rendered block finds
    // a complete engine. On a refusal neither tap nor timer exists yet, so freeing the instance is
    // enough.
    if (!session->m_host.setCallback || !session->m_host.setCallback(e.renderFunction(), e.instance())) {
        *session->closed_ = true;
        e.free();
        return nullptr;
    }
    // The session stays at its heap address when the unique_ptr moves to the caller, so the tap
    // and the timer may keep this raw pointer; close() removes both before the session goes.
    NativeEngineSession* s = session.get();
    {
        // Taken after what was queued for the engine has reached it.
        const auto held = s->hold();
        synth.nativeMidiTap = [s](const std::vector<std::uint8_t>& message) { s->onMidi(message); };
    }
    try {
        s->syncRoutingTable();
    }
    catch (const std::exception&) {
        // Tried again by every push.
    }
    e.attachInput(true);
    // An exception from push() also skips readPeaks() for that tick, so the peaks then keep their
    // previous values.
    s->m_timer = ui.startRepeating(pushInterval, [s] {
        try {
            s->push();
            s->readPeaks();
        }
        catch (const std::exception&) {
            // Ends this push; the next tick pushes what still differs.
        }
    });
    return session;
}

NativeEngineSession::NativeEngineSession(SynthEngine& synth, shell::UiThread& ui,
                                         std::unique_ptr<NativeSynthEngine> engine, RoutingTableBuilder routingTable,
                                         PartSoundLookup partSoundFor, FastEngineHost host)
    : m_synth(synth), ui_(ui), m_engine(std::move(engine)), m_routingTable(std::move(routingTable)),
      m_partSoundFor(std::move(partSoundFor)), m_host(std::move(host))
{
}

NativeEngineSession::~NativeEngineSession()
{
    close();
}

void NativeEngineSession::mapIfChanged(const SoundKey& key)
{
    // The lookup goes by program alone, while the map entry goes by the full key. A key met for
    // the first time is mapped even when its sound is null, because find() then yields end(); the
    // next call compares null with null and returns.
    synth_engine::SynthSoundPtr sound = m_partSoundFor ? m_partSoundFor(key.program) : nullptr;
    const auto found = m_soundMap.find(key);
    if (found != m_soundMap.end() && found->second == sound)
        return;
    // Kept before the mapping, so a mapping that fails is not retried until the sound changes.
    m_soundMap[key] = std::move(sound);
    // refreshChannel() already holds the guard when it gets here, so the guard has to allow nested
    // holds on one thread.
    const auto held = hold();
    m_engine->mapSound(m_synth, key.bankMsb, key.bankLsb, key.program, key.isDrum);
}

void NativeEngineSession::refreshChannel(int channel)
{
    if (*closed_)
        return;
    const auto held = hold();
    mapIfChanged(soundKeyOf(m_synth, channel));
}

void NativeEngineSession::onMidi(const std::vector<std::uint8_t>& m)
{
    if (*closed_ || m.empty())
        return;
    // Splits the status byte: 0x93 gives kind 0x90 and channel 3.
    const int status = m[0];
    const int channel = status & 0x0F;
    const int kind = status & 0xF0;
    try {
        // A note-on with velocity 0 is a note-off in MIDI and needs no sound. For a real one the
        // sound is mapped before the note is sent; if mapping throws, the note is not sent either.
        if (kind == 0x90 && m.size() >= 3 && m[2] > 0)
            refreshChannel(channel);
        m_engine->sendMidi(std::vector<int>(m.begin(), m.end()));
    }
    catch (const std::exception&) {
        // Ends this event for the outside engine; the SynthEngine still takes the message.
    }
    // Program change, or bank select by controller 0 (MSB) or 32 (LSB): {0xB2, 32, 5} refreshes
    // channel 2.
    if (kind == 0xC0 || (kind == 0xB0 && m.size() >= 2 && (m[1] == 0 || m[1] == 32))) {
        // The SynthEngine takes the new bank or program after this tap: map the part once it has.
        ui_.post([this, closed = closed_, channel] {
            if (*closed)
                return;
            try {
                refreshChannel(channel);
            }
            catch (const std::exception&) {
            }
        });
    }
}

bool NativeEngineSession::changed(const std::string& key, const std::vector<double>& list)
{
    auto found = m_pushCache.find(key);
    // Both lists are wrapped with the same first argument, so only their contents decide. A key
    // not yet in the cache counts as changed.
    if (found != m_pushCache.end() && synth_engine::ZoneKey(0, found->second) == synth_engine::ZoneKey(0, list))
        return false;
    m_pushCache[key] = list;
    return true;
}

void NativeEngineSession::syncRoutingTable()
{
    if (*closed_)
        return;
    const std::vector<std::uint8_t>* table = m_routingTable ? m_routingTable() : nullptr;
    // Three states are told apart: outer optional empty means nothing sent yet, inner empty means
    // "no table" was sent, otherwise the bytes sent. A first call without a table therefore still
    // reaches the engine, and a second one returns here.
    if (lastRoutingBytes_ && (table ? *lastRoutingBytes_ && **lastRoutingBytes_ == *table : !*lastRoutingBytes_))
        return;
    lastRoutingBytes_.emplace();
    // Copied, because the builder reuses its buffer and a kept pointer would compare the table
    // with itself.
    if (table)
        *lastRoutingBytes_ = *table;
    m_engine->route(*lastRoutingBytes_);
}

void NativeEngineSession::push()
{
    if (*closed_)
        return;
    syncRoutingTable();
    // The keys are copied out first, so the loop does not walk the map that mapIfChanged() writes
    // to. Only keys already met are checked here; new ones enter through refreshChannel().
    std::vector<SoundKey> keys;
    for (const auto& entry : m_soundMap)
        keys.push_back(entry.first);
    for (const SoundKey& key : keys)
        mapIfChanged(key);
    pushSettings();
}

void NativeEngineSession::pushSettings()
{
    NativeSynthEngine& e = *m_engine;
    const auto held = hold();
    const std::vector<double> scale(m_synth.scaleCents.begin(), m_synth.scaleCents.end());
    if (changed("scale", scale)) {
        // The retune belongs to the new scale and must follow it.
        e.setScale(scale);
        e.retune();
    }
    if (const auto ctl = engineVector(m_synth.controllerResponse); changed("ctl", ctl))
        e.setControllers(ctl);
    if (const auto fx = engineVector(m_synth.effects); changed("fx", fx))
        e.setEffects(fx);
    // The three levels share one cache entry, so a change of one sends all three.
    if (changed("gain", {m_synth.masterVolume, m_synth.harmonyLevel, m_synth.isoPadLevel})) {
        e.setGain(0, m_synth.masterVolume);
        e.setGain(1, m_synth.harmonyLevel);
        e.setGain(2, m_synth.isoPadLevel);
    }
    for (int n = 0; n < SynthEngine::partCount; ++n) {
        // The part number makes the cache keys distinct, as in "bend3".
        const std::string index = std::to_string(n);
        const auto& part = m_synth.parts[static_cast<std::size_t>(n)];
        // A part without an entry sends nothing, and the engine keeps what it had.
        if (const auto voice = m_synth.voiceSettings.find(n); voice != m_synth.voiceSettings.end()) {
            if (const auto v = engineVector(voice->second); changed("voice" + index, v))
                e.setPartVector("ve_set_voice", n, v);
        }
        if (const auto v = engineVector(part.bend); changed("bend" + index, v))
            e.setPartVector("ve_set_bend", n, v);
        if (const auto v = engineVector(m_synth.strips[static_cast<std::size_t>(n)]); changed("strip" + index, v))
            e.setPartVector("ve_set_strip", n, v);
        // The flag is stored as 1 or 0 to fit the list: 25 cents with the scale on is kept as {25,
        // 1}.
        if (changed("tune" + index, {part.tuneCents, part.scaleOn ? 1.0 : 0.0})) {
            e.setFine(n, part.tuneCents);
            e.setTuned(n, part.scaleOn);
        }
    }
}

void NativeEngineSession::readPeaks()
{
    if (*closed_)
        return;
    const auto held = hold();
    // Written back into the SynthEngine, whose own render is not the one heard while a session
    // runs.
    for (int n = 0; n < SynthEngine::partCount; ++n)
        m_synth.partPeaks[static_cast<std::size_t>(n)] = m_engine->peak(n);
    m_synth.outputPeak = m_engine->peak(-1);
}

int NativeEngineSession::voiceCount()
{
    return *closed_ ? 0 : m_engine->voiceCount();
}

void NativeEngineSession::close()
{
    if (*closed_)
        return;
    *closed_ = true;
    // Zero means no timer. It is cancelled early so that no tick comes while the engine is being
    // taken down.
    if (m_timer != 0) {
        ui_.cancel(m_timer);
        m_timer = 0;
    }
    {
        const auto held = hold();
        m_synth.nativeMidiTap = nullptr;
    }
    m_engine->attachInput(false);
    // No render call runs or starts once the audio library has taken the null callback: only then is the
    // instance freed.
    if (m_host.setCallback)
        m_host.setCallback(nullptr, nullptr);
    m_engine->free();
}

NativeEngineSwitch::NativeEngineSwitch(shell::UiThread& ui, RoutingTableBuilder routingTable,
                                       PartSoundLookup partSoundFor, FastEngineHost host)
    : ui_(ui), m_routingTable(std::move(routingTable)), m_partSoundFor(std::move(partSoundFor)), m_host(std::move(host))
{
}

NativeEngineSwitch::~NativeEngineSwitch()
{
    close();
}

void NativeEngineSwitch::close()
{
    if (!m_session)
        return;
    // Moved out first, so active() is already false while the session closes.
    auto ending = std::move(m_session);
    ending->close();
}

int NativeEngineSwitch::voiceCount()
{
    return m_session ? m_session->voiceCount() : 0;
}

void NativeEngineSwitch::syncNativeEngine(const NativeEngineConditions& c)
{
    // Held over the whole switch, so the render thread cannot see it half done.
    const auto holding = c.guard ? synth_model::EngineAccess(c.guard) : synth_model::EngineAccess();
    const bool use = c.useEngine && c.synth != nullptr && c.hasAudioOutput && c.engineStreamOutput && !c.bridgeLinked;
    if (!use) {
        if (!m_session)
            return;
        // The tap goes with the session, so the messages below reach the SynthEngine alone.
        close();
        if (c.synth == nullptr)
            return;
        c.synth->dropReleasedVoices();
        c.synth->loadGovernorOn = c.hasAudioOutput;
        for (int j = 0; j < c.partCount; ++j) {
            // Parts skip drum channel 9: part 8 is channel 8, part 9 is channel 10.
            const auto channel = static_cast<std::uint8_t>(j < 9 ? j : j + 1);
            // Centres the pitch bend (64 * 128 = 8192), then clears the channel pressure.
            c.synth->handleMidi({static_cast<std::uint8_t>(0xE0 + channel), 0, 64});
            c.synth->handleMidi({static_cast<std::uint8_t>(0xD0 + channel), 0});
        }
        return;
    }
    // A running session already has the held notes; going on would strike them again.
    if (m_session)
        return;
    m_session = NativeEngineSession::open(*c.synth, ui_, m_routingTable, m_partSoundFor, m_host, c.guard);
    if (!m_session)
        return;
    c.synth->loadGovernorOn = false;
    for (const HeldPartNote& held : c.heldNotes) {
        const int channel = held.part < 9 ? held.part : held.part + 1;
        const auto& p = c.synth->parts[static_cast<std::size_t>(channel & 15)];
        // The velocity the key was struck with if the SynthEngine kept it, else 100.
        const int velocity = p.hasNoteVelocity(held.note) ? p.noteVelocities[static_cast<std::size_t>(held.note)] : 100;
        std::vector<int> message{0x90 + channel, held.note, velocity};
        // A fourth value is added only for a layer: {0x92, 60, 100, 1}.
        if (held.layerKind > 0)
            message.push_back(held.layerKind);
        try {
            m_session->engine().sendMidi(message);
        }
        catch (const std::exception&) {
        }
    }
}

} // namespace brovane::synth_live
