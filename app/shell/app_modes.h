#pragma once
// The command line the runner hands over, and the program-wide modes it sets.

#include <string>
#include <string_view>
#include <vector>

namespace brovane::shell {

struct LaunchOptions {
    bool bridgeMode = false;
    bool synthMode = false;
    bool selfTest = false;      // "--selftest <SET A> <SET B> <raporti.txt>" was given in full
    bool selfTestUsage = false; // "--selftest" without its three arguments
    std::string setA;
    std::string setB;
    std::string reportFile;
};

// "--selftest" takes the next three arguments; "--bridge" sets bridge mode; "--synth" sets synth mode and bridge
// mode; everything else is ignored.
LaunchOptions parseArguments(const std::vector<std::string>& args);

// The text itself when it is valid UTF-8, else the empty text.
std::string utf8OrEmpty(std::string_view bytes);

// Program-wide modes, set once at start.
void setLaunchModes(const LaunchOptions& options);
bool bridgeMode();
bool synthMode();

// The modes a screen starts in; screens get them through their context rather than from the program-wide flags.
struct LaunchModes {
    bool bridge = false; // the synth page comes first
    bool synth = false;  // the synth alone: no page bar
};
LaunchModes launchModes();

// True when BROVANE_TEST_MODE is set to a non-empty value: native libraries then load only from explicit
// paths, no bridge watcher runs, no MIDI log is written and the shared MIDI output closes at once.
bool testModeEnabled();

} // namespace brovane::shell
