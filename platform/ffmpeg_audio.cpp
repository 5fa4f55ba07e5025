/*
 * Decodes the best audio stream of a local file into interleaved floats. open() sets up demuxer
 * and decoder and hands the caller an Input, which goes back through close(). readFloats() copies
 * out of the pending samples; when they run out, decodeMore() feeds packets to the decoder until
 * convertFrame() has filled them again. Position and buffers live in the Input without a lock, so
 * one Input serves one thread at a time.
 */
#include "platform/ffmpeg_audio.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace brovane::platform::ffmpeg_audio {

// Only the demuxers of the formats this reader is for, and only local files: FFmpeg's playlist and concatenation
// formats would otherwise follow names inside the file to other files or to the network.
constexpr char kFormats[] = "mov,asf,caf,aac";
constexpr char kProtocols[] = "file";

// The state of one open file. The pointers start null, so close() can free an Input at whatever
// step open() gave up.
struct Input {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    SwrContext* resampler = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int stream = -1;
    int sampleRate = 0;
    int channels = 0;
    int frameFormat = -1; // the decoder's sample format, known from its first frame
    bool flushed = false;
    bool ended = false;
    std::vector<float> pending; // converted samples not yet handed out
    std::size_t pendingAt = 0;
};

namespace {

void quietOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

// The frame's layout, or the default order for its channel count when the file names none, so the conversion
// never remixes.
AVChannelLayout layoutOf(const AVChannelLayout& source)
{
    // The caller must uninit the returned layout, since a custom channel order holds allocated
    // memory.
    AVChannelLayout layout{};
    if (source.order == AV_CHANNEL_ORDER_UNSPEC || av_channel_layout_copy(&layout, &source) < 0)
        av_channel_layout_default(&layout, source.nb_channels);
    return layout;
}

// Converts the frame just received into `pending`; false when it does not match the stream as opened.
bool convertFrame(Input& in)
{
    AVFrame* frame = in.frame;
    // The caller was told one rate and channel count at opening and sizes its buffers by them, so
    // a change within the stream counts as a failure.
    if (frame->sample_rate != in.sampleRate || frame->ch_layout.nb_channels != in.channels || frame->nb_samples < 0)
        return false;
    // Built at the first frame, when the decoder's sample format is known. Rate and layout are the
    // same on both sides, so only the format changes, from whatever the decoder gives to
    // interleaved float.
    if (in.resampler == nullptr) {
        AVChannelLayout layout = layoutOf(frame->ch_layout);
        const int made = swr_alloc_set_opts2(&in.resampler, &layout, AV_SAMPLE_FMT_FLT, in.sampleRate, &layout,
                                             static_cast<AVSampleFormat>(frame->format), in.sampleRate, 0, nullptr);
        av_channel_layout_uninit(&layout);
        if (made < 0 || swr_init(in.resampler) < 0)
            return false;
        in.frameFormat = frame->format;
    }
    else if (frame->format != in.frameFormat) {
        return false;
    }
    // An upper bound on the output; the buffer is cut to the true count after the conversion.
    const int room = swr_get_out_samples(in.resampler, frame->nb_samples);
    if (room < 0)
        return false;
    // This overwrites what was pending, which is fine only because decodeMore() is called once the
    // old samples are used up. A stereo frame of 1024 samples per channel needs room for at least
    // 2048 floats.
    in.pending.resize(static_cast<std::size_t>(room) * static_cast<std::size_t>(in.channels));
    // Interleaved output has a single plane, so one pointer is enough whatever the channel count.
    auto* out = reinterpret_cast<std::uint8_t*>(in.pending.data());
    const int got = swr_convert(in.resampler, &out, room, const_cast<const std::uint8_t**>(frame->extended_data),
                                frame->nb_samples);
    if (got < 0)
        return false;
    in.pending.resize(static_cast<std::size_t>(got) * static_cast<std::size_t>(in.channels));
    in.pendingAt = 0;
    return true;
}

// Decodes until some samples are pending: 1 when they are, 0 at the end, -1 on failure.
int decodeMore(Input& in)
{
    for (;;) {
        // Frames are fetched before another packet is sent, because one packet can yield several
        // frames. The decoder asks for input with EAGAIN once it has no more to give, so the send
        // below finds room.
        const int received = avcodec_receive_frame(in.codec, in.frame);
        if (received == 0) {
            const bool converted = convertFrame(in);
            av_frame_unref(in.frame);
            if (!converted)
                return -1;
            if (!in.pending.empty())
                return 1;
            // A frame that converts to no samples is skipped, so a result of 1 always means there
            // is something to copy.
            continue;
        }
        if (received == AVERROR_EOF)
            return 0;
        if (received != AVERROR(EAGAIN))
            return -1;
        if (in.flushed)
            return 0;
        const int read = av_read_frame(in.format, in.packet);
        if (read == AVERROR_EOF) {
            in.flushed = true;
            // The null packet tells the decoder that no input follows, and it then gives out the
            // frames it was still holding back.
            if (avcodec_send_packet(in.codec, nullptr) < 0)
                return -1;
            continue;
        }
        if (read < 0)
            return -1;
        int sent = 0;
        if (in.packet->stream_index == in.stream)
            sent = avcodec_send_packet(in.codec, in.packet);
        // The packet is released whether it was sent or belonged to another stream, as the next
        // read reuses it.
        av_packet_unref(in.packet);
        if (sent < 0)
            return -1;
    }
}

} // namespace

