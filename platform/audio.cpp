#include "platform/audio.h"

#include "platform/jack_client.h"
#include "platform/system.h"

#include <jack/jack.h>
#include <rtaudio/RtAudio.h>
#include <samplerate.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <thread>

namespace brovane::platform {
namespace {

// Any non-empty value turns test mode on, "0" included. It adds the Null endpoint to the list and
// to the choice in open.
bool testMode()
{
    const auto value = environmentVariable("BROVANE_TEST_MODE");
    return value && !value->empty();
}

// Also the prefix by which jackEndpoints leaves out clients when listing, so playback is not
// offered a client of this name as a target.
constexpr const char* kClientName = "brovane_vst";
constexpr std::chrono::milliseconds kLostClientGrace{200};

// The sound systems in the order they are asked: a JACK server when one runs (through its own library, whose
// shutdown notice this layer handles itself), then ALSA, then PulseAudio (through RtAudio).
enum class Backend { None, Jack, Alsa, Pulse };

// The vectors run in parallel by endpoint index. deviceIds is filled for ALSA and PulseAudio,
// jackPorts for JACK, so backend tells which of them may be indexed.
struct SystemEndpoints {
    Backend backend = Backend::None;
    std::vector<AudioEndpoint> endpoints;
    std::vector<unsigned> deviceIds;                 // RtAudio's device numbers
    std::vector<std::vector<std::string>> jackPorts; // a JACK endpoint's input ports, in order
};

// Swallows the JACK library's messages; without it, looking for a server that is not running would
// write to the terminal.
void quiet(const char*) {}

// Under a name of this process's own (see ownJackClientName).
jack_client_t* openJackClient(const char* name)
{
    jack_set_error_function(&quiet);
    jack_set_info_function(&quiet);
    jack_status_t status;
    // JackNoStartServer makes the open fail when no server runs instead of launching one, so
    // merely listing endpoints does not take over the sound card.
    return jack_client_open(ownJackClientName(name).c_str(), JackNoStartServer, &status);
}

// The JACK clients that take audio, each with its input ports; "system" is the default.
bool jackEndpoints(SystemEndpoints& found)
{
    jack_client_t* client = openJackClient("brovane-list");
    if (client == nullptr)
        return false;
    const int rate = static_cast<int>(jack_get_sample_rate(client));
    // Keeps the owners in the order the server names them; the map beside it sorts by name and
    // would lose that order, which decides the default when there is no "system".
    std::vector<std::string> order;
    std::map<std::string, std::vector<std::string>> ports;
    if (const char** names = jack_get_ports(client, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput)) {
        for (const char** n = names; *n != nullptr; ++n) {
            const std::string port = *n;
            // The part before the colon is the client: "system:playback_1" belongs to "system".
            const std::string owner = port.substr(0, port.find(':'));
            if (owner.rfind(kClientName, 0) == 0)
                continue;
            if (ports.find(owner) == ports.end())
                order.push_back(owner);
            ports[owner].push_back(port);
        }
        // The array belongs to the JACK library and must go back through its own free function.
        jack_free(names);
    }
    jack_client_close(client);
    const bool hasSystem = ports.find("system") != ports.end();
    for (std::size_t i = 0; i < order.size(); ++i) {
        const auto& list = ports[order[i]];
        // Without a "system" client the first one listed is the default, so a non-empty list has
        // exactly one.
        found.endpoints.push_back(
            {order[i], static_cast<int>(list.size()), rate, hasSystem ? order[i] == "system" : i == 0});
        found.jackPorts.push_back(list);
    }
    found.backend = Backend::Jack;
    return !found.endpoints.empty();
}

bool rtAudioEndpoints(RtAudio::Api api, SystemEndpoints& found)
{
    std::vector<RtAudio::Api> compiled;
    RtAudio::getCompiledApi(compiled);
    // Asked for an API it was not built with, RtAudio falls back to another one; its devices would
    // then be listed under the wrong backend.
    if (std::find(compiled.begin(), compiled.end(), api) == compiled.end())
        return false;
    found.backend = api == RtAudio::LINUX_ALSA ? Backend::Alsa : Backend::Pulse;
    try {
        RtAudio rt(api);
        rt.showWarnings(false);
        const unsigned count = rt.getDeviceCount();
        const unsigned fallback = count > 0 ? rt.getDefaultOutputDevice() : 0;
        for (unsigned i = 0; i < count; ++i) {
            // A device that fails while being probed is skipped and the listing goes on; an error
            // outside this inner block ends it with what was found so far.
            try {
                const RtAudio::DeviceInfo info = rt.getDeviceInfo(i);
                if (!info.probed || info.outputChannels == 0)
                    continue;
                found.endpoints.push_back({info.name, static_cast<int>(info.outputChannels),
                                           static_cast<int>(info.preferredSampleRate),
                                           info.isDefaultOutput || i == fallback});
                // Needed because skipped devices shift the positions: if device 0 has no outputs,
                // endpoints 0 and 1 stand for devices 1 and 2.
                found.deviceIds.push_back(i);
            }
            catch (const RtAudioError&) {
            }
        }
    }
    catch (const RtAudioError&) {
    }
    // One default only: the first the system marks, else the first.
    bool seen = false;
    // Flags of no, yes, yes come out as no, yes, no.
    for (AudioEndpoint& e : found.endpoints) {
        e.isDefault = e.isDefault && !seen;
        seen = seen || e.isDefault;
    }
    if (!seen && !found.endpoints.empty())
        found.endpoints.front().isDefault = true;
    return !found.endpoints.empty();
}

// The output endpoints of the first sound system that has any.
SystemEndpoints systemEndpoints()
{
    SystemEndpoints found;
    if (jackEndpoints(found))
        return found;
    for (RtAudio::Api api : {RtAudio::LINUX_ALSA, RtAudio::LINUX_PULSE}) {
        // Starts the next system from empty, since a system that yielded no endpoints may still
        // have set its backend.
        found = {};
        if (rtAudioEndpoints(api, found))
            return found;
    }
    return {};
}

RtAudioFormat rtFormat(AudioSampleFormat format)
{
    switch (format) {
    case AudioSampleFormat::Int16:
        return RTAUDIO_SINT16;
    case AudioSampleFormat::Int24:
        return RTAUDIO_SINT24;
    case AudioSampleFormat::Int32:
        return RTAUDIO_SINT32;
    case AudioSampleFormat::Float32:
        break;
    }
    return RTAUDIO_FLOAT32;
}

} // namespace

// Int24 is packed into three bytes without padding, which is also the layout of RtAudio's 24-bit
// format; the two mappings must stay in step.
int audioSampleBytes(AudioSampleFormat format)
{
    switch (format) {
    case AudioSampleFormat::Int16:
        return 2;
    case AudioSampleFormat::Int24:
        return 3;
    case AudioSampleFormat::Int32:
    case AudioSampleFormat::Float32:
        break;
    }
    return 4;
}

std::vector<AudioEndpoint> audioRenderEndpoints()
{
    std::vector<AudioEndpoint> endpoints = systemEndpoints().endpoints;
    // Added last, the same place open gives it, and default only if nothing else was found. Its
    // rate of 0 states no preference.
    if (testMode())
        endpoints.push_back({kNullAudioEndpoint, 2, 0, endpoints.empty()});
    return endpoints;
}

struct AudioOutput::Impl {
    AudioOutputFormat format;
    AudioRenderFunction render = nullptr;
    void* context = nullptr;

