/*
 * Turns note messages and button actions into two outputs: a right-hand part sent to a MIDI port,
 * and the chord, element, tempo and mix that drive a style playback. Notes from the screen, the
 * computer keys and the MIDI input meet in handleNoteMessage, which splits them by pitch. Settings
 * are stored here first and forwarded if a playback exists; startStop applies the stored ones when
 * it starts. The port and the playback are created on demand, and close() ends both. Changes reach
 * the page through one listener list, with a repeating timer polling the beat and element while
 * the style runs.
 */
#include "app/players/virtual_arranger.h"

#include "app/formats/style_content.h"
#include "app/shell/translate.h"
#include "app/shell/translator.h"
#include "app/shell/user_error.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace brovane::players {

const std::array<ArrangerProgram, 10>& arrangerPrograms()
{
    static const std::array<ArrangerProgram, 10> programs{{{0, "Piano"},
                                                           {4, "E. Piano"},
                                                           {16, "Organ"},
                                                           {21, "Accordion"},
                                                           {24, "Guitar"},
                                                           {48, "Strings"},
                                                           {61, "Brass"},
                                                           {65, "Sax"},
                                                           {73, "Flute"},
                                                           {80, "Lead"}}};
    return programs;
}

// The numbers are element indexes as the sequencer counts them, not button positions, so a group
// can hold distant ones: "Count In" is 12 beside 4 and 5.
const std::vector<ArrangerElementGroup>& arrangerElementGroups()
{
    static const std::vector<ArrangerElementGroup> groups{
        {"INTRO", {{4, "Intro 1"}, {5, "Intro 2"}, {12, "Count In"}}},
        {"VARIATION", {{0, "Var 1"}, {1, "Var 2"}, {2, "Var 3"}, {3, "Var 4"}}},
        {"FILL", {{6, "Fill 1"}, {7, "Fill 2"}, {13, "Fill 3"}, {14, "Fill 4"}, {10, "Break"}}},
        {"ENDING", {{8, "Ending 1"}, {9, "Ending 2"}, {11, "Ending 3"}}},
    };
    return groups;
}

std::string_view arrangerElementName(int element)
{
    const auto& names = formats::kStyleElementNames;
    return element >= 0 && element < static_cast<int>(names.size()) ? names[static_cast<std::size_t>(element)] : "";
}

// A character's position in the string is its distance in semitones from note 60, black keys
// included: 'A' gives 60, 'W' 61 and 'K', at position 12, gives 72.
std::optional<int> arrangerKeyNotes(char key)
{
    static constexpr std::string_view keys = "AWSEDFTGYHUJKOL";
    const auto at = keys.find(key);
    if (key == '\0' || at == std::string_view::npos)
        return std::nullopt;
    return 60 + static_cast<int>(at);
}

VirtualArrangerState::VirtualArrangerState(shell::UiThread& ui, const shell::Translator& translate,
                                           std::shared_ptr<const formats::SetStyle> style, Outputs outputs, Input input)
    : m_ui(ui), m_translate(translate), m_style(std::move(style)), m_outputs(std::move(outputs)),
      m_tempo(initialStyleTempo(m_style.get()))
{
    if (input.in && input.saved) {
        const std::vector<std::string> names = input.in->devices();
        // The input is matched by exact name and opened by its position in the list. A saved
        // device that is absent leaves the state without an input and sets no error.
        if (const auto at = std::find(names.begin(), names.end(), *input.saved); at != names.end()) {
            try {
                // The weak token expires with this object, so a late callback does not touch freed
                // memory.
                m_input = input.in->listen(static_cast<int>(at - names.begin()),
                                           [this, alive = std::weak_ptr<int>(m_alive)](const devices::MidiMessage& m) {
                                               if (!alive.expired())
                                                   handleNoteMessage(m);
                                           });
            }
            catch (const std::exception& e) {
                m_error = shell::translatedUserError(m_translate, e);
            }
        }
    }
}

VirtualArrangerState::~VirtualArrangerState()
{
    close();
}

void VirtualArrangerState::close()
{
    if (!m_open)
        return;
    // Cleared before anything is torn down, so notes arriving from here on are ignored and the
    // output cannot be reopened. It also makes a second call, such as the destructor's, do
    // nothing.
    m_open = false;
    if (m_display != 0) {
        m_ui.cancel(m_display);
        m_display = 0;
    }
    // The playback sends through a raw pointer to the port, so it has to halt before the port is
    // closed below.
    if (m_playback)
        m_playback->halt();
    if (m_input) {
        m_input->close();
        m_input.reset();
    }
    if (std::unique_ptr<devices::MidiOutPort> port = std::move(m_port)) {
        try {
            port->close();
        }
        catch (const std::exception&) {
            // The page is gone: nobody is left to read why.
        }
    }
}

void VirtualArrangerState::setError(std::optional<std::string> text)
{
    m_error = std::move(text);
    m_changes.notify();
}

