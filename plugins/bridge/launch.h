#pragma once
// Making sure the app runs as the DAW's synth: a running app's window comes to the front, else the app's
// executable is found and started with "--bridge --synth". The executable's place comes from settings other
// programs may change, so only a regular file named exactly "brovane" that neither group nor others may write is
// ever started, without a shell, with a fixed argument list.

#include "platform/system.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace brovane::plugins::bridge {

inline constexpr const char* appFileName = "brovane";

// Where the search looks: the process folder, the two registry hives, and the environment's home.
struct LaunchPlaces {
    std::filesystem::path procFolder = "/proc";
    platform::RegistryHive userHive;
    platform::RegistryHive machineHive;
    // The system's: /proc and the hives the app itself reads.
    static LaunchPlaces system();
};

// A value of `subkey` (its default value when `name` is none) when it is a string of fewer than 520 characters;
// empty otherwise.
std::string readRegistryText(const platform::RegistryHive& root, const std::string& subkey,
                             const std::optional<std::string>& name);
// The variable's value followed by `suffix`; empty when it is unset or 260 characters or longer.
std::string environmentPath(const char* variable, const std::string& suffix);

// A candidate path as the search takes it: the text inside a leading double quote, then the file itself or
// "brovane" inside it as a folder; empty when neither is a startable app.
std::string appFileFrom(std::string candidate);
// The first candidate that leads to the app's executable, or empty.
std::string findAppPath(const LaunchPlaces& places);

// One entry of the process folder: when it is a process of this user whose executable is named "brovane" (case
// ignored) its id goes to `found` and the walk stops (false); true goes on.
bool findAppWindow(const std::filesystem::path& processEntry, int& found);

// 1: a running app was found (and its window raised when there is a display); 2: the app was started;
// -1: no executable found; -2: the start failed.
int openApp(const LaunchPlaces& places = LaunchPlaces::system());

// Collects the apps this module started that have ended since.
void reapStartedApps();

} // namespace brovane::plugins::bridge
