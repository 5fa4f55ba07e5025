/*
 * Drives the style player screen: it plays a style through a chosen output, takes chords and a
 * right hand from a MIDI input, and saves recordings. While a style plays, input goes through
 * m_playback; otherwise it goes to the preview port, which start() closes and stop() opens again.
 * Chord, tempo and right-hand program are kept here, so they outlive a playback and are given to
 * the next one. Callbacks that arrive later check m_alive, and most also m_open, which close()
 * clears first. The device functions may be empty, so they are tested or given a default before
 * use.
 */
#include "app/players/style_player_state.h"

#include "app/formats/style_content.h"
#include "app/shell/safe_write.h"
#include "app/shell/text_helpers.h"
#include "app/shell/translate.h"
#include "app/shell/translator.h"
#include "app/shell/user_error.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <exception>

namespace brovane::players {

namespace {

// Program change on the sixteenth channel, the one forwardInput() moves the right hand to.
constexpr int kRightHandProgramChange = 0xCF;
constexpr std::chrono::milliseconds kDisplay{100};

std::string meterText(const formats::StyleElement& element)
{
    return std::to_string(element.meterNumerator()) + "/" + std::to_string(element.meterDenominator());
}

} // namespace

// The numbers are program bytes as they are sent, counted from 0. The array is built once, so the
// reference stays valid.
const std::array<StylePlayerProgram, 11>& stylePlayerPrograms()
{
    static const std::array<StylePlayerProgram, 11> programs{{{0, "Piano"},
                                                              {4, "E. Piano"},
                                                              {16, "Organ"},
                                                              {21, "Accordion"},
                                                              {24, "Guitar"},
                                                              {33, "Bass"},
                                                              {48, "Strings"},
                                                              {61, "Brass"},
                                                              {65, "Sax"},
                                                              {73, "Flute"},
                                                              {80, "Synth Lead"}}};
    return programs;
}

std::string chordTypeLabel(int type)
{
    // The type with an empty name is shown as "Maj".
    const std::string_view name = chordTypeClamped(type).name;
    return name.empty() ? "Maj" : std::string(name);
}

std::optional<int> chordRootKey(char key)
{
    // The place in the string is the root in semitones, laid out like a piano octave: A is 0, W is
    // 1, S is 2 and J is 11. Only capital letters match.
    static constexpr std::string_view keys = "AWSEDFTGYHUJ";
    const auto at = keys.find(key);
    if (key == '\0' || at == std::string_view::npos)
        return std::nullopt;
    return static_cast<int>(at);
}

bool isGmSoftSynthOutput(std::string_view name)
{
    const std::string lower = shell::lowerAscii(name);
    // The blank after "gs" is part of the mark: a name such as "Strings" does not match, while one
    // with the separate word GS before another word does.
    for (const char* mark : {"wavetable", "gs ", "fluid", "timidity"})
        if (lower.find(mark) != std::string::npos)
            return true;
    return false;
}

std::string stylePlayerElementLabel(const formats::StyleElement& element, const shell::Translator& translate)
{
    // at() throws on an index outside the name table instead of reading past it.
    const std::string name = formats::kStyleElementNames.at(static_cast<std::size_t>(element.index));
    if (element.index < 4)
        return name + " (" + meterText(element) + ")";
    if (element.chordVariations.empty())
        return translate("{e} (bosh · {m})", {{"e", name}, {"m", meterText(element)}});
    // A whole note is 1536 ticks, so a bar of 4/4 has 1536 and one of 3/4 has 1152. A first
    // variation of 3072 ticks is then shown as 2 bars in 4/4; %g leaves out needless zeros, and an
    // uneven length shows its fraction.
    const double bar = element.meterNumerator() * 1536.0 / element.meterDenominator();
    const double bars = static_cast<double>(element.chordVariations.front().length) / bar;
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "%g", bars);
    return name + " (" + text.data() + " m · " + meterText(element) + ")";
}

