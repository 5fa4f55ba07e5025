#pragma once
// SF2 (SoundFont 2) files read into banks: the 16-bit sample data and the presets, each already flattened into
// zones that carry every value the renderer uses, so that a note-on only filters zones by key and velocity.
// Only sample playback is honoured: key and velocity splits, address offsets, loops, root key, tuning,
// attenuation, pan, the volume envelope, a low-pass filter, the modulation envelope's depths on the cutoff and
// the pitch, the LFOs, the standard's default modulators, and the banks' own modulators: those the note-on feeds
// (velocity and key number) that move the attenuation, cutoff, pan or the volume envelope's times and sustain, and
// those of any source (controllers, pressure, the pitch wheel and its range) that move the attenuation, pan, cutoff,
// resonance, fine tune, the LFOs' depths and the effects sends while the voice sounds.
#include "app/synth_engine/note_modulator.h"
#include "app/synth_engine/sample_view.h"
#include "app/synth_engine/sound_source.h"
#include "app/synth_model/gm_sound.h"
#include "platform/file_mapping.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace brovane::synth_model {

// The failures of parseSoundFont; what() is the untranslated text shown to the user.
// How much of the initial-attenuation generator's centibels a zone is quieter by: 0.4, as the hardware the format
// was made for attenuated and as banks are voiced (FluidSynth plays them so too). A bank played at the whole value
// has its quieter zones (often whole instruments) several decibels too low against the rest.
inline constexpr double soundFontAttenuationScale = 0.4;

inline constexpr const char* notSoundFontText = "Skedari nuk është SoundFont (.sf2)";
inline constexpr const char* damagedSoundFontText = "SoundFont i dëmtuar";
inline constexpr const char* soundFontWithoutText = "SoundFont pa {id}";
inline constexpr const char* soundFontWithoutSoundsText = "SoundFont pa tinguj";
inline constexpr const char* soundFontNestedTooDeepText =
    "SoundFont i dëmtuar: listat e tij futen njëra në tjetrën më thellë se sa lejon formati";
inline constexpr const char* damagedSampleText = "SoundFont me sample të dëmtuar: {id}";

class SoundFontError : public std::runtime_error {
  public:
    // `source` is one of the texts above; `id` fills "{id}".
    explicit SoundFontError(const char* source, std::string id = {});
    const char* source() const { return m_source; }
    const std::string& id() const { return m_id; }
    // The message in the user's language.
    std::string userText() const;

  private:
    const char* m_source;
    std::string m_id;
};

// One instrument zone as heard through one preset zone, every value already combined from both levels. The
// positions are absolute in the bank's samples and always inside them: start <= end <= length, and a loop whose
// points fell outside start..end is off.
struct SoundFontZone {
    int keyLow = 0;
    int keyHigh = 127;
    int velocityLow = 0;
    int velocityHigh = 127;
    int start = 0;
    int end = 0; // exclusive
    int loopStart = 0;
    int loopEnd = 0;
    int sampleRate = 44100;
    int rootKey = 60;
    int tuneCents = 0;
    bool loopOn = false;
    double attenuationDb = 0; // positive is quieter: the generator's centibels at soundFontAttenuationScale
    double pan = 0;           // -1..+1
    double attack = 0.001;
    double hold = 0.001;
    double decay = 0.001;
    double release = 0.001;
    double sustain = 1.0;                  // linear
    double cutoffHz = 0;                   // 0: no filter
    int cutoffCents = 13500;               // the cutoff's generators, before the velocity's default modulator
    double reverbSend = 0, chorusSend = 0; // 0..1, the effects sends' generators
    double resonance = 0.707;
    double filterEnvAmount = 0; // octaves
    double delay = 0;           // s before the level rises
    int holdKeyCents = 0;       // timecents hold and decay change by for each key below 60
    int decayKeyCents = 0;
    // The modulation envelope, which moves the cutoff by filterEnvAmount at its top.
    double modDelay = 0;
    double modAttack = 0.001;
    double modHold = 0.001;
    double modDecay = 0.001;
    double modSustain = 1.0;
    double modRelease = 0.001;
    int modHoldKeyCents = 0;
    int modDecayKeyCents = 0;
    int modEnvPitchCents = 0; // the pitch's move at the modulation envelope's top
    // The LFOs: delays in s, rates in Hz, depths in cents (pitch, cutoff) and cB (volume).
    double vibLfoDelay = 0, vibLfoHz = 8.176, vibLfoPitch = 0;
    double modLfoDelay = 0, modLfoHz = 8.176, modLfoPitch = 0, modLfoCutoff = 0, modLfoVolume = 0;
    int sampleMode = 0; // 0 plays once, 1 loops, 3 loops while the key is held
    int exclusiveClass = 0;
    // The modulators fed by the note-on, of both levels, beyond the default ones the engine applies.
    std::vector<synth_engine::NoteModulator> noteModulators;
    // The modulators worked out again for every block as the voice sounds: those controllers, pressure and the
    // pitch wheel feed, those of targets the note-on alone does not move, and the default vibratos.
    std::vector<synth_engine::NoteModulator> liveModulators;

    friend bool operator==(const SoundFontZone&, const SoundFontZone&) = default;
};

struct SoundFontPreset {
    int bank = 0;
    int program = 0;
    std::string name; // UTF-8
    std::vector<SoundFontZone> zones;
};

// Reads the zones of a bank's presets from its file when they are first asked for.
class SoundFontZoneReader;

