#include "app/devices/audio_midi_settings.h"

#include "app/devices/audio_checks.h"
#include "app/devices/audio_output.h"
#include "app/devices/audio_start.h"
#include "app/devices/engine_binding.h"
#include "app/devices/virtual_outputs.h"
#include "app/devices/vst3_candidates.h"
#include "app/formats/set_folder.h"
#include "app/formats/text_pattern.h"
#include "app/shell/text_helpers.h"
#include "app/shell/translator.h"
#include "app/shell/user_error.h"
#include "app/synth_engine/engine_library.h"
#include "app/synth_engine/stored_record_error.h"
#include "app/synth_model/library_banks.h"
#include "app/synth_model/library_sound_font.h"
#include "app/synth_model/set_sound_fonts.h"
#include "app/synth_model/set_synth_sounds.h"
#include "app/synth_model/synth_library.h"
#include "platform/process.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <set>

namespace brovane::devices {

namespace fs = std::filesystem;
using shell::Json;

namespace {

constexpr std::array<int, 4> kSampleRates{44100, 48000, 88200, 96000};
constexpr std::array<int, 3> kBitDepths{16, 24, 32};
constexpr std::array<int, 16> kBufferSizes{32,  64,  96,  128, 192, 256,  320,  384,
                                           448, 512, 640, 768, 896, 1024, 1536, 2048};
constexpr const char* kNoMidiOutput = "Asnjë dalje MIDI në këtë kompjuter.";
constexpr const char* kDriverNotOpened =
    "Driver-i ASIO nuk u hap: {d}. Mbyll programet e tjera që e përdorin kartën dhe provo sërish.";
// The device's failure is a source text of its own, read in the page's language.
constexpr const char* kCardRefused = "Karta e zërit nuk e pranoi: {@e}";
constexpr std::chrono::seconds kLearnLimit{10};

std::string oneDecimal(double value)
{
    char text[48];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

template <class T, std::size_t N> int indexIn(const std::array<T, N>& values, T value, T fallback)
{
    auto hit = std::find(values.begin(), values.end(), value);
    if (hit == values.end())
        hit = std::find(values.begin(), values.end(), fallback);
    return static_cast<int>(hit - values.begin());
}

int positionOf(const std::vector<std::string>& list, const std::optional<std::string>& value)
{
    if (!value)
        return -1;
    const auto hit = std::find(list.begin(), list.end(), *value);
    return hit == list.end() ? -1 : static_cast<int>(hit - list.begin());
}

std::string fileStem(const std::string& path)
{
    return fs::path(path).stem().string();
}

// The first value is read lazily and kept; later reads see the pending value even when the settings changed.
template <class T, class Read> T& pendingValue(std::optional<T>& slot, Read read)
{
    if (!slot)
        slot = read();
    return *slot;
}

} // namespace

std::string showText(const PageText& text, const shell::Translator& translator)
{
    shell::TextParams params = text.params;
    for (const auto& [name, source] : text.translatedParams)
        params.emplace_back(name, translator(source));
    std::string shown = translator(text.text, params);
    for (const auto& sentence : text.then)
        shown += " " + showText(sentence, translator);
    return shown;
}

PageText testSoundStatus(const TestToneResult& result, const TestSoundSetup& setup)
{
    std::vector<PageText> sentences;
    if (setup.failedAsio)
        sentences.push_back({kDriverNotOpened, {{"d", *setup.failedAsio}}});
    PageText played{"Tingulli i provës u luajt në {d}: {r} Hz, {bits} bit, buffer {b}.",
                    {{"r", std::to_string(setup.sampleRate)},
                     {"bits", std::to_string(setup.bits)},
                     {"b", std::to_string(setup.bufferFrames)}}};
    if (setup.device)
        played.params.push_back({"d", *setup.device});
    else
        played.translatedParams.push_back({"d", "daljen e parazgjedhur"});
    sentences.push_back(std::move(played));
    const char* mode = result.asio ? "ASIO" : result.exclusive ? "ekskluzive" : "e përbashkët";
    sentences.push_back(
        {"Vonesa reale e matur: {ms} ms = karta/Windows {c} ms + radha e Brovane {q} ms, mënyra {mode}.",
         {{"ms", oneDecimal(result.totalMs)}, {"c", oneDecimal(result.deviceMs)}, {"q", oneDecimal(result.queueMs)}},
         {{"mode", mode}}});
    if (result.underruns > 0)
        sentences.push_back({"Pati {n} ndërprerje: buffer-i u rrit vetë; zgjidh një buffer më të madh.",
                             {{"n", std::to_string(result.underruns)}}});
    if (!result.asio && !result.exclusive && setup.engineLoaded && result.deviceMs > 8.0)
        sentences.push_back({"Në mënyrën e përbashkët Windows-i s'shkon nën periudhën e vet (zakonisht 10 ms): ndiz "
                             "\"Vonesë e ulët (mënyra ekskluzive)\" për vonesë më të ulët.",
                             {}});
    PageText status = std::move(sentences.front());
    status.then.assign(std::make_move_iterator(sentences.begin() + 1), std::make_move_iterator(sentences.end()));
    return status;
}

ObservableValue<int>& audioSettingsRevision()
{
    static ObservableValue<int> revision(0);
    return revision;
}

ObservableValue<std::optional<int>>& lastControllerNumber()
{
    static ObservableValue<std::optional<int>> number(std::nullopt);
    return number;
}

bool isKorgPortName(const std::string& name)
{
    static const formats::TextPattern pattern(R"((?i)korg|\bpa[ -]?[345]x|pa[ -]?\d{3})");
    return pattern.firstMatch(name).has_value();
}

std::optional<std::string> findKorgOutput(const std::vector<std::string>& midiOutputs)
{
    for (const auto& name : midiOutputs)
        if (isKorgPortName(name))
            return name;
    return std::nullopt;
}

std::optional<std::string> findKorgInput(const std::vector<std::string>& midiInputs)
{
    return findKorgOutput(midiInputs);
}

std::string signedNumberText(int n)
{
    return n >= 1 ? "+" + std::to_string(n) : std::to_string(n);
}

std::string a4FrequencyText(int cents)
{
    return oneDecimal(440.0 * std::pow(2.0, cents / 1200.0));
}

AudioMidiSettingsState::AudioMidiSettingsState(shell::PageContext& context, AudioMidiDevices devices,
                                               AudioMidiHooks hooks)
    : context_(context), m_devices(devices), m_hooks(std::move(hooks))
{
    m_midiInputs = m_devices.in.devices();
    m_midiOutputs = m_devices.outputs.listMidiOutputs();
    m_audioOutputs = listAudioOutputDevices();
    // The "Automatik" and "Tani" lines follow the running output.
    m_refreshTimer = context_.uiThread.startRepeating(std::chrono::seconds(1), [this] {
        if (open_ && currentAudioOutput())
            changed();
    });
    m_libraryLoadListener = synth_model::synthLibraryLoading().addListener([this](bool) {
        if (open_)
            changed();
    });
}

AudioMidiSettingsState::~AudioMidiSettingsState()
{
    close();
    *alive_ = false;
}

std::optional<std::string> AudioMidiSettingsState::textSetting(const char* key) const
{
    return context_.settings.getText(key);
}

std::optional<std::string> AudioMidiSettingsState::midiIn()
{
    return pendingValue(m_midiIn.value, [&] { return textSetting("midiIn"); });
}
std::optional<std::string> AudioMidiSettingsState::midiOut()
{
    return pendingValue(m_midiOut.value, [&] { return textSetting("midiOut"); });
}
std::optional<std::string> AudioMidiSettingsState::audioOut()
{
    return pendingValue(m_audioOut.value, [&] { return textSetting("audioOut"); });
}
int AudioMidiSettingsState::sampleRate()
{
    return pendingValue(m_sampleRate.value, [&] { return int(context_.settings.getInt("sampleRate")); });
}
int AudioMidiSettingsState::bufferFrames()
{
    return pendingValue(m_bufferFrames.value, [&] { return int(context_.settings.getInt("bufferFrames")); });
}
int AudioMidiSettingsState::bitDepth()
{
    return pendingValue(m_bitDepth.value, [&] { return int(context_.settings.getInt("bitDepth")); });
}
bool AudioMidiSettingsState::exclusiveAudio()
{
    return pendingValue(m_exclusiveAudio.value, [&] { return context_.settings.getBool("exclusiveAudio"); });
}
bool AudioMidiSettingsState::autoBuffer()
{
    return pendingValue(m_autoBuffer.value, [&] { return context_.settings.getBool("autoBuffer"); });
}
bool AudioMidiSettingsState::synthFast()
{
    return pendingValue(m_synthFast.value, [&] { return context_.settings.getBool("synthFast"); });
}
const synth_engine::JoystickSettings& AudioMidiSettingsState::bend()
{
    return pendingValue(m_bend.value, [&] {
        // A stored map of the wrong kind reads as the defaults rather than closing the page.
        try {
            return synth_engine::JoystickSettings::fromJson(context_.settings.get("synthBend"));
        }
        catch (const synth_engine::StoredRecordError&) {
            return synth_engine::JoystickSettings{};
        }
    });
}
int AudioMidiSettingsState::octave()
{
    return pendingValue(m_octave.value, [&] { return int(context_.settings.getInt("synthOctave")); });
}
int AudioMidiSettingsState::transpose()
{
    return pendingValue(m_transpose.value, [&] { return int(context_.settings.getInt("synthTranspose")); });
}
int AudioMidiSettingsState::tuneCents()
{
    return pendingValue(m_tuneCents.value, [&] { return int(context_.settings.getInt("synthTuneCents")); });
}
int AudioMidiSettingsState::ribbonCc()
{
    return pendingValue(m_ribbonCc.value, [&] { return int(context_.settings.getInt("ribbonCc")); });
}
std::string AudioMidiSettingsState::ribbonMode()
{
    return pendingValue(m_ribbonMode.value, [&] { return textSetting("ribbonMode").value_or(std::string("pitch")); });
}

#define BROVANE_PENDING_SETTER(Name, member, Type)                                                                     \
    void AudioMidiSettingsState::Name(Type value)                                                                      \
    {                                                                                                                  \
        member.value = std::move(value);                                                                               \
        changed();                                                                                                     \
    }
BROVANE_PENDING_SETTER(setMidiIn, m_midiIn, std::optional<std::string>)
BROVANE_PENDING_SETTER(setMidiOut, m_midiOut, std::optional<std::string>)
BROVANE_PENDING_SETTER(setAudioOut, m_audioOut, std::optional<std::string>)
BROVANE_PENDING_SETTER(setSampleRate, m_sampleRate, int)
BROVANE_PENDING_SETTER(setBufferFrames, m_bufferFrames, int)
BROVANE_PENDING_SETTER(setBitDepth, m_bitDepth, int)
BROVANE_PENDING_SETTER(setExclusiveAudio, m_exclusiveAudio, bool)
BROVANE_PENDING_SETTER(setAutoBuffer, m_autoBuffer, bool)
BROVANE_PENDING_SETTER(setSynthFast, m_synthFast, bool)
BROVANE_PENDING_SETTER(setBend, m_bend, synth_engine::JoystickSettings)
BROVANE_PENDING_SETTER(setRibbonCc, m_ribbonCc, int)
BROVANE_PENDING_SETTER(setRibbonMode, m_ribbonMode, std::string)
#undef BROVANE_PENDING_SETTER

void AudioMidiSettingsState::step(Stepper stepper, int delta)
{
    switch (stepper) {
    case Stepper::octave:
        m_octave.value = std::clamp(octave() + delta, -3, 3);
        break;
    case Stepper::transpose:
        m_transpose.value = std::clamp(transpose() + delta, -12, 12);
        break;
    case Stepper::tune:
        m_tuneCents.value = std::clamp(tuneCents() + delta, -100, 100);
        break;
    }
    changed();
}

void AudioMidiSettingsState::zero(Stepper stepper)
{
    step(stepper, -(stepper == Stepper::octave ? octave() : stepper == Stepper::transpose ? transpose() : tuneCents()));
}

PageText AudioMidiSettingsState::stepperText(Stepper stepper)
{
    switch (stepper) {
    case Stepper::octave:
        return {signedNumberText(octave()), {}};
    case Stepper::transpose:
        return {signedNumberText(transpose()), {}};
    case Stepper::tune:
        break;
    }
    const int cents = tuneCents();
    return {signedNumberText(cents) + " cent · A4 " + a4FrequencyText(cents) + " Hz", {}};
}

std::vector<ListEntry<std::optional<std::string>>> AudioMidiSettingsState::midiInEntries()
{
    std::vector<ListEntry<std::optional<std::string>>> entries;
    entries.push_back({{"Automatike: çdo pajisje që lidhet (USB ose Bluetooth)", {}}, std::nullopt});
    if (m_midiInputs.size() >= 2)
        entries.push_back({{"Të gjitha hyrjet MIDI (tastiera, DAW, pajisje të tjera)", {}}, std::string("*")});
    for (const auto& name : m_midiInputs)
        entries.push_back({{name, {}}, name, false});
    return entries;
}

int AudioMidiSettingsState::midiInIndex()
{
    const auto chosen = midiIn();
    if (!chosen)
        return 0;
    // A stored "*" with fewer than two inputs has no entry: nothing is shown as chosen, and it stays pending.
    if (*chosen == "*")
        return m_midiInputs.size() >= 2 ? 1 : -1;
    const int at = positionOf(m_midiInputs, chosen);
    return at < 0 ? 0 : at + (m_midiInputs.size() >= 2 ? 2 : 1);
}

std::vector<ListEntry<std::optional<std::string>>> AudioMidiSettingsState::midiOutEntries()
{
    std::vector<ListEntry<std::optional<std::string>>> entries;
    entries.push_back({{m_midiOutputs.empty() ? kNoMidiOutput : "E para në listë", {}}, std::nullopt});
    for (const auto& name : m_midiOutputs)
        entries.push_back({{name, {}}, name, false});
    return entries;
}

int AudioMidiSettingsState::midiOutIndex()
{
    return positionOf(m_midiOutputs, midiOut()) + 1;
}

std::vector<ListEntry<std::optional<std::string>>> AudioMidiSettingsState::audioOutEntries()
{
    std::vector<ListEntry<std::optional<std::string>>> entries;
    entries.push_back({{"Dalja e parazgjedhur e Windows-it", {}}, std::nullopt});
    for (const auto& name : m_audioOutputs)
        entries.push_back({{name, {}}, name, false});
    return entries;
}

int AudioMidiSettingsState::audioOutIndex()
{
    return positionOf(m_audioOutputs, audioOut()) + 1;
}

std::vector<ListEntry<int>> AudioMidiSettingsState::sampleRateEntries()
{
    std::vector<ListEntry<int>> entries;
    for (int rate : kSampleRates)
        entries.push_back({{std::to_string(rate) + " Hz", {}}, rate, false});
    return entries;
}

int AudioMidiSettingsState::sampleRateIndex()
{
    return indexIn(kSampleRates, sampleRate(), 48000);
}

std::vector<ListEntry<int>> AudioMidiSettingsState::bitDepthEntries()
{
    std::vector<ListEntry<int>> entries;
    for (int bits : kBitDepths)
        entries.push_back({{"{b} bit", {{"b", std::to_string(bits)}}}, bits});
    return entries;
}

int AudioMidiSettingsState::bitDepthIndex()
{
    return indexIn(kBitDepths, bitDepth(), 16);
}

double AudioMidiSettingsState::expectedLatencyMs(int frames)
{
    return devices::expectedLatencyMs(frames, sampleRate(), exclusiveAudio(), engineLoaded());
}

std::vector<ListEntry<int>> AudioMidiSettingsState::bufferEntries()
{
    std::vector<ListEntry<int>> entries;
    const auto& measured = measuredLatencyTable();
    // The buffer the sound plays with now shows the figure the latency line beside it gives: one figure per buffer.
    const auto output = currentAudioOutput();
    const bool playing = output && output->sampleRate() == sampleRate();
    for (int frames : kBufferSizes) {
        if (playing && output->bufferFrames() == frames) {
            entries.push_back({{"{b} mostra  ·  {ms} ms (në punë)",
                                {{"b", std::to_string(frames)}, {"ms", oneDecimal(output->latencyMs())}}},
                               frames});
            continue;
        }
        const bool known = measured.contains({frames, sampleRate(), exclusiveAudio()});
        const shell::TextParams params{{"b", std::to_string(frames)}, {"ms", oneDecimal(expectedLatencyMs(frames))}};
        entries.push_back({{known ? "{b} mostra  ·  {ms} ms (e matur)" : "{b} mostra  ·  ≈ {ms} ms", params}, frames});
    }
    return entries;
}

int AudioMidiSettingsState::bufferIndex()
{
    return indexIn(kBufferSizes, bufferFrames(), 512);
}

std::vector<ListEntry<int>> AudioMidiSettingsState::ribbonCcEntries()
{
    std::vector<ListEntry<int>> entries;
    entries.push_back({{"Asnjë", {}}, -1});
    for (int cc = 0; cc <= 119; ++cc)
        if (cc != 64)
            entries.push_back({{"CC " + std::to_string(cc), {}}, cc, false});
    return entries;
}

int AudioMidiSettingsState::ribbonCcIndex()
{
    const int cc = ribbonCc();
    if (cc == -1)
        return 0;
    if (cc < 0 || cc > 119 || cc == 64)
        return -1;
    return cc < 64 ? cc + 1 : cc;
}

std::vector<ListEntry<std::string>> AudioMidiSettingsState::ribbonModeEntries()
{
    return {{{"Pitch (si bend-i, me gamën më sipër)", {}}, "pitch"},
            {{"Vibrato (modulation)", {}}, "vibrato"},
            {{"Filtër (i errët ↔ i ndritshëm)", {}}, "filter"},
            {{"Expression (volumi)", {}}, "expression"}};
}

int AudioMidiSettingsState::ribbonModeIndex()
{
    const auto entries = ribbonModeEntries();
    const std::string mode = ribbonMode();
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i].value == mode)
            return static_cast<int>(i);
    return 0;
}

