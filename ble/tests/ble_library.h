#pragma once
// The library bound the way the app binds it: opened by absolute path, every export looked up by name.
#include "ble/ble_api.h"
#include "platform/dynlib.h"

#include <chrono>
#include <string>
#include <thread>

namespace brovane::ble::testing {

struct BleLibrary {
    platform::DynamicLibrary library;
    decltype(&brovane_ble_list) list = nullptr;
    decltype(&brovane_ble_open) open = nullptr;
    decltype(&brovane_ble_close) close = nullptr;
    decltype(&brovane_ble_state) state = nullptr;
    decltype(&brovane_ble_note) note = nullptr;
    decltype(&brovane_ble_decode) decode = nullptr;
    decltype(&brovane_ble_tap) tap = nullptr;
    decltype(&brovane_cap_list) capList = nullptr;
    decltype(&brovane_cap_open) capOpen = nullptr;
    decltype(&brovane_cap_close) capClose = nullptr;
    decltype(&brovane_cap_flush) capFlush = nullptr;
    decltype(&brovane_cap_read) capRead = nullptr;
    decltype(&brovane_cap_peak) capPeak = nullptr;
    decltype(&brovane_cap_rate) capRate = nullptr;
    decltype(&brovane_cap_state) capState = nullptr;

    bool load()
    {
        if (!library.open(BROVANE_BLE_LIBRARY)) {
            return false;
        }
        bind(list, "brovane_ble_list");
        bind(open, "brovane_ble_open");
        bind(close, "brovane_ble_close");
        bind(state, "brovane_ble_state");
        bind(note, "brovane_ble_note");
        bind(decode, "brovane_ble_decode");
        bind(tap, "brovane_ble_tap");
        bind(capList, "brovane_cap_list");
        bind(capOpen, "brovane_cap_open");
        bind(capClose, "brovane_cap_close");
        bind(capFlush, "brovane_cap_flush");
        bind(capRead, "brovane_cap_read");
        bind(capPeak, "brovane_cap_peak");
        bind(capRate, "brovane_cap_rate");
        bind(capState, "brovane_cap_state");
        return list && open && close && state && note && decode && tap && capList && capOpen && capClose && capFlush &&
               capRead && capPeak && capRate && capState;
    }

    std::u16string noteOf(std::int32_t handle)
    {
        const std::int32_t length = note(handle, nullptr, 0);
        if (length < 0) {
            return u"<unknown>";
        }
        std::u16string text(static_cast<std::size_t>(length) + 1, u'\0');
        note(handle, text.data(), length + 1);
        text.resize(static_cast<std::size_t>(length));
        return text;
    }

    // The whole device list text; "<failed>" when listing fails. Every call lists anew, so the text may change
    // between asking its length and copying it: asked again until it fits.
    std::u16string listText()
    {
        std::u16string text(256, u'\0');
        for (;;) {
            const std::int32_t length = list(text.data(), static_cast<std::int32_t>(text.size()));
            if (length < 0) {
                return u"<failed>";
            }
            if (static_cast<std::size_t>(length) < text.size()) {
                text.resize(static_cast<std::size_t>(length));
                return text;
            }
            text.assign(static_cast<std::size_t>(length) + 256, u'\0');
        }
    }

  private:
    template <class F> void bind(F& slot, const char* name) { slot = library.function<F>(name); }
};

// Polls `done` (a state that other threads change) until it holds, for at most ten seconds.
template <class Done> bool eventually(Done done)
{
    for (int i = 0; i < 2000; ++i) {
        if (done()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

inline std::string narrow(const std::u16string& text)
{
    return std::string(text.begin(), text.end());
}

} // namespace brovane::ble::testing
