// Every MIDI message that reaches the synth: the outside engine's shortcut, the controller flood limiter and the
// dispatch by channel role to controls, notes, pressure and the parts.
#include "app/synth_model/native_routing_table.h"
#include "app/synth_model/synth_play_state.h"

#include <algorithm>

namespace brovane::synth_model {

namespace {

// Message kinds are the high four bits of the status byte; the low four bits carry the channel.
constexpr int noteOffKind = 0x80;
constexpr int noteOnKind = 0x90;
constexpr int keyPressureKind = 0xA0;
constexpr int controlKind = 0xB0;
constexpr int programKind = 0xC0;
constexpr int channelPressureKind = 0xD0;
constexpr int bendKind = 0xE0;

// The flood limiter lets four messages of one stream through at once, then earns one more every 6
// ms, about 166 a second.
constexpr int burst = 4;
constexpr std::int64_t microsPerCredit = 6000;

int kindOf(const std::vector<int>& message)
{
    return message[0] & 0xF0;
}

// A note-on with velocity 0 is a release in MIDI. The test reads message[2], so a note-on must
// have its three bytes before it gets here.
bool isNoteOff(const std::vector<int>& message)
{
    return kindOf(message) == noteOffKind || (kindOf(message) == noteOnKind && message[2] == 0);
}

} // namespace

bool NativeRoutingTable::handlesMessage(const std::vector<std::uint8_t>& table, const std::vector<int>& message)
{
    if (message.size() < 2 || table.size() <= breathControllerAt || table[activeAt] == 0)
        return false;
    const int channel = message[0] & 0x0F;
    // One byte per channel follows the first entry of the table; a zero there leaves the whole
    // channel to this program.
    if (table[1 + static_cast<std::size_t>(channel)] == 0)
        return false;
    const int kind = message[0] & 0xF0;
    // On a listened channel bends and both kinds of pressure are claimed without a look at the
    // controller list. Notes and program changes are never claimed.
    if (kind == bendKind || kind == channelPressureKind || kind == keyPressureKind)
        return true;
    if (kind != controlKind)
        return false;
    const int controller = std::clamp(message[1], 0, 127);
    return table[controllersAt + static_cast<std::size_t>(controller)] == 1 || controller == table[breathControllerAt];
}

void SynthPlayState::handleBreathPortMidi(const std::vector<int>& message)
{
    // Only the breath controller passes from this port, whatever its channel; everything else is
    // dropped.
    const bool listened =
        message.size() >= 3 && kindOf(message) == controlKind && message[1] == engineBreathController(false);
    if (!listened)
        return;
    handleMidiInput(message);
}

void SynthPlayState::handleMidiInput(const std::vector<int>& message)
{
    if (message.empty())
        return;
    const auto* table = m_link.nativeRoutingBytes ? m_link.nativeRoutingBytes() : nullptr;
    if (SynthWindowLink::ask(m_link.fromNativeInput) && table != nullptr &&
        NativeRoutingTable::handlesMessage(*table, message)) {
        // The outside engine plays it; only the displays follow.
        ++midiActivity;
        // The curve is applied for its effect on the displays and its result dropped, since
        // sending it as dispatchMidi does would sound the pressure twice. handlesMessage has
        // already required two bytes, so message[1] exists.
        const int kind = kindOf(message);
        const auto& response = controllerResponse();
        if (kind == controlKind && message.size() >= 3 && response.breathActive() &&
            message[1] == response.sourceController())
            breathLevel = message[2] / 127.0;
        else if (kind == channelPressureKind)
            applyControllerCurve(message[1]);
        else if (kind == keyPressureKind && message.size() >= 3)
            applyControllerCurve(message[2]);
        return;
    }
    // Only presses can be taken elsewhere. Releases go on, so a note that began here still gets
    // its end.
    if (kindOf(message) == noteOnKind && message.size() >= 3 && message[2] > 0 &&
        SynthWindowLink::ask(m_link.noteOnTakenElsewhere))
        return;
    ++midiActivity;
    if (limitFlood(message))
        return;
    dispatchMidi(message);
}

// Returns true when the message was kept back for the timer, false when the caller must dispatch
// it now. Notes and program changes are never held, as losing or merging one would change what
// plays.
bool SynthPlayState::limitFlood(const std::vector<int>& message)
{
    const int kind = kindOf(message);
    if (message.size() < 2 ||
        (kind != keyPressureKind && kind != controlKind && kind != channelPressureKind && kind != bendKind))
        return false;
    const int status = message[0] & 0xFF;
    // Controllers and key pressure are limited per controller or key, so controller 11 on the
    // first channel is 176 * 256 + 11 = 45067. For bends and channel pressure the next byte is a
    // value, not an address, and stays out of the key.
    const int key = kind == controlKind || kind == keyPressureKind ? status * 256 + message[1] : status * 256;
    const std::int64_t now =
        std::chrono::duration_cast<std::chrono::microseconds>(m_clock.now() - m_ccClockStart).count();
    const auto seen = m_ccLastSeen.find(key);
    // A new stream starts with full credit. After four messages at the same instant it has 0; 3 ms
    // later it has 0.5, still too little, and after 6 ms it has 1.
    const double credit =
        seen == m_ccLastSeen.end()
            ? burst
            : std::min<double>(burst, m_ccCredit[key] + static_cast<double>(now - seen->second) / microsPerCredit);
    m_ccLastSeen[key] = now;
    const auto held =
        std::find_if(m_ccPending.begin(), m_ccPending.end(), [&](const auto& e) { return e.first == key; });
    // Credit alone is not enough: while an older message of the same stream waits, a newer one
    // sent directly would be followed by the old value at the flush.
    if (credit >= 1 && held == m_ccPending.end()) {
        m_ccCredit[key] = credit - 1;
        return false;
    }
    m_ccCredit[key] = credit;
    // The newest value replaces the waiting one in its place, so streams keep the order in which
    // they were first held.
    if (held != m_ccPending.end()) {
        held->second = message;
        ++ccCoalesced;
    }
    else {
        m_ccPending.emplace_back(key, message);
    }
    // One timer serves all streams and is not restarted by later messages, so a held message waits
    // about 6 ms at most.
    if (!m_ccFlushTimer)
        m_ccFlushTimer = m_clock.startOneShot(std::chrono::milliseconds(6), [this] { flushHeldControllerMessages(); });
    return true;
}

void SynthPlayState::flushHeldControllerMessages()
{
    // Cleared before the dispatch, so a message held during it can start a new timer.
    m_ccFlushTimer.reset();
    // Taken out first: a dispatched control may end in messages that come back here.
    const auto held = std::exchange(m_ccPending, {});
    // The held messages are already taken out, so a synth that is not shown drops them instead of
    // playing them later.
    if (!synthShown())
        return;
    for (const auto& [key, message] : held)
        dispatchMidi(message);
}

void SynthPlayState::emitToAllParts(int kind, const std::vector<int>& data)
{
    for (int part = 0; part < synthPartCount; ++part) {
        std::vector<int> message{kind | partChannel(part)};
        message.insert(message.end(), data.begin(), data.end());
        emitMidi(message);
    }
}

void SynthPlayState::dispatchMidi(const std::vector<int>& message)
{
    if (message.empty())
        return;
    const int kind = kindOf(message);
    const int channel = message[0] & 0x0F;
    // Handled before the running test and the channel roles: a program change can pick a live item
    // while the synth is stopped or the channel is "off".
    if (kind == programKind) {
        if (message.size() >= 2 && synthShown() && SynthWindowLink::ask(m_link.liveMode) && !toneGeneratorOpen())
            SynthWindowLink::run(m_link.goToLiveItem, message[1]);
        return;
    }
    if (message.size() < 2 || !synthShown() || !synthRunning())
        return;
    const auto& map = midiMap();
    const std::string role = map.roleOf(channel);
    if (role == "off")
        return;
    const bool audition = toneGeneratorOpen();
    const bool full = message.size() >= 3;

    // The first taker wins: learning, then the ribbon, then a mapped control, then breath.
    // Controllers nobody takes fall through to the end, where only a few are passed on.
    if (kind == controlKind && full) {
        const int controller = message[1];
        const int value = message[2];
        SynthWindowLink::run(m_link.controllerSeen, controller);
        if (learnController(controller))
            return;
        if (controller == m_settings.getInt("ribbonCc")) {
            applyRibbon(value);
            return;
        }
        if (const auto control = map.controlForCc(controller)) {
            applyControl(*control, value);
            return;
        }
        const bool breath = controller == engineBreathController(true);
        if (breath) {
            breathLevel = value / 127.0;
            // Breath goes out once, on the first channel, not once per part.
            emitMidi({controlKind, controller, value});
            return;
        }
    }

    const bool note = full && (kind == noteOnKind || kind == noteOffKind);
    if (note && !audition) {
        const int key = message[1];
        const bool off = isNoteOff(message);
        // A scan takes only presses. A release is reported to releaseScanKey and then continues,
        // so a note that was sounding is still released.
        if (!off && (harmonyScaleScan || scaleScan) && captureScanKey(key))
            return;
        if (off)
            releaseScanKey(key);
        // A channel tied to one part is served before its role is looked at; velocity 0 stands for
        // the release.
        if (const auto part = map.partForChannel(channel)) {
            playOnSinglePart(*part, key, off ? 0 : keyboardVelocity(message[2]));
            return;
        }
        if (role == "chords") {
            trackChordKey(key, !off);
            return;
        }
        if (role == "iso") {
            // The press toggles the pad and the release does nothing, but both return here so that
            // neither reaches noteOn or noteOff.
            if (!off)
                SynthWindowLink::run(m_link.toggleIsoPad, pitchClass(key));
            return;
        }
    }

    // Must come before the test for three bytes, because channel pressure has only two. It also
    // reaches the parts while the tone generator is open.
    if (kind == channelPressureKind) {
        emitToAllParts(channelPressureKind, {applyControllerCurve(message[1])});
        return;
    }

    // With the tone generator open, notes, controllers and bends go to the audition with the
    // channel bits set to 15, so a note-on leaves as 0x9F. Key pressure is dropped.
    if (audition) {
        if (full && (note || kind == controlKind || kind == bendKind))
            SynthWindowLink::run(m_link.sendAudition, std::vector<int>{kind | 0x0F, message[1], message[2]});
        return;
    }
    if (!full)
        return;
    if (note) {
        const int key = message[1];
        const bool off = isNoteOff(message);
        if (writeHarmonyArmed)
            captureWriteHarmony(key, !off);
        if (off)
            noteOff(key);
        else
            noteOn(key, keyboardVelocity(message[2]));
        return;
    }
    if (kind == keyPressureKind) {
        const int key = message[1];
        for (const int part : partsForKey(key)) {
            // Pressure must name the note the part really sounds. Key 120 on a part offset by 12
            // would be 132, so that part is skipped and the others still get theirs.
            const int sounding = key + partNoteOffset(part);
            if (sounding < 0 || sounding > 127)
                continue;
            const int pressure = controllerResponse().shapeAftertouch(message[2]);
            aftertouchReadout = {message[2], pressure};
            m_readout.notify();
            emitMidi({keyPressureKind | partChannel(part), sounding, pressure});
        }
        return;
    }
    // Of the remaining controllers only sustain (64), expression (11) and modulation (1) reach the
    // parts. A bend needs both data bytes, which together make its 14-bit value.
    if ((kind == controlKind && (message[1] == 64 || message[1] == 11 || message[1] == 1)) || kind == bendKind)
        emitToAllParts(kind, {message[1], message[2]});
}

} // namespace brovane::synth_model
