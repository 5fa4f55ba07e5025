/*
 * Opens MIDI inputs through the functions given in Links and holds the resulting links, one as the
 * main input and the others as extras. Inputs for playing are opened first and those for a breath
 * controller second, because the second step depends on what the first has opened. A port that
 * throws is passed over, so the remaining ones are still tried. Closing releases the links but
 * keeps the name, while dropping forgets both.
 */
#include "app/synth_screen/midi_inputs.h"

#include "app/shell/text_helpers.h"
#include "app/synth_engine/controller_response.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace brovane::synth_screen {

MidiInputs::MidiInputs(const shell::PageContext& context, Links links) : m_context(context), m_links(std::move(links))
{
}

MidiInputs::~MidiInputs()
{
    close();
}

void MidiInputs::reopen()
{
    openConfigured();
    openBreathController();
}

void MidiInputs::openConfigured()
{
    if (!canOpen())
        return;
    const std::vector<std::string> names = m_links.names();
    if (names.empty())
        return;
    const std::string chosen = m_context.settings.getText("midiIn").value_or("");
    const auto named = std::find(names.begin(), names.end(), chosen);
    // No choice, "*" and a chosen port that is not among the present names have the same result:
    // every port is tried, each by its position in the list.
    if (chosen.empty() || chosen == "*" || named == names.end()) {
        std::vector<std::string> opened;
        for (std::size_t j = 0; j < names.size(); ++j) {
            try {
                auto link = m_links.open(static_cast<int>(j), m_links.played);
                if (!link)
                    continue;
                // The first port that opens becomes the main input, which need not be the first in
                // the list.
                if (!m_main)
                    m_main = std::move(link);
                else
                    m_extra.push_back(std::move(link));
                opened.push_back(names[j]);
            }
            catch (const std::exception&) {
                // A port that does not open is left out.
            }
        }
        // The name tells what really opened: nothing, the one port's own name, or a count with the
        // names, such as 2 and "A, B".
        if (opened.empty())
            m_name.reset();
        else if (opened.size() == 1)
            m_name = opened.front();
        else
            m_name = m_context.translate("{n} hyrje ({d})",
                                         {{"n", std::to_string(opened.size())}, {"d", shell::joined(opened, ", ")}});
        return;
    }
    // The name is set only once open has returned without throwing. After a failure there is no
    // main link, so shownName gives nothing whatever name is held.
    try {
        m_main = m_links.open(static_cast<int>(named - names.begin()), m_links.played);
        m_name = chosen;
    }
    catch (const std::exception&) {
        m_main.reset();
    }
}

void MidiInputs::openBreathController()
{
    if (!canOpen())
        return;
    const shell::Json stored = m_context.settings.get("synthControllers");
    // Stored settings that are not an object are read as an empty one.
    const auto response =
        synth_engine::ControllerResponse::fromJson(stored.is_object() ? stored : shell::Json::object());
    // Breath ports are added only beside a single played input. Extras at this point mean that
    // several ports were opened for playing.
    if (response.sourceController() < 0 || !response.breathActive() || !m_main || !m_extra.empty())
        return;
    const std::vector<std::string> names = m_links.names();
    for (std::size_t j = 0; j < names.size(); ++j) {
        // The main port is recognised by name and skipped, since it is already open for playing.
        if (m_name && names[j] == *m_name)
            continue;
        try {
            if (auto link = m_links.open(static_cast<int>(j), m_links.breath))
                m_extra.push_back(std::move(link));
        }
        catch (const std::exception&) {
            // A port that does not open is left out.
        }
    }
}

// Each link is closed before it is released. A second call finds nothing held and does nothing, so
// the destructor may follow an earlier close.
void MidiInputs::close()
{
    if (m_main) {
        m_main->close();
        m_main.reset();
    }
    for (auto& link : m_extra)
        if (link)
            link->close();
    m_extra.clear();
}

void MidiInputs::drop()
{
    close();
    m_name.reset();
}

bool MidiInputs::anyShared() const
{
    if (m_main && m_main->portShared())
        return true;
    return std::any_of(m_extra.begin(), m_extra.end(),
                       [](const synth_window::MidiInputLinkPtr& link) { return link && link->portShared(); });
}

// A name alone is not enough: after close the name may remain, but without a main link none is
// shown.
std::optional<std::string> MidiInputs::shownName() const
{
    if (!m_main || !m_name)
        return std::nullopt;
    return m_name;
}

} // namespace brovane::synth_screen
