#pragma once
// The MIDI inputs the synth window listens to: the configured input ("midiIn"; every input for none or "*"), and
// with a breath controller set up the other inputs for its controller alone. What reaches the window from them goes
// to the listeners handed in. UI thread.
#include "app/shell/page_context.h"
#include "app/synth_window/synth_window.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace brovane::synth_screen {

class MidiInputs {
  public:
    struct Links {
        // The inputs there are, by position; and the opening of one (throws when it does not open).
        std::function<std::vector<std::string>()> names;
        std::function<synth_window::MidiInputLinkPtr(int position, synth_window::MidiMessageListener listener)> open;
        // What the played inputs and the breath controller's inputs send.
        synth_window::MidiMessageListener played;
        synth_window::MidiMessageListener breath;
    };
    // Reads "midiIn" and "synthControllers" from the context's settings at each opening.
    MidiInputs(const shell::PageContext& context, Links links);
    ~MidiInputs();
    MidiInputs(const MidiInputs&) = delete;
    MidiInputs& operator=(const MidiInputs&) = delete;

    // The configured inputs, then the breath controller's.
    void reopen();
    void openConfigured();
    // Only while one played input is open and nothing else is.
    void openBreathController();
    void close();
    // Closes them and forgets the name shown.
    void drop();
    // Whether another listener of the program is on one of the open inputs.
    bool anyShared() const;
    // The played input open, by name (several: "{n} hyrje ({d})"); none when none is open.
    std::optional<std::string> shownName() const;
    const std::optional<std::string>& name() const { return m_name; }
    std::size_t openCount() const { return (m_main ? 1 : 0) + m_extra.size(); }

  private:
    bool canOpen() const { return m_links.names && m_links.open; }

    const shell::PageContext& m_context;
    Links m_links;
    synth_window::MidiInputLinkPtr m_main;
    std::vector<synth_window::MidiInputLinkPtr> m_extra;
    std::optional<std::string> m_name;
};

} // namespace brovane::synth_screen