    // Rate conversion where the sound system runs at another rate than the one asked: the render function is
    // asked at the asked rate, one block at a time, for the converter.
    SRC_STATE* converter = nullptr;
    // Output rate over input rate, as libsamplerate expects; it stays 1.0 when no converter is
    // made, which openRt relies on.
    double ratio = 1.0;
    std::vector<float> input;
    int inputFrames = 0;

    // RtAudio (ALSA, PulseAudio).
    std::unique_ptr<RtAudio> rt;

    // Counted where the sound system tells: JACK's xrun notice, RtAudio's underflow flag.
    std::atomic<std::uint64_t> xruns{0};
    bool reportsXruns = false;

    // JACK.
    jack_client_t* jack = nullptr;
    jack_port_t* jackPorts[2] = {nullptr, nullptr};
    std::vector<std::string> jackTargets;
    std::vector<float> jackScratch; // interleaved, for the largest block the server may ask
    // Set from JACK's shutdown notice and not cleared again; the next open starts with a fresh
    // Impl.
    std::atomic<bool> jackLost{false};
    // Set once the connections to the endpoint are in the server's running graph: until then whatever is rendered
    // goes nowhere, so nothing is pulled from the source (the head of a click or a note would be lost).
    std::atomic<bool> jackRouted{false};

