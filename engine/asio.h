#pragma once
// ASIO drivers: the list from the registry, and output through one driver on the device's thread.

#include "engine/asio_interface.h"
#include "engine/engine_state.h"
#include "platform/system.h"

#include <future>
#include <string>
#include <vector>

namespace brovane::engine {

struct AsioDriverEntry {
    std::u16string name; // the registry subkey's name
    std::u16string id;   // a class id, or "dll:" + the absolute path of a driver library
};

// The drivers under SOFTWARE\ASIO of the machine's hive, then the user's (a name listed once, the machine's
// first), then "Brovane Test" when BROVANE_ASIO_TEST holds a path of 1 to 1023 characters.
std::vector<AsioDriverEntry> listAsioDrivers();
std::vector<AsioDriverEntry> listAsioDrivers(const platform::RegistryHive& machine, const platform::RegistryHive& user);

// The device thread's ASIO path: creates, sets up and services the driver until the device is closed.
void runAsioDriver(EngineState& state, const DeviceConfig& config, const std::u16string& driverName,
                   std::promise<int>& status);

// Sets up the driver's buffers for the configuration and starts it; 0 or a negative code.
int setUpAsioBuffers(EngineState& state, AsioDriver& driver, const DeviceConfig& config);

// The buffer size for the driver's limits and the wanted size.
std::int32_t chooseAsioBufferSize(std::int32_t minimum, std::int32_t maximum, std::int32_t preferred,
                                  std::int32_t granularity, std::int32_t wanted);

// The callbacks handed to the driver.
void asioBufferSwitch(std::int32_t index, AsioBool directProcess);
std::int32_t asioMessage(std::int32_t selector, std::int32_t value, void* message, double* opt);

} // namespace brovane::engine