std::string suggestedRecordingName(std::string_view title)
{
    std::string name;
    for (const char c : title) {
        const auto u = static_cast<unsigned char>(c);
        // The test for u < 0x80 keeps isalnum() to ASCII, whatever the locale. "ë" is two bytes in
        // UTF-8: the first becomes "_" and the second is skipped as a continuation byte.
        const bool kept = (u < 0x80 && std::isalnum(u)) || c == '_' || c == '-' || c == ' ';
        // A letter outside ASCII is several bytes of UTF-8: it becomes one "_".
        if ((u & 0xC0) == 0x80)
            continue;
        name += kept ? c : '_';
    }
    return name + "_regjistrim.mid";
}

std::optional<formats::MidiFile>
keyboardRecordingFile(const std::vector<std::pair<std::int64_t, devices::MidiMessage>>& entries, double tempoBpm)
{
    // The first entry is the program change that toggleKeyboardRecording() puts in, so a single
    // entry means that nothing was played.
    if (entries.size() < 2)
        return std::nullopt;
    std::vector<formats::MidiEvent> events;
    for (const auto& [ms, message] : entries) {
        if (message.empty())
            continue;
        formats::MidiEvent event;
        // Milliseconds become ticks at 480 per quarter: at 120 bpm, 500 ms is 480 ticks. One tempo
        // serves the whole recording, and the same one is written into the file, so the real
        // timing is kept even if the tempo was changed meanwhile.
        event.tick = std::llround(static_cast<double>(ms) * tempoBpm * 480.0 / 60'000.0);
        event.status = message.front();
        event.data.assign(message.begin() + 1, message.end());
        events.push_back(std::move(event));
    }
    return tempoTrackFile(tempoBpm, 480, std::move(events));
}

StylePlayerScreenState::StylePlayerScreenState(shell::UiThread& ui, const shell::Translator& translate,
                                               StylePlayerScreen screen, StylePlayerDevices devices)
    : m_ui(ui), m_translate(translate), m_screen(std::move(screen)), m_devices(std::move(devices)),
      m_tempo(initialStyleTempo(m_screen.style.get())), m_recordingStart(ui.now())
{
    // Without functions from the caller, saving uses the real file system. Both are filled in
    // here, so saveRecording() can call them without a test.
    if (!m_devices.writeFile)
        m_devices.writeFile = [](const std::filesystem::path& path, std::string_view bytes) {
            shell::writeFileSafely(path, bytes);
        };
    if (!m_devices.readFile)
        m_devices.readFile = shell::readWholeFile;
}

StylePlayerScreenState::~StylePlayerScreenState()
{
    close();
}

const std::vector<std::string>& StylePlayerScreenState::outputNames()
{
    // Listed once and then kept, because m_outputIndex is a place in this very list; a fresh list
    // could shift the entries under it.
    if (!m_outputNames)
        m_outputNames = m_devices.listOutputs ? m_devices.listOutputs() : std::vector<std::string>{};
    return *m_outputNames;
}

const std::vector<std::string>& StylePlayerScreenState::inputNames()
{
    if (!m_inputNames)
        m_inputNames = m_devices.listInputs ? m_devices.listInputs() : std::vector<std::string>{};
    return *m_inputNames;
}

bool StylePlayerScreenState::gmWarning()
{
    const auto& names = outputNames();
    // The range test also covers an empty list, where index 0 names nothing.
    return m_outputIndex >= 0 && m_outputIndex < static_cast<int>(names.size()) &&
           isGmSoftSynthOutput(names[static_cast<std::size_t>(m_outputIndex)]);
}

void StylePlayerScreenState::setError(std::optional<std::string> text)
{
    m_error = std::move(text);
    changed();
}

void StylePlayerScreenState::applySavedDevices()
{
    if (!m_open)
        return;
    const auto& names = outputNames();
    const auto indexOf = [](const std::vector<std::string>& list, const std::string& name) -> std::optional<int> {
        const auto at = std::find(list.begin(), list.end(), name);
        return at == list.end() ? std::nullopt : std::optional<int>(static_cast<int>(at - list.begin()));
    };
    // The program's own outputs as they are registered now; only one the list already shows can be chosen.
    const std::vector<std::string> registered = m_devices.listOutputs ? m_devices.listOutputs() : names;
    std::optional<std::string> candidate;
    // The first name that is registered wins, so the VST output goes before the synth.
    for (const char* own : {devices::brovaneVstOutputName, devices::brovaneSynthOutputName})
        if (!candidate && indexOf(registered, own))
            candidate = own;
    // A running playback keeps its output, so the index is left alone until it ends.
    if (candidate && !m_playback)
        if (const auto at = indexOf(names, *candidate))
            m_outputIndex = *at;
    if (!m_devices.settingsLoaded) {
        changed();
        return;
    }
    // Comes after the program's own output and therefore replaces it when the saved name is in the
    // list. A saved name that is not listed changes nothing.
    if (const auto saved = m_devices.savedOutput ? m_devices.savedOutput() : std::nullopt; saved && !m_playback)
        if (const auto at = indexOf(names, *saved))
            m_outputIndex = *at;
    if (const auto saved = m_devices.savedInput ? m_devices.savedInput() : std::nullopt)
        if (const auto at = indexOf(inputNames(), *saved); at && at != m_inputIndex)
            m_ui.startOneShot(std::chrono::milliseconds(0), [this, alive = std::weak_ptr<int>(m_alive), index = *at] {
                if (!alive.expired() && m_open)
                    selectInput(index);
            });
    changed();
}

void StylePlayerScreenState::close()
{
    if (!m_open)
        return;
    // Cleared before anything is shut down, so callbacks that arrive during or after it do
    // nothing. It also makes a second call, such as the destructor's after an explicit close(),
    // return at once.
    m_open = false;
    (void)endPlayback();
    closeInput();
    closePreviewPort();
    if (m_refresh != 0) {
        m_ui.cancel(m_refresh);
        m_refresh = 0;
    }
    m_keyboard.reset();
}

std::string StylePlayerScreenState::elementLabel(int element) const
{
    if (!m_screen.style || element < 0 || element >= static_cast<int>(m_screen.style->elements.size()))
        return {};
    return stylePlayerElementLabel(m_screen.style->elements[static_cast<std::size_t>(element)], m_translate);
}

bool StylePlayerScreenState::onKey(char key, bool shift, bool ctrl, bool repeat)
{
    const std::optional<int> root = chordRootKey(key);
    if (!root)
        return false;
    // A held key counts as handled, so the caller does not use it for something else, but the
    // chord is not applied again.
    if (repeat)
        return true;
    m_chordRoot = *root;
    // Shift wins when both keys are held. The numbers are places in the chord type table.
    m_chordType = shift ? 7 : ctrl ? 12 : 0;
    applyChord();
    changed();
    return true;
}

void StylePlayerScreenState::selectOutput(int index)
{
    // The output is fixed while a style plays, since the open port belongs to the old index.
    if (m_playback || index < 0 || index >= static_cast<int>(outputNames().size()))
        return;
    m_outputIndex = index;
    changed();
}

void StylePlayerScreenState::closeInput()
{
    // The member is emptied before the call, so the close function runs once even if closing leads
    // back here.
    if (std::function<void()> close = std::exchange(m_inputClose, {}))
        close();
}

void StylePlayerScreenState::selectInput(std::optional<int> index)
{
    if (!m_open)
        return;
    // The old input goes first, also when none is chosen or the new one fails to open.
    closeInput();
    m_inputIndex = index;
    changed();
    if (!index)
        return;
    try {
        // A new recognizer forgets the keys held on the old input. 60 is the border forwardInput()
        // uses as well; 128 lies above every MIDI note, so the whole keyboard makes chords.
        m_recognizer = ChordRecognizer(m_chordsBelowC4 ? 60 : 128);
        if (!m_devices.listen)
            throw std::runtime_error(m_translate("Hyrja MIDI nuk u hap."));
        m_inputClose =
            m_devices.listen(*index, [this, alive = std::weak_ptr<int>(m_alive)](const devices::MidiMessage& message) {
                if (!alive.expired() && m_open)
                    onMidiInput(message);
            });
        // Reports its own errors without throwing, so an output that fails to open does not undo
        // the input.
        openPreviewPort();
        // Changing from one input to another would otherwise leave two timers running, with only
        // the newer one known to close().
        if (m_refresh != 0)
            m_ui.cancel(m_refresh);
        m_refresh = m_ui.startRepeating(kRefresh, [this, alive = std::weak_ptr<int>(m_alive)] {
            if (!alive.expired() && m_open)
                changed();
        });
    }
    catch (const std::exception& e) {
        // Leaves no half-open input: the index goes back to none, so the screen does not show an
        // input that is not heard.
        closeInput();
        m_inputIndex.reset();
        setError(shell::translatedUserError(m_translate, e));
    }
}

void StylePlayerScreenState::setChordsBelowC4(bool on)
{
    m_chordsBelowC4 = on;
    // The border is given to the recognizer when selectInput() builds it, so the current input is
    // opened anew. Without an input this only keeps the setting and reports the change.
    selectInput(m_inputIndex);
}

void StylePlayerScreenState::onMidiInput(const devices::MidiMessage& message)
{
    // The note is passed on before the chord is worked out, so recognition does not delay the
    // sound. Forwarding may report an error, which is why m_open is looked at again afterwards.
    forwardInput(message);
    const std::optional<PlayedChord> chord = m_recognizer.handleMessage(message);
    if (!chord || !m_open)
        return;
    m_chordRoot = chord->root;
    m_chordType = chord->type;
    if (m_playback)
        m_playback->setChord(*chord);
    changed();
}

std::int64_t StylePlayerScreenState::recordingElapsed() const
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(m_ui.now() - m_recordingStart).count();
}

