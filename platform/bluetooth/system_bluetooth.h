#pragma once
// The system's Bluetooth MIDI sources: MIDI input ports of the MIDI service (a port's id is its full name) and
// Bluetooth LE devices of BlueZ on the D-Bus system bus (a device's id is its object path).
#include "platform/bluetooth/bluetooth.h"

#include <memory>

namespace brovane::platform::bluetooth {

std::unique_ptr<Backend> makeSystemBackend();

// True when `path` has the form of a BlueZ device object path ("/org/bluez/hciN/dev_XX_XX_XX_XX_XX_XX").
bool isBluezDevicePath(const std::u16string& path);

} // namespace brovane::platform::bluetooth