void close(Input* input)
{
    if (input == nullptr)
        return;
    swr_free(&input->resampler);
    av_frame_free(&input->frame);
    av_packet_free(&input->packet);
    avcodec_free_context(&input->codec);
    avformat_close_input(&input->format);
    delete input;
}

Opened open(const std::filesystem::path& path)
{
    quietOnce();
    Opened opened;
    auto* in = new Input;
    // Frees what has been built so far and leaves opened.input null, so a failed open gives the
    // caller nothing to close.
    const auto fail = [&](AudioFileReader::OpenResult result) {
        close(in);
        opened.result = result;
        return opened;
    };

    AVDictionary* options = nullptr;
    av_dict_set(&options, "format_whitelist", kFormats, 0);
    av_dict_set(&options, "protocol_whitelist", kProtocols, 0);
    // The protocol named in full, so a ':' in the file name is never read as one.
    const std::string url = "file:" + path.string();
    const int openedInput = avformat_open_input(&in->format, url.c_str(), nullptr, &options);
    // FFmpeg leaves the options it did not use in the dictionary, so it is freed on success and
    // failure alike.
    av_dict_free(&options);
    if (openedInput < 0 || avformat_find_stream_info(in->format, nullptr) < 0)
        return fail(AudioFileReader::OpenResult::CannotOpen);

    const AVCodec* decoder = nullptr;
    in->stream = av_find_best_stream(in->format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (in->stream == AVERROR_DECODER_NOT_FOUND)
        return fail(AudioFileReader::OpenResult::NoDecoder);
    if (in->stream < 0)
        return fail(AudioFileReader::OpenResult::NotAudio);
    const AVCodecParameters* parameters = in->format->streams[in->stream]->codecpar;
    if (parameters->sample_rate < 1 || parameters->ch_layout.nb_channels < 1)
        return fail(AudioFileReader::OpenResult::NotAudio);

    in->codec = avcodec_alloc_context3(decoder);
    in->packet = av_packet_alloc();
    in->frame = av_frame_alloc();
    if (in->codec == nullptr || in->packet == nullptr || in->frame == nullptr ||
        avcodec_parameters_to_context(in->codec, parameters) < 0 || avcodec_open2(in->codec, decoder, nullptr) < 0)
        return fail(AudioFileReader::OpenResult::NoDecoder);
    in->sampleRate = parameters->sample_rate;
    in->channels = parameters->ch_layout.nb_channels;
    // Everything but the one stream is dropped before it is read.
    for (unsigned i = 0; i < in->format->nb_streams; ++i) {
        if (static_cast<int>(i) != in->stream)
            in->format->streams[i]->discard = AVDISCARD_ALL;
    }

    opened.input = in;
    opened.result = AudioFileReader::OpenResult::Opened;
    opened.sampleRate = in->sampleRate;
    opened.channels = in->channels;
    return opened;
}

std::int64_t readFloats(Input* input, float* samples, std::int64_t frames)
{
    if (input == nullptr || frames < 0)
        return -1;
    std::int64_t done = 0;
    const auto channels = static_cast<std::size_t>(input->channels);
    while (done < frames) {
        if (input->pendingAt == input->pending.size()) {
            if (input->ended)
                break;
            const int more = decodeMore(*input);
            // A decoding failure fails the whole call, even when earlier frames were already
            // copied into the caller's buffer.
            if (more < 0)
                return -1;
            if (more == 0) {
                // Remembered, so that later calls return 0 without going back to the decoder.
                input->ended = true;
                break;
            }
        }
        // Counted in whole frames. With 2048 stereo floats pending, a request for 1500 frames
        // takes 1024 here and 476 from the next decoded frame, whose rest waits for the next call.
        const std::size_t available = (input->pending.size() - input->pendingAt) / channels;
        const std::size_t take = std::min(available, static_cast<std::size_t>(frames - done));
        std::memcpy(samples + static_cast<std::size_t>(done) * channels, input->pending.data() + input->pendingAt,
                    take * channels * sizeof(float));
        input->pendingAt += take * channels;
        done += static_cast<std::int64_t>(take);
    }
    return done;
}

} // namespace brovane::platform::ffmpeg_audio