void StylePlayerScreenState::forwardInput(const devices::MidiMessage& message)
{
    if (message.empty() || !m_open)
        return;
    const int kind = message.front() & 0xF0;
    // Note-offs are held back along with note-ons, since the output never got the matching start.
    // Note 60 itself still sounds.
    if ((kind == 0x80 || kind == 0x90) && message.size() >= 2 && m_chordsBelowC4 && message[1] < 60)
        return; // it only makes chords
    // Program changes and system messages stop here, so the keyboard cannot replace the program
    // chosen on the screen.
    if (kind != 0x80 && kind != 0x90 && kind != 0xA0 && kind != 0xB0 && kind != 0xD0 && kind != 0xE0)
        return;
    devices::MidiMessage out = message;
    // Keeps the kind and sets the channel: 0x93 becomes 0x9F, apart from the channels the input
    // used.
    out.front() = static_cast<std::uint8_t>(kind | 0x0F);
    // The playback records what it sends itself, so the message does not go into the keyboard
    // recording as well.
    if (m_playback) {
        m_playback->sendMessage(out);
        return;
    }
    try {
        if (m_preview)
            m_preview->send(out);
    }
    catch (const std::exception& e) {
        setError(shell::translatedUserError(m_translate, e));
    }
    // Recorded also without a preview port, so a recording needs no output. The message is moved
    // only here, after its last use.
    if (m_keyboard)
        m_keyboard->emplace_back(recordingElapsed(), std::move(out));
}