    // The Null endpoint.
    bool null = false;
    std::thread nullThread;
    std::atomic<bool> nullRunning{false};
    std::vector<float> nullBuffer;

    // Fills `frames` interleaved float frames at the device's rate.
    void renderFloat(float* out, long frames)
    {
        // With equal rates the render function writes straight into the device's buffer.
        if (converter == nullptr) {
            render(context, out, static_cast<int>(frames));
            return;
        }
        // The converter may deliver less than asked, and the rest is silenced so that no old
        // samples play: 500 of 512 stereo frames leave samples 1000 to 1023 to be zeroed.
        const long got = std::max(src_callback_read(converter, ratio, frames, out), 0L);
        std::fill(out + got * format.channels, out + frames * format.channels, 0.0f);
    }

    // Called from within renderFloat, thus on the audio thread, as often as the converter needs
    // input. It reports a full block each time, so the render function must fill every frame; the
    // block is reused at the next call.
    static long converterInput(void* user, float** data)
    {
        auto* self = static_cast<Impl*>(user);
        self->render(self->context, self->input.data(), self->inputFrames);
        *data = self->input.data();
        return self->inputFrames;
    }

    // Needs format.channels set beforehand. For equal rates it succeeds without making a
    // converter, and a null converter is what the other methods take as no conversion.
    bool makeConverter(int deviceRate, int askedRate, int bufferFrames)
    {
        if (deviceRate == askedRate)
            return true;
        int error = 0;
        // The converter's input block follows the requested size within bounds: a request of 32
        // frames gives 64, one of 8192 gives 4096.
        inputFrames = std::clamp(bufferFrames, 64, 4096);
        input.assign(static_cast<std::size_t>(inputFrames) * static_cast<std::size_t>(format.channels), 0.0f);
        // A source at 44100 on a 48000 device gives about 1.088, so roughly 470 source frames make
        // 512 device frames.
        ratio = static_cast<double>(deviceRate) / askedRate;
        converter = src_callback_new(&Impl::converterInput, SRC_SINC_MEDIUM_QUALITY, format.channels, &error, this);
        return converter != nullptr;
    }

    // Counts one input block at the asked rate: 256 frames at 48000 add about 5.3 ms.
    double converterLatency() const
    {
        return converter != nullptr ? static_cast<double>(inputFrames) / format.sampleRate : 0.0;
    }

    // ---- JACK

