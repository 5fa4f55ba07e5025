#include "app/viewers/sound_viewer.h"

#include "app/formats/kmp_file.h"
#include "app/formats/sample_readers.h"
#include "app/shell/text_helpers.h"
#include "app/shell/translate.h"
#include "app/shell/translator.h"
#include "app/shell/user_error.h"
#include "app/synth_engine/synth_engine.h"
#include "app/synth_model/set_sound_source.h"
#include "app/viewers/pilot_notes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <utility>

namespace brovane::viewers {

namespace {

int nearest(double value)
{
    return static_cast<int>(std::lround(value));
}

} // namespace

std::string signedNumber(int value)
{
    return (value >= 1 ? "+" : "") + std::to_string(value);
}

std::string levelText(double level)
{
    char text[32];
    std::snprintf(text, sizeof text, "%s%.1f dB", level > 0 ? "+" : "", level);
    return text;
}

std::vector<formats::ZoneRange> multisampleZoneRanges(const merge::ResourceIndex& index,
                                                      const formats::SoundEntry& sound, int oscillator)
{
    const std::vector<std::string> ids = index.samplesOfSound(sound);
    if (oscillator < 0 || static_cast<std::size_t>(oscillator) >= ids.size())
        return {};
    const formats::Multisample* ms = index.multisampleById(ids[static_cast<std::size_t>(oscillator)]);
    return ms ? formats::zoneRangesOf(*ms) : std::vector<formats::ZoneRange>{};
}

std::unique_ptr<devices::SynthMidiPort> openPrivateSynth(const synth_engine::SoundSourceList& sources,
                                                         const shell::AppSettings* settings)
{
    const devices::AudioOutputChoice choice =
        settings ? devices::audioOutputChoice(*settings) : devices::AudioOutputChoice{};
    auto engine = synth_engine::makeSynthEngine(sources, choice.rate);
    if (!engine)
        throw std::runtime_error(shell::translate("Sintetizatori i brendshëm mungon"));
    auto guard = std::make_shared<synth_model::EngineGuard>(*engine);
    auto output = devices::openAudioOutput(choice.bits, choice.device, choice.frames, choice.rate);
    output->start(devices::guardedEngineRender(guard), devices::renderGateOf(guard));
    return std::make_unique<devices::SynthMidiPort>(std::move(engine), std::move(output), nullptr, false, guard);
}

ViewerSynth createViewerSynth(const merge::ResourceIndexPtr& index, int oscillator, const shell::AppSettings* settings)
{
    auto source = std::make_shared<synth_engine::SetSoundSource>(index, oscillator);
    ViewerSynth synth;
    synth.port = openPrivateSynth({source}, settings);
    // The source knows a Sound by its entry in the index: the viewer's copy is found there by its address.
    synth.useEditedData = [source](const formats::SoundEntry& sound, std::shared_ptr<formats::ByteVector> data) {
        const auto address = formats::userSoundAddress(sound);
        const formats::SoundEntry* own =
            address ? source->soundAt(address->msb, address->lsb, address->program) : nullptr;
        if (own && data)
            source->setSoundBytesOverride(*own, *data);
    };
    return synth;
}

SoundViewerState::SoundViewerState(merge::ResourceIndexPtr index, formats::SoundEntry sound,
                                   std::vector<std::string> usageLines, OnSave onSave, ViewerSynthFactory synthFactory,
                                   const shell::Translator& translate)
    : m_translate(translate), m_index(index ? std::move(index) : merge::ResourceIndex::empty()),
      m_sound(std::move(sound)), m_usageLines(std::move(usageLines)), m_onSave(std::move(onSave)),
      m_synthFactory(std::move(synthFactory))
{
    m_address = formats::userSoundAddress(m_sound);
    m_data = std::make_shared<formats::ByteVector>(m_sound.data);
    if (m_sound.isUserDrumKit())
        m_layout = formats::findDrumKitLayout(*m_data);
    m_oscillatorIds = m_index->samplesOfSound(m_sound);
    for (const std::string& id : m_oscillatorIds) {
        const formats::Multisample* ms = m_index->multisampleById(id);
        m_oscillatorNames.push_back(ms ? ms->name() : id);
    }
}

SoundViewerState::~SoundViewerState()
{
    close();
}

void SoundViewerState::open(const InputOpener& openInput)
{
    openSynth();
    try {
        if (openInput)
            m_pilot = openInput([this](const devices::MidiMessage& message) { onMidiIn(message); });
    }
    catch (const std::exception&) {
        m_pilot.reset(); // "Pa tastierë pilot": the on-screen keys still play
    }
    m_changes.notify();
}

void SoundViewerState::close()
{
    m_closed = true;
    if (m_pilot) {
        m_pilot->close();
        m_pilot.reset();
    }
    closeSynth();
}

void SoundViewerState::closeSynth()
{
    if (m_synth.port) {
        try {
            m_synth.port->close();
        }
        catch (const std::exception&) {
            // A failing close still lets the viewer go; the output is released with the port.
        }
    }
    m_synth = {};
}

void SoundViewerState::openSynth()
{
    closeSynth();
    try {
        if (!m_synthFactory)
            throw std::runtime_error(m_translate("Karta e zërit nuk u hap."));
        ViewerSynth synth = m_synthFactory(m_index, m_oscillator);
        if (!synth.port)
            throw std::runtime_error(m_translate("Karta e zërit nuk u hap."));
        synth.port->access()->masterVolume = m_volume;
        if (m_address) {
            synth.port->send({0xB0, 0, static_cast<std::uint8_t>(m_address->msb & 0x7F)});
            synth.port->send({0xB0, 32, static_cast<std::uint8_t>(m_address->lsb & 0x7F)});
            synth.port->send({0xC0, static_cast<std::uint8_t>(m_address->program & 0x7F)});
        }
        m_synth = std::move(synth);
        m_synthError.reset();
        if (m_dirty && m_synth.useEditedData)
            m_synth.useEditedData(m_sound, m_data); // a reopened synth plays the edits too
    }
    catch (const std::exception& e) {
        m_synth = {};
        m_synthError = shell::translatedUserError(m_translate, e);
    }
}

void SoundViewerState::send(const devices::MidiMessage& message)
{
    if (!m_synth.port)
        return;
    try {
        m_synth.port->send(message);
    }
    catch (const std::exception& e) {
        m_synthError = shell::translatedUserError(m_translate, e);
    }
}

void SoundViewerState::noteOn(int key, int velocity)
{
    if (key < 0 || key > 127)
        return;
    velocity = std::clamp(velocity, 1, 127);
    m_held.insert(key);
    m_selectedKey = key;
    if (m_layout) {
        const auto& layers = m_layout->keys[static_cast<std::size_t>(key)];
        const formats::DrumLayer* layer = m_layout->zoneFor(key, velocity);
        m_selectedLayer = layer ? static_cast<int>(layer - layers.data()) : 0;
    }
    m_changes.notify();
    send({0x90, static_cast<std::uint8_t>(key), static_cast<std::uint8_t>(velocity)});
}

void SoundViewerState::noteOff(int key)
{
    if (key < 0 || key > 127)
        return;
    m_held.erase(key);
    m_changes.notify();
    send({0x80, static_cast<std::uint8_t>(key), 0});
}

void SoundViewerState::stopAll()
{
    if (m_synth.port)
        m_synth.port->access()->handleMidi({0xB0, 120, 0});
    m_held.clear();
    m_changes.notify();
}

void SoundViewerState::onMidiIn(const devices::MidiMessage& message)
{
    if (m_closed)
        return;
    dispatchPilotNote(
        message, [this](int note, int velocity) { noteOn(note, velocity); }, [this](int note) { noteOff(note); });
}

void SoundViewerState::chooseOscillator(int oscillator)
{
    if (m_layout || oscillator < 0 || static_cast<std::size_t>(oscillator) >= m_oscillatorIds.size() ||
        oscillator == m_oscillator)
        return;
    m_oscillator = oscillator;
    openSynth();
    m_changes.notify();
}

void SoundViewerState::setVelocity(double velocity)
{
    m_velocity = std::clamp(nearest(velocity), 1, 127);
    m_changes.notify();
}

void SoundViewerState::setVolume(double volume)
{
    m_volume = std::clamp(volume, 0.0, 1.0);
    if (m_synth.port)
        m_synth.port->access()->masterVolume = m_volume;
    m_changes.notify();
}

void SoundViewerState::selectKey(int key)
{
    m_selectedKey = std::clamp(key, 0, 127);
    m_changes.notify();
}

void SoundViewerState::chooseLayer(int position)
{
    if (!m_layout)
        return;
    const auto& layers = m_layout->keys[static_cast<std::size_t>(m_selectedKey)];
    if (position < 0 || static_cast<std::size_t>(position) >= layers.size())
        return;
    m_selectedLayer = position;
    m_velocity = std::clamp(layers[static_cast<std::size_t>(position)].topVelocity, 1, 127);
    m_changes.notify();
}

const formats::Multisample* SoundViewerState::currentMultisample() const
{
    if (static_cast<std::size_t>(m_oscillator) >= m_oscillatorIds.size())
        return nullptr;
    return m_index->multisampleById(m_oscillatorIds[static_cast<std::size_t>(m_oscillator)]);
}

const formats::KmpDrumSample* SoundViewerState::drumSample(const formats::DrumLayer& layer) const
{
    return layer.sampleId ? m_index->drumSampleById(*layer.sampleId) : nullptr;
}

std::optional<std::string> SoundViewerState::keySampleName(int key) const
{
    if (key < 0 || key > 127)
        return std::nullopt;
    if (m_layout) {
        const formats::DrumLayer* layer = m_layout->zoneFor(key, m_velocity);
        if (!layer || !layer->sampleId)
            return std::nullopt;
        if (const formats::KmpDrumSample* sample = drumSample(*layer))
            return sample->name();
        return m_translate("sample i fabrikës");
    }
    const formats::Multisample* ms = currentMultisample();
    if (!ms || ms->record.size() < ms->layout->keyMapOffset + 128)
        return std::nullopt;
    const int z = ms->zoneOfKey(key);
    if (z == 255 || static_cast<std::size_t>(z) >= ms->zones.size())
        return std::nullopt;
    const formats::KmpZone& zone = ms->zones[static_cast<std::size_t>(z)];
    if (formats::zoneIsFactory(zone))
        return std::nullopt;
    return formats::readName16(zone.sample, zone.layout->sampleNameOffset);
}

std::string SoundViewerState::keyNote(int key) const
{
    if (!m_synth.port)
        return m_synthError ? *m_synthError : m_translate("Karta e zërit nuk u hap.");
    if (m_layout) {
        const formats::DrumLayer* layer = m_layout->zoneFor(key, m_velocity);
        if (!layer || !layer->sampleId)
            return m_translate("Ky tast është bosh ose thërret sample të fabrikës, që ndodhet te organoja.");
        if (!drumSample(*layer))
            return m_translate("Ky tast thërret sample të fabrikës, që ndodhet te organoja.");
        return {};
    }
    if (keySampleName(key))
        return {};
    if (!m_oscillatorIds.empty())
        return m_translate("Ky tast s'ka sample në këtë oscilator.");
    return m_translate("Ky Sound përdor samples të fabrikës, që ndodhen te organoja.");
}

KeyStrip SoundViewerState::keyStrip(int key) const
{
    if (key < 0 || key > 127)
        return KeyStrip::none;
    if (m_layout) {
        const auto& layers = m_layout->keys[static_cast<std::size_t>(key)];
        if (std::any_of(layers.begin(), layers.end(), [](const formats::DrumLayer& l) { return l.sampleId; }))
            return KeyStrip::setSample;
        if (std::any_of(layers.begin(), layers.end(),
                        [this](const formats::DrumLayer& l) { return !l.isEmptyFactory(*m_data); }))
            return KeyStrip::factorySample;
        return KeyStrip::none;
    }
    return keySampleName(key) ? KeyStrip::setSample : KeyStrip::none;
}

std::string SoundViewerState::header() const
{
    std::string text = (m_sound.isUserDrumKit() ? "Drum Kit" : "Sound") + std::string(" · ") + m_sound.path + " · " +
                       std::to_string(m_sound.slot() + 1);
    if (m_address)
        text += " · " + std::to_string(m_address->msb) + "/" + std::to_string(m_address->lsb) + "/" +
                std::to_string(m_address->program);
    return text;
}

std::string SoundViewerState::legend() const
{
    return m_sound.isUserDrumKit() ? m_translate("Rrip i gjelbër: sample i setit. Rrip blu: sample i fabrikës.")
                                   : m_translate("Rrip i gjelbër: tasti ka sample në këtë oscilator.");
}

// ---- layers panel

bool SoundViewerState::editable() const
{
    return m_onSave && m_layout && m_layout->isKnownFormat();
}

int SoundViewerState::shownLayer() const
{
    if (!m_layout)
        return 0;
    const auto count = static_cast<int>(m_layout->keys[static_cast<std::size_t>(m_selectedKey)].size());
    return count == 0 ? 0 : std::clamp(m_selectedLayer, 0, count - 1);
}

const formats::DrumLayer* SoundViewerState::shownDrumLayer() const
{
    if (!m_layout)
        return nullptr;
    const auto& layers = m_layout->keys[static_cast<std::size_t>(m_selectedKey)];
    return layers.empty() ? nullptr : &layers[static_cast<std::size_t>(shownLayer())];
}

std::optional<formats::DrumLayerValues> SoundViewerState::shownValues() const
{
    const formats::DrumLayer* layer = shownDrumLayer();
    return layer ? m_layout->layerAt(*m_data, *layer) : std::nullopt;
}

std::string SoundViewerState::layerSource(const formats::DrumLayer& layer) const
{
    if (!layer.sampleId) {
        if (layer.isEmptyFactory(*m_data))
            return m_translate("Bosh");
        return m_translate(
            "Sample i fabrikës (ROM): bankë {b}, nr. {n}. Ndodhet te organoja, ndaj këtu nuk dëgjohet.",
            {{"b", std::to_string(layer.factoryBank(*m_data))}, {"n", std::to_string(layer.factoryNumber(*m_data))}});
    }
    const formats::KmpDrumSample* sample = drumSample(layer);
    return m_translate("Sample i setit: {n}{s}",
                       {{"n", sample ? sample->name() : *layer.sampleId},
                        {"s", sample && sample->samples.size() >= 2 ? m_translate(" (stereo)") : std::string()}});
}

void SoundViewerState::applyEdit(const Edit& edit)
{
    if (!m_layout)
        return;
    try {
        edit(*m_data, *m_layout);
    }
    catch (const formats::DrumKitEditError& e) {
        m_notice = m_translate(e.what()); // refused before anything was written
        m_changes.notify();
        return;
    }
    if (auto again = formats::findDrumKitLayout(*m_data))
        m_layout = std::move(again);
    m_dirty = true;
    m_notice.reset();
    if (m_synth.port && m_synth.useEditedData)
        m_synth.useEditedData(m_sound, m_data);
    m_changes.notify();
}

void SoundViewerState::setLayerValue(const std::string& rowKey, double sliderValue)
{
    if (!editable())
        return;
    const formats::DrumLayer* layer = shownDrumLayer();
    const auto values = shownValues();
    if (!layer)
        return;
    const int n = nearest(sliderValue);
    if (rowKey == "dkTop") {
        const int key = m_selectedKey;
        const int position = shownLayer();
        applyEdit([key, position, n](formats::ByteVector& data, const formats::DrumKitLayout& layout) {
            layout.setTopVelocity(data, key, position, n);
        });
        return;
    }
    if (!values)
        return;
    formats::DrumLayerValues changed = *values;
    if (rowKey == "dkLevel")
        changed.level = n / 8.0;
    else if (rowKey == "dkTranspose")
        changed.transpose = n;
    else if (rowKey == "dkTune")
        changed.tune = n;
    else if (rowKey == "dkAttack")
        changed.attack = n;
    else if (rowKey == "dkDecay")
        changed.decay = n;
    else
        return;
    const formats::DrumLayer target = *layer;
    applyEdit([target, changed](formats::ByteVector& data, const formats::DrumKitLayout& layout) {
        layout.writeLayerValues(data, target, changed);
    });
}

void SoundViewerState::restoreSelectedKey()
{
    if (!editable() || !m_dirty)
        return;
    const int key = m_selectedKey;
    const formats::ByteVector stored = m_sound.data;
    applyEdit([key, &stored](formats::ByteVector& data, const formats::DrumKitLayout& layout) {
        layout.restoreKey(data, stored, key);
    });
}

std::string SoundViewerState::layerReport() const
{
    std::string report = m_sound.name() + "\n";
    if (!m_layout)
        return report;
    const formats::ByteVector& data = *m_data;
    for (int key = 0; key < 128; ++key) {
        const auto& layers = m_layout->keys[static_cast<std::size_t>(key)];
        for (std::size_t l = 0; l < layers.size(); ++l) {
            const formats::DrumLayer& layer = layers[l];
            if (layer.isEmptyFactory(data))
                continue;
            std::string line = shell::keyNoteName(key) + "\tL" + std::to_string(l + 1) + "\tvel ≤" +
                               std::to_string(layer.topVelocity) + "\t";
            if (!layer.sampleId) {
                line +=
                    "ROM " + std::to_string(layer.factoryBank(data)) + "/" + std::to_string(layer.factoryNumber(data));
            }
            else {
                const formats::KmpDrumSample* sample = drumSample(layer);
                line += "RAM " + (sample ? sample->name() : *layer.sampleId);
            }
            if (const auto values = m_layout->layerAt(data, layer)) {
                line += "\t" + levelText(values->level) + "\tTr " + signedNumber(values->transpose) + "\tTune " +
                        signedNumber(values->tune) + "\tA " + signedNumber(values->attack) + "\tD " +
                        signedNumber(values->decay);
            }
            report += line + "\n";
        }
    }
    return report;
}

void SoundViewerState::reportCopied()
{
    if (m_closed)
        return;
    m_notice = m_translate("Raporti u kopjua.");
    m_changes.notify();
}

void SoundViewerState::saveToSet()
{
    if (!m_onSave || !m_layout)
        return;
    m_onSave(formats::ByteVector(*m_data));
}

bool SoundViewerState::requestClose(shell::Interaction& interaction)
{
    if (!m_dirty)
        return true;
    shell::Question question;
    question.key = "soundViewerClose";
    question.kind = shell::MessageKind::warning;
    question.text = "Vlerat që nuk ruhen humbasin. Të mbyllet?";
    question.choices = {{"dkKeep", "Anulo"}, {"dkDiscard", "Mos ruaj"}};
    question.defaultChoice = "dkDiscard";
    return interaction.ask(question) == std::optional<std::string>("dkDiscard");
}

} // namespace brovane::viewers