void StylePlayerScreenState::openPreviewPort()
{
    // Opened only for an input that is to be heard and only while no style plays; a port already
    // open is kept.
    if (m_playback || !m_inputIndex || outputNames().empty() || m_preview || !m_open || !m_devices.openOutput)
        return;
    try {
        m_preview = m_devices.openOutput(static_cast<std::size_t>(m_outputIndex));
        // Sent first, so the right hand sounds with the chosen program from its first note.
        m_preview->send({kRightHandProgramChange, static_cast<std::uint8_t>(m_upperProgram)});
    }
    catch (const std::exception& e) {
        closePreviewPort();
        setError(shell::translatedUserError(m_translate, e));
    }
}

void StylePlayerScreenState::closePreviewPort()
{
    // The member is empty before close() runs, so nothing can send to a port that is closing, and
    // the port is destroyed even if close() throws.
    if (std::unique_ptr<devices::MidiOutPort> port = std::move(m_preview)) {
        try {
            port->close();
        }
        catch (const std::exception&) {
            // Closing silences the port; a device that refuses that is gone anyway.
        }
    }
}

void StylePlayerScreenState::setUpperProgram(int program)
{
    // The clamp keeps the number a valid data byte.
    m_upperProgram = std::clamp(program, 0, 127);
    const devices::MidiMessage message{kRightHandProgramChange, static_cast<std::uint8_t>(m_upperProgram)};
    if (m_playback)
        m_playback->sendMessage(message);
    else if (m_preview) {
        try {
            m_preview->send(message);
        }
        catch (const std::exception& e) {
            m_error = shell::translatedUserError(m_translate, e);
        }
    }
    // Recorded with its time, so the saved file changes its sound at the same moment.
    if (m_keyboard)
        m_keyboard->emplace_back(recordingElapsed(), message);
    changed();
}

