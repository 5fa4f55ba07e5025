#pragma once
// The audio engine library, bound at run time by name. It is optional: without it every operation here answers
// with its "missing" value and the program plays through wave output, with no hosted-instrument output.
//
// Where it is found: BROVANE_VST_DLL when set (an absolute path; a relative one is refused rather than searched
// for), else libbrovane_vst.so beside the executable, opened by its full path. In test mode only the variable
// counts. The decision is taken once per process, on whichever thread asks first, and never revisited.
#include "app/shell/task_runner.h"
#include "platform/media.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace brovane::platform {
class DynamicLibrary;
}

namespace brovane::devices {

// An export the library lacks, for the wrappers that cannot do without theirs.
class EngineExportMissing : public std::runtime_error {
  public:
    explicit EngineExportMissing(const std::string& name) : std::runtime_error("Eksporti mungon: " + name) {}
};

// The library, or null when it is missing, unloadable or not wanted.
const platform::DynamicLibrary* vstLibrary();
bool engineAvailable();
// The path the decision looks at, or none: test mode without the variable, or a relative variable.
std::optional<std::filesystem::path> vstLibraryPath();

// A silent run (BROVANE_VST_SILENT) that does not also ask for exclusive mode (BROVANE_VST_EXCLUSIVE).
bool silentWithoutExclusive();

// An audio file decoded by the library's bv_decode: interleaved floats at the file's rate. None without the library
// or the export; std::runtime_error with the library's text when it cannot decode the file, or with `silentFailure`
// when the library gives no text.
std::optional<platform::DecodedAudio> engineDecodeAudio(const std::filesystem::path& path,
                                                        std::string_view silentFailure = "Deshifrimi dështoi.");

// The export's result is ignored; nothing happens without the library.
void configureEngineAudio(const std::string& deviceName, int sampleRate, int bufferFrames, int bits, bool exclusive);
// Counts the configurations handed to the engine that differ from the one before: the engine restarts its device
// for each, so a count of the device's dropouts starts again.
std::uint64_t engineDeviceRestarts();
int openEngineStream(); // ring index, negative when none; -2 without the library
void engineStreamClose(int ring);
// Times the device found the ring short of frames once it had begun: the pump's own measure, not the device's.
int engineStreamUnderruns(int ring); // 0 without the library
// The output device's xruns as its sound system tells them, counted on across the library's devices; none without
// the library, while no device runs, or where the device does not tell.
std::optional<int> engineDeviceXruns();
int engineStreamWrite(int ring, const std::int16_t* frames, int count); // frames taken; 0 without the library
int engineStreamFill(int ring);                                         // frames queued; 0 without the library
double engineLatencyMs();                                               // 0.0 without the library
bool engineExclusiveActive();

// Any int export without arguments; 0 when the library or the export is missing.
int callEngineInt(const char* exportName);
bool engineAsioOn();
int engineAsioFrames();

// The device's pull clock, bound once while the library is loaded; a failed binding is tried again next time.
struct EnginePullClock {
    std::int32_t (*sincePullUs)() = nullptr;
    std::int32_t (*pullFrames)() = nullptr;
};
const EnginePullClock* enginePullClock();
int engineSincePullUs(); // -1 while the device does not run, -2 without the library
int enginePullFrames();  // 0 without the library

// True when the library took the gain (only when it exports bv_master).
bool setEngineMasterGain(double gain);
std::vector<std::string> listEngineAsioDrivers();
std::optional<std::string> vstSlotName(int slot);
std::optional<std::string> pluginProgramName(int slot);

// One short message to the hosted instruments; dropped without the library. bv_midi is bound once.
void engineMidi(std::uint8_t status, std::uint8_t data1, std::uint8_t data2);
// All Notes Off on the 16 channels of every loaded slot.
void engineAllOff();

// bv_load on the calling thread: none on success, else the library's error text, or "Moduli VST mungon." without
// the library.
std::optional<std::string> loadVstPluginNow(int slot, const std::string& modulePath,
                                            const std::optional<std::string>& className);

// The host slot a plug-in loaded for sampling goes into.
inline constexpr int samplingPluginSlot = 16;
// The module's first instrument class (the module's own choice when it lists none) into the sampling slot, on the
// calling thread: none on success, else the loader's text.
std::optional<std::string> loadSamplingPluginNow(const std::string& modulePath);

// The slot's own editor window: true when bv_show opened it; false without the library or an editor.
bool showVstEditor(int slot);

// The instrument class names of a module, in the library's order: bv_list with a 16384-unit buffer, split at line
// feeds without empty pieces. Empty without the library or when the module has none. Blocks while the library
// reads the module: the screens call it through listVst3Instruments.
std::vector<std::string> listVst3InstrumentsNow(const std::string& modulePath);
// listVst3InstrumentsNow on a worker of the task runner; `done` gets the list on the UI thread (empty on a failure).
void listVst3Instruments(shell::TaskRunner& tasks, std::string modulePath,
                         std::function<void(std::vector<std::string>)> done);

// The library loads and the Brovane Synth module is there.
bool synthPluginAvailable();

// The Brovane Synth plug-in module: BROVANE_SYNTH_VST when it is an absolute path, else beside the executable.
std::filesystem::path synthPluginPath();
inline constexpr const char* brovaneSynthPluginClass = "Brovane Synth";
inline constexpr const char* vstModuleMissingText = "Moduli VST mungon.";

} // namespace brovane::devices
