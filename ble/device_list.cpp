// The device list: MIDI input ports, paired Bluetooth LE MIDI devices and advertising ones, each device once.
#include "ble/port.h"
#include "ble/text.h"

#include <algorithm>
#include <vector>

namespace brovane::ble {

namespace {

// buildDeviceList writes one line per device, name, tab and id, and leaves out a name that an
// earlier source has already listed. Paired devices are asked for their MIDI service through
// hasMidiService, while advertising ones come from a cache that onAdvertisement fills on the
// watcher's calls. The two caches have separate locks, and the id prefixes written here decide
// which route connectionWorker takes.
constexpr int pairedListLimitMs = 5000;
constexpr int serviceLookupLimitMs = 3000;
// Thirty seconds in nanoseconds, the unit of the clock's nowNs.
constexpr std::int64_t advertAgeNs = 30'000'000'000;

struct AdvertEntry {
    std::uint64_t address = 0;
    std::u16string name;
    std::int64_t lastSeen = 0;
    bool hasMidiService = false;
};

// The caches live for the process and past its statics: advertisements may still arrive while they go.
struct Caches {
    std::mutex advertMutex;
    std::map<std::uint64_t, AdvertEntry> advertCache;
    std::mutex serviceMutex;
    std::map<std::u16string, bool> midiServiceCache;
    std::atomic<bool> watcherStarted{false};
};

Caches& caches()
{
    static Caches* const instance = new Caches;
    return *instance;
}

bool seen(const std::vector<std::u16string>& names, const std::u16string& name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

void appendLine(std::u16string& text, const std::u16string& name, const std::u16string& id)
{
    text += name;
    text += u'\t';
    text += id;
    text += u'\n';
}

} // namespace

// No lock is held during the lookup, as it may wait seconds for the device. Only a successful
// answer is cached, yes or no; a time-out or an unreachable device returns false for now and is
// asked again next time.
bool hasMidiService(const std::u16string& id)
{
    {
        std::lock_guard lock(caches().serviceMutex);
        if (const auto it = caches().midiServiceCache.find(id); it != caches().midiServiceCache.end()) {
            return it->second;
        }
    }
    bool answer = false;
    bool definitive = false;
    try {
        std::shared_ptr<bt::LeDevice> device;
        if (!backend().leDeviceFromId(id, serviceLookupLimitMs, device).isDone() || !device) {
            return false;
        }
        bt::GattStatus status = bt::GattStatus::unreachable;
        std::vector<std::shared_ptr<bt::GattService>> services;
        if (device->services(bt::midiServiceUuid, true, serviceLookupLimitMs, status, services).isDone() &&
            status == bt::GattStatus::success) {
            answer = !services.empty();
            definitive = true;
        }
        device->close();
    }
    catch (...) {
        return false;
    }
    if (definitive) {
        std::lock_guard lock(caches().serviceMutex);
        caches().midiServiceCache[id] = answer;
    }
    return answer;
}

void onAdvertisement(const bt::Advertisement& advertisement)
{
    try {
        const bool hasMidi = std::find(advertisement.serviceUuids.begin(), advertisement.serviceUuids.end(),
                                       std::u16string(bt::midiServiceUuid)) != advertisement.serviceUuids.end();
        std::lock_guard lock(caches().advertMutex);
        auto it = caches().advertCache.find(advertisement.address);
        if (it == caches().advertCache.end()) {
            // Only an advertisement naming the MIDI service creates an entry. Later ones from the
            // same address may lack it and still add the name or renew lastSeen, so unrelated
            // devices do not fill the cache.
            if (!hasMidi) {
                return;
            }
            it = caches().advertCache.emplace(advertisement.address, AdvertEntry{advertisement.address}).first;
        }
        if (hasMidi) {
            it->second.hasMidiService = true;
        }
        if (!advertisement.localName.empty()) {
            it->second.name = advertisement.localName;
        }
        it->second.lastSeen = clock().nowNs();
    }
    catch (...) {
    }
}

void startAdvertisementWatcher()
{
    // The exchange lets one caller start the watcher while others return. A failed start or the
    // stop callback clears the flag, and the next list then tries again.
    if (caches().watcherStarted.exchange(true)) {
        return;
    }
    try {
        if (backend().startWatcher(&onAdvertisement, [] { caches().watcherStarted.store(false); })) {
            return;
        }
    }
    catch (...) {
    }
    caches().watcherStarted.store(false);
}

// False only when the MIDI inputs cannot be listed; trouble with paired devices merely shortens
// the list.
bool buildDeviceList(std::u16string& text)
{
    text.clear();
    std::vector<std::u16string> seenNames;

    std::vector<bt::DeviceInfo> ports;
    if (!backend().midiInputs(ports).isDone()) {
        return false;
    }
    for (const bt::DeviceInfo& port : ports) {
        appendLine(text, port.name, port.id);
        // Stored in normalized form so that a Bluetooth device's lowercased name can match the
        // port it already has.
        seenNames.push_back(normalizePortName(port.name));
    }

    try {
        std::vector<bt::DeviceInfo> paired;
        if (backend().leDevices(true, pairedListLimitMs, paired).isDone()) {
            for (const bt::DeviceInfo& device : paired) {
                if (device.name.empty() || seen(seenNames, lowercaseText(device.name))) {
                    continue;
                }
                if (hasMidiService(device.id)) {
                    appendLine(text, device.name, u"BLEGATT:" + device.id);
                    seenNames.push_back(lowercaseText(device.name));
                }
            }
        }
    }
    catch (...) {
        // The paired devices end where they stand; the advertising ones follow.
    }

    // Started on the first list, so advertising devices may show up only in a later one.
    startAdvertisementWatcher();
    const std::int64_t now = clock().nowNs();
    std::lock_guard lock(caches().advertMutex);
    for (const auto& [address, entry] : caches().advertCache) {
        // Old entries are skipped, not erased, and return when the device advertises again.
        if (!entry.hasMidiService || now - entry.lastSeen > advertAgeNs) {
            continue;
        }
        const std::u16string addressString = addressText(address);
        const std::u16string name = entry.name.empty() ? u"Bluetooth MIDI " + addressString : entry.name;
        if (!seen(seenNames, lowercaseText(name))) {
            appendLine(text, name, u"BLEGATT:ADDR:" + addressString);
            seenNames.push_back(lowercaseText(name));
        }
    }
    return true;
}

} // namespace brovane::ble