void StylePlayerScreenState::setTempo(double bpm)
{
    // Kept for the next start as well, and used by toggleKeyboardRecording() to turn the recorded
    // times into ticks.
    m_tempo = bpm;
    if (m_playback)
        m_playback->setTempoBpm(bpm);
    changed();
}

void StylePlayerScreenState::setChord(int root, int type)
{
    // Out-of-range values move to the nearest end: a root of 14 becomes 11, and a type past the
    // table becomes its last entry.
    m_chordRoot = std::clamp(root, 0, 11);
    m_chordType = std::clamp(type, 0, static_cast<int>(chordTypes().size()) - 1);
    applyChord();
    changed();
}

void StylePlayerScreenState::applyChord()
{
    if (m_playback)
        m_playback->setChord(PlayedChord{m_chordRoot, m_chordType});
}

void StylePlayerScreenState::requestElement(int element, bool stopAtEnd)
{
    if (!m_playback)
        return;
    m_playback->requestElement(element, stopAtEnd);
    changed();
}

void StylePlayerScreenState::playbackFailed(const shell::FailureText& failure)
{
    if (!m_open)
        return;
    (void)endPlayback(); // the output failed already; its text is what the user sees
    setError(m_translate("{@m}. Kontrollo lidhjen dhe shtyp Start përsëri.", shell::nestedText("m", failure)));
}

void StylePlayerScreenState::start()
{
    if (!m_open || m_playback)
        return;
    // The preview uses the same output index, so its port is closed before the playback opens the
    // output.
    closePreviewPort();
    if (outputNames().empty() || !m_devices.openOutput || !m_screen.style) {
        setError(m_translate("Asnjë dalje MIDI në këtë kompjuter."));
        return;
    }
    std::unique_ptr<devices::MidiOutPort> port;
    try {
        port = m_devices.openOutput(static_cast<std::size_t>(m_outputIndex));
    }
    catch (const std::exception& e) {
        setError(shell::translatedUserError(m_translate, e));
        return;
    }
    devices::MidiOutPort* target = port.get();
    auto playback = std::make_unique<StylePlayback>(
        m_ui, m_screen.style, [target](const devices::MidiMessage& m) { target->send(m); }, m_tempo);
    // The failure is heard inside a send of the playback, which must not go while it runs.
    playback->onError = [this, alive = std::weak_ptr<int>(m_alive)](const shell::FailureText& failure) {
        m_ui.post([this, alive, failure] {
            if (!alive.expired() && m_playback && m_playback->error())
                playbackFailed(failure);
        });
    };
    // Both are moved into members before the first send. The port keeps its address, so the
    // pointer in the send function stays good; it has to outlive the playback, which endPlayback()
    // sees to.
    m_playbackPort = std::move(port);
    m_playback = std::move(playback);
    m_error.reset();
    // Chord and program come before start(), so the first notes already use them.
    m_playback->setChord(PlayedChord{m_chordRoot, m_chordType});
    m_playback->sendMessage({kRightHandProgramChange, static_cast<std::uint8_t>(m_upperProgram)});
    m_playback->start();
    // The failure is copied, because playbackFailed() destroys the playback that owns it. onError
    // has posted the same failure too; when that runs, m_playback is gone and it is dropped, so
    // the user is told once.
    if (const std::optional<shell::FailureText> failed = m_playback->error()) {
        playbackFailed(*failed);
        return;
    }
    m_display = m_ui.startRepeating(kDisplay, [this, alive = std::weak_ptr<int>(m_alive)] {
        if (alive.expired() || !m_playback)
            return;
        const auto shown = std::pair(m_playback->sequencer().elementIndex(), m_playback->sequencer().playing());
        // Looks every 100 ms but reports only a change of element or of playing, so the screen is
        // not redrawn for nothing.
        if (shown != m_shownElement) {
            m_shownElement = shown;
            changed();
        }
    });
    changed();
}

void StylePlayerScreenState::stop()
{
    if (!m_playback)
        return;
    // An output that refuses to close is reported; when it closes well, an earlier error text
    // stays.
    if (std::optional<std::string> failed = endPlayback())
        m_error = std::move(failed);
    changed();
    openPreviewPort();
}

