#include "app/players/midi_analyzer.h"

#include "app/shell/text_helpers.h"
#include "app/shell/translate.h"
#include "app/shell/translator.h"
#include "app/shell/user_error.h"
#include "platform/process.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <system_error>

namespace brovane::players {

namespace fs = std::filesystem;

namespace {

constexpr std::chrono::seconds kPnpGiveUp{20};

const char* controllerName(int controller)
{
    switch (controller) {
    case 0:
        return "Bank MSB";
    case 1:
        return "Modulation";
    case 2:
        return "Breath";
    case 5:
        return "Portamento Time";
    case 7:
        return "Volume";
    case 10:
        return "Pan";
    case 11:
        return "Expression";
    case 32:
        return "Bank LSB";
    case 64:
        return "Sustain";
    case 65:
        return "Portamento";
    case 66:
        return "Sostenuto";
    case 67:
        return "Soft";
    case 71:
        return "Resonance";
    case 74:
        return "Cutoff";
    case 91:
        return "Reverb";
    case 93:
        return "Chorus";
    case 120:
        return "All Sound Off";
    case 121:
        return "Reset Controllers";
    case 123:
        return "All Notes Off";
    default:
        return nullptr;
    }
}

std::string noteWithNumber(int note)
{
    return shell::keyNoteName(note) + " (" + std::to_string(note) + ")";
}

std::string withoutFirst(std::string text, std::string_view part)
{
    if (const auto at = text.find(part); at != std::string::npos)
        text.erase(at, part.size());
    return text;
}

std::string readTrimmed(const fs::path& file)
{
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return shell::trimmed(line);
}

// The class an interface gives its device, and how strongly it counts when a device has several.
std::pair<std::string, int> interfaceClass(const std::string& code)
{
    if (code == "01")
        return {"MEDIA", 3};
    if (code == "02" || code == "0a")
        return {"PORTS", 2};
    if (code == "03")
        return {"HIDCLASS", 1};
    return {"USB", 0};
}

void addBluetoothDevices(const fs::path& store, std::vector<PnpDevice>& out)
{
    std::error_code error;
    // The store is often readable by the system only: then there is simply nothing to add.
    for (fs::directory_iterator adapter(store, error), end; !error && adapter != end; adapter.increment(error)) {
        std::error_code inner;
        for (fs::directory_iterator device(adapter->path(), inner); !inner && device != end; device.increment(inner)) {
            std::ifstream info(device->path() / "info");
            std::string line;
            while (std::getline(info, line))
                if (line.rfind("Name=", 0) == 0) {
                    const std::string name = shell::trimmed(std::string_view(line).substr(5));
                    if (!name.empty())
                        out.push_back({"BLUETOOTH", name, "OK"});
                    break;
                }
        }
    }
}

} // namespace

std::string hexBytes(const devices::MidiMessage& bytes)
{
    std::string out;
    for (std::uint8_t b : bytes) {
        char text[4];
        std::snprintf(text, sizeof text, "%02X", b);
        if (!out.empty())
            out += ' ';
        out += text;
    }
    return out;
}

std::string describeMidiMessage(const devices::MidiMessage& b, const shell::Translator& translate)
{
    if (b.empty())
        return {};
    const int s = b[0];
    if (s == 0xF0)
        return translate("SysEx ({n} {n|bajt|bajte})", {{"n", std::to_string(b.size())}});
    if (s >= 0xF1) {
        switch (s) {
        case 0xF8:
            return "Clock";
        case 0xFA:
            return "Start";
        case 0xFB:
            return "Continue";
        case 0xFC:
            return "Stop";
        case 0xFE:
            return "Active Sensing";
        case 0xFF:
            return "Reset";
        default:
            return "System " + hexBytes({b[0]});
        }
    }
    const int d1 = b.size() > 1 ? b[1] : 0;
    const int d2 = b.size() > 2 ? b[2] : 0;
    std::string what;
    switch (s & 0xF0) {
    case 0x90:
        if (d2 > 0) {
            what = translate("Note On {k} forca {v}", {{"k", noteWithNumber(d1)}, {"v", std::to_string(d2)}});
            break;
        }
        [[fallthrough]];
    case 0x80:
        what = "Note Off " + noteWithNumber(d1);
        break;
    case 0xA0:
        what = "Aftertouch " + noteWithNumber(d1) + " = " + std::to_string(d2);
        break;
    case 0xB0: {
        const char* name = controllerName(d1);
        what = "CC " + std::to_string(d1) + (name ? std::string(" ") + name : "") + " = " + std::to_string(d2);
        break;
    }
    case 0xC0:
        what = "Program " + std::to_string(d1);
        break;
    case 0xD0:
        what = "Aftertouch = " + std::to_string(d1);
        break;
    case 0xE0:
        what = "Pitch Bend " + std::to_string((d1 | (d2 * 128)) - 8192);
        break;
    default:
        what = hexBytes(b);
        break;
    }
    return translate("Kanali {c} · {w}", {{"c", std::to_string((s & 0x0F) + 1)}, {"w", what}});
}

void sortPnpDevices(std::vector<PnpDevice>& devices)
{
    std::stable_sort(devices.begin(), devices.end(), [](const PnpDevice& a, const PnpDevice& b) {
        const bool aMedia = shell::upperAscii(a.deviceClass) == "MEDIA";
        const bool bMedia = shell::upperAscii(b.deviceClass) == "MEDIA";
        if (aMedia != bMedia)
            return aMedia;
        return shell::lowerAscii(a.name) < shell::lowerAscii(b.name);
    });
}

std::vector<PnpDevice> parsePnpCsv(std::string_view text)
{
    std::vector<PnpDevice> out;
    std::istringstream lines{std::string(text)};
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> fields;
        std::size_t at = 0;
        while ((at = line.find('"', at)) != std::string::npos) {
            std::string field;
            std::size_t i = at + 1;
            bool closed = false;
            while (i < line.size()) {
                if (line[i] == '"') {
                    if (i + 1 < line.size() && line[i + 1] == '"') {
                        field += '"';
                        i += 2;
                        continue;
                    }
                    closed = true;
                    break;
                }
                field += line[i++];
            }
            if (!closed)
                break; // an opening quote without its closing one starts no field
            fields.push_back(std::move(field));
            at = i + 1;
        }
        if (fields.size() < 3 || fields[0] == "Class" || shell::trimmed(fields[1]).empty())
            continue;
        out.push_back({fields[0], shell::trimmed(fields[1]), fields[2]});
    }
    sortPnpDevices(out);
    return out;
}