    static int jackProcess(jack_nframes_t frames, void* user)
    {
        // Runs on JACK's real-time thread, so it must not block or allocate; the scratch buffer is
        // sized beforehand in openJack.
        auto* self = static_cast<Impl*>(user);
        const int channels = self->format.channels;
        float* out[2] = {nullptr, nullptr};
        for (int c = 0; c < channels; ++c)
            out[c] = static_cast<float*>(jack_port_get_buffer(self->jackPorts[c], frames));
        // The acquire pairs with the release in startJack. Port buffers are not cleared by the
        // server, so silence has to be written even when nothing is rendered.
        if (!self->jackRouted.load(std::memory_order_acquire) ||
            static_cast<std::size_t>(frames) * static_cast<std::size_t>(channels) > self->jackScratch.size()) {
            for (int c = 0; c < channels; ++c)
                std::fill(out[c], out[c] + frames, 0.0f);
            return 0;
        }
        float* scratch = self->jackScratch.data();
        self->renderFloat(scratch, static_cast<long>(frames));
        // JACK wants one buffer per port while the renderer interleaves: frame 3 of the right
        // channel comes from scratch index 7 in stereo.
        for (jack_nframes_t i = 0; i < frames; ++i) {
            for (int c = 0; c < channels; ++c)
                out[c][i] = scratch[i * static_cast<jack_nframes_t>(channels) + static_cast<jack_nframes_t>(c)];
        }
        return 0;
    }

    // The server went away or dropped this client: the stream's owner closes the client on its own thread.
    // On the library's notice thread. The server's xruns are its whole graph's, this stream's among them.
    static int jackXrun(void* user)
    {
        static_cast<Impl*>(user)->xruns.fetch_add(1, std::memory_order_relaxed);
        return 0;
    }

    // The server went away or dropped this client: the stream's owner closes the client on its own thread.
    static void jackShutdown(jack_status_t, const char*, void* user)
    {
        // Only raises a flag, because closing the client from inside JACK's own notice is not
        // allowed; alive reports the loss to the owner.
        static_cast<Impl*>(user)->jackLost.store(true, std::memory_order_release);
    }