void AudioMidiSettingsState::connectKorg()
{
    const auto output = korgOutput();
    if (!output)
        return;
    m_midiOut.value = output;
    if (const auto input = findKorgInput(m_midiInputs))
        m_midiIn.value = input;
    changed();
}

void AudioMidiSettingsState::pairBluetooth()
{
    const auto program = platform::firstExecutable({"/usr/bin/blueman-manager", "/usr/bin/gnome-control-center"});
    std::vector<std::string> arguments;
    if (program && program->filename() == "gnome-control-center")
        arguments.emplace_back("bluetooth");
    if (program && platform::startProgram(*program, arguments)) {
        setStatus(PageText{"Çifto pajisjen Bluetooth MIDI te Windows-i. Pas çiftimit del vetë te lista si \"BT: "
                           "emri\" dhe Vex Synth e kap pa asnjë hap tjetër.",
                           {}});
        return;
    }
    setStatus(PageText{"Cilësimet e Bluetooth-it nuk u hapën: s'u gjet blueman-manager as gnome-control-center.", {}});
}

void AudioMidiSettingsState::startRibbonLearn()
{
    if (m_learning)
        return;
    lastControllerNumber().set(std::nullopt);
    m_learning = true;
    changed();
    std::weak_ptr<bool> alive = alive_;
    m_learnListener = lastControllerNumber().subscribe([this, alive] {
        const auto number = lastControllerNumber().value();
        if (!number || alive.expired() || !m_learning)
            return;
        // The listener goes once it has heard a number; it is dropped after this call, not during it.
        auto dropped = std::make_shared<shell::Subscription>(std::move(m_learnListener));
        context_.uiThread.post([dropped] {});
        context_.uiThread.cancel(m_learnTimer);
        m_learnTimer = 0;
        m_learning = false;
        if (open_)
            m_ribbonCc.value = *number;
        changed();
    });
    m_learnTimer = context_.uiThread.startOneShot(kLearnLimit, [this, alive] {
        if (alive.expired())
            return;
        m_learnTimer = 0;
        m_learnListener.reset();
        if (open_ && m_learning) {
            m_learning = false;
            changed();
        }
    });
}