std::string pnpDeviceHint(const PnpDevice& device, const shell::Translator& translate)
{
    const std::string cls = shell::upperAscii(device.deviceClass);
    if (shell::upperAscii(device.status) != "OK")
        return translate("Windows e sheh, por s'punon (gjendja: {s}). Zakonisht mungon driver-i.",
                         {{"s", device.status}});
    if (cls == "MEDIA")
        return translate("Pajisje zëri / MIDI: duhet të dalë te MIDI IN.");
    if (cls == "PORTS")
        return translate("Portë serike (COM), jo MIDI: programet MIDI nuk e shohin.");
    if (cls == "HIDCLASS" || cls == "KEYBOARD" || cls == "MOUSE")
        return translate("Pajisje HID (tastierë / maus), jo MIDI.");
    if (cls == "BLUETOOTH")
        return translate("Bluetooth: pas çiftimit te Windows-i, MIDI del vetë te lista si \"BT: emri\".");
    if (cls.empty() || cls == "UNKNOWN")
        return translate("E panjohur për Windows-in: mungon driver-i.");
    return device.deviceClass;
}

std::vector<PnpDevice> listPnpMidiDevices(const PnpSources& sources)
{
    std::vector<PnpDevice> out;
    // A missing USB list throws: the dialog then says the list was not read.
    for (const fs::directory_entry& entry : fs::directory_iterator(sources.usbDevices)) {
        const std::string id = entry.path().filename().string();
        if (id.find(':') != std::string::npos || id.rfind("usb", 0) == 0)
            continue; // interfaces are read with their device; root hubs are no devices
        const std::string product = readTrimmed(entry.path() / "product");
        if (product.empty())
            continue;
        const std::string maker = readTrimmed(entry.path() / "manufacturer");
        std::string best = "USB";
        int strength = -1;
        bool bound = false;
        std::error_code error;
        for (fs::directory_iterator sub(entry.path(), error), end; !error && sub != end; sub.increment(error)) {
            if (sub->path().filename().string().rfind(id + ":", 0) != 0)
                continue;
            const auto [cls, weight] = interfaceClass(readTrimmed(sub->path() / "bInterfaceClass"));
            if (weight > strength) {
                best = cls;
                strength = weight;
                bound = fs::exists(sub->path() / "driver");
            }
        }
        const std::string name = shell::withoutControlCharacters(
            maker.empty() || product.rfind(maker, 0) == 0 ? product : maker + " " + product);
        out.push_back({best, name, bound ? "OK" : "Error"});
    }
    addBluetoothDevices(sources.bluetoothStore, out);
    sortPnpDevices(out);
    return out;
}