    std::uint32_t openJack(const SystemEndpoints& system, std::size_t index, const AudioOutputRequest& request)
    {
        jack = openJackClient(kClientName);
        if (jack == nullptr)
            return kAudioOpenFailed;
        const int channels = std::min(system.endpoints[index].outputChannels, 2);
        format.endpointName = system.endpoints[index].name;
        format.channels = channels;
        format.sampleRate = request.sampleRate;
        format.sampleFormat = AudioSampleFormat::Float32;
        format.exclusive = false; // a JACK server is always shared
        jackTargets = system.jackPorts[index];
        const char* names[2] = {"out_1", "out_2"};
        for (int c = 0; c < channels; ++c) {
            jackPorts[c] = jack_port_register(jack, names[c], JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
            if (jackPorts[c] == nullptr) {
                closeJack();
                return kAudioOpenFailed;
            }
        }
        const int deviceRate = static_cast<int>(jack_get_sample_rate(jack));
        const int block = static_cast<int>(jack_get_buffer_size(jack));
        // Room for any block the server may switch to later, up to 8192 frames; a larger one plays silence.
        jackScratch.assign(static_cast<std::size_t>(std::max(block, 8192)) * static_cast<std::size_t>(channels), 0.0f);
        if (!makeConverter(deviceRate, request.sampleRate, request.bufferFrames)) {
            closeJack();
            return kAudioOpenFailed;
        }
        jack_set_process_callback(jack, &Impl::jackProcess, this);
        jack_on_info_shutdown(jack, &Impl::jackShutdown, this);
        jack_set_xrun_callback(jack, &Impl::jackXrun, this);
        reportsXruns = true;
        format.bufferFrames = block;
        format.latencySeconds = static_cast<double>(block) / deviceRate + converterLatency();
        return 0;
    }

    std::uint32_t startJack()
    {
        // Activation comes first because JACK refuses connections on the ports of an inactive
        // client. The process callback runs from here on and plays silence until jackRouted is
        // set.
        if (jack_activate(jack) != 0)
            return kAudioOpenFailed;
        int connected = 0;
        for (int c = 0; c < format.channels && static_cast<std::size_t>(c) < jackTargets.size(); ++c)
            if (jack_connect(jack, jack_port_name(jackPorts[c]), jackTargets[static_cast<std::size_t>(c)].c_str()) == 0)
                connected = c + 1;
        // A mono endpoint hears the left channel only. What is rendered before the connections carry data is lost.
        if (connected > 0) {
            // Waits on the last channel that did connect, as the connections are made in channel
            // order.
            awaitJackConnection(jack, jackPorts[connected - 1],
                                jackTargets[static_cast<std::size_t>(connected - 1)].c_str());
        }
        jackRouted.store(true, std::memory_order_release);
        return 0;
    }

    void closeJack()
    {
        if (jack == nullptr)
            return;
        if (jackLost.load(std::memory_order_acquire)) {
            // The library's notice thread may still be taking in the last notices of the server's shutdown, holding
            // the library's lock while it does; closing the client cancels that thread wherever it is, and a lock it
            // held is never given back, so the close (and every later open) would wait for ever. The thread ends
            // once the server's socket has closed, which comes before or just after the lost notice: give it that
            // moment before closing.
            std::this_thread::sleep_for(kLostClientGrace);
        }
        else {
            // Stops the process callback, so that it no longer touches this object when the client
            // is closed.
            jack_deactivate(jack);
        }
        jack_client_close(jack);
        jack = nullptr;
        jackRouted.store(false, std::memory_order_release);
    }

    // ---- RtAudio

    static int rtCallback(void* out, void*, unsigned frames, double, RtAudioStreamStatus status, void* user)
    {
        auto* self = static_cast<Impl*>(user);
        if ((status & RTAUDIO_OUTPUT_UNDERFLOW) != 0)
            self->xruns.fetch_add(1, std::memory_order_relaxed);
        if (self->format.sampleFormat == AudioSampleFormat::Float32)
            self->renderFloat(static_cast<float*>(out), static_cast<long>(frames));
        else
            self->render(self->context, out, static_cast<int>(frames));
        return 0;
    }

    // One attempt on a device; false when the sound system refuses it.
    bool tryRtOpen(RtAudio::Api api, unsigned deviceId, int rate, AudioSampleFormat sampleFormat,
                   unsigned& bufferFrames, bool hog)
    {
        // openStream writes the size it really got into bufferFrames, so a caller trying again
        // must first restore its wish. A refusal drops the RtAudio object, and the next attempt
        // starts with a new one.
        try {
            rt = std::make_unique<RtAudio>(api);
            rt->showWarnings(false);
            RtAudio::StreamParameters parameters;
            parameters.deviceId = deviceId;
            parameters.nChannels = static_cast<unsigned>(format.channels);
            RtAudio::StreamOptions options;
            options.streamName = kClientName;
            if (hog)
                options.flags |= RTAUDIO_HOG_DEVICE;
            rt->openStream(&parameters, nullptr, rtFormat(sampleFormat), static_cast<unsigned>(rate), &bufferFrames,
                           &Impl::rtCallback, this, &options);
            return true;
        }
        catch (const RtAudioError&) {
            rt.reset();
            return false;
        }
    }

    std::uint32_t openRt(const SystemEndpoints& system, std::size_t index, const AudioOutputRequest& request)
    {
        const AudioEndpoint& endpoint = system.endpoints[index];
        const unsigned id = system.deviceIds[index];
        const RtAudio::Api api = system.backend == Backend::Alsa ? RtAudio::LINUX_ALSA : RtAudio::LINUX_PULSE;
        format.endpointName = endpoint.name;
        format.channels = std::min(endpoint.outputChannels, 2);
        format.sampleRate = request.sampleRate;
        const unsigned wanted = static_cast<unsigned>(std::clamp(request.bufferFrames, 16, 4096));
        unsigned frames = wanted;
        // Only ALSA can give this process a device of its own.
        if (request.exclusive && api == RtAudio::LINUX_ALSA &&
            tryRtOpen(api, id, request.sampleRate, request.exclusiveFormat, frames, true)) {
            format.sampleFormat = request.exclusiveFormat;
            format.exclusive = true;
        }
        else {
            format.sampleFormat = AudioSampleFormat::Float32;
            frames = wanted;
            int deviceRate = request.sampleRate;
            if (!tryRtOpen(api, id, deviceRate, AudioSampleFormat::Float32, frames, false)) {
                deviceRate = endpoint.preferredRate;
                frames = wanted;
                if (deviceRate <= 0 || deviceRate == request.sampleRate ||
                    !tryRtOpen(api, id, deviceRate, AudioSampleFormat::Float32, frames, false))
                    return kAudioOpenFailed;
            }
            if (!makeConverter(deviceRate, request.sampleRate, request.bufferFrames)) {
                closeRt();
                return kAudioOpenFailed;
            }
        }
        long streamLatency = 0;
        try {
            streamLatency = rt->getStreamLatency();
        }
        catch (const RtAudioError&) {
        }
        const double deviceRate = request.sampleRate * ratio;
        // RtAudio's PulseAudio side never sets the underflow flag: there a dropout cannot be told.
        reportsXruns = api == RtAudio::LINUX_ALSA;
        format.bufferFrames = static_cast<int>(frames);
        format.latencySeconds =
            (static_cast<double>(frames) + static_cast<double>(streamLatency)) / deviceRate + converterLatency();
        return 0;
    }

    // Stops the stream before closing it, and drops the object even when one of these steps
    // throws. Does nothing when no stream was opened.
    void closeRt()
    {
        if (!rt)
            return;
        try {
            if (rt->isStreamRunning())
                rt->stopStream();
            if (rt->isStreamOpen())
                rt->closeStream();
        }
        catch (const RtAudioError&) {
        }
        rt.reset();
    }

    // ---- Null

    void nullLoop()
    {
        using Clock = std::chrono::steady_clock;
        // The time one block lasts: 480 frames at 48000 are 10 ms.
        const auto period = std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(static_cast<double>(format.bufferFrames) / format.sampleRate));
        auto next = Clock::now();
        while (nullRunning.load(std::memory_order_acquire)) {
            render(context, nullBuffer.data(), format.bufferFrames);
            // Steps from the planned time, not from now, so the time spent rendering does not add
            // up to drift. After a slow block the sleeps return at once until the loop has caught
            // up.
            next += period;
            std::this_thread::sleep_until(next);
        }
    }

