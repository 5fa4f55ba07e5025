#include "app/players/style_playback.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace brovane::players {

namespace {

constexpr double kTicksPerQuarter = 384.0;

} // namespace

double initialStyleTempo(const formats::SetStyle* style)
{
    try {
        if (style)
            if (const std::optional<int> tempo = style->tempo())
                return *tempo;
    }
    catch (const std::exception&) {
        // Damaged settings: the usual tempo.
    }
    return 110.0;
}

std::unique_ptr<StylePlayback> StylePlayback::open(devices::MidiOutputs& outputs, shell::UiThread& ui,
                                                   std::shared_ptr<const formats::SetStyle> style,
                                                   std::size_t outputIndex, double tempoBpm)
{
    std::unique_ptr<devices::MidiOutPort> port = outputs.openMidiOutput(outputIndex);
    devices::MidiOutPort* target = port.get();
    auto playback = std::make_unique<StylePlayback>(
        ui, std::move(style), [target](const devices::MidiMessage& m) { target->send(m); }, tempoBpm);
    playback->ownPort_ = std::move(port);
    return playback;
}

StylePlayback::StylePlayback(shell::UiThread& ui, std::shared_ptr<const formats::SetStyle> style, Send send,
                             double tempoBpm)
    : clock_(ui)
{
    init(std::move(style), std::move(send), tempoBpm);
}

void StylePlayback::init(std::shared_ptr<const formats::SetStyle> style, Send send, double tempoBpm)
{
    clock_.stop();
    sequencer_.init(std::move(style));
    send_ = std::move(send);
    tempoBpm_ = tempoBpm;
    tickCount_ = 0;
    tickRemainder_ = 0.0;
    lastElapsedMs_ = 0;
    paused_ = false;
    error_.reset();
    recording_.reset();
}

void StylePlayback::start()
{
    if (sequencer_.playing())
        return;
    error_.reset();
    paused_ = false;
    sendAll(sequencer_.start());
    if (error_)
        return; // the failure stopped the sequencer; no clock for it
    tickRemainder_ = 0.0;
    startClock();
}

void StylePlayback::startClock()
{
    lastElapsedMs_ = 0;
    clock_.start([this] { onTick(); });
}

void StylePlayback::pause()
{
    if (!sequencer_.playing() || paused_)
        return;
    clock_.stop();
    sendAll(sequencer_.releaseAll());
    paused_ = true;
}

void StylePlayback::resume()
{
    if (!sequencer_.playing() || !paused_)
        return;
    paused_ = false;
    startClock(); // the fraction of a tick carried before the pause is kept
}

void StylePlayback::togglePause()
{
    if (paused_)
        resume();
    else
        pause();
}

void StylePlayback::onTick()
{
    const std::int64_t now = clock_.elapsedMs();
    // A tempo that is not a positive number lets no time pass rather than make a count of ticks out of nothing.
    const double tempo = std::isfinite(tempoBpm_) && tempoBpm_ > 0 ? tempoBpm_ : 0.0;
    const double x = tickRemainder_ + static_cast<double>(now - lastElapsedMs_) * tempo * kTicksPerQuarter / 60000.0;
    tickRemainder_ = x;
    lastElapsedMs_ = now;
    const double whole = std::floor(x);
    if (whole <= 0)
        return;
    const auto n = static_cast<std::int64_t>(whole);
    tickRemainder_ = x - whole;
    tickCount_ += n;
    sendAll(sequencer_.advance(n));
    if (!sequencer_.playing())
        clock_.stop();
}

void StylePlayback::halt()
{
    sendAll(sequencer_.stop());
    paused_ = false;
    clock_.stop();
}

void StylePlayback::stop()
{
    halt();
    if (ownPort_)
        ownPort_->close();
}

void StylePlayback::sendAll(const std::vector<TimedMidiMessage>& messages)
{
    if (error_)
        return;
    for (const TimedMidiMessage& m : messages) {
        try {
            send_(m.message());
        }
        catch (const std::exception& e) {
            sequencer_.stop(); // its note-offs would only fail again
            clock_.stop();
            fail(e);
            return;
        }
        record(m.data.data(), m.size);
    }
}

void StylePlayback::sendMessage(const devices::MidiMessage& message)
{
    if (error_)
        return;
    try {
        send_(message);
    }
    catch (const std::exception& e) {
        fail(e);
        return;
    }
    record(message.data(), message.size());
}

void StylePlayback::fail(const std::exception& e)
{
    error_ = std::string(kMidiOutputFailed) + e.what();
    if (onError)
        onError(*error_);
}

void StylePlayback::record(const std::uint8_t* bytes, std::size_t size)
{
    if (!recording_ || size == 0)
        return;
    formats::MidiEvent event;
    event.tick = tickCount_;
    event.status = bytes[0];
    event.data.assign(bytes + 1, bytes + size);
    recording_->push_back(std::move(event));
}

std::optional<formats::MidiFile> StylePlayback::takeRecording()
{
    std::optional<std::vector<formats::MidiEvent>> events = std::move(recording_);
    recording_.reset();
    if (!events || events->empty())
        return std::nullopt;
    const std::int64_t first = events->front().tick;
    for (formats::MidiEvent& e : *events)
        e.tick -= first;
    return tempoTrackFile(tempoBpm_, 384, std::move(*events));
}

formats::MidiFile tempoTrackFile(double tempoBpm, int division, std::vector<formats::MidiEvent> events)
{
    // The tempo field holds 24 bits; a tempo that is not a positive number would have no length of quarter note.
    const double quarter = std::isfinite(tempoBpm) && tempoBpm > 0 ? std::round(60000000.0 / tempoBpm) : 0xFFFFFF;
    const auto us = static_cast<int>(std::clamp(quarter, 1.0, static_cast<double>(0xFFFFFF)));
    formats::MidiTrack track;
    track.events.reserve(events.size() + 1);
    track.events.push_back(formats::MidiEvent{0, 0xFF, {(us >> 16) & 0xFF, (us >> 8) & 0xFF, us & 0xFF}, 0x51});
    std::move(events.begin(), events.end(), std::back_inserter(track.events));
    formats::MidiFile file;
    file.format = 0;
    file.division = division;
    file.tracks.push_back(std::move(track));
    return file;
}

} // namespace brovane::players