std::optional<std::string> StylePlayerScreenState::endPlayback()
{
    if (m_display != 0) {
        m_ui.cancel(m_display);
        m_display = 0;
    }
    if (m_playback) {
        // The order matters: halt() sends the note-offs through the port, then the playback that
        // points to the port goes, and only then is the port closed. A send that fails here posts
        // its error, which finds no playback and is ignored.
        m_playback->halt();
        m_playback.reset();
    }
    if (std::unique_ptr<devices::MidiOutPort> port = std::move(m_playbackPort)) {
        try {
            port->close();
        }
        catch (const std::exception& e) {
            return shell::translatedUserError(m_translate, e);
        }
    }
    return std::nullopt;
}

void StylePlayerScreenState::togglePause()
{
    if (!m_playback)
        return;
    m_playback->togglePause();
    changed();
}

void StylePlayerScreenState::togglePlaybackRecording()
{
    if (!m_playback)
        return;
    // The first call starts and the next one ends the recording. Only sends made from now on are
    // in it, and the silence before the first of them is cut by takeRecording().
    if (!m_playback->recording()) {
        m_playback->startRecording();
        m_status = m_translate("Regjistrimi filloi.");
        changed();
        return;
    }
    const std::optional<formats::MidiFile> file = m_playback->takeRecording();
    m_status.reset();
    changed();
    if (file)
        saveRecording(*file);
}

void StylePlayerScreenState::toggleKeyboardRecording()
{
    if (!m_open)
        return;
    if (!m_keyboard) {
        // The program in use is the first entry, at 0 ms, so the file plays with the right sound
        // even if it is not changed later.
        m_keyboard = KeyboardRecording{{0, {kRightHandProgramChange, static_cast<std::uint8_t>(m_upperProgram)}}};
        m_recordingStart = m_ui.now();
        m_status = m_translate("Regjistrimi nga tastiera filloi.");
        changed();
        return;
    }
    // Taken out and reset before the file dialog opens, so input arriving meanwhile is not added
    // to a finished recording.
    const KeyboardRecording entries = std::move(*m_keyboard);
    m_keyboard.reset();
    m_status.reset();
    changed();
    if (const std::optional<formats::MidiFile> file = keyboardRecordingFile(entries, m_tempo))
        saveRecording(*file);
}

void StylePlayerScreenState::saveRecording(const formats::MidiFile& file)
{
    if (!m_screen.fileDialogs)
        return;
    const std::optional<std::string> path =
        m_screen.fileDialogs->saveFile("Ruaj regjistrimin MIDI", suggestedRecordingName(m_screen.title));
    // No path means the user cancelled: the recording is dropped without a message.
    if (!path)
        return;
    std::weak_ptr<int> alive = m_alive;
    try {
        const std::vector<std::uint8_t> bytes = formats::writeMidiFile(file);
        m_devices.writeFile(*path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        // The file is read back and parsed, and the parsed result is thrown away. A file that
        // cannot be read throws here, so the message of success appears only for one that was
        // written and understood.
        const std::string back = m_devices.readFile(*path);
        (void)formats::readMidiFile(
            std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(back.data()), back.size()));
        const std::string message = m_translate("Regjistrimi MIDI u ruajt dhe u rilexua: {p}", {{"p", *path}});
        if (m_screen.log)
            m_screen.log(message);
        if (!alive.expired() && m_open) {
            m_status = message;
            changed();
        }
    }
    catch (const std::exception& e) {
        if (!alive.expired() && m_open)
            setError(shell::translatedUserError(m_translate, e));
    }
}

void StylePlayerScreenState::openEarCompare()
{
    // Not opened while a style plays.
    if (m_playback || !m_devices.openEarCompare)
        return;
    m_devices.openEarCompare();
}

void StylePlayerScreenState::openAudioMidiSettings()
{
    if (!settingsLoaded())
        return;
    // The state may be closed or destroyed while the settings are open, so this is taken before
    // the call and checked after it. The saved devices are then applied, as the user may have
    // changed them.
    std::weak_ptr<int> alive = m_alive;
    m_devices.openAudioMidiSettings();
    if (!alive.expired() && m_open)
        applySavedDevices();
}

} // namespace brovane::players
