#include "app/devices/midi_in.h"

#include "app/devices/midi_errors.h"
#include "app/shell/text_helpers.h"
#include "app/shell/translate.h"
#include "app/synth_engine/engine_library.h"
#include "platform/dynlib.h"

#include <algorithm>
#include <bitset>
#include <cstdio>
#include <utility>

namespace brovane::devices {

namespace midi = platform::midi;
using namespace std::chrono_literals;

namespace {

std::string hex(std::uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%x", value);
    return text;
}

std::string openErrorText(midi::MidiResult code)
{
    switch (code) {
    case 1:
        return "gabim i panjohur";
    case 2:
        return "numër pajisjeje i gabuar";
    case 4:
        return "pajisja është e zënë nga një program tjetër";
    case 6:
        return "drajveri mungon";
    case 7:
        return "mungon memorja";
    default:
        return "?";
    }
}

} // namespace

// The native callback of one system input: the service calls it on its own thread with this cell as instance,
// and it only posts what it got to the UI thread.
struct SystemInCallback {
    shell::UiThread* ui = nullptr;
    MidiIn* owner = nullptr;
    std::weak_ptr<bool> ownerAlive;
    std::weak_ptr<InPort> port;
};

struct InPort {
    int device = 0;
    std::string name; // the device's name in the listing it was opened from
    midi::MidiInHandle handle = 0;
    std::shared_ptr<SystemInCallback> systemCallback;
    std::optional<BleMidi::OpenDevice> ble;
    std::map<std::uint64_t, MidiListener> subs;
    std::uint64_t nextListener = 1;
    std::uint64_t identity = 0;              // of the system device it was opened on
    bool lost = false;                       // that device went
    std::array<std::bitset<128>, 16> held{}; // notes sounding, by channel
    std::bitset<16> sustained;               // channels whose sustain pedal is down
    std::set<int> seen;                      // message codes already logged; -1 for any Bluetooth message
    bool via = false;
    shell::UiThread::TimerId closeTimer = 0;
    std::chrono::steady_clock::time_point clockStart{};
    long long quickestGap = -1;
    bool closed = false;
};

midi::MidiInProc engineInProcCallback()
{
    if (!synth_engine::engineLibraryHasSymbol("ve_in_proc")) {
        return nullptr;
    }
    using InProcGetter = midi::MidiInProc (*)();
    const auto getter = synth_engine::loadEngineLibrary()->function<InProcGetter>("ve_in_proc");
    return getter != nullptr ? getter() : nullptr;
}

void* engineInDataSink()
{
    if (!synth_engine::engineLibraryHasSymbol("ve_in_data")) {
        return nullptr;
    }
    return synth_engine::loadEngineLibrary()->symbol("ve_in_data");
}

// ---- subscriptions

MidiInputSubscription::MidiInputSubscription(MidiIn& owner, std::shared_ptr<InPort> port, std::uint64_t listener)
    : m_owner(&owner), port_(std::move(port)), m_listener(listener)
{
}

MidiInputSubscription::MidiInputSubscription(MidiInputSubscription&& other) noexcept
    : m_owner(std::exchange(other.m_owner, nullptr)), port_(std::move(other.port_)), m_listener(other.m_listener)
{
}

MidiInputSubscription& MidiInputSubscription::operator=(MidiInputSubscription&& other) noexcept
{
    if (this != &other) {
        close();
        m_owner = std::exchange(other.m_owner, nullptr);
        port_ = std::move(other.port_);
        m_listener = other.m_listener;
    }
    return *this;
}

MidiInputSubscription::~MidiInputSubscription()
{
    close();
}

void MidiInputSubscription::close()
{
    if (m_owner == nullptr) {
        return;
    }
    MidiIn* owner = std::exchange(m_owner, nullptr);
    owner->unsubscribe(port_, m_listener);
    port_.reset();
}

bool MidiInputSubscription::portShared() const
{
    return m_owner != nullptr && port_ && port_->subs.size() > 1;
}

bool MidiInputSubscription::connected() const
{
    return m_owner != nullptr && port_ && !port_->closed && !port_->lost;
}

DeviceChangeSubscription::DeviceChangeSubscription(DeviceChangeSubscription&& other) noexcept
    : m_owner(std::exchange(other.m_owner, nullptr)), m_id(other.m_id)
{
}

DeviceChangeSubscription& DeviceChangeSubscription::operator=(DeviceChangeSubscription&& other) noexcept
{
    if (this != &other) {
        close();
        m_owner = std::exchange(other.m_owner, nullptr);
        m_id = other.m_id;
    }
    return *this;
}

DeviceChangeSubscription::~DeviceChangeSubscription()
{
    close();
}

void DeviceChangeSubscription::close()
{
    if (m_owner != nullptr) {
        std::exchange(m_owner, nullptr)->dropDeviceChangeListener(m_id);
    }
}

// ---- MidiIn

MidiIn::MidiIn(midi::MidiSystem* system, shell::UiThread& ui, MidiLog& log, BleMidi& ble)
    : m_system(system), ui_(ui), log_(log), m_ble(ble)
{
    if (m_system == nullptr) {
        return;
    }
    // Called on the service's thread: only posts, once for a burst of changes.
    m_serviceWatch =
        m_system->watchDevices([ui = &ui_, alive = std::weak_ptr<bool>(alive_), posted = m_checkPosted, owner = this] {
            if (posted->exchange(true)) {
                return;
            }
            ui->post([alive, posted, owner] {
                posted->store(false);
                if (!alive.expired()) {
                    owner->serviceChanged();
                }
            });
        });
}

MidiIn::~MidiIn()
{
    if (m_system != nullptr && m_serviceWatch != 0) {
        m_system->unwatchDevices(m_serviceWatch);
    }
    stopWatch();
    std::vector<std::shared_ptr<InPort>> ports = m_lostPorts;
    for (const auto& [position, port] : m_openInputPorts) {
        ports.push_back(port);
    }
    for (const auto& port : ports) {
        try {
            closePort(port);
        }
        catch (...) {
            // Closing at exit cannot be reported.
        }
    }
}

std::array<std::uint8_t, 3> MidiIn::decode(std::uint32_t packed)
{
    return {static_cast<std::uint8_t>(packed & 0xFF), static_cast<std::uint8_t>((packed >> 8) & 0xFF),
            static_cast<std::uint8_t>((packed >> 16) & 0xFF)};
}

std::string_view MidiIn::mimName(std::uint32_t code)
{
    switch (code) {
    case midi::in_message::open:
        return "MIM_OPEN";
    case midi::in_message::close:
        return "MIM_CLOSE";
    case midi::in_message::data:
        return "MIM_DATA";
    case midi::in_message::longData:
        return "MIM_LONGDATA";
    case midi::in_message::error:
        return "MIM_ERROR";
    case midi::in_message::longError:
        return "MIM_LONGERROR";
    case midi::in_message::moreData:
        return "MIM_MOREDATA";
    default:
        return "?";
    }
}

std::string MidiIn::label(int position) const
{
    const std::string name = position >= 0 && static_cast<std::size_t>(position) < m_midiInputNames.size()
                                 ? m_midiInputNames[static_cast<std::size_t>(position)]
                                 : std::string("?");
    return "#" + std::to_string(position) + " «" + name + "»";
}

std::vector<std::string> MidiIn::devices()
{
    if (m_system == nullptr) {
        return {};
    }
    const std::uint32_t count = log_.step(
        "midiInGetNumDevs", [this] { return m_system->inGetNumDevs(); }, false);
    midi::MidiDeviceList inputs;
    for (std::uint32_t id = 0; id < count; ++id) {
        std::string name;
        const midi::MidiResult r = log_.step(
            "midiInGetDevCaps #" + std::to_string(id), [&] { return m_system->inGetDevCaps(id, name); }, false);
        if (r != midi::result::ok) {
            if (log_.inVerboseWindow()) {
                log_.write("  #" + std::to_string(id) + ": kodi " + std::to_string(r) + " (kapërcehet)");
            }
            continue;
        }
        inputs.names.push_back(std::move(name));
        inputs.ids.push_back(id);
    }
    const std::vector<BleDeviceEntry> entries = log_.step(
        "BleMidi.devices", [this] { return m_ble.devices(); }, false);

    // A Bluetooth device that the system also lists as an input is reached through that input.
    std::vector<BleDeviceEntry> kept;
    for (const auto& entry : entries) {
        const std::string name = shell::lowerAscii(entry.label.size() > 4 ? entry.label.substr(4) : std::string());
        const bool listed = std::any_of(inputs.names.begin(), inputs.names.end(), [&](const std::string& system) {
            const std::string other = shell::lowerAscii(system);
            return !name.empty() && !other.empty() &&
                   (name.find(other) != std::string::npos || other.find(name) != std::string::npos);
        });
        if (!listed) {
            kept.push_back(entry);
        }
    }
    std::vector<std::string> names = inputs.names;
    for (const auto& entry : kept) {
        names.push_back(entry.label);
    }
    m_systemInputs = std::move(inputs);
    m_bleDeviceEntries = std::move(kept);
    m_midiInputNames = names;
    m_listed = true;
    followOpenPorts();
    return names;
}

void MidiIn::followOpenPorts()
{
    std::map<int, std::shared_ptr<InPort>> followed;
    for (const auto& [position, port] : m_openInputPorts) {
        int now = -1;
        if (position >= 0 && position < static_cast<int>(m_midiInputNames.size()) &&
            m_midiInputNames[static_cast<std::size_t>(position)] == port->name) {
            now = position;
        }
        else if (const auto it = std::find(m_midiInputNames.begin(), m_midiInputNames.end(), port->name);
                 it != m_midiInputNames.end()) {
            now = static_cast<int>(it - m_midiInputNames.begin());
        }
        // A system device listed under the port's name that the port does not hear was unplugged and plugged in
        // again: the port's connection went with the first one.
        const bool replugged = now >= 0 && port->systemCallback && !m_system->inHearsDevice(port->handle);
        if (now < 0 || followed.contains(now) || replugged) {
            // Its device went: the port hears nothing any more and is handed to no new listener; the device, when
            // it comes back, is opened afresh. It is closed when its last listener leaves, at once.
            log_.write("#" + std::to_string(position) + " «" + port->name +
                       "»: " + (replugged ? "pajisja u hoq dhe u fut sërish" : "pajisja nuk gjendet më në listë"));
            port->lost = true;
            m_portLost = true;
            m_lostPorts.push_back(port);
            continue;
        }
        port->device = now;
        followed[now] = port;
    }
    m_openInputPorts = std::move(followed);
    const std::vector<std::shared_ptr<InPort>> lost = m_lostPorts;
    for (const auto& port : lost) {
        releaseHeldNotes(*port);
    }
    for (const auto& port : lost) {
        if (port->subs.empty() && !port->closed) {
            closePort(port);
        }
    }
}

std::string MidiIn::signature()
{
    std::string joined;
    const std::vector<std::string> names = devices();
    for (const auto& name : names) {
        if (!joined.empty()) {
            joined += "|";
        }
        joined += name;
    }
    return joined;
}

std::string MidiIn::watchedSignature()
{
    std::string joined = signature();
    if (m_system != nullptr) {
        for (const auto& name : midi::listOutputDevices(*m_system).names) {
            joined += "\n" + name;
        }
    }
    return joined;
}

MidiInputSubscription MidiIn::listen(int position, MidiListener listener)
{
    if (!m_listed) {
        devices(); // positions mean the entries of a listing
    }
    std::shared_ptr<InPort> port;
    if (const auto it = m_openInputPorts.find(position); it != m_openInputPorts.end()) {
        port = it->second;
    }
    else {
        port = openPort(position);
        m_openInputPorts[position] = port;
    }
    if (port->closeTimer != 0) {
        ui_.cancel(port->closeTimer);
        port->closeTimer = 0;
    }
    const std::uint64_t id = port->nextListener++;
    port->subs[id] = std::move(listener);
    return MidiInputSubscription(*this, port, id);
}

void MidiIn::systemInEntry(midi::MidiInHandle /*handle*/, std::uint32_t code, std::uintptr_t instance,
                           std::uintptr_t param1, std::uintptr_t param2)
{
    const auto* cell = reinterpret_cast<const SystemInCallback*>(instance);
    cell->ui->post([owner = cell->owner, alive = cell->ownerAlive, weak = cell->port, code, param1, param2] {
        if (alive.expired()) {
            return;
        }
        const auto port = weak.lock();
        if (!port || port->closed) {
            return;
        }
        owner->handleSystemMessage(*port, code, param1, param2);
    });
}

std::shared_ptr<InPort> MidiIn::openPort(int position)
{
    auto port = std::make_shared<InPort>();
    port->device = position;
    if (position >= 0 && position < static_cast<int>(m_midiInputNames.size())) {
        port->name = m_midiInputNames[static_cast<std::size_t>(position)];
    }
    const std::string portLabel = label(position);
    const int systemCount = static_cast<int>(m_systemInputs.names.size());

    if (position >= systemCount && position - systemCount < static_cast<int>(m_bleDeviceEntries.size())) {
        const BleDeviceEntry entry = m_bleDeviceEntries[static_cast<std::size_t>(position - systemCount)];
        port->via = fastEngineInput ? m_ble.tapEngine(engineInDataSink()) : false;
        std::weak_ptr<InPort> weak = port;
        std::weak_ptr<bool> alive = alive_;
        auto opened = log_.step("BleMidi.open " + portLabel, [&] {
            return m_ble.open(entry.id, [this, weak, alive](const MidiMessage& message) {
                const auto p = weak.lock();
                if (alive.expired() || !p || p->closed) {
                    return;
                }
                handleBleMessage(*p, message);
            });
        });
        if (!opened) {
            throw MidiStateError("Pajisja Bluetooth MIDI nuk u hap (moduli Bluetooth mungon në këtë instalim).");
        }
        port->handle = static_cast<midi::MidiInHandle>(opened->handle);
        port->ble = std::move(opened);
        return port;
    }

    if (m_system == nullptr) {
        throw MidiUnsupportedError("MIDI In mbështetet vetëm në Windows");
    }
    port->clockStart = ui_.now();
    port->quickestGap = -1;
    auto cell = std::make_shared<SystemInCallback>();
    cell->ui = &ui_;
    cell->owner = this;
    cell->ownerAlive = alive_;
    cell->port = port;
    const midi::MidiInProc inProc = fastEngineInput ? engineInProcCallback() : nullptr;

    // The device shown at this position; after a device that could not be listed it is not the position itself.
    const std::optional<std::uint32_t> id =
        position >= 0 ? m_systemInputs.idAt(static_cast<std::size_t>(position)) : std::nullopt;
    midi::MidiInHandle handle = 0;
    const midi::MidiResult r = log_.step("midiInOpen " + portLabel + (inProc != nullptr ? " (motori)" : ""), [&] {
        if (!id) {
            return midi::result::badDeviceId;
        }
        return m_system->inOpen(handle, *id, inProc != nullptr ? inProc : &MidiIn::systemInEntry,
                                reinterpret_cast<std::uintptr_t>(cell.get()));
    });
    if (r != midi::result::ok) {
        log_.write("  midiInOpen " + portLabel + ": kodi " + std::to_string(r) + " (" + openErrorText(r) + ")");
        port->closed = true;
        throw MidiStateError("Hyrja MIDI nuk u hap (kodi {n})", {{"n", std::to_string(r)}});
    }
    const midi::MidiResult started = log_.step("midiInStart " + portLabel, [&] { return m_system->inStart(handle); });
    if (started != midi::result::ok) {
        log_.write("  midiInStart: kodi " + std::to_string(started));
    }
    port->handle = handle;
    if (const auto held = m_heldAtClose.find(port->name); held != m_heldAtClose.end()) {
        port->held = held->second.notes;
        port->sustained = held->second.sustained;
        m_heldAtClose.erase(held);
    }
    port->systemCallback = std::move(cell);
    port->via = inProc != nullptr;
    return port;
}

void MidiIn::closePort(const std::shared_ptr<InPort>& port)
{
    if (const auto it = m_openInputPorts.find(port->device); it != m_openInputPorts.end() && it->second == port) {
        m_openInputPorts.erase(it);
    }
    std::erase(m_lostPorts, port);
    if (port->closeTimer != 0) {
        ui_.cancel(port->closeTimer);
        port->closeTimer = 0;
    }
    port->closed = true;
    if (!port->lost && (port->sustained.any() || std::any_of(port->held.begin(), port->held.end(),
                                                             [](const auto& notes) { return notes.any(); }))) {
        m_heldAtClose[port->name] = Held{port->held, port->sustained};
    }
    const std::string portLabel = label(port->device);
    if (port->ble) {
        const BleMidi::OpenDevice device = *port->ble;
        port->ble.reset();
        log_.step("BleMidi.close " + portLabel, [&] { m_ble.close(device); });
        return;
    }
    if (!port->systemCallback) {
        return;
    }
    const midi::MidiInHandle handle = port->handle;
    log_.step("midiInStop " + portLabel, [&] { m_system->inStop(handle); });
    log_.step("midiInReset " + portLabel, [&] { m_system->inReset(handle); });
    log_.step("midiInClose " + portLabel, [&] { m_system->inClose(handle); });
    // The service calls the cell no more once the input is closed.
    port->systemCallback.reset();
}

void MidiIn::closeIdleMidiInputPorts()
{
    std::vector<std::shared_ptr<InPort>> idle;
    for (const auto& [position, port] : m_openInputPorts) {
        if (port->subs.empty() && !port->closed) {
            idle.push_back(port);
        }
    }
    for (const auto& port : m_lostPorts) {
        if (port->subs.empty() && !port->closed) {
            idle.push_back(port);
        }
    }
    for (const auto& port : idle) {
        try {
            closePort(port);
        }
        catch (const std::exception&) {
            // The log has the failed step.
        }
    }
}

void MidiIn::unsubscribe(const std::shared_ptr<InPort>& port, std::uint64_t listener)
{
    port->subs.erase(listener);
    if (!port->subs.empty() || port->closed) {
        return;
    }
    if ((!port->systemCallback && !port->ble) ||
        std::find(m_lostPorts.begin(), m_lostPorts.end(), port) != m_lostPorts.end()) {
        closePort(port);
        return;
    }
    if (port->closeTimer != 0) {
        return;
    }
    std::weak_ptr<InPort> weak = port;
    port->closeTimer = ui_.startOneShot(2s, [this, weak] {
        const auto p = weak.lock();
        if (!p) {
            return;
        }
        p->closeTimer = 0;
        if (p->subs.empty() && !p->closed) {
            closePort(p);
        }
    });
}

void MidiIn::handleSystemMessage(InPort& port, std::uint32_t code, std::uintptr_t param1, std::uintptr_t param2)
{
    const auto bytes = decode(static_cast<std::uint32_t>(param1));
    if (port.seen.insert(static_cast<int>(code)).second) {
        std::string line =
            label(port.device) + ": njoftimi i parë 0x" + hex(code) + " (" + std::string(mimName(code)) + ")";
        if (code == midi::in_message::data) {
            line += " " + hex(bytes[0]) + " " + hex(bytes[1]) + " " + hex(bytes[2]);
        }
        log_.write(line);
    }
    if (code != midi::in_message::data) {
        return; // long messages are never asked for, so system exclusive is not delivered
    }
    const long long clockMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(ui_.now() - port.clockStart).count();
    const long long gap = clockMs - static_cast<long long>(param2);
    if (port.quickestGap == -1 || gap < port.quickestGap) {
        port.quickestGap = gap;
    }
    lastDelayMs = gap - port.quickestGap;
    deliver(port, MidiMessage{bytes[0], bytes[1], bytes[2]});
}

void MidiIn::handleBleMessage(InPort& port, const MidiMessage& message)
{
    if (port.seen.insert(-1).second) {
        std::string line = "mesazhi i parë nga " + label(port.device) + ":";
        for (const std::uint8_t byte : message) {
            line += " " + hex(byte);
        }
        log_.write(line);
    }
    deliver(port, message);
}

void MidiIn::deliver(InPort& port, const MidiMessage& message)
{
    struct ResetVia {
        bool& flag;
        ~ResetVia() { flag = false; }
    } reset{viaEngineNow};
    viaEngineNow = port.via;
    if (message.size() >= 3) {
        const std::size_t channel = message[0] & 0x0F;
        const std::size_t key = message[1] & 0x7F;
        switch (message[0] & 0xF0) {
        case 0x90:
            port.held[channel].set(key, message[2] != 0);
            break;
        case 0x80:
            port.held[channel].reset(key);
            break;
        case 0xB0:
            if (message[1] == 64) {
                port.sustained.set(channel, message[2] >= 64);
            }
            else if (message[1] == 120 || message[1] == 123) {
                port.held[channel].reset();
            }
            break;
        default:
            break;
        }
    }
    const auto listeners = port.subs;
    for (const auto& [id, listener] : listeners) {
        listener(message);
    }
}

void MidiIn::releaseHeldNotes(InPort& port)
{
    std::vector<MidiMessage> offs;
    for (std::uint8_t channel = 0; channel < 16; ++channel) {
        for (std::uint8_t key = 0; key < 128; ++key) {
            if (port.held[channel].test(key)) {
                offs.push_back({static_cast<std::uint8_t>(0x80 | channel), key, 0});
            }
        }
        if (port.sustained.test(channel)) {
            offs.push_back({static_cast<std::uint8_t>(0xB0 | channel), 64, 0});
        }
    }
    if (offs.empty()) {
        return;
    }
    log_.write(shell::translate("{d}: {n} nota të mbetura u lëshuan",
                                {{"d", label(port.device)}, {"n", std::to_string(offs.size())}}));
    // Delivered as the device's own: they reach wherever its notes went, and clear what deliver keeps.
    for (const auto& off : offs) {
        if (port.subs.empty()) {
            break;
        }
        deliver(port, off);
    }
    port.held = {};
    port.sustained.reset();
}

// ---- device watch

void MidiIn::serviceChanged()
{
    if (!m_changeListeners.empty()) {
        if (!m_tickRunning) {
            compareSignature(); // else the running tick lists after the change
        }
        return;
    }
    if (!m_openInputPorts.empty()) {
        try {
            devices(); // follows the open inputs: one whose device went releases its notes
        }
        catch (...) {
            // The next listing tries again.
        }
    }
}

DeviceChangeSubscription MidiIn::subscribeDeviceChanges(std::function<void()> listener)
{
    const std::uint64_t id = m_nextChangeListener++;
    m_changeListeners[id] = std::move(listener);
    if (m_changeListeners.size() == 1) {
        startWatch();
    }
    return DeviceChangeSubscription(*this, id);
}

void MidiIn::dropDeviceChangeListener(std::uint64_t id)
{
    if (m_changeListeners.erase(id) == 1 && m_changeListeners.empty()) {
        stopWatch();
    }
}

void MidiIn::startWatch()
{
    stopWatch();
    log_.write("— programi nis kontrollin e pajisjeve MIDI —");
    try {
        m_savedSignature = watchedSignature();
        m_outputsCut = m_system != nullptr ? m_system->outputsCut() : 0;
    }
    catch (...) {
        m_savedSignature.reset();
    }
    m_ticks = 0;
    m_tickRunning = false;
    m_watchTimer = ui_.startRepeating(2s, [this] { watchTick(); });
}

void MidiIn::stopWatch()
{
    if (m_watchTimer != 0) {
        ui_.cancel(m_watchTimer);
        m_watchTimer = 0;
    }
}

void MidiIn::watchTick()
{
    if (m_tickRunning) {
        return;
    }
    m_tickRunning = true;
    const std::uint64_t n = m_ticks++;
    if (n % 5 != 0) {
        finishTick();
        return;
    }
    const bool verbose = log_.inVerboseWindow();
    if (verbose) {
        log_.write("→ BleMidi.refresh");
    }
    const auto started = ui_.now();
    std::weak_ptr<bool> alive = alive_;
    try {
        m_ble.refresh([this, alive, verbose, started](const std::string&) {
            if (alive.expired()) {
                return;
            }
            const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(ui_.now() - started).count();
            if (verbose || ms >= 150) {
                log_.write("✓ BleMidi.refresh (" + std::to_string(ms) + " ms)");
            }
            finishTick();
        });
    }
    catch (...) {
        m_tickRunning = false;
    }
}

void MidiIn::finishTick()
{
    compareSignature();
    m_tickRunning = false;
}

void MidiIn::compareSignature()
{
    try {
        const std::string current = watchedSignature();
        // A device unplugged and plugged in again leaves the names as they were; the inputs and outputs opened on it
        // were lost all the same.
        const std::uint64_t cut = m_system != nullptr ? m_system->outputsCut() : 0;
        const bool lost = std::exchange(m_portLost, false) || std::exchange(m_outputsCut, cut) != cut;
        if (m_savedSignature && (*m_savedSignature != current || lost)) {
            std::string shown;
            // The inputs, then the outputs in brackets of their own.
            bool outputs = false;
            for (const char c : current) {
                if (c == '\n') {
                    shown += outputs ? " | " : "] [";
                    outputs = true;
                }
                else {
                    shown += c == '|' ? std::string(" | ") : std::string(1, c);
                }
            }
            log_.write("lista ndryshoi: [" + shown + "]");
            log_.extendWindow();
            const auto listeners = m_changeListeners;
            for (const auto& [id, listener] : listeners) {
                listener();
            }
        }
        m_savedSignature = current;
    }
    catch (...) {
        // A failing tick ends quietly; the next one tries again.
    }
}

std::optional<std::int64_t> MidiIn::bleHandle(int position) const
{
    const auto at = m_openInputPorts.find(position);
    if (at == m_openInputPorts.end() || !at->second->ble)
        return std::nullopt;
    return at->second->ble->handle;
}

} // namespace brovane::devices