void AudioMidiSettingsState::setStatus(std::optional<PageText> status)
{
    m_status = std::move(status);
    changed();
}

void AudioMidiSettingsState::setSlotNote(int slot, std::optional<SlotNote> note)
{
    if (note)
        m_slotNotes[slot] = std::move(*note);
    else
        m_slotNotes.erase(slot);
    changed();
}

std::optional<AudioMidiSettingsState::SlotNote> AudioMidiSettingsState::slotNote(int slot) const
{
    const auto found = m_slotNotes.find(slot);
    return found == m_slotNotes.end() ? std::nullopt : std::optional(found->second);
}

void AudioMidiSettingsState::refreshAudioMidiDevices()
{
    m_devices.ble.forgetDeviceList();
    m_midiInputs = m_devices.in.devices();
    m_midiOutputs = m_devices.outputs.listMidiOutputs();
    m_audioOutputs = listAudioOutputDevices();
    setStatus(PageText{"Pajisjet u rilexuan.", {}});
}

bool AudioMidiSettingsState::engineLoaded() const
{
    return engineAvailable();
}

bool AudioMidiSettingsState::asioChosen()
{
    const auto out = audioOut();
    return out && out->rfind(asioDevicePrefix, 0) == 0;
}

std::optional<PageText> AudioMidiSettingsState::asioInfo()
{
    if (!asioChosen())
        return std::nullopt;
    if (callEngineInt("bv_asio_on") == 1) {
        const int frames = callEngineInt("bv_asio_frames");
        const double ms = sampleRate() > 0 ? frames * 1000.0 / sampleRate() : 0.0;
        return PageText{"ASIO në punë: buffer-i i driver-it {n} mostra ({ms} ms), vonesa e kartës {c} ms.",
                        {{"n", std::to_string(frames)}, {"ms", oneDecimal(ms)}, {"c", oneDecimal(engineLatencyMs())}}};
    }
    return PageText{"ASIO: zëri shkon drejt te driver-i i kartës, pa mikserin e Windows-it. Buffer-in e vërtetë e "
                    "vendos driver-i; programi kërkon atë që zgjedh këtu.",
                    {}};
}

