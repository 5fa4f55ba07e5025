#include "app/viewers/sound_map.h"

#include "app/shell/text_helpers.h"
#include "app/synth_model/library_banks.h"

#include <utility>

namespace brovane::viewers {

namespace {

constexpr int kDrumBank = 128;

std::string soundKey(const formats::FactorySound& sound)
{
    return synth_model::soundMapText(sound.msb, sound.lsb, sound.program);
}

// The library bank an address plays from: the drum kits for MSB 120, the LSB after MSB 0, else both as one number.
int libraryBankOf(const synth_model::SoundAddress& address)
{
    if (address.msb == 120)
        return kDrumBank;
    if (address.msb == 0)
        return address.lsb;
    return address.msb * 128 + address.lsb;
}

} // namespace

bool isDrumSound(const formats::FactorySound& sound)
{
    return sound.msb == 120 || sound.msb == 127;
}

std::vector<LibraryPreset> libraryPresets()
{
    std::vector<LibraryPreset> presets;
    for (const auto& bank : synth_model::loadedLibraryBanks())
        if (const auto* listing = dynamic_cast<const synth_model::LibraryPresetList*>(bank.get())) {
            std::vector<LibraryPreset> more = listing->libraryPresetList();
            presets.insert(presets.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
        }
    return presets;
}

std::string soundMapValueOf(const LibraryPreset& preset)
{
    // The bank is MSB x 128 + LSB: stored as its two 7-bit bytes, so that bank select never carries a byte above 127.
    if (preset.bank == kDrumBank)
        return synth_model::soundMapText(120, 0, preset.program);
    return synth_model::soundMapText(preset.bank >> 7, preset.bank & 127, preset.program);
}

SoundMapState::SoundMapState(shell::AppSettings& settings, shell::UiThread& ui, std::vector<LibraryPreset> presets,
                             LeaseOpener openLease)
    : m_settings(settings), m_ui(ui), m_presets(std::move(presets)), m_openLease(std::move(openLease))
{
}

SoundMapState::~SoundMapState()
{
    close();
}

void SoundMapState::changed()
{
    m_changes.notify();
}

void SoundMapState::setQuery(std::string query)
{
    m_query = std::move(query);
    changed();
}

void SoundMapState::setDrumMode(bool drums)
{
    m_drumMode = drums;
    changed();
}

std::vector<const formats::FactorySound*> SoundMapState::rows() const
{
    std::vector<const formats::FactorySound*> rows;
    const std::string query = shell::lowerAscii(m_query);
    std::string model = m_settings.targetModel() == "pa5x" ? "Pa5X" : "Pa4X";
    for (const formats::FactorySound& sound : formats::factorySoundList(model)) {
        if (isDrumSound(sound) != m_drumMode)
            continue;
        if (!query.empty() && shell::lowerAscii(sound.name).find(query) == std::string::npos)
            continue;
        rows.push_back(&sound);
        if (static_cast<int>(rows.size()) == kMaxRows)
            break;
    }
    return rows;
}

std::string SoundMapState::presetLabel(const formats::FactorySound& sound) const
{
    const synth_model::SoundAddress plays = synth_model::gmSoundFor(m_settings, sound.msb, sound.lsb, sound.program);
    const int bank = libraryBankOf(plays);
    for (const LibraryPreset& preset : m_presets)
        if (preset.bank == bank && preset.program == plays.program)
            return preset.name;
    if (plays.msb == 120)
        for (const LibraryPreset& preset : m_presets)
            if (preset.bank == kDrumBank)
                return preset.name;
    return "—";
}

bool SoundMapState::hasOverride(const formats::FactorySound& sound) const
{
    const shell::Json map = m_settings.get("soundMap");
    return map.is_object() && map.contains(soundKey(sound));
}

void SoundMapState::restore(const formats::FactorySound& sound)
{
    shell::Json map = m_settings.get("soundMap");
    if (!map.is_object() || !map.contains(soundKey(sound)))
        return;
    map.erase(soundKey(sound));
    m_settings.set("soundMap", std::move(map));
    m_settings.save();
    changed();
}

std::vector<LibraryPreset> SoundMapState::candidates(const formats::FactorySound& sound) const
{
    std::vector<LibraryPreset> offered;
    const bool drums = isDrumSound(sound);
    for (const LibraryPreset& preset : m_presets)
        if ((preset.bank == kDrumBank) == drums)
            offered.push_back(preset);
    return offered;
}

void SoundMapState::choosePreset(const formats::FactorySound& sound, const LibraryPreset& preset)
{
    shell::Json map = m_settings.get("soundMap");
    if (!map.is_object())
        map = shell::Json::object();
    map[soundKey(sound)] = soundMapValueOf(preset);
    m_settings.set("soundMap", std::move(map));
    m_settings.save();
    changed();
    preview(sound);
}

int SoundMapState::drumKeyTarget(int key) const
{
    const shell::Json map = m_settings.get("drumKeyMap");
    if (!map.is_object())
        return key;
    const auto entry = map.find(std::to_string(key));
    if (entry == map.end() || !entry->is_number_integer())
        return key;
    const int target = entry->get<int>();
    return target >= 0 && target <= 127 ? target : key;
}

void SoundMapState::chooseDrumKey(int key, int target)
{
    shell::Json map = m_settings.get("drumKeyMap");
    if (!map.is_object())
        map = shell::Json::object();
    if (target == key)
        map.erase(std::to_string(key));
    else
        map[std::to_string(key)] = target;
    m_settings.set("drumKeyMap", std::move(map));
    m_settings.save();
    changed();
}

void SoundMapState::preview(const formats::FactorySound& sound)
{
    if (!m_output)
        m_output = m_openLease();
    const int key = isDrumSound(sound) ? 36 : 60;
    // The keyboard address itself goes out: what the chosen output plays for it is that output's business.
    m_output->send({0xB0, 0, static_cast<std::uint8_t>(sound.msb)});
    m_output->send({0xB0, 32, static_cast<std::uint8_t>(sound.lsb)});
    m_output->send({0xC0, static_cast<std::uint8_t>(sound.program)});
    m_output->send({0x90, static_cast<std::uint8_t>(key), 110});
    if (m_noteOff != 0)
        m_ui.cancel(m_noteOff);
    m_noteOff = m_ui.startOneShot(std::chrono::milliseconds(kPreviewMs), [this, key] {
        m_noteOff = 0;
        if (m_output)
            m_output->send({0x80, static_cast<std::uint8_t>(key), 64});
    });
}

void SoundMapState::close()
{
    if (m_noteOff != 0) {
        m_ui.cancel(m_noteOff);
        m_noteOff = 0;
    }
    if (m_output) {
        m_output->close();
        m_output.reset();
    }
}

} // namespace brovane::viewers