// Returns the port already open, or opens one; null means the state is closed, there is no output
// or opening failed, and the last two set the error text.
devices::MidiOutPort* VirtualArrangerState::openMidiOut()
{
    if (m_port)
        return m_port.get();
    if (!m_open)
        return nullptr;
    const std::vector<std::string> names = m_outputs.list ? m_outputs.list() : std::vector<std::string>{};
    if (names.empty()) {
        setError(m_translate("Asnjë dalje MIDI në këtë kompjuter."));
        return nullptr;
    }
    try {
        std::unique_ptr<devices::MidiOutPort> port = m_outputs.open();
        // 0xCF is a program change on channel 16, so the chosen sound is set before the first
        // note. The port is stored only after this succeeds; if it throws, the next call tries
        // again.
        port->send({0xCF, static_cast<std::uint8_t>(m_upperProgram)});
        m_port = std::move(port);
    }
    catch (const std::exception& e) {
        setError(shell::translatedUserError(m_translate, e));
        return nullptr;
    }
    return m_port.get();
}

// Once a playback exists, right-hand messages go through it, and it sends to the same port; before
// that they go to the port directly, which this may open.
void VirtualArrangerState::sendUpper(const devices::MidiMessage& message)
{
    if (m_playback) {
        m_playback->sendMessage(message);
        return;
    }
    if (devices::MidiOutPort* port = openMidiOut()) {
        try {
            port->send(message);
        }
        catch (const std::exception& e) {
            const shell::FailureText failure = midiOutputFailure(e);
            setError(m_translate(failure.source, failure.params));
        }
    }
}

void VirtualArrangerState::playNote(int note, bool on)
{
    const auto n = static_cast<std::uint8_t>(std::clamp(note, 0, 127));
    handleNoteMessage(on ? devices::MidiMessage{0x90, n, 100} : devices::MidiMessage{0x80, n, 0});
}

void VirtualArrangerState::handleNoteMessage(const devices::MidiMessage& message)
{
    if (message.size() < 3 || !m_open)
        return;
    const int kind = message[0] & 0xF0;
    if (kind != 0x90 && kind != 0x80)
        return;
    const int note = message[1];
    // A note-on with velocity 0 counts as a release, as MIDI defines it.
    const bool on = kind == 0x90 && message[2] > 0;
    // The incoming channel is replaced by 16: note 60 goes out as 0x9F, while 59 is not sent and
    // can only affect the chord.
    if (note >= kSplit)
        sendUpper(on ? devices::MidiMessage{0x9F, message[1], message[2]} : devices::MidiMessage{0x8F, message[1], 0});
    const std::optional<PlayedChord> chord = m_recognizer.handleMessage(message);
    // Sending can fail and notify listeners, and one of them may have closed the state meanwhile.
    if (!m_open)
        return;
    if (on)
        m_held.insert(note);
    else
        m_held.erase(note);
    // applyChord notifies by itself, so each message ends in one notification here.
    if (chord)
        applyChord(*chord);
    else
        m_changes.notify();
}

bool VirtualArrangerState::onKey(char key, bool down, bool repeat)
{
    if (key == ' ') {
        if (down && !repeat) {
            startStop();
            return true;
        }
        return false;
    }
    const std::optional<int> base = arrangerKeyNotes(key);
    if (!base)
        return false;
    // Auto-repeat of a note key is reported as handled but does not strike the note again.
    if (repeat)
        return true;
    if (down) {
        // The shift can carry a key across the split: 'A' one octave down is 48 and feeds the
        // chord instead of the right hand.
        const int note = *base + 12 * m_octave;
        // A note already held from another source is neither restarted nor recorded, so releasing
        // this key does not cut it off.
        if (!m_held.contains(note) && !m_keyNotes.contains(key)) {
            m_keyNotes[key] = note;
            playNote(note, true);
        }
    }
    else if (const auto at = m_keyNotes.find(key); at != m_keyNotes.end()) {
        // The note the key started ends, whatever the octave is now: a shift in between leaves nothing hanging.
        const int note = at->second;
        m_keyNotes.erase(at);
        playNote(note, false);
    }
    return true;
}

bool VirtualArrangerState::isRunning() const
{
    return m_playback && m_playback->sequencer().playing() && !m_playback->paused();
}

