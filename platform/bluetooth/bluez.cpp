/*
 * Talks to BlueZ over D-Bus to list, connect, pair and scan Bluetooth LE devices. Blocking
 * requests go through callBluez on a connection owned by the calling thread, and the readers turn
 * replies into plain maps that the device, service and characteristic classes search by object
 * path. Signals take another path: one detached event thread has its own connection and hands
 * value changes and advertisements to registered handlers. Discovery is started on that thread's
 * connection too, so it outlives the thread that asked for it. Handles keep little more than an
 * object path, so their answers come from BlueZ at the time of the call.
 */
#include "platform/bluetooth/bluez.h"

#include "platform/text.h"

#include <systemd/sd-bus.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace brovane::platform::bluetooth {

namespace {

constexpr const char* bluez = "org.bluez";
constexpr const char* deviceInterface = "org.bluez.Device1";
constexpr const char* serviceInterface = "org.bluez.GattService1";
constexpr const char* characteristicInterface = "org.bluez.GattCharacteristic1";
constexpr const char* propertiesInterface = "org.freedesktop.DBus.Properties";

// ---- Texts and values ----

std::u16string widenAscii(const std::string& text)
{
    // Each byte becomes one code unit, which is right for paths, UUIDs and addresses. Device names
    // can hold UTF-8 and go through utf8ToUtf16 instead.
    return std::u16string(text.begin(), text.end());
}

// Replaces each code unit from 0x80 up with '?', so the result has as many characters as the input
// has code units.
std::string narrowAscii(const std::u16string& text)
{
    std::string out;
    for (char16_t c : text) {
        out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    }
    return out;
}

std::string upper(std::string text)
{
    // The lambda takes unsigned char because toupper is undefined for negative values, which a
    // plain char can hold.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// One D-Bus variant, flattened. readVariant fills the one field that fits the wire type and leaves
// the others at their defaults, so a reader must know which field its property uses: Connected is
// in boolean, Address in text, UUIDs in texts.
struct Value {
    bool boolean = false;
    std::int64_t number = 0;
    std::string text;
    std::vector<std::string> texts;
    std::vector<std::uint8_t> bytes;
};
using Properties = std::map<std::string, Value>;
using Objects = std::map<std::string, std::map<std::string, Properties>>;

// Reads the variant the message stands at and leaves the message just behind it, which
// readDictionary needs to find the end of the entry. Returns a negative errno on failure.
int readVariant(sd_bus_message* m, Value& value)
{
    char type = 0;
    const char* contents = nullptr;
    int r = sd_bus_message_peek_type(m, &type, &contents);
    // Peeking gives 0 at the end of the message. That is no error code by itself, so it becomes
    // -EBADMSG, as does any type other than a variant.
    if (r <= 0 || type != 'v') {
        return r < 0 ? r : -EBADMSG;
    }
    r = sd_bus_message_enter_container(m, 'v', contents);
    if (r < 0) {
        return r;
    }
    const std::string signature = contents;
    // Strings and object paths are both read as a C string that belongs to the message; assigning
    // it to text makes a copy that outlives the reply.
    if (signature == "s" || signature == "o") {
        const char* text = nullptr;
        r = sd_bus_message_read_basic(m, signature[0], &text);
        value.text = text != nullptr ? text : "";
    }
    else if (signature == "b") {
        // sd-bus writes a D-Bus boolean into an int, so a bool variable here would be overrun.
        int b = 0;
        r = sd_bus_message_read_basic(m, 'b', &b);
        value.boolean = b != 0;
    }
    else if (signature == "n") {
        // The 16-bit and 32-bit branches each need a variable of the exact wire width, because
        // sd-bus writes through an untyped pointer. The result is then widened to 64 bits, which
        // holds each of them without loss.
        std::int16_t n = 0;
        r = sd_bus_message_read_basic(m, 'n', &n);
        value.number = n;
    }
    else if (signature == "q") {
        std::uint16_t n = 0;
        r = sd_bus_message_read_basic(m, 'q', &n);
        value.number = n;
    }
    else if (signature == "u") {
        std::uint32_t n = 0;
        r = sd_bus_message_read_basic(m, 'u', &n);
        value.number = n;
    }
    else if (signature == "as" || signature == "ao") {
        // For "as" the element type is the text after the first letter, "s"; for "ao" it is "o".
        // signature[1] below is the same letter as a char.
        r = sd_bus_message_enter_container(m, 'a', signature.c_str() + 1);
        if (r >= 0) {
            const char* text = nullptr;
            // A result of 0 marks the end of the array. The loop has to run that far, because a
            // container can't be left while elements remain unread.
            while ((r = sd_bus_message_read_basic(m, signature[1], &text)) > 0) {
                value.texts.emplace_back(text);
            }
            if (r >= 0) {
                r = sd_bus_message_exit_container(m);
            }
        }
    }
    else if (signature == "ay") {
        const void* data = nullptr;
        std::size_t size = 0;
        // The bytes stay in the message's memory, so they are copied out. An empty array leaves
        // bytes empty.
        r = sd_bus_message_read_array(m, 'y', &data, &size);
        if (r >= 0 && data != nullptr) {
            const auto* bytes = static_cast<const std::uint8_t*>(data);
            value.bytes.assign(bytes, bytes + size);
        }
    }
    else {
        // Types not handled above are stepped over and still count as success, with the value at
        // its defaults. Without this, one property of an unhandled type, such as a nested
        // dictionary, would make the whole object listing fail.
        r = sd_bus_message_skip(m, contents);
    }
    if (r < 0) {
        return r;
    }
    return sd_bus_message_exit_container(m);
}

// Reads a dictionary of entries `entry` whose keys are texts of `keyType`, handing each key to `readValue` with the
// message standing at that key's value.
template <class ReadValue> int readDictionary(sd_bus_message* m, const char* entry, char keyType, ReadValue&& readValue)
{
    // A dictionary is an array of entries on the wire: entry "sv" gives the array contents "{sv}",
    // while each single entry is entered with plain "sv".
    const std::string array = std::string("{") + entry + "}";
    int r = sd_bus_message_enter_container(m, 'a', array.c_str());
    if (r < 0) {
        return r;
    }
    while ((r = sd_bus_message_enter_container(m, 'e', entry)) > 0) {
        const char* key = nullptr;
        // The order follows the wire: key, value, end of entry. readValue must consume exactly the
        // value, or leaving the entry fails. The key points into the message and is copied by the
        // map lookups of the callers.
        if ((r = sd_bus_message_read_basic(m, keyType, &key)) < 0 || (r = readValue(key)) < 0 ||
            (r = sd_bus_message_exit_container(m)) < 0) {
            return r;
        }
    }
    if (r < 0) {
        return r;
    }
    return sd_bus_message_exit_container(m);
}

// Reads one a{sv}. The map's operator[] creates the entry before its value is read, so after a
// failure the map may hold a partly filled entry and should be dropped.
int readProperties(sd_bus_message* m, Properties& properties)
{
    return readDictionary(m, "sv", 's', [&](const char* key) { return readVariant(m, properties[key]); });
}

int readInterfaces(sd_bus_message* m, std::map<std::string, Properties>& interfaces)
{
    return readDictionary(m, "sa{sv}", 's', [&](const char* name) { return readProperties(m, interfaces[name]); });
}

// Reads the reply of GetManagedObjects, three dictionaries deep: object path to interfaces,
// interface name to properties, property name to value. Each level passes the next reader as the
// callback of readDictionary.
int readObjects(sd_bus_message* m, Objects& objects)
{
    return readDictionary(m, "oa{sa{sv}}", 'o', [&](const char* path) { return readInterfaces(m, objects[path]); });
}

// ---- Calls on the calling thread's own connection ----

sd_bus* threadBus(int& error)
{
    // Owns the connection of one thread and flushes and closes it when that thread ends.
    struct Holder {
        sd_bus* bus = nullptr;
        int error = 0;
        ~Holder() { sd_bus_flush_close_unref(bus); }
    };
    // A sd-bus connection must not be used by two threads at once. One per thread lets blocking
    // calls run in parallel without a lock of their own.
    thread_local Holder holder;
    // A failed open leaves bus null, so the next call on this thread tries again; a successful one
    // is kept and reused.
    if (holder.bus == nullptr) {
        holder.error = sd_bus_open_system(&holder.bus);
        if (holder.error < 0) {
            holder.bus = nullptr;
        }
    }
    error = holder.error;
    return holder.bus;
}

// Owns the reply message and releases it at the end of the scope. Pass it by reference: a copy
// would release the same message twice. Texts read from the message must be copied before the
// Reply goes.
struct Reply {
    sd_bus_message* message = nullptr;
    std::string errorName;
    ~Reply() { sd_bus_message_unref(message); }
};

// A method call of BlueZ bounded by `limitMs`; the negative errno on failure.
int callBluez(const std::string& path, const char* interface, const char* member, int limitMs,
              const std::function<int(sd_bus_message*)>& append, Reply& reply)
{
    int error = 0;
    sd_bus* bus = threadBus(error);
    if (bus == nullptr) {
        return error < 0 ? error : -ENOTCONN;
    }
    sd_bus_message* call = nullptr;
    int r = sd_bus_message_new_method_call(bus, &call, bluez, path.c_str(), interface, member);
    if (r < 0) {
        return r;
    }
    // The callback adds the arguments to the call; an empty function means a method without
    // arguments. If adding fails, the call is not sent and that error is returned.
    if (append) {
        r = append(call);
    }
    sd_bus_error busError = SD_BUS_ERROR_NULL;
    if (r >= 0) {
        // sd-bus counts in microseconds: 2000 ms becomes 2,000,000. The cast comes before the
        // multiplication, since an int would overflow from about 2,147 seconds on. A limit of 0
        // selects the library's default timeout, not an immediate return.
        r = sd_bus_call(bus, call, static_cast<std::uint64_t>(limitMs) * 1000, &busError, &reply.message);
    }
    // The name is copied before the error is freed. Callers need it because several D-Bus errors
    // share one errno, while the name tells them apart.
    if (r < 0 && busError.name != nullptr) {
        reply.errorName = busError.name;
    }
    sd_bus_error_free(&busError);
    sd_bus_message_unref(call);
    return r;
}

// Maps a sd-bus result to a Call. Zero and positive results are success, -ETIMEDOUT is a timeout,
// and other negative values keep their bits as the failure code: -107 becomes 4294967189.
Call callOutcome(int r)
{
    if (r >= 0) {
        return Call::ok();
    }
    if (r == -ETIMEDOUT) {
        return Call::timeout();
    }
    return Call::failure(static_cast<std::uint32_t>(r));
}

// Fetches all objects BlueZ exports in a single call, with their interfaces and properties.
// Listings and searches filter this snapshot rather than asking object by object.
Call managedObjects(int limitMs, Objects& objects)
{
    Reply reply;
    int r = callBluez("/", "org.freedesktop.DBus.ObjectManager", "GetManagedObjects", limitMs, nullptr, reply);
    if (r >= 0) {
        r = readObjects(reply.message, objects);
    }
    return callOutcome(r);
}

// Reads one property with Properties.Get. On failure value may still be at its defaults, so a
// false or an empty text means something only when the Call is done. errorName, when given,
// receives the D-Bus error name, empty if there was none.
Call property(const std::string& path, const char* interface, const char* name, int limitMs, Value& value,
              std::string* errorName = nullptr)
{
    Reply reply;
    int r = callBluez(
        path, propertiesInterface, "Get", limitMs,
        [&](sd_bus_message* m) { return sd_bus_message_append(m, "ss", interface, name); }, reply);
    if (r >= 0) {
        r = readVariant(reply.message, value);
    }
    if (errorName != nullptr) {
        *errorName = reply.errorName;
    }
    return callOutcome(r);
}

bool sameUuid(const std::string& a, const std::u16string& b)
{
    // Compares without regard to case, since the two sides may be written differently:
    // "03b80e5a-..." matches "03B80E5A-...".
    return upper(a) == upper(narrowAscii(b));
}

// The objects with `interface` whose `parentKey` property names `parent` and whose UUID is `uuid` (GATT services of
// a device, characteristics of a service).
Call childrenWithUuid(const char* interface, const char* parentKey, const std::string& parent,
                      const std::u16string& uuid, int limitMs, std::vector<std::string>& paths)
{
    Objects objects;
    const Call call = managedObjects(limitMs, objects);
    if (!call.isDone()) {
        return call;
    }
    // The map is ordered by path, so matches are appended in path order. No match is still a done
    // call with nothing added.
    for (const auto& [path, interfaces] : objects) {
        const auto properties = interfaces.find(interface);
        if (properties == interfaces.end()) {
            continue;
        }
        const auto owner = properties->second.find(parentKey);
        const auto id = properties->second.find("UUID");
        // Both iterators are tested before they are used, as an object may lack either property.
        if (owner != properties->second.end() && owner->second.text == parent && id != properties->second.end() &&
            sameUuid(id->second.text, uuid)) {
            paths.push_back(path);
        }
    }
    return Call::ok();
}

// Reads a Bluetooth address from text, skipping whatever is no hex digit, so "AA:BB:CC:DD:EE:FF"
// and "AA_BB_CC_DD_EE_FF" both give 0xAABBCCDDEEFF. Zero stands for no valid address.
std::uint64_t addressValue(const std::string& text)
{
    std::uint64_t value = 0;
    int digits = 0;
    for (char c : text) {
        int d = -1;
        if (c >= '0' && c <= '9') {
            d = c - '0';
        }
        else if (c >= 'a' && c <= 'f') {
            d = c - 'a' + 10;
        }
        else if (c >= 'A' && c <= 'F') {
            d = c - 'A' + 10;
        }
        if (d >= 0) {
            // Each digit shifts the earlier ones up by four bits: 'A' gives 0xA, then 'B' gives
            // 0xAB.
            value = (value << 4) | static_cast<std::uint64_t>(d);
            ++digits;
        }
    }
    // An address has exactly twelve hex digits. A text with more, such as a path tail that
    // continues with "/service0010", or with fewer yields 0 instead of a wrong address.
    return digits == 12 ? value : 0;
}

// ---- The event thread ----

class Events {
  public:
    static Events& instance()
    {
        // Kept to the end of the process: handlers of handles never closed may still be registered.
        static Events* const events = new Events;
        return *events;
    }

    // Runs `work` on the event thread and waits for it; false when the thread has no bus.
    bool run(const std::function<void(sd_bus*)>& work)
    {
        // The promise and work live on the stack of the caller and are captured by reference. That
        // holds because the caller blocks until the event thread has set the result. For the same
        // reason run must not be called on the event thread, which would then wait for itself.
        std::promise<bool> done;
        auto result = done.get_future();
        {
            std::lock_guard lock(m_mutex);
            // Starting the thread and queueing the request happen under one lock, so a thread that
            // is just ending either takes this request with it or has already cleared m_started
            // and is replaced.
            ensureThread();
            m_requests.push_back([&](sd_bus* bus) {
                if (bus != nullptr) {
                    work(bus);
                }
                done.set_value(bus != nullptr);
            });
        }
        return result.get();
    }

    // Registers a handler for value changes of the characteristic at path and returns the token
    // that removes it. Handlers are called on the event thread.
    std::uint64_t addValueHandler(const std::string& path, ValueHandler handler)
    {
        std::uint64_t token = 0;
        bool needMatch = false;
        {
            std::lock_guard lock(m_dispatchMutex);
            token = m_nextToken++;
            // insert reports true for the first handler of a path. Two handlers on one
            // characteristic thus share one match, and onValueSignal passes each signal to both; a
            // second match would deliver every value twice.
            needMatch = m_matched.insert(path).second;
            m_handlers[token] = {path, std::make_shared<ValueHandler>(std::move(handler))};
        }
        if (needMatch) {
            // Runs after m_dispatchMutex is released. The event thread takes that mutex while
            // dispatching, so waiting for it with the mutex held would block both threads for
            // good.
            run([this, path](sd_bus* bus) {
                sd_bus_match_signal(bus, nullptr, bluez, path.c_str(), propertiesInterface, "PropertiesChanged",
                                    &Events::onValueSignal, this);
            });
        }
        return token;
    }

    // After this returns no call of that handler runs, unless it is made from inside that handler.
    void removeValueHandler(std::uint64_t token)
    {
        std::unique_lock lock(m_dispatchMutex);
        m_handlers.erase(token);
        // On the event thread the running handler may be the one being removed, and waiting for it
        // to end would never finish. Other threads wait until it is no longer the active one.
        if (std::this_thread::get_id() != m_eventThread) {
            m_idle.wait(lock, [&] { return m_activeToken != token; });
        }
    }

    // Replaces both callbacks together; null functions switch reporting off. It does not wait for
    // a callback already running on the event thread.
    void setWatcher(std::function<void(const Advertisement&)> received, std::function<void()> stopped)
    {
        std::lock_guard lock(m_dispatchMutex);
        m_received = std::move(received);
        m_stopped = std::move(stopped);
    }

  private:
    Events() = default;

    // Mutex held.
    void ensureThread()
    {
        if (m_started) {
            return;
        }
        m_started = true;
        // Detached, because the Events object is never destroyed and the thread may therefore use
        // this for as long as it runs.
        std::thread([this] { loop(); }).detach();
    }

    void loop()
    {
        {
            std::lock_guard lock(m_dispatchMutex);
            // Recorded before any signal is dispatched, so removeValueHandler can recognise calls
            // made from inside a handler. A restarted thread writes its own id here.
            m_eventThread = std::this_thread::get_id();
        }
        sd_bus* bus = nullptr;
        if (sd_bus_open_system(&bus) < 0) {
            bus = nullptr;
        }
        if (bus != nullptr) {
            // New devices are announced by the object manager at "/", so this match names that
            // path. The one below leaves the path open, because property changes come from each
            // device's and adapter's own object.
            sd_bus_match_signal(bus, nullptr, bluez, "/", "org.freedesktop.DBus.ObjectManager", "InterfacesAdded",
                                &Events::onInterfacesAdded, this);
            sd_bus_match_signal(bus, nullptr, bluez, nullptr, propertiesInterface, "PropertiesChanged",
                                &Events::onDeviceSignal, this);
        }
        for (;;) {
            std::vector<std::function<void(sd_bus*)>> requests;
            {
                std::lock_guard lock(m_mutex);
                // Swapping empties the queue under the lock, and the requests then run without it,
                // so other threads can queue more meanwhile.
                requests.swap(m_requests);
                if (bus == nullptr) {
                    m_started = false; // the next request tries a new connection
                }
            }
            for (auto& request : requests) {
                // Without a connection the requests still run, with a null bus, so that each
                // waiting run call gets its false instead of hanging.
                request(bus);
            }
            if (bus == nullptr) {
                return;
            }
            int r = 0;
            // Handles messages until none is left; handlers are called from inside sd_bus_process.
            // A positive result means there may be more to do.
            while ((r = sd_bus_process(bus, nullptr)) > 0) {
            }
            if (r < 0) {
                // The bus went away: the watcher stops, and the next request starts over.
                notifyStopped();
                sd_bus_flush_close_unref(bus);
                bus = nullptr;
                continue;
            }
            // Waits at most 20 ms. Queueing a request does not wake this wait, so the limit is
            // also the longest an idle thread takes to notice one.
            sd_bus_wait(bus, 20'000);
        }
    }

    // Ends the watcher and tells its owner. Both callbacks are cleared in the same step, so one
    // setWatcher leads to at most one call of stopped, even if the bus fails after the adapter has
    // reported the end of discovery.
    void notifyStopped()
    {
        std::function<void()> stopped;
        {
            std::lock_guard lock(m_dispatchMutex);
            stopped = std::move(m_stopped);
            m_received = nullptr;
            // Set explicitly, because a moved-from std::function is not guaranteed to be empty.
            m_stopped = nullptr;
        }
        if (stopped) {
            // Called after the lock is released: the callback may lead back into setWatcher, which
            // takes the same non-recursive mutex.
            stopped();
        }
    }

    // Called by sd-bus for property changes on a path that has value handlers. The signal carries
    // the interface name first and then the changed properties.
    static int onValueSignal(sd_bus_message* m, void* self, sd_bus_error* /*error*/)
    {
        auto* events = static_cast<Events*>(self);
        const char* interface = nullptr;
        if (sd_bus_message_read_basic(m, 's', &interface) < 0 || interface == nullptr ||
            std::string(interface) != characteristicInterface) {
            // Returning 0 leaves the signal to other matches, which matters here since
            // onDeviceSignal's match covers the same signals.
            return 0;
        }
        Properties changed;
        if (readProperties(m, changed) < 0) {
            return 0;
        }
        const auto value = changed.find("Value");
        // Other properties of a characteristic change too, Notifying for example; those signals
        // carry no Value and are not notifications.
        if (value == changed.end()) {
            return 0;
        }
        const std::string path = sd_bus_message_get_path(m);
        // A snapshot of the handlers for this path. The shared pointers keep a handler alive while
        // it runs, even when it removes itself and its map entry goes.
        std::vector<std::pair<std::uint64_t, std::shared_ptr<ValueHandler>>> targets;
        {
            std::lock_guard lock(events->m_dispatchMutex);
            for (const auto& [token, entry] : events->m_handlers) {
                if (entry.first == path) {
                    targets.emplace_back(token, entry.second);
                }
            }
        }
        // Handlers run under no lock; a removal from another thread waits for the one running.
        for (const auto& [token, handler] : targets) {
            {
                std::lock_guard lock(events->m_dispatchMutex);
                // Looked up again just before the call, since an earlier handler or another thread
                // may have removed this one after the snapshot. Check and m_activeToken change
                // under one lock, so a removal sees either no start or a running handler to wait
                // for.
                if (!events->m_handlers.contains(token)) {
                    continue;
                }
                events->m_activeToken = token;
            }
            (*handler)(value->second.bytes.data(), value->second.bytes.size());
            std::lock_guard lock(events->m_dispatchMutex);
            events->m_activeToken = 0;
            // Wakes removals waiting on m_idle; each checks whether its own token is still the
            // active one.
            events->m_idle.notify_all();
        }
        return 0;
    }

    // Builds one Advertisement from the properties at hand. After a change signal these are just
    // the changed ones, so an empty name or UUID list means not mentioned this time, not gone.
    void advertise(const std::string& path, const Properties& properties)
    {
        Advertisement advertisement;
        const auto address = properties.find("Address");
        if (address != properties.end()) {
            advertisement.address = addressValue(address->second.text);
        }
        else {
            // A change signal seldom repeats the address, but the path ends in it: from
            // "/org/bluez/hci0/dev_AA_BB_CC_DD_EE_FF" the part five characters after the match,
            // "AA_BB_CC_DD_EE_FF", is read.
            const std::size_t at = path.rfind("/dev_");
            advertisement.address = at == std::string::npos ? 0 : addressValue(path.substr(at + 5));
        }
        if (advertisement.address == 0) {
            return;
        }
        if (const auto uuids = properties.find("UUIDs"); uuids != properties.end()) {
            for (const std::string& uuid : uuids->second.texts) {
                // Listeners are promised upper case UUIDs, so they can compare texts directly.
                advertisement.serviceUuids.push_back(widenAscii(upper(uuid)));
            }
        }
        if (const auto name = properties.find("Name"); name != properties.end()) {
            advertisement.localName = utf8ToUtf16(name->second.text.c_str());
        }
        std::function<void(const Advertisement&)> received;
        {
            std::lock_guard lock(m_dispatchMutex);
            // Copied under the lock and called outside it, so the callback can take its time and
            // setWatcher can replace it meanwhile.
            received = m_received;
        }
        if (received) {
            received(advertisement);
        }
    }

    // Reports a device BlueZ has just added, with its full set of properties. Added objects
    // without the device interface, such as services and characteristics, are passed over.
    static int onInterfacesAdded(sd_bus_message* m, void* self, sd_bus_error* /*error*/)
    {
        const char* path = nullptr;
        std::map<std::string, Properties> interfaces;
        if (sd_bus_message_read_basic(m, 'o', &path) < 0 || readInterfaces(m, interfaces) < 0) {
            return 0;
        }
        if (const auto device = interfaces.find(deviceInterface); device != interfaces.end()) {
            static_cast<Events*>(self)->advertise(path, device->second);
        }
        return 0;
    }

    // Treats a property change on a device as a fresh advertisement, because a device BlueZ
    // already knows is not announced as added again. It also watches the adapter for the end of
    // discovery.
    static int onDeviceSignal(sd_bus_message* m, void* self, sd_bus_error* /*error*/)
    {
        auto* events = static_cast<Events*>(self);
        const char* interface = nullptr;
        if (sd_bus_message_read_basic(m, 's', &interface) < 0 || interface == nullptr) {
            return 0;
        }
        Properties changed;
        if (readProperties(m, changed) < 0) {
            return 0;
        }
        const std::string name = interface;
        if (name == deviceInterface) {
            events->advertise(sd_bus_message_get_path(m), changed);
        }
        else if (name == "org.bluez.Adapter1") {
            const auto discovering = changed.find("Discovering");
            // The property must be present and false. Other adapter changes leave the watcher
            // alone.
            if (discovering != changed.end() && !discovering->second.boolean) {
                events->notifyStopped();
            }
        }
        return 0;
    }

    // Guards m_started and m_requests. Everything below belongs to m_dispatchMutex; the two are
    // not held together, so they have no order to keep.
    std::mutex m_mutex;
    bool m_started = false;
    std::vector<std::function<void(sd_bus*)>> m_requests;

    std::mutex m_dispatchMutex;
    // Signalled after each handler call; removeValueHandler waits on it with m_dispatchMutex.
    std::condition_variable m_idle;
    std::thread::id m_eventThread;
    // The token of the handler now running, 0 when there is none. Tokens start at 1 so that none
    // is mistaken for idle.
    std::uint64_t m_activeToken = 0;
    std::map<std::uint64_t, std::pair<std::string, std::shared_ptr<ValueHandler>>> m_handlers;
    // Paths for which a match was requested. Removing a handler leaves its path here and its match
    // on the bus.
    std::set<std::string> m_matched;
    std::uint64_t m_nextToken = 1;
    std::function<void(const Advertisement&)> m_received;
    std::function<void()> m_stopped;
};

// ---- Devices, services, characteristics ----

class BluezCharacteristic final : public GattCharacteristic {
  public:
    explicit BluezCharacteristic(std::string path) : path_(std::move(path)) {}

    // Reports whether the read succeeded; the value bytes in the reply are dropped.
    Call readValue(int limitMs) override
    {
        Reply reply;
        return callOutcome(callBluez(
            path_, characteristicInterface, "ReadValue", limitMs,
            [](sd_bus_message* m) { return sd_bus_message_append(m, "a{sv}", 0); }, reply));
    }

    std::uint64_t addValueHandler(ValueHandler handler) override
    {
        return Events::instance().addValueHandler(path_, std::move(handler));
    }

    void removeValueHandler(std::uint64_t token) override { Events::instance().removeValueHandler(token); }

    // Separates a request that was not answered from one BlueZ refused. A refusal is a done call
    // whose reason is in status, so callers have to check both.
    Call enableNotifications(int limitMs, GattStatus& status) override
    {
        Reply reply;
        const int r = callBluez(path_, characteristicInterface, "StartNotify", limitMs, nullptr, reply);
        // Tested first, so that running out of time is not turned into a GATT status by the error
        // name.
        if (r == -ETIMEDOUT) {
            return Call::timeout();
        }
        if (r >= 0) {
            status = GattStatus::success;
            return Call::ok();
        }
        const std::string& name = reply.errorName;
        if (name == "org.bluez.Error.NotPermitted" || name == "org.bluez.Error.NotAuthorized") {
            status = GattStatus::accessDenied;
        }
        else if (name == "org.bluez.Error.NotSupported" || name == "org.bluez.Error.InvalidValueLength") {
            status = GattStatus::protocolError;
        }
        else if (name.starts_with("org.bluez.Error.")) {
            status = GattStatus::unreachable;
        }
        else {
            return callOutcome(r);
        }
        return Call::ok();
    }

  private:
    std::string path_;
};

class BluezService final : public GattService {
  public:
    explicit BluezService(std::string path) : path_(std::move(path)) {}

    // Finds the characteristics whose Service property is this object's path. None found is a
    // success with nothing added.
    Call characteristics(const std::u16string& uuid, int limitMs, GattStatus& status,
                         std::vector<std::shared_ptr<GattCharacteristic>>& found) override
    {
        std::vector<std::string> paths;
        const Call call = childrenWithUuid(characteristicInterface, "Service", path_, uuid, limitMs, paths);
        if (!call.isDone()) {
            return call;
        }
        for (const std::string& path : paths) {
            found.push_back(std::make_shared<BluezCharacteristic>(path));
        }
        status = GattStatus::success;
        return Call::ok();
    }

  private:
    std::string path_;
};

// Agent requests are answered only for the device being paired and only when BlueZ asks.
struct PairingAgent {
    std::string devicePath;
    // The unique bus name of the BlueZ service, of the form ":1.5". Messages carry the sender's
    // unique name and not "org.bluez", so this is what a sender can be compared with. While it is
    // empty, all agent calls are rejected.
    std::string bluezOwner;
    // Borrowed from the caller of pair, which outlives the agent.
    const PairingRequest* request = nullptr;
};

// Answers the agent methods of the table below. It runs inside sd_bus_process on the thread that
// called pair, so the request callback runs there too and holds up the pairing until it returns.
int onAgentMethod(sd_bus_message* m, void* userdata, sd_bus_error* error)
{
    auto* agent = static_cast<PairingAgent*>(userdata);
    const std::string member = sd_bus_message_get_member(m);
    const char* sender = sd_bus_message_get_sender(m);
    if (sender == nullptr || agent->bluezOwner.empty() || agent->bluezOwner != sender) {
        return sd_bus_error_set(error, "org.bluez.Error.Rejected", "not from the Bluetooth service");
    }
    // These two ask for no decision and Release carries no device, so they are acknowledged before
    // the device argument is read.
    if (member == "Release" || member == "Cancel") {
        return sd_bus_reply_method_return(m, nullptr);
    }
    const char* device = nullptr;
    if (sd_bus_message_read_basic(m, 'o', &device) < 0 || device == nullptr) {
        return sd_bus_error_set(error, "org.bluez.Error.Rejected", "no device");
    }
    const PairingKind kind = pairingKindOfAgentMethod(member);
    const bool accepted = (*agent->request)(widenAscii(device), kind);
    if (!accepted) {
        return sd_bus_error_set(error, "org.bluez.Error.Rejected", "refused");
    }
    return sd_bus_reply_method_return(m, nullptr);
}

// Signatures are input, then output: RequestConfirmation takes "ou", a device path and a number,
// and returns nothing. All methods share one handler, which tells them apart by member name.
const sd_bus_vtable agentVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Release", "", "", onAgentMethod, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("RequestPinCode", "o", "s", onAgentMethod, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("DisplayPinCode", "os", "", onAgentMethod, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("RequestPasskey", "o", "u", onAgentMethod, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("DisplayPasskey", "ouq", "", onAgentMethod, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("RequestConfirmation", "ou", "", onAgentMethod, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("RequestAuthorization", "o", "", onAgentMethod, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("AuthorizeService", "os", "", onAgentMethod, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Cancel", "", "", onAgentMethod, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

// A device known by its BlueZ object path, which also serves as its id. The link is dropped by
// close only if this object made it.
class BluezDevice final : public LeDevice {
  public:
    explicit BluezDevice(std::string path) : path_(std::move(path)) {}

    std::u16string id() override { return widenAscii(path_); }

    Call maintainConnection(int limitMs) override
    {
        Value connected;
        const Call call = property(path_, deviceInterface, "Connected", limitMs, connected);
        // When the device is already connected, m_connectedHere stays false, so close leaves a
        // link alone that someone else may be using.
        if (!call.isDone() || connected.boolean) {
            return call;
        }
        Reply reply;
        const int r = callBluez(path_, deviceInterface, "Connect", limitMs, nullptr, reply);
        m_connectedHere = r >= 0;
        return callOutcome(r);
    }

    // Two ways to an answer. With cached, the device's list of advertised or known UUIDs is enough
    // and no connection is needed; otherwise the call waits for BlueZ to resolve the services and
    // then looks up their objects.
    Call services(const std::u16string& uuid, bool cached, int limitMs, GattStatus& status,
                  std::vector<std::shared_ptr<GattService>>& found) override
    {
        if (cached) {
            Value uuids;
            const Call call = property(path_, deviceInterface, "UUIDs", limitMs, uuids);
            if (!call.isDone()) {
                return call;
            }
            status = GattStatus::success;
            if (std::any_of(uuids.texts.begin(), uuids.texts.end(),
                            [&](const std::string& u) { return sameUuid(u, uuid); })) {
                // Says that the device lists the UUID and no more: the service has an empty path.
                // To look up characteristics, ask again without cached.
                found.push_back(std::make_shared<BluezService>(std::string()));
            }
            return Call::ok();
        }
        // The services are there once BlueZ has resolved them on a connected device.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        // Polls every 50 ms. The state is read before the deadline is checked, so even a limit of
        // 0 gets one look. With 200 ms and fast replies, it looks at about 0, 50, 100, 150 and 200
        // ms and then times out.
        for (;;) {
            Value resolved;
            const Call call = property(path_, deviceInterface, "ServicesResolved", limitMs, resolved);
            if (!call.isDone()) {
                return call;
            }
            if (resolved.boolean) {
                break;
            }
            Value connected;
            // Services of a device that has lost its link won't resolve, so waiting ends early as
            // unreachable. If this read itself fails, nothing is concluded and polling goes on.
            if (property(path_, deviceInterface, "Connected", limitMs, connected).isDone() && !connected.boolean) {
                status = GattStatus::unreachable;
                return Call::ok();
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                return Call::timeout();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        std::vector<std::string> paths;
        const Call call = childrenWithUuid(serviceInterface, "Device", path_, uuid, limitMs, paths);
        if (!call.isDone()) {
            return call;
        }
        for (const std::string& path : paths) {
            found.push_back(std::make_shared<BluezService>(path));
        }
        status = GattStatus::success;
        return Call::ok();
    }

    Call isConnected(bool& connected) override
    {
        Value value;
        const Call call = property(path_, deviceInterface, "Connected", 2000, value);
        // False when the read failed, so the value counts only together with a done call.
        connected = value.boolean;
        return call;
    }

    Call pairingState(bool& paired, bool& canPair) override
    {
        Value value;
        const Call call = property(path_, deviceInterface, "Paired", 2000, value);
        paired = value.boolean;
        // BlueZ has no property for this, so an unpaired device is taken to be pairable. After a
        // failed read both outputs are mere defaults.
        canPair = !paired;
        return call;
    }

    // Registers a temporary agent, starts Pair without blocking and serves the connection until
    // the reply or the deadline comes. A plain blocking call would not do: BlueZ sends its agent
    // requests on this same connection while Pair is still open.
    Call pair(int limitMs, const PairingRequest& request, PairingResult& result) override
    {
        int error = 0;
        sd_bus* bus = threadBus(error);
        if (bus == nullptr) {
            return Call::failure(static_cast<std::uint32_t>(error < 0 ? error : -ENOTCONN));
        }
        PairingAgent agent{path_, {}, &request};
        const char* owner = nullptr;
        sd_bus_creds* creds = nullptr;
        // Resolves the current owner of the name for the sender check in onAgentMethod. If this
        // fails the owner stays empty and pairing goes on with an agent that rejects each request.
        if (sd_bus_get_name_creds(bus, bluez, SD_BUS_CREDS_UNIQUE_NAME, &creds) >= 0 &&
            sd_bus_creds_get_unique_name(creds, &owner) >= 0 && owner != nullptr) {
            agent.bluezOwner = owner;
        }
        sd_bus_creds_unref(creds);

        // Gives each pairing its own object path, so agents of parallel calls or earlier ones
        // don't collide.
        static std::atomic<int> agents{0};
        const std::string agentPath = "/org/brovane/agent" + std::to_string(agents.fetch_add(1));
        sd_bus_slot* slot = nullptr;
        // The object has to exist before RegisterAgent makes its path known to BlueZ. The slot
        // ties the object to agent, which lives on this stack.
        int r = sd_bus_add_object_vtable(bus, &slot, agentPath.c_str(), "org.bluez.Agent1", agentVtable, &agent);
        if (r < 0) {
            return callOutcome(r);
        }
        Reply registered;
        // "NoInputNoOutput" announces an agent with neither display nor keys, which steers BlueZ
        // to pairing that needs no PIN.
        r = callBluez(
            "/org/bluez", "org.bluez.AgentManager1", "RegisterAgent", limitMs,
            [&](sd_bus_message* m) { return sd_bus_message_append(m, "os", agentPath.c_str(), "NoInputNoOutput"); },
            registered);
        Call outcome = Call::ok();
        if (r < 0) {
            outcome = callOutcome(r);
        }
        else {
            // Pair while answering the agent's requests on this same connection.
            struct Pending {
                // Filled by the reply callback and read by the loop below. No lock is needed, as
                // both run on this thread.
                bool done = false;
                int result = 0;
                std::string errorName;
            } pending;
            sd_bus_slot* callSlot = nullptr;
            r = sd_bus_call_method_async(
                bus, &callSlot, bluez, path_.c_str(), deviceInterface, "Pair",
                [](sd_bus_message* reply, void* userdata, sd_bus_error*) {
                    auto* p = static_cast<Pending*>(userdata);
                    p->done = true;
                    const sd_bus_error* e = sd_bus_message_get_error(reply);
                    // The errno is made negative to match sd-bus results; 0 means that the reply
                    // was no error.
                    p->result = e != nullptr ? -sd_bus_message_get_errno(reply) : 0;
                    p->errorName = e != nullptr && e->name != nullptr ? e->name : "";
                    return 0;
                },
                &pending, "");
            if (r < 0) {
                outcome = callOutcome(r);
            }
            else {
                // The agent's requests are answered from within this loop. The wait is cut to 20
                // ms so the deadline is noticed even when no message arrives.
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
                while (!pending.done && std::chrono::steady_clock::now() < deadline) {
                    if (sd_bus_process(bus, nullptr) > 0) {
                        continue;
                    }
                    sd_bus_wait(bus, 20'000);
                }
                if (!pending.done) {
                    Reply cancelled;
                    // Pair is still open in BlueZ after the deadline, so it is ended there
                    // explicitly, with a short limit of its own.
                    callBluez(path_, deviceInterface, "CancelPairing", 2000, nullptr, cancelled);
                    outcome = Call::timeout();
                }
                else if (pending.result == 0) {
                    result = PairingResult::paired;
                }
                else if (pending.errorName == "org.bluez.Error.AlreadyExists") {
                    // An existing pairing comes back as an error from BlueZ but is a result of its
                    // own for the caller. Names starting with org.bluez.Error.Authentication, such
                    // as AuthenticationRejected or AuthenticationFailed, count as rejected below.
                    result = PairingResult::alreadyPaired;
                }
                else if (pending.errorName.starts_with("org.bluez.Error.Authentication")) {
                    result = PairingResult::rejected;
                }
                else {
                    result = PairingResult::failed;
                }
            }
            // Dropped while pending is still in scope: a reply arriving after a timeout then finds
            // no callback that would write to a dead stack variable.
            sd_bus_slot_unref(callSlot);
            Reply unregistered;
            callBluez(
                "/org/bluez", "org.bluez.AgentManager1", "UnregisterAgent", 2000,
                [&](sd_bus_message* m) { return sd_bus_message_append(m, "o", agentPath.c_str()); }, unregistered);
        }
        // Removes the agent object before agent goes out of scope, and after BlueZ was told to
        // stop using it.
        sd_bus_slot_unref(slot);
        return outcome;
    }

    void close() override
    {
        // The flag is cleared after the call whatever its outcome, so a second close does nothing.
        if (m_connectedHere) {
            Reply reply;
            callBluez(path_, deviceInterface, "Disconnect", 2000, nullptr, reply);
            m_connectedHere = false;
        }
    }

  private:
    std::string path_;
    bool m_connectedHere = false;
};

// The error names that mean the path leads to no device, as opposed to a call that failed.
// deviceFromPath turns them into a done call with no device.
bool isDeviceMissing(const std::string& errorName)
{
    return errorName == "org.freedesktop.DBus.Error.UnknownObject" ||
           errorName == "org.freedesktop.DBus.Error.UnknownInterface" ||
           errorName == "org.freedesktop.DBus.Error.UnknownMethod" ||
           errorName == "org.freedesktop.DBus.Error.InvalidArgs";
}

// The implementation used on a running system. Listings and address lookups filter a fresh
// snapshot of all BlueZ objects, so nothing is cached between calls.
class SystemBluezLe final : public BluezLe {
  public:
    Call devices(bool pairedOnly, int limitMs, std::vector<DeviceInfo>& found) override
    {
        Objects objects;
        const Call call = managedObjects(limitMs, objects);
        if (!call.isDone()) {
            return call;
        }
        for (const auto& [path, interfaces] : objects) {
            const auto device = interfaces.find(deviceInterface);
            if (device == interfaces.end()) {
                continue;
            }
            const auto paired = device->second.find("Paired");
            // A missing Paired property counts as not paired. Without pairedOnly, every device
            // object is listed.
            if (pairedOnly && (paired == device->second.end() || !paired->second.boolean)) {
                continue;
            }
            const auto name = device->second.find("Name");
            // The object path becomes the id, ready to be handed to deviceFromPath. A device
            // without a Name gets an empty one, and the container id stays all zero, meaning none.
            found.push_back(
                {widenAscii(path), name != device->second.end() ? utf8ToUtf16(name->second.text.c_str()) : u"", {}});
        }
        return Call::ok();
    }

    Call deviceFromPath(const std::u16string& path, int limitMs, std::shared_ptr<LeDevice>& device) override
    {
        const std::string p = narrowAscii(path);
        Value address;
        std::string errorName;
        // Reading the address is a test of existence: it succeeds only if the object is there and
        // has the device interface. The address itself is not used.
        const Call call = property(p, deviceInterface, "Address", limitMs, address, &errorName);
        if (!call.isDone()) {
            return isDeviceMissing(errorName) ? Call::ok() : call;
        }
        device = std::make_shared<BluezDevice>(p);
        return Call::ok();
    }

    Call deviceFromAddress(std::uint64_t address, int limitMs, std::shared_ptr<LeDevice>& device) override
    {
        Objects objects;
        const Call call = managedObjects(limitMs, objects);
        if (!call.isDone()) {
            return call;
        }
        for (const auto& [path, interfaces] : objects) {
            const auto d = interfaces.find(deviceInterface);
            if (d == interfaces.end()) {
                continue;
            }
            const auto a = d->second.find("Address");
            // Compared as numbers, so the spelling of the address does not matter. The first match
            // in path order wins, for instance when two adapters know the same device.
            if (a != d->second.end() && addressValue(a->second.text) == address) {
                device = std::make_shared<BluezDevice>(path);
                return Call::ok();
            }
        }
        return Call::ok();
    }

    // Starts LE discovery on the first adapter and reports through the callbacks on the event
    // thread. Since it waits for that thread through run, it must be called from another one.
    bool startWatcher(std::function<void(const Advertisement&)> received, std::function<void()> stopped) override
    {
        Events& events = Events::instance();
        // Set before discovery starts, so that devices reported at once are not missed. Callbacks
        // of an earlier watcher are replaced.
        events.setWatcher(std::move(received), std::move(stopped));
        bool started = false;
        const bool ran = events.run([&](sd_bus* bus) {
            // Discovery belongs to the connection that starts it: the event thread's, which stays.
            sd_bus_message* reply = nullptr;
            sd_bus_error error = SD_BUS_ERROR_NULL;
            if (sd_bus_call_method(bus, bluez, "/", "org.freedesktop.DBus.ObjectManager", "GetManagedObjects", &error,
                                   &reply, "") < 0) {
                sd_bus_error_free(&error);
                return;
            }
            Objects objects;
            const int r = readObjects(reply, objects);
            sd_bus_message_unref(reply);
            if (r < 0) {
                return;
            }
            for (const auto& [path, interfaces] : objects) {
                if (!interfaces.contains("org.bluez.Adapter1")) {
                    continue;
                }
                sd_bus_message* filter = nullptr;
                // Limits the scan to LE. The outcome is ignored on purpose: if the filter can't be
                // set, discovery still starts, just without it.
                if (sd_bus_message_new_method_call(bus, &filter, bluez, path.c_str(), "org.bluez.Adapter1",
                                                   "SetDiscoveryFilter") >= 0 &&
                    sd_bus_message_append(filter, "a{sv}", 1, "Transport", "s", "le") >= 0) {
                    sd_bus_error ignored = SD_BUS_ERROR_NULL;
                    sd_bus_call(bus, filter, 2'000'000, &ignored, nullptr);
                    sd_bus_error_free(&ignored);
                }
                sd_bus_message_unref(filter);
                sd_bus_error startError = SD_BUS_ERROR_NULL;
                started = sd_bus_call_method(bus, bluez, path.c_str(), "org.bluez.Adapter1", "StartDiscovery",
                                             &startError, nullptr, "") >= 0;
                sd_bus_error_free(&startError);
                // One adapter is enough; the loop ends here whether or not its discovery started.
                // With no adapter at all, started stays false.
                break;
            }
        });
        if (!ran || !started) {
            // Takes the callbacks back, so a watcher that was reported as not started receives
            // nothing later.
            events.setWatcher(nullptr, nullptr);
            return false;
        }
        return true;
    }
};

} // namespace

// Sorts agent methods by what they ask of the user. RequestConfirmation compares a number shown on
// both sides, the Request methods for PIN and passkey want one typed in, and the Display methods
// show one. AuthorizeService and unknown names fall to other.
PairingKind pairingKindOfAgentMethod(const std::string& member)
{
    if (member == "RequestAuthorization") {
        return PairingKind::confirmOnly;
    }
    if (member == "RequestConfirmation") {
        return PairingKind::confirmPinMatch;
    }
    if (member == "RequestPinCode" || member == "RequestPasskey") {
        return PairingKind::providePin;
    }
    if (member == "DisplayPinCode" || member == "DisplayPasskey") {
        return PairingKind::displayPin;
    }
    return PairingKind::other;
}

std::unique_ptr<BluezLe> makeBluezLe()
{
    return std::make_unique<SystemBluezLe>();
}

} // namespace brovane::platform::bluetooth