    std::uint32_t openNull(const AudioOutputRequest& request)
    {
        // start looks at this flag first, before the JACK and RtAudio members, which stay empty on
        // this path.
        null = true;
        format.endpointName = kNullAudioEndpoint;
        format.sampleRate = request.sampleRate;
        format.channels = 2;
        format.sampleFormat = AudioSampleFormat::Float32;
        format.bufferFrames = std::clamp(request.bufferFrames, 16, 4096);
        format.exclusive = false;
        format.latencySeconds = static_cast<double>(format.bufferFrames) / format.sampleRate;
        nullBuffer.assign(static_cast<std::size_t>(format.bufferFrames) * 2, 0.0f);
        return 0;
    }

    // Also handles a half-opened or already closed output, as each step checks its own state
    // first. The order matters: the thread, the JACK client and the stream all may be using the
    // converter, so it is deleted last.
    void closeAll()
    {
        if (nullThread.joinable()) {
            // Must be cleared before the join, or the loop would not end and the join would wait
            // for ever.
            nullRunning.store(false, std::memory_order_release);
            nullThread.join();
        }
        closeJack();
        closeRt();
        if (converter != nullptr)
            converter = src_delete(converter);
    }
};

AudioOutput::AudioOutput() : m_impl(std::make_unique<Impl>()) {}

AudioOutput::~AudioOutput()
{
    close();
}

// Closes the former output and starts from a fresh Impl, so no flag or format of the last one
// carries over. Returns 0 or an error code; after an error everything acquired is released again.
// The context must stay valid until close, since the audio thread uses it.
std::uint32_t AudioOutput::open(const AudioOutputRequest& request, AudioRenderFunction render, void* context)
{
    close();
    m_impl = std::make_unique<Impl>();
    m_impl->render = render;
    m_impl->context = context;
    if (request.sampleRate <= 0 || render == nullptr)
        return kAudioOpenFailed;

    const SystemEndpoints system = systemEndpoints();
    const std::size_t count = system.endpoints.size();
    // In test mode the Null endpoint takes the index count, one past the real ones.
    const std::size_t total = count + (testMode() ? 1 : 0);
    if (total == 0)
        return kAudioOpenFailed;
    auto nameAt = [&](std::size_t i) { return i < count ? system.endpoints[i].name : std::string(kNullAudioEndpoint); };
    std::size_t chosen = total;
    if (!request.endpointName.empty()) {
        for (std::size_t i = 0; i < total && chosen == total; ++i) {
            // The request matches as a prefix and the first hit wins: "USB" picks "USB Audio" if
            // that comes before "USB Headset". An endpoint name shorter than the request does not
            // match.
            if (nameAt(i).compare(0, request.endpointName.size(), request.endpointName) == 0)
                chosen = i;
        }
    }
    // Also reached when the requested name was not found, so a vanished device falls back to the
    // default instead of failing; format tells which endpoint was taken.
    if (chosen == total) {
        // The default endpoint; the Null one only where the system has none.
        chosen = count;
        for (std::size_t i = 0; i < count; ++i) {
            if (system.endpoints[i].isDefault) {
                chosen = i;
                break;
            }
        }
    }
    std::uint32_t code = kAudioOpenFailed;
    if (chosen >= count)
        code = m_impl->openNull(request);
    else if (system.backend == Backend::Jack)
        code = m_impl->openJack(system, chosen, request);
    else
        code = m_impl->openRt(system, chosen, request);
    if (code != 0)
        m_impl->closeAll();
    return code;
}

// The reference points into the current Impl and dangles after the next open; copy the format to
// keep it.
const AudioOutputFormat& AudioOutput::format() const
{
    return m_impl->format;
}

// To be called once after a successful open; on the Null path a second call would assign over a
// running thread, which ends the process.
std::uint32_t AudioOutput::start()
{
    if (m_impl->null) {
        // Set before the thread exists, otherwise its loop could see false at the first check and
        // end without rendering.
        m_impl->nullRunning.store(true, std::memory_order_release);
        m_impl->nullThread = std::thread([impl = m_impl.get()] { impl->nullLoop(); });
        return 0;
    }
    if (m_impl->jack != nullptr)
        return m_impl->startJack();
    if (!m_impl->rt)
        return kAudioOpenFailed;
    try {
        m_impl->rt->startStream();
        return 0;
    }
    catch (const RtAudioError&) {
        return kAudioOpenFailed;
    }
}

// For JACK it turns false once the shutdown notice has come. An RtAudio stream counts from open
// on, whether or not it was started.
bool AudioOutput::alive() const
{
    if (m_impl->null)
        return true;
    if (m_impl->jack != nullptr)
        return !m_impl->jackLost.load(std::memory_order_acquire);
    return m_impl->rt && m_impl->rt->isStreamOpen();
}

std::uint64_t AudioOutput::xruns() const
{
    return m_impl->xruns.load(std::memory_order_relaxed);
}

bool AudioOutput::reportsXruns() const
{
    return m_impl->reportsXruns;
}

// Keeps the Impl, so the format stays readable after closing. Repeated calls do no harm, and open
// and the destructor both rely on that.
void AudioOutput::close()
{
    if (m_impl)
        m_impl->closeAll();
}

} // namespace brovane::platform