void VirtualArrangerState::startStop()
{
    if (!m_open)
        return;
    if (isRunning()) {
        m_playback->halt();
        if (m_display != 0) {
            m_ui.cancel(m_display);
            m_display = 0;
        }
        m_beat = 0;
        m_pending.reset();
        m_changes.notify();
        return;
    }
    devices::MidiOutPort* port = openMidiOut();
    if (!port)
        return;
    // Made once and reused after a stop. The captured port pointer stays valid because m_port is
    // not replaced before close().
    if (!m_playback)
        m_playback = std::make_unique<StylePlayback>(
            m_ui, m_style, [port](const devices::MidiMessage& m) { port->send(m); }, m_tempo);
    m_playback->setTempoBpm(m_tempo);
    m_playback->onError = [this, alive = std::weak_ptr<int>(m_alive)](const shell::FailureText& failure) {
        if (!alive.expired() && m_open)
            setError(m_translate(failure.source, failure.params));
    };
    // Mixer, element and chord changes made before the playback existed were only stored, so they
    // are handed over before it starts.
    applyMixer();
    m_playback->requestElement(m_current);
    m_playback->setChord(m_chord);
    m_error.reset();
    m_playback->start();
    // A playback that stopped without startStop leaves its timer running; cancelling it avoids two
    // at once.
    if (m_display != 0)
        m_ui.cancel(m_display);
    m_display = m_ui.startRepeating(kDisplay, [this] { refreshDisplay(); });
    m_changes.notify();
}

void VirtualArrangerState::refreshDisplay()
{
    if (!m_open || !m_playback)
        return;
    // A beat is 384 ticks and the lamps cycle through four: tick 1920 is beat 5, shown as 1.
    const int beat = static_cast<int>((m_playback->tickCount() / 384) % 4);
    const int element = m_playback->sequencer().elementIndex();
    // The timer fires every 50 ms, so listeners are told only when something visible changed.
    if (beat == m_beat && element == m_current)
        return;
    m_beat = beat;
    // The sequencer decides when the element really changes; the request stays pending until then.
    if (element != m_current) {
        m_current = element;
        m_pending.reset();
    }
    m_changes.notify();
}

// While running, the choice is only pending and the readout shows both names; when stopped, it
// becomes current at once.
void VirtualArrangerState::selectElement(int element)
{
    if (isRunning()) {
        m_pending = element;
    }
    else {
        m_pending.reset();
        m_current = element;
    }
    if (m_playback)
        m_playback->requestElement(element);
    m_changes.notify();
}

void VirtualArrangerState::setTempo(double bpm)
{
    m_tempo = std::clamp(bpm, static_cast<double>(kMinTempo), static_cast<double>(kMaxTempo));
    if (m_playback)
        m_playback->setTempoBpm(m_tempo);
    m_changes.notify();
}

void VirtualArrangerState::applyChord(const PlayedChord& chord)
{
    m_chord = chord;
    if (m_playback)
        m_playback->setChord(chord);
    m_changes.notify();
}

void VirtualArrangerState::setUpperProgram(int program)
{
    m_upperProgram = std::clamp(program, 0, 127);
    sendUpper({0xCF, static_cast<std::uint8_t>(m_upperProgram)});
    m_changes.notify();
}

// With two octaves either way, the computer keys reach from 36 ('A' at -2) to 98 ('L' at +2).
void VirtualArrangerState::shiftOctave(int by)
{
    m_octave = std::clamp(m_octave + by, -2, 2);
    m_changes.notify();
}

void VirtualArrangerState::setTrackGain(int track, double gain)
{
    if (track < 0 || track >= static_cast<int>(m_gains.size()))
        return;
    m_gains[static_cast<std::size_t>(track)] = std::clamp(gain, 0.0, 1.27);
    applyMixer();
    m_changes.notify();
}

void VirtualArrangerState::toggleTrackMute(int track)
{
    if (track < 0 || track >= static_cast<int>(m_gains.size()))
        return;
    // erase returns 0 when the track was not muted, and only then is it added.
    if (!m_muted.erase(track))
        m_muted.insert(track);
    applyMixer();
    m_changes.notify();
}

void VirtualArrangerState::setMaster(double level)
{
    m_master = std::clamp(level, 0.0, 1.27);
    applyMixer();
    m_changes.notify();
}

// Copies the whole mix at once; without a playback the values wait here until startStop.
void VirtualArrangerState::applyMixer()
{
    if (!m_playback)
        return;
    StyleSequencer& sequencer = m_playback->sequencer();
    sequencer.trackGains = m_gains;
    sequencer.mutedTracks = m_muted;
    sequencer.masterLevel = m_master;
}

std::string VirtualArrangerState::elementReadout() const
{
    std::string text(arrangerElementName(m_current));
    if (m_pending)
        text += " → " + std::string(arrangerElementName(*m_pending));
    return text;
}

std::string VirtualArrangerState::upperReadout() const
{
    // Stays "?" when the program is not among the ten listed sounds. A shift of 1 appends " Oct
    // +1"; a negative number brings its own sign.
    std::string text = "?";
    for (const ArrangerProgram& p : arrangerPrograms())
        if (p.program == m_upperProgram)
            text = std::string(p.label);
    if (m_octave != 0)
        text += " Oct " + std::string(m_octave > 0 ? "+" : "") + std::to_string(m_octave);
    return text;
}

} // namespace brovane::players
