#pragma once
// The C interface of brovane_ble: Bluetooth MIDI sources (list, open with a message callback, state, note, close,
// a process-wide tap, a stateless packet decoder) and audio capture (list, open, read, flush, meter, rate, state,
// close). Callers bind these functions by name at run time.
//
// Conventions: texts are NUL-terminated UTF-16; texts out go into a caller-owned buffer whose capacity counts the
// NUL, and the result is always the full length (a null buffer or a capacity below 1 receives nothing). Handles of
// each family start at 1 and are never reused; an unknown handle does nothing, or answers -2 from a state query.
// Callbacks and the tap are called on threads of the library, never under one of its locks.

#include <cstdint>

#if defined(_WIN32)
#define BLE_EXPORT extern "C" __declspec(dllexport)
#else
#define BLE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

using BlePortCallback = void (*)(std::int32_t handle, std::int32_t status, std::int32_t data1, std::int32_t data2);
// The message packed as status | data1 << 8 | data2 << 16.
using BleMessageTap = void (*)(std::uint32_t message);

// Bluetooth MIDI.
BLE_EXPORT std::int32_t brovane_ble_list(char16_t* buffer, std::int32_t capacity);
BLE_EXPORT std::int64_t brovane_ble_open(const char16_t* id, BlePortCallback callback);
BLE_EXPORT void brovane_ble_close(std::int32_t handle);
BLE_EXPORT std::int32_t brovane_ble_state(std::int32_t handle);
BLE_EXPORT std::int32_t brovane_ble_note(std::int32_t handle, char16_t* buffer, std::int32_t capacity);
BLE_EXPORT std::int32_t brovane_ble_decode(const std::uint8_t* packet, std::int32_t length, std::int32_t* out,
                                           std::int32_t capacity);
BLE_EXPORT void brovane_ble_tap(BleMessageTap tap);

// Audio capture.
BLE_EXPORT std::int32_t brovane_cap_list(char16_t* buffer, std::int32_t capacity);
BLE_EXPORT std::int32_t brovane_cap_open(const char16_t* deviceId);
BLE_EXPORT void brovane_cap_close(std::int32_t handle);
BLE_EXPORT void brovane_cap_flush(std::int32_t handle);
BLE_EXPORT std::int32_t brovane_cap_read(std::int32_t handle, float* frames, std::int32_t maxFrames);
BLE_EXPORT float brovane_cap_peak(std::int32_t handle);
BLE_EXPORT std::int32_t brovane_cap_rate(std::int32_t handle);
BLE_EXPORT std::int32_t brovane_cap_state(std::int32_t handle);
