#pragma once
// What the audio and the MIDI layers (and the tests' own JACK clients) share about JACK clients: a name of this
// process's own, and waiting until a new connection carries data.
#include <jack/jack.h>

#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

namespace brovane::platform {

// `base` with this process's number. The JACK library keeps every client's notice socket in one folder for all
// servers of the machine, under the client's name alone: two processes opening clients of one name at the same
// moment, even on different servers, take each other's socket and one of the opens fails.
inline std::string ownJackClientName(const std::string& base)
{
    return base + "-" + std::to_string(::getpid());
}

// The server takes a connection into the graph its cycles run on at the start of a later cycle, and the clients may
// run in their new order only from a cycle after that: a message sent, or a block pulled, before then can go nowhere
// or be skipped. The audio and the MIDI outputs and inputs wait for this when they open, a bounded time, so that the
// head of what they carry is heard.

// Waits until `own` (a port of `client`) is connected to the port named `target` in the running graph and two more
// cycles have started, or until `limit` has passed; false when the connection was never seen.
inline bool awaitJackConnection(jack_client_t* client, jack_port_t* own, const char* target,
                                std::chrono::milliseconds limit = std::chrono::milliseconds(500))
{
    const auto until = std::chrono::steady_clock::now() + limit;
    while (jack_port_connected_to(own, target) == 0) {
        if (std::chrono::steady_clock::now() >= until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The frame time at the start of the newest cycle, read from the server's shared clock.
    const jack_nframes_t seen = jack_last_frame_time(client);
    const jack_nframes_t twoCycles = 2 * jack_get_buffer_size(client);
    while (static_cast<jack_nframes_t>(jack_last_frame_time(client) - seen) < twoCycles &&
           std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace brovane::platform