std::vector<std::string> bluetoothDeviceNames(std::string_view raw)
{
    std::vector<std::string> out;
    std::istringstream lines{std::string(raw)};
    std::string line;
    while (std::getline(lines, line)) {
        const auto tab = line.find('\t');
        if (tab != std::string::npos)
            out.push_back(shell::trimmed(std::string_view(line).substr(0, tab)));
    }
    return out;
}

std::vector<std::string> hiddenBluetoothNames(const std::vector<std::string>& names,
                                              const std::vector<std::string>& inputs)
{
    std::vector<std::string> out;
    for (const std::string& name : names) {
        if (name.empty())
            continue;
        const std::string n = shell::lowerAscii(name);
        const bool listed = std::any_of(inputs.begin(), inputs.end(), [&](const std::string& input) {
            const std::string m = shell::lowerAscii(input);
            return m.find(n) != std::string::npos || n.find(withoutFirst(m, "bt: ")) != std::string::npos;
        });
        if (!listed)
            out.push_back(name);
    }
    return out;
}

MidiAnalyzerState::MidiAnalyzerState(shell::UiThread& ui, shell::TaskRunner& tasks, const shell::Translator& translate,
                                     Devices devices, PnpLister listPnp)
    : m_ui(ui), m_tasks(tasks), m_translate(translate), m_devices(devices),
      m_listPnp(listPnp ? std::move(listPnp) : PnpLister([] { return listPnpMidiDevices(); })), m_started(ui.now())
{
    m_bluetoothTimer = m_ui.startRepeating(kBluetoothRedraw, [this] {
        if (std::any_of(m_inputs.begin(), m_inputs.end(),
                        [](const std::string& name) { return name.rfind("BT: ", 0) == 0; }))
            m_changes.notify();
    });
}

MidiAnalyzerState::~MidiAnalyzerState()
{
    if (m_redraw != 0)
        m_ui.cancel(m_redraw);
    m_ui.cancel(m_bluetoothTimer);
    closeAnalyzerInputs();
}

void MidiAnalyzerState::closeAnalyzerInputs()
{
    for (devices::MidiInputSubscription& subscription : m_subscriptions)
        subscription.close();
    m_subscriptions.clear();
}

void MidiAnalyzerState::scan()
{
    closeAnalyzerInputs();
    m_inputErrors.clear();
    m_devices.ble.forgetDeviceList();
    m_inputs = m_devices.in.devices();
    for (int i = 0; i < static_cast<int>(m_inputs.size()); ++i) {
        // Names come from devices: they reach the screen and the report on one line.
        const std::string source = shell::withoutControlCharacters(m_inputs[static_cast<std::size_t>(i)]);
        try {
            m_subscriptions.push_back(m_devices.in.listen(
                i, [this, source](const devices::MidiMessage& message) { capture(source, message); }));
        }
        catch (const std::exception& e) {
            m_inputErrors[i] = withoutFirst(shell::translatedUserError(m_translate, e), "Bad state: ");
        }
    }
    m_hiddenBluetooth = hiddenBluetoothNames(bluetoothDeviceNames(m_devices.ble.rawDeviceList()), m_inputs);

    m_pnp.reset();
    const int scan = ++m_scan;
    const auto alive = std::weak_ptr<int>(m_alive);
    const auto apply = [this, alive, scan](std::vector<PnpDevice> devices) {
        if (alive.expired() || scan != m_scan || m_pnp)
            return;
        m_pnp = std::move(devices);
        m_changes.notify();
    };
    // The list may hang on a system that answers slowly: it counts as not read after 20 s.
    m_ui.startOneShot(std::chrono::duration_cast<std::chrono::milliseconds>(kPnpGiveUp), [apply] { apply({}); });
    shell::runTask<std::vector<PnpDevice>>(
        m_tasks, [list = m_listPnp](const shell::ProgressReport&) { return list(); }, {},
        [apply](shell::TaskResult<std::vector<PnpDevice>> result) {
            if (result.failed())
                apply({});
            else
                apply(std::move(result.get()));
        });
    m_changes.notify();
}

void MidiAnalyzerState::capture(const std::string& source, const devices::MidiMessage& bytes)
{
    if (bytes.empty() || (m_hideClock && (bytes[0] == 0xF8 || bytes[0] == 0xFE)))
        return;
    ++m_messageCount;
    m_messages.push_back(
        {std::chrono::duration_cast<std::chrono::milliseconds>(m_ui.now() - m_started), source, bytes});
    while (m_messages.size() > kKeptMessages)
        m_messages.pop_front();
    scheduleRedraw();
}