bool AudioMidiSettingsState::exclusiveSwitchShown()
{
    return engineLoaded() && !asioChosen();
}

bool AudioMidiSettingsState::synthFastSwitchShown() const
{
    return engineLoaded() && synth_engine::outsideEngineAvailable();
}

std::optional<PageText> AudioMidiSettingsState::autoNowLine() const
{
    const auto output = currentAudioOutput();
    if (!output || output->autoBuffer() == nullptr || output->sampleRate() <= 0)
        return std::nullopt;
    const auto& stalls = measuredStallsMs();
    return PageText{"Automatik: radha tani {q} ms. Ngecja më e gjatë e matur: Live Play {a} ms, editor {b} ms.",
                    {{"q", oneDecimal(output->target() * 1000.0 / output->sampleRate())},
                     {"a", std::to_string(std::lround(stalls[0]))},
                     {"b", std::to_string(std::lround(stalls[1]))}}};
}

std::optional<PageText> AudioMidiSettingsState::runningLine() const
{
    const auto output = currentAudioOutput();
    if (!output)
        return std::nullopt;
    PageText line{"Zëri në punë: CPU {cpu}%.", {{"cpu", std::to_string(std::lround(output->renderLoad() * 100.0))}}};
    // The card's own dropouts only: a short read of the program's queue is answered by its margin, and the card
    // need not have run dry for it.
    if (const std::optional<int> dropouts = output->dropouts(); dropouts && *dropouts >= 1)
        line.then.push_back({"Ndërprerje të zërit që kur nisi karta: {n} (herë kur kartës i mbaroi zëri i gatshëm "
                             "dhe u dëgjua një kërcitje ose heshtje e shkurtër).",
                             {{"n", std::to_string(*dropouts)}}});
    return line;
}

