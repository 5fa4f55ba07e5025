#pragma once
// Bluetooth LE through BlueZ on the D-Bus system bus: devices are Device1 objects (the id is the object path), GATT
// services and characteristics their GattService1 and GattCharacteristic1 children, advertisements the devices
// that LE discovery adds or refreshes. Each calling thread keeps a bus connection of its own; signals (value
// changes, discovery) are taken on one event thread, started at the first need and kept for the process.
#include "platform/bluetooth/bluetooth.h"

#include <memory>

namespace brovane::platform::bluetooth {

class BluezLe {
  public:
    virtual ~BluezLe() = default;
    virtual Call devices(bool pairedOnly, int limitMs, std::vector<DeviceInfo>& found) = 0;
    virtual Call deviceFromPath(const std::u16string& path, int limitMs, std::shared_ptr<LeDevice>& device) = 0;
    virtual Call deviceFromAddress(std::uint64_t address, int limitMs, std::shared_ptr<LeDevice>& device) = 0;
    virtual bool startWatcher(std::function<void(const Advertisement&)> received, std::function<void()> stopped) = 0;
};

std::unique_ptr<BluezLe> makeBluezLe();

// Which kind of pairing request a BlueZ agent method is; `other` for a method that is no request.
PairingKind pairingKindOfAgentMethod(const std::string& member);

} // namespace brovane::platform::bluetooth