class SoundFontBank final : public synth_engine::SoundSource, public LibraryPresetList {
  public:
    SoundFontBank(std::string name, synth_engine::SampleView sampleData, std::vector<SoundFontPreset> presets,
                  std::optional<std::string> streamPath = std::nullopt);
    // The presets' zones come from `zones`, each preset's once, when it is first looked at.
    SoundFontBank(std::string name, synth_engine::SampleView sampleData, std::vector<SoundFontPreset> presets,
                  std::optional<std::string> streamPath, std::shared_ptr<SoundFontZoneReader> zones);
    ~SoundFontBank() override;

    std::string name() const override { return m_name; }
    // The whole "smpl" chunk: the bank's own copy, or a view straight over a mapped file.
    const synth_engine::SampleView& sampleData() const { return m_sampleData; }
    // The path of the mapped file the samples are viewed in; none when they are a copy in memory.
    const std::optional<std::string>& streamPath() const { return m_streamPath; }
    const std::vector<SoundFontPreset>& presets() const;
    // The presets as the Sound Map offers them: bank (MSB x 128 + LSB, 128 for drum kits), program and name.
    std::vector<LibraryPreset> libraryPresetList() const override;
    // The first preset of the file at (bank, program), or nullptr.
    const SoundFontPreset* presetAt(int bank, int program) const;

    // What to read ahead of the preset at (bank, program) of a bank that streams: for each zone once, the first
    // 65536 frames of its sample, then after all of those the rest of each, at most 768 MiB in all. None for a
    // bank whose samples are in memory or a preset it lacks.
    std::vector<platform::PageRange> prefetchRanges(int bank, int program) const;

    // The zones of every zone of `preset` whose key and velocity ranges hold the note, in order, each with the
    // values of that note.
    synth_engine::ZoneList zonesOfPreset(const SoundFontPreset* preset, int key, int velocity) const;
    // Drum parts play bank 128 (the program's kit, else kit 0, and kit 0 again for a key the kit lacks); other
    // parts look for the program under LSB, then MSB, then bank 0.
    synth_engine::ZoneList zonesFor(int msb, int lsb, int program, int key, int velocity, bool isDrum) const override;
    // The same zones as the bank keeps them, made once with the preset, appended to `out`: the values that depend
    // on the note are left to the voice's start, so a note only copies pointers.
    void appendZonesOfPreset(const SoundFontPreset* preset, int key, int velocity, synth_engine::ZoneList& out) const;
    void appendZones(int msb, int lsb, int program, int key, int velocity, bool isDrum,
                     synth_engine::ZoneList& out) const override;

  private:
    // The preset with its zones read.
    const SoundFontPreset& preset(std::size_t index) const;
    // The preset a note plays at the address, or nullptr.
    const SoundFontPreset* presetFor(int msb, int lsb, int program, int key, bool isDrum) const;
    // The zone records of a preset of this bank, in the order of its zones.
    const synth_engine::ZoneList& readyZones(const SoundFontPreset& preset) const;

    std::string m_name;
    synth_engine::SampleView m_sampleData;
    // Only the zones of a preset are filled in later, once, by m_zoneReader.
    mutable std::vector<SoundFontPreset> m_presets;
    // By preset, filled with its zones.
    mutable std::vector<synth_engine::ZoneList> m_ready;
    std::optional<std::string> m_streamPath;
    // (bank, program) and the preset's place, sorted by address.
    using PresetIndexEntry = std::pair<std::pair<int, int>, std::size_t>;
    std::vector<PresetIndexEntry> m_presetIndex;
    std::shared_ptr<SoundFontZoneReader> m_zoneReader;
};

// Reads the bytes of a whole SF2 file; throws SoundFontError. Nothing outside `bytes` is ever read, and the bank
// takes memory in proportion to the file.
//
// With `mapping`, `bytes` lie inside that mapped file (the whole file, or one entry of an archive) and the bank
// streams: when the samples start at an even address they are viewed in place, the bank holding the mapping and
// giving its path as streamPath; at an odd address they are copied as from memory. Linking a viewed bank reads no
// sample page (a sound's pages are read ahead when a part takes it, see prefetchRanges) and only checks the
// preset data: each preset's zones are read from the mapping the first time the preset is looked at, the same
// zones a read from memory gives, or none once the file has vanished under the mapping. A copy that meets a
// vanished page throws platform::FileMappingError (mappingFailedText).
std::shared_ptr<const SoundFontBank> parseSoundFont(const std::string& name, std::span<const std::uint8_t> bytes,
                                                    std::shared_ptr<const platform::FileMapping> mapping = nullptr);
// A whole file read into memory: the bank keeps `file` and views its samples in place (a copy only when they start
// at an odd address), so the samples are held once.
std::shared_ptr<const SoundFontBank> parseSoundFont(const std::string& name, std::shared_ptr<const std::string> file);
// The bank of a file at `path`, read into memory: the bytes go straight into the buffer the bank keeps (no zeroed
// buffer first, no second copy), so the load is one read of the file and takes memory the size of it. Only a
// regular file is read (never a FIFO or a device); throws std::filesystem::filesystem_error when it cannot be, and
// SoundFontError for what it holds.
std::shared_ptr<const SoundFontBank> readSoundFontFile(const std::string& name, const std::filesystem::path& path);

// The check before a file joins the library: what parseSoundFont refuses, and also a sample whose header points
// outside the sample data or has no length or no rate, which a load would play as silence (named in the error).
// The load itself stays lenient with such headers, so a library already in place keeps its other sounds.
void checkSoundFont(const std::string& name, std::span<const std::uint8_t> bytes);

} // namespace brovane::synth_model