PageText AudioMidiSettingsState::outputLatencyLine()
{
    const int frames = bufferFrames();
    const std::string b = std::to_string(frames);
    PageText line;
    const auto output = currentAudioOutput();
    const auto& measured = measuredLatencyTable();
    if (output && output->bufferFrames() == frames && output->sampleRate() == sampleRate()) {
        line = {"Vonesa e daljes: {ms} ms = karta {c} ms + radha e programit {q} ms (buffer {b} mostra, me zërin "
                "në punë).",
                {{"ms", oneDecimal(output->latencyMs())},
                 {"c", oneDecimal(output->deviceLatencyMs())},
                 {"q", oneDecimal(output->queueMs())},
                 {"b", b}}};
    }
    else if (const auto hit = measured.find({frames, sampleRate(), exclusiveAudio()}); hit != measured.end()) {
        line = {"Vonesa e daljes: {ms} ms, e matur me \"Provo zërin\" (buffer {b} mostra).",
                {{"ms", oneDecimal(hit->second)}, {"b", b}}};
    }
    else {
        line = {"Vonesa e daljes: rreth {ms} ms, vlerësuar nga buffer-i {b} mostra.",
                {{"ms", oneDecimal(expectedLatencyMs(frames))}, {"b", b}}};
    }
    line.then.push_back({"Buffer më i vogël = vonesë më e ulët, por kërkon më shumë nga kompjuteri; nëse dëgjohen "
                         "kërcitje, rrite buffer-in.",
                         {}});
    return line;
}

PageText AudioMidiSettingsState::audioNote() const
{
    if (!engineLoaded())
        return {"Këto vlera përdoren nga motori i samples-ave të Brovane. Vonesa e treguar është ajo reale e daljes "
                "së Windows-it (WinMM), me radhë minimale prej 32 ms që të mos ketë kërcitje. Tingujt përmes daljes "
                "MIDI kanë vonesën e pajisjes që zgjedh te MIDI.",
                {}};
    return {"Karta, frekuenca dhe buffer-i vlejnë edhe për VST-në. Numrat me ≈ janë vlerësim (radha e Brovane + "
            "buffer-i i kartës); Provo zërin mat vonesën reale dhe e shënon te lista.",
            {}};
}

std::vector<std::string> AudioMidiSettingsState::soundLibraries() const
{
    std::vector<std::string> paths;
    for (const auto& path : context_.settings.get("soundFonts"))
        if (path.is_string())
            paths.push_back(path.get<std::string>());
    return paths;
}