void MidiAnalyzerState::scheduleRedraw()
{
    if (m_redraw != 0)
        return;
    m_redraw = m_ui.startOneShot(kRedraw, [this] {
        m_redraw = 0;
        m_changes.notify();
    });
}

void MidiAnalyzerState::clear()
{
    m_messages.clear();
    m_messageCount = 0;
    m_changes.notify();
}

void MidiAnalyzerState::setHideClock(bool hide)
{
    m_hideClock = hide;
    m_changes.notify();
}

std::optional<std::string> MidiAnalyzerState::inputError(int input) const
{
    if (auto at = m_inputErrors.find(input); at != m_inputErrors.end())
        return at->second;
    return std::nullopt;
}

std::optional<int> MidiAnalyzerState::bleInputState(int input) const
{
    if (const std::optional<std::int64_t> handle = m_devices.in.bleHandle(input))
        return m_devices.ble.state(*handle);
    return std::nullopt;
}

std::optional<std::string> MidiAnalyzerState::bleInputStatus(int input) const
{
    const std::optional<std::int64_t> handle = m_devices.in.bleHandle(input);
    const std::string note = handle ? m_devices.ble.noteText(*handle) : std::string();
    const std::optional<int> state = handle ? std::optional<int>(m_devices.ble.state(*handle)) : std::nullopt;
    std::string text;
    if (state == 0)
        text = m_translate("Po lidhet me Bluetooth...");
    else if (state == -1)
        text = m_translate("Ende e palidhur: ndize pajisjen dhe mbaje afër. Provohet vetë çdo pak sekonda.");
    if (!text.empty()) {
        if (!note.empty())
            text += "\n[" + shell::withoutControlCharacters(note) + "]";
        return text;
    }
    if (note.find("direct: ok") != std::string::npos)
        return m_translate("u hap (lidhje e drejtpërdrejtë)");
    return std::nullopt;
}

std::string MidiAnalyzerState::midiAnalyzerReport() const
{
    std::string r = "Brovane MIDI Analyzer (linux)\n\n";
    r += m_translate("HYRJET MIDI QË SHEH PROGRAMI") + ": " + std::to_string(m_inputs.size()) + "\n";
    for (int i = 0; i < static_cast<int>(m_inputs.size()); ++i) {
        std::string status;
        if (const auto error = inputError(i))
            status = m_translate("S'U HAP: {e}", {{"e", *error}});
        else
            status = bleInputStatus(i).value_or(m_translate("u hap"));
        r += "  " + shell::withoutControlCharacters(m_inputs[static_cast<std::size_t>(i)]) + ": " + status + "\n";
    }
    if (!m_hiddenBluetooth.empty()) {
        std::vector<std::string> names;
        for (const std::string& name : m_hiddenBluetooth)
            names.push_back(shell::withoutControlCharacters(name));
        r += "\n" + m_translate("MIDI që Windows e sheh, por lista e programit jo") + ": " +
             shell::joined(names, ", ") + "\n";
    }
    if (m_pnp && !m_pnp->empty()) {
        r += "\n" + m_translate("PAJISJET USB / BLUETOOTH QË SHEH WINDOWS-I") + ": " + std::to_string(m_pnp->size()) +
             "\n";
        for (const PnpDevice& device : *m_pnp)
            r += "  [" + shell::withoutControlCharacters(device.deviceClass) + "] " +
                 shell::withoutControlCharacters(device.name) + " (" + shell::withoutControlCharacters(device.status) +
                 ")\n";
    }
    r += "\n" + m_translate("MESAZHET") + " (" + std::to_string(m_messageCount) + "):\n";
    for (const AnalyzedMessage& m : m_messages) {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.3f", static_cast<double>(m.time.count()) / 1000.0);
        r += std::string("  ") + seconds + " s  " + m.source + "  " + hexBytes(m.bytes) + "  " +
             describeMidiMessage(m.bytes, m_translate) + "\n";
    }
    const std::vector<std::string> log = m_devices.log.readTail();
    if (!log.empty()) {
        r += "\n" + m_translate("SHËNIMET E LIDHJES MIDI (të fundit)") + ":\n";
        for (const std::string& line : log)
            r += "  " + shell::withoutControlCharacters(line) + "\n";
    }
    return r;
}

bool openMidiLogInNotepad(const fs::path& logFile)
{
    std::error_code error;
    if (!fs::is_regular_file(logFile, error))
        return false;
    const auto viewer = platform::firstExecutable({"/usr/bin/xdg-open", "/usr/local/bin/xdg-open", "/bin/xdg-open"});
    return viewer && platform::startProgram(*viewer, {logFile.string()});
}

} // namespace brovane::players
