#include "app/players/element_player_state.h"

#include "app/shell/translate.h"
#include "app/shell/user_error.h"

#include <algorithm>

namespace brovane::players {

ElementPlayerState::ElementPlayerState(shell::UiThread& ui, std::shared_ptr<const formats::SetStyle> style,
                                       PortOpener open, Log log)
    : m_ui(ui), m_style(std::move(style)), m_log(std::move(log)), m_lease(std::move(open))
{
    for (const formats::StyleElement& element : m_style->elements)
        if (!element.chordVariations.empty())
            m_playable.push_back(element.index);
    if (!m_playable.empty())
        m_element = m_playable.front();
}

ElementPlayerState::~ElementPlayerState()
{
    if (m_lease.leased())
        stop();
}

int ElementPlayerState::variationCount() const
{
    const auto& elements = m_style->elements;
    const auto found = std::find_if(elements.begin(), elements.end(),
                                    [this](const formats::StyleElement& e) { return e.index == m_element; });
    return found == elements.end() ? 0 : static_cast<int>(found->chordVariations.size());
}

double ElementPlayerState::tempo() const
{
    try {
        if (const auto bpm = m_style->tempo())
            return *bpm;
    }
    catch (const std::exception&) {
        // Damaged settings: the card still plays the music at the usual tempo.
    }
    return 120.0;
}

void ElementPlayerState::chooseElement(int element)
{
    if (std::find(m_playable.begin(), m_playable.end(), element) == m_playable.end())
        return;
    m_element = element;
    m_variation = 0;
    if (playing())
        play();
    m_changes.notify();
}

void ElementPlayerState::chooseVariation(int variation)
{
    if (variation < 0 || variation >= variationCount())
        return;
    m_variation = variation;
    if (playing())
        play();
    m_changes.notify();
}

void ElementPlayerState::play()
{
    if (!canPlay())
        return;
    m_problem.reset();
    try {
        const formats::ElementMidi midi = m_style->elementMidiFile(m_element, m_variation);
        m_lease.stopPlayer();
        MidiPlayer& player = m_lease.hold(std::make_unique<MidiPlayer>(m_ui, m_lease.output(), midi.file, tempo()));
        player.onError = [this](const shell::FailureText& error) {
            if (m_log)
                m_log(shell::translate("Gabim: {e}", {{"e", shell::translate(error.source, error.params)}}));
            m_changes.notify();
        };
        player.play();
    }
    catch (const NoMidiOutput& e) {
        m_lease.release();
        m_problem = noMidiOutputText;
        if (m_log)
            m_log(shell::translate("Gabim: {e}", {{"e", shell::userErrorTextIn(shell::currentLanguage(), e)}}));
    }
    catch (const std::exception& e) {
        m_lease.release();
        if (m_log)
            m_log(shell::translate("Gabim: {e}", {{"e", shell::userErrorTextIn(shell::currentLanguage(), e)}}));
    }
    m_changes.notify();
}

void ElementPlayerState::stop()
{
    try {
        m_lease.stopPlayer();
    }
    catch (const std::exception& e) {
        if (m_log)
            m_log(shell::translate("Gabim: {e}", {{"e", shell::userErrorTextIn(shell::currentLanguage(), e)}}));
    }
    // A device that refuses the closing panic is gone anyway: only the player's failure is the user's to read.
    m_lease.release();
    m_changes.notify();
}

} // namespace brovane::players
