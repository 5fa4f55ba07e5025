#include "app/viewers/sound_audition.h"

#include "app/formats/set_folder.h"
#include "app/shell/user_error.h"
#include "app/viewers/sound_viewer.h"

#include <stdexcept>

namespace brovane::viewers {

ViewerSynthFactory settingsViewerSynthFactory(const shell::AppSettings* settings)
{
    return [settings](const merge::ResourceIndexPtr& index, int oscillator) {
        return createViewerSynth(index, oscillator, settings);
    };
}

SoundAudition::SoundAudition(ViewerSynthFactory factory) : m_factory(std::move(factory)) {}

SoundAudition::~SoundAudition()
{
    stop();
}

bool SoundAudition::play(const merge::ResourceIndexPtr& index, const formats::SoundEntry& sound)
{
    stop();
    m_error = {};
    const std::optional<formats::SoundAddress> address = formats::userSoundAddress(sound);
    if (!address) {
        m_error = {"Sound-i s'ka adresë USER", {}};
        return false;
    }
    try {
        ViewerSynth synth = m_factory(index, 0);
        if (!synth.port) {
            m_error = {"sinti nuk u hap", {}};
            return false;
        }
        m_key = sound.isUserDrumKit() ? kDrumKitKey : kSoundKey;
        synth.port->send({0xB0, 0, static_cast<std::uint8_t>(address->msb & 0x7F)});
        synth.port->send({0xB0, 32, static_cast<std::uint8_t>(address->lsb & 0x7F)});
        synth.port->send({0xC0, static_cast<std::uint8_t>(address->program & 0x7F)});
        synth.port->send({0x90, static_cast<std::uint8_t>(m_key), static_cast<std::uint8_t>(kVelocity)});
        m_synth = std::make_unique<ViewerSynth>(std::move(synth));
        return true;
    }
    catch (const std::exception& e) {
        m_error = shell::userErrorSource(e);
        return false;
    }
}

void SoundAudition::stop()
{
    if (!m_synth)
        return;
    try {
        m_synth->port->send({0x80, static_cast<std::uint8_t>(m_key), 0});
    }
    catch (const std::exception&) {
        // The synth closes below all the same.
    }
    m_synth.reset();
}

} // namespace brovane::viewers