std::vector<AudioMidiSettingsState::SoundLibraryRow> AudioMidiSettingsState::soundLibraryRows() const
{
    std::set<std::string> loaded;
    for (const auto& bank : synth_model::loadedLibraryBanks())
        loaded.insert(bank->name());
    const auto& errors = synth_model::libraryLoadErrors();
    std::vector<SoundLibraryRow> rows;
    for (const std::string& path : soundLibraries()) {
        SoundLibraryRow row;
        row.path = path;
        row.fileName = std::filesystem::path(path).filename().string();
        if (const auto failed = errors.find(path); failed != errors.end()) {
            row.error = formats::filledSourceText(failed->second);
            row.detail = {failed->second.text, failed->second.params};
        }
        else {
            row.loaded = loaded.contains(row.fileName);
            row.detail = librarySoundCountText(row.fileName);
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

PageText AudioMidiSettingsState::librarySoundCountText(const std::string& fileName)
{
    for (const auto& source : synth_model::loadedLibraryBanks())
        if (const auto* bank = dynamic_cast<const synth_model::SoundFontBank*>(source.get());
            bank && bank->name() == fileName)
            return {"{n} tinguj", {{"n", std::to_string(bank->libraryPresetList().size())}}};
    return {};
}

const std::vector<std::string>& AudioMidiSettingsState::soundLibraryFileTypes()
{
    static const std::vector<std::string> types = {"sf2", "sfz", "dls", "dspreset", "dslibrary", "multisample", "nki"};
    return types;
}

void AudioMidiSettingsState::pickSoundLibraries()
{
    if (m_importingLibraries)
        return;
    const std::vector<std::string> chosen =
        context_.fileDialogs.pickFilesOfTypes("Shto bibliotekë tingujsh", soundLibraryFileTypes());
    if (!chosen.empty())
        addSoundLibraries(chosen);
}

void AudioMidiSettingsState::removeSoundLibrary(const std::string& path)
{
    Json kept = Json::array();
    for (const auto& entry : soundLibraries())
        if (entry != path)
            kept.push_back(entry);
    context_.settings.set("soundFonts", kept);
    reloadSoundLibraries();
}

bool AudioMidiSettingsState::addingLibrariesShown() const
{
    return static_cast<bool>(synth_model::libraryImporter());
}

void AudioMidiSettingsState::addSoundLibraries(const std::vector<std::string>& paths)
{
    const auto& importer = synth_model::libraryImporter();
    if (!importer || paths.empty() || m_importingLibraries)
        return;
    // A library file of an instrument's name is the user's too: replaced only when they say so, and every question
    // comes before anything is written.
    const std::filesystem::path folder = synth_model::synthLibraryFolder();
    std::vector<std::pair<std::string, std::string>> imports; // source, library file name
    for (const std::string& path : paths) {
        const std::filesystem::path target = folder / synth_model::libraryImportFileName(path);
        std::error_code same;
        if (std::filesystem::equivalent(path, target, same)) {
            imports.emplace_back(path, target.filename().string());
            continue;
        }
        if (const auto chosen = synth_model::confirmLibraryTarget(context_.interaction, target))
            imports.emplace_back(path, chosen->filename().string());
    }
    if (imports.empty())
        return;
    m_importingLibraries = true;
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    m_importCancel = cancel;
    m_synthNote = PageText{"Duke shtuar bibliotekën...", {}};
    changed();
    std::weak_ptr<bool> alive = alive_;
    struct Imported {
        std::vector<std::string> problems;
        int added = 0;
        bool cancelled = false;
    };
    const int total = static_cast<int>(imports.size());
    // The conversion reads and writes whole instruments: on the worker, with the paths and the importer copied.
    shell::runTask<Imported>(
        context_.tasks,
        [importer, imports, folder, cancel, total](const shell::ProgressReport& report) {
            Imported out;
            const std::function<bool()> stopRequested = [cancel] { return cancel->load(std::memory_order_relaxed); };
            for (int i = 0; i < total && !out.cancelled; ++i) {
                const auto& [path, fileName] = imports[static_cast<std::size_t>(i)];
                if (stopRequested()) {
                    out.cancelled = true;
                    break;
                }
                report({i, total, std::filesystem::path(path).filename().string()});
                try {
                    importer(folder, path, fileName, stopRequested);
                    ++out.added;
                }
                catch (const synth_model::LibraryImportCancelled&) {
                    out.cancelled = true;
                }
                catch (const std::exception& e) {
                    out.problems.push_back(std::filesystem::path(path).filename().string() + ": " +
                                           shell::userErrorText(e));
                }
            }
            return out;
        },
        [this, alive, cancel](const shell::TaskProgress& progress) {
            if (alive.expired() || !open_ || progress.total < 2 || cancel->load(std::memory_order_relaxed))
                return;
            m_synthNote = PageText{"Duke shtuar bibliotekën {d} nga {t}...",
                                   {{"d", std::to_string(progress.done + 1)}, {"t", std::to_string(progress.total)}}};
            changed();
        },
        [this, alive, total](shell::TaskResult<Imported> result) {
            if (alive.expired())
                return;
            m_importingLibraries = false;
            m_importCancel.reset();
            Imported imported;
            try {
                imported = std::move(result.get());
            }
            catch (const std::exception& e) {
                imported.problems.push_back(shell::userErrorText(e));
            }
            reloadSoundLibraries([this, alive, imported, total] {
                if (alive.expired())
                    return;
                if (slotName(0) == std::optional<std::string>(brovaneSynthPluginClass))
                    loadSynthPlugin(context_.uiThread, m_devices.outputs, context_.settings,
                                    [](std::optional<std::string>) {});
                if (!open_)
                    return;
                if (imported.cancelled)
                    m_synthNote = PageText{"Shtimi u anulua; u shtuan {d} nga {t} biblioteka.",
                                           {{"d", std::to_string(imported.added)}, {"t", std::to_string(total)}}};
                else
                    m_synthNote = imported.problems.empty()
                                      ? PageText{"Biblioteka u shtua. Tingujt e saj dalin te Sound Map.", {}}
                                      : PageText{"{e}", {{"e", shell::joined(imported.problems, "; ")}}};
                changed();
            });
        });
}

void AudioMidiSettingsState::cancelLibraryImport()
{
    if (!m_importingLibraries || !m_importCancel || m_importCancel->load(std::memory_order_relaxed))
        return;
    m_importCancel->store(true, std::memory_order_relaxed);
    m_synthNote = PageText{"Po anulohet shtimi i bibliotekës...", {}};
    changed();
}

void AudioMidiSettingsState::reloadSoundLibraries(std::function<void()> done)
{
    std::weak_ptr<bool> alive = alive_;
    synth_model::loadSynthLibrary(context_.tasks, soundLibraries(), [this, alive, done = std::move(done)] {
        if (alive.expired())
            return;
        context_.settings.save();
        if (open_)
            refreshAudioMidiDevices();
        if (done)
            done();
    });
}

PageText AudioMidiSettingsState::slotLabel(int slot)
{
    if (slot == 0)
        return {"Për të gjitha track-et", {}};
    return {"Kanali {n}", {{"n", std::to_string(slot)}}};
}

std::optional<std::string> AudioMidiSettingsState::slotName(int slot) const
{
    return vstSlotName(slot);
}

bool AudioMidiSettingsState::synthPluginShown() const
{
    return synthPluginAvailable();
}

std::optional<std::string> AudioMidiSettingsState::chooseModule()
{
    const auto candidates = m_vst3Folders ? gatherVst3Candidates(*m_vst3Folders) : gatherVst3Candidates();
    shell::Question chooser;
    chooser.key = "vstChooser";
    chooser.title = "Zgjidh synth-in VST3";
    chooser.text = candidates.empty()
                       ? "S'u gjet asnjë synth VST3 te dosjet VST3 të këtij kompjuteri. \"Shfleto\" zgjedh një "
                         "skedar ose një dosje .vst3 diku tjetër."
                       : "Synth-et VST3 të gjetur te dosjet VST3 të këtij kompjuteri. \"Shfleto\" zgjedh një "
                         "skedar ose një dosje .vst3 diku tjetër.";
    for (std::size_t i = 0; i < candidates.size(); ++i)
        chooser.choices.push_back({"vstCandidate" + std::to_string(i), fileStem(candidates[i])});
    chooser.choices.push_back({"vstBrowse", "Shfleto"});
    chooser.choices.push_back({"vstCancel", "Anulo"});
    chooser.escapeChoice = "vstCancel";
    const auto answer = context_.interaction.ask(chooser);
    if (!answer || *answer == "vstCancel" || !open_)
        return std::nullopt;
    if (*answer != "vstBrowse") {
        const auto index = std::stoul(answer->substr(std::string("vstCandidate").size()));
        return index < candidates.size() ? std::optional(candidates[index]) : std::nullopt;
    }
    // A module is a single file or a bundle folder: the picker takes either.
    const auto picked = context_.fileDialogs.pickFileOrBundle("Zgjidh synth-in VST3", ".vst3");
    if (!picked || picked->empty() || !open_)
        return std::nullopt;
    return picked;
}

void AudioMidiSettingsState::pickVstForSlot(int slot)
{
    const auto module = chooseModule();
    if (!module)
        return;
    setSlotNote(slot, SlotNote{{"Po hapet plugin-i...", {}}, false});
    std::weak_ptr<bool> alive = alive_;
    listVst3Instruments(context_.tasks, *module,
                        [this, alive, slot, module = *module](std::vector<std::string> classes) {
                            if (alive.expired() || !open_)
                                return;
                            if (classes.empty()) {
                                setSlotNote(slot, SlotNote{{"\"{f}\" s'ka synth (Instrument) VST3; asgjë nuk ndryshoi.",
                                                            {{"f", fs::path(module).filename().string()}}},
                                                           true});
                                return;
                            }
                            std::string className = classes.front();
                            if (classes.size() >= 2) {
                                shell::Question chooser;
                                chooser.key = "vstClassChooser";
                                chooser.title = fileStem(module);
                                chooser.text = "Ky plugin ka disa synth-e. Zgjidh atë që luan këtu.";
                                for (std::size_t i = 0; i < classes.size(); ++i)
                                    chooser.choices.push_back({"vstClass" + std::to_string(i), classes[i]});
                                chooser.choices.push_back({"vstCancel", "Anulo"});
                                chooser.escapeChoice = "vstCancel";
                                const auto answer = context_.interaction.ask(chooser);
                                if (!open_)
                                    return;
                                if (!answer || *answer == "vstCancel") {
                                    setSlotNote(slot, std::nullopt);
                                    return;
                                }
                                className = classes.at(std::stoul(answer->substr(std::string("vstClass").size())));
                            }
                            loadVstInto(slot, module, className);
                        });
}

void AudioMidiSettingsState::loadVstInto(int slot, const std::string& modulePath, const std::string& className)
{
    std::weak_ptr<bool> alive = alive_;
    loadVstPlugin(
        context_.uiThread, m_devices.outputs, context_.settings, slot, modulePath, className,
        [this, alive, slot, modulePath, className](std::optional<shell::FailureText> error) {
            if (alive.expired() || !open_)
                return;
            if (error) {
                setSlotNote(slot, SlotNote{{"Plugin-i nuk u hap: {@e}", shell::nestedText("e", *error)}, true});
                return;
            }
            Json slots = context_.settings.get("vst");
            slots[std::to_string(slot)] = modulePath + "|" + className;
            context_.settings.set("vst", slots);
            context_.settings.set("midiOut", brovaneVstOutputName);
            m_midiOut.value = std::string(brovaneVstOutputName);
            context_.settings.save();
            m_midiOutputs = m_devices.outputs.listMidiOutputs();
            setSlotNote(slot, SlotNote{{"{n} u hap. Dalja MIDI tani është Brovane VST.", {{"n", className}}}, false});
        });
}

void AudioMidiSettingsState::removeVstSlot(int slot)
{
    unloadVstSlot(m_devices.outputs, context_.settings, slot);
    Json slots = context_.settings.get("vst");
    slots.erase(std::to_string(slot));
    context_.settings.set("vst", slots);
    m_midiOutputs = m_devices.outputs.listMidiOutputs();
    if (positionOf(m_midiOutputs, midiOut()) < 0)
        m_midiOut.value = std::optional<std::string>();
    context_.settings.set("midiOut", midiOut() ? Json(*midiOut()) : Json());
    context_.settings.save();
    m_slotNotes.erase(slot);
    changed();
}

void AudioMidiSettingsState::showVst(int slot)
{
    if (!showVstEditor(slot))
        setSlotNote(slot, SlotNote{{"Ky plugin s'ka pamje të vetën.", {}}, true});
}

void AudioMidiSettingsState::buildSetSoundFont()
{
    if (m_buildingLibrary)
        return;
    std::vector<merge::ResourceIndexPtr> indexes;
    for (const auto& [label, index] : synth_model::openSetResourceIndexes())
        indexes.push_back(index);
    if (indexes.empty()) {
        setStatus(PageText{"Hap fillimisht një set me Sounds USER.", {}});
        return;
    }
    m_buildingLibrary = true;
    setStatus(PageText{"Po ndërtohet biblioteka nga seti...", {}});
    try {
        synth_model::SoundFontBuildResult total;
        for (std::size_t i = 0; i < indexes.size(); ++i) {
            const auto built = synth_model::buildSoundFontFromSet(indexes[i], synth_model::setSoundFontFileName(i + 1));
            total.presetCount += built.presetCount;
            total.skippedCount += built.skippedCount;
            total.sampleCount += built.sampleCount;
        }
        synth_model::reloadSynthLibrary(context_.tasks, context_.settings);
        if (slotName(0) == std::optional<std::string>(brovaneSynthPluginClass)) {
            std::weak_ptr<bool> alive = alive_;
            loadSynthPlugin(context_.uiThread, m_devices.outputs, context_.settings,
                            [this, alive](std::optional<shell::FailureText> error) {
                                if (alive.expired() || !open_ || !error)
                                    return;
                                m_synthNote = PageText{error->source, error->params};
                                changed();
                            });
        }
        setStatus(PageText{"Biblioteka u ndërtua: {n} tinguj, {s} samples. {x} tinguj u lanë jashtë sepse samples "
                           "janë me kodekun e Korg.",
                           {{"n", std::to_string(total.presetCount)},
                            {"s", std::to_string(total.sampleCount)},
                            {"x", std::to_string(total.skippedCount)}}});
    }
    catch (const std::exception& e) {
        setStatus(PageText{"{e}", {{"e", shell::userErrorText(e)}}});
    }
    m_buildingLibrary = false;
    changed();
}

void AudioMidiSettingsState::openSynthPlugin()
{
    std::weak_ptr<bool> alive = alive_;
    loadSynthPlugin(context_.uiThread, m_devices.outputs, context_.settings,
                    [this, alive](std::optional<shell::FailureText> error) {
                        if (alive.expired() || !open_)
                            return;
                        if (error) {
                            m_synthNote = PageText{error->source, error->params};
                            changed();
                            return;
                        }
                        // Written and saved at once like every slot action: the slot is loaded already, and
                        // "Anulo" must not leave a written but unsaved choice behind.
                        Json slots = context_.settings.get("vst");
                        slots["0"] = synthPluginPath().string() + "|" + brovaneSynthPluginClass;
                        context_.settings.set("vst", slots);
                        context_.settings.set("midiOut", brovaneVstOutputName);
                        m_midiOut.value = std::string(brovaneVstOutputName);
                        context_.settings.save();
                        m_midiOutputs = m_devices.outputs.listMidiOutputs();
                        changed();
                        showVstEditor(0);
                    });
}

std::uint32_t AudioMidiSettingsState::audioDeviceIndex()
{
    const int at = positionOf(m_audioOutputs, audioOut());
    return at < 0 ? kDefaultAudioDevice : static_cast<std::uint32_t>(at);
}

void AudioMidiSettingsState::testSound()
{
    if (m_testingSound)
        return;
    m_testingSound = true;
    m_status.reset();
    changed();
    const int rate = sampleRate();
    const int bits = bitDepth();
    const int frames = bufferFrames();
    const bool exclusive = exclusiveAudio();
    const auto device = audioOut();
    std::weak_ptr<bool> alive = alive_;
    const auto finish = [this, alive](std::optional<PageText> status) {
        if (alive.expired() || !open_)
            return;
        m_testingSound = false;
        setStatus(std::move(status));
    };
    const bool engine = engineLoaded();
    const auto report = [finish, rate, bits, frames, exclusive, device, engine](const TestToneResult& result) {
        measuredLatencyTable()[{frames, rate, exclusive}] = result.totalMs;
        finish(testSoundStatus(result, {rate, bits, frames, device, failedAsioDevice(), engine}));
    };
    try {
        playTestTone(context_.uiThread, bits, audioDeviceIndex(), exclusive, frames, rate, report,
                     [finish](const shell::FailureText& error) {
                         finish(PageText{kCardRefused, shell::nestedText("e", error)});
                     });
    }
    catch (const std::exception& error) {
        finish(PageText{kCardRefused, shell::nestedText("e", shell::userErrorSource(error))});
    }
}

void AudioMidiSettingsState::testMidi()
{
    const auto chosen = midiOut();
    const int index = chosen ? positionOf(m_midiOutputs, chosen) : 0;
    if (m_midiOutputs.empty() || index < 0) {
        setStatus(PageText{kNoMidiOutput, {}});
        return;
    }
    const std::string name = m_midiOutputs[static_cast<std::size_t>(index)];
    std::shared_ptr<MidiOutPort> port;
    try {
        port = m_devices.outputs.openMidiOutput(static_cast<std::size_t>(index));
        port->send({0x90, 0x3C, 0x64});
    }
    catch (const std::exception& error) {
        if (port)
            port->close();
        setStatus(PageText{"{@e}", shell::nestedText("e", shell::userErrorSource(error))});
        return;
    }
    std::weak_ptr<bool> alive = alive_;
    context_.uiThread.startOneShot(std::chrono::milliseconds(500), [this, alive, port, name] {
        std::optional<PageText> status = PageText{"Nota C4 u dërgua te {d}.", {{"d", name}}};
        try {
            port->send({0x80, 0x3C, 0x00});
            port->close();
        }
        catch (const std::exception& error) {
            port->close();
            status = PageText{"{@e}", shell::nestedText("e", shell::userErrorSource(error))};
        }
        if (!alive.expired() && open_)
            setStatus(std::move(status));
    });
}

void AudioMidiSettingsState::openAsioPanel()
{
    if (callEngineInt("bv_asio_on") != 1) {
        if (m_panelOutput)
            m_panelOutput->close();
        m_panelOutput.reset();
        try {
            m_panelOutput = openAudioOutput(bitDepth(), audioDeviceIndex(), bufferFrames(), sampleRate());
            // Silence of its own: a gate nobody else takes lets it play from the render thread.
            m_panelOutput->start([](std::int16_t* samples, std::size_t count) { std::fill_n(samples, count, 0); },
                                 std::make_shared<std::recursive_mutex>());
        }
        catch (const std::exception& error) {
            if (m_panelOutput)
                m_panelOutput->close();
            m_panelOutput.reset();
            setStatus(PageText{kCardRefused, shell::nestedText("e", shell::userErrorSource(error))});
            return;
        }
    }
    if (callEngineInt("bv_asio_panel") == 1)
        setStatus(PageText{"U hap paneli i driver-it ASIO. Ndryshimet e buffer-it merren vetë nga programi.", {}});
    else
        setStatus(PageText{kDriverNotOpened, {{"d", audioOut().value_or(std::string())}}});
}

void AudioMidiSettingsState::save()
{
    setAutoBufferEnabled(autoBuffer());
    m_devices.in.fastEngineInput = synthFast();
    auto& s = context_.settings;
    const auto text = [](const std::optional<std::string>& value) { return value ? Json(*value) : Json(); };
    s.set("midiIn", text(midiIn()));
    s.set("midiOut", text(midiOut()));
    s.set("audioOut", text(audioOut()));
    s.set("sampleRate", sampleRate());
    s.set("bufferFrames", bufferFrames());
    s.set("bitDepth", bitDepth());
    s.set("exclusiveAudio", exclusiveAudio());
    s.set("autoBuffer", autoBuffer());
    s.set("synthFast", synthFast());
    s.set("synthBend", bend().toJson());
    s.set("synthOctave", octave());
    s.set("synthTranspose", transpose());
    s.set("synthTuneCents", tuneCents());
    s.set("ribbonCc", ribbonCc());
    s.set("ribbonMode", ribbonMode());
    s.save();
    audioSettingsRevision().set(audioSettingsRevision().value() + 1);
    m_devices.outputs.closeSharedMidiConnection();
}

void AudioMidiSettingsState::close()
{
    if (!open_)
        return;
    open_ = false;
    context_.uiThread.cancel(m_refreshTimer);
    m_refreshTimer = 0;
    if (m_learnTimer != 0)
        context_.uiThread.cancel(m_learnTimer);
    m_learnTimer = 0;
    m_learnListener.reset();
    synth_model::synthLibraryLoading().removeListener(m_libraryLoadListener);
    m_libraryLoadListener = 0;
    if (m_panelOutput)
        m_panelOutput->close();
    m_panelOutput.reset();
    applyStoredAudioConfig(context_.settings);
}

} // namespace brovane::devices
