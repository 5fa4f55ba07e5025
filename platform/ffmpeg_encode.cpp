/*
 * Encodes interleaved 32-bit samples as AAC or WMA into a file descriptor that the caller opened
 * and still owns afterwards. begin() sets up muxer and encoder and writes the header, write()
 * gathers samples into one frame and sends it whenever it is full, and finish() sends the rest and
 * the trailer. finish() and discard() both free the Output, so exactly one of them ends it.
 * Failures come back as positive codes, with 0 for success.
 */
#include "platform/ffmpeg_encode.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace brovane::platform::ffmpeg_encode {

// The I/O context keeps a pointer to this object for its callbacks, so it must stay at one address
// until discard().
struct Output {
    AVFormatContext* format = nullptr;
    AVIOContext* io = nullptr;
    AVCodecContext* codec = nullptr;
    AVStream* stream = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    int fd = -1;
    int channels = 2;
    int filled = 0; // samples per channel in the frame so far
    std::int64_t pts = 0;
};

namespace {

const char* encoderName(AudioCodec codec)
{
    return codec == AudioCodec::Aac ? "aac" : codec == AudioCodec::Wma ? "wmav2" : nullptr;
}
const char* containerName(AudioCodec codec)
{
    // Any codec but AAC gives "asf" here, so callers first check that encoderName() knows the
    // codec.
    return codec == AudioCodec::Aac ? "ipod" : "asf";
}

int writePacket(void* opaque, std::uint8_t* data, int size)
{
    auto* out = static_cast<Output*>(opaque);
    int done = 0;
    while (done < size) {
        // One call may take fewer bytes than asked, so the loop goes on from where it stopped, and
        // a call interrupted by a signal is repeated.
        const ssize_t n = ::write(out->fd, data + done, static_cast<std::size_t>(size - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return AVERROR(errno);
        }
        done += static_cast<int>(n);
    }
    return size;
}

std::int64_t seekTo(void* opaque, std::int64_t offset, int whence)
{
    auto* out = static_cast<Output*>(opaque);
    // FFmpeg asks for the file's size through the same callback. The position is put back
    // afterwards, or the next write would land at the end.
    if (whence == AVSEEK_SIZE) {
        const off_t here = ::lseek(out->fd, 0, SEEK_CUR);
        const off_t end = ::lseek(out->fd, 0, SEEK_END);
        ::lseek(out->fd, here, SEEK_SET);
        return end;
    }
    // AVSEEK_FORCE is FFmpeg's own flag and means nothing to lseek. Muxers go back to fill in
    // header fields, so the descriptor must be seekable.
    return ::lseek(out->fd, offset, whence & ~AVSEEK_FORCE);
}

std::uint32_t code(int error)
{
    // AVERROR(ENOMEM) becomes ENOMEM. A result that is not negative, as when an object is missing
    // without an error, becomes EIO.
    return error < 0 ? static_cast<std::uint32_t>(-error) : EIO;
}

// Sends the frame (or the end, with null) and writes every packet that comes out.
int drain(Output* out, AVFrame* frame)
{
    int result = avcodec_send_frame(out->codec, frame);
    if (result < 0)
        return result;
    // The encoder is emptied after each send, so it has room for the next frame.
    while ((result = avcodec_receive_packet(out->codec, out->packet)) >= 0) {
        // The encoder counts in samples, while the muxer may choose another unit for the stream:
        // in milliseconds, 44100 samples at 44100 Hz become 1000.
        av_packet_rescale_ts(out->packet, out->codec->time_base, out->stream->time_base);
        out->packet->stream_index = out->stream->index;
        result = av_interleaved_write_frame(out->format, out->packet);
        if (result < 0)
            return result;
    }
    return result == AVERROR(EAGAIN) || result == AVERROR_EOF ? 0 : result;
}

int sendFilled(Output* out)
{
    out->frame->nb_samples = out->filled;
    // The time stamp is the number of samples sent before this frame, so full frames of 1024 get
    // 0, 1024, 2048.
    out->frame->pts = out->pts;
    out->pts += out->filled;
    out->filled = 0;
    return drain(out, out->frame);
}

} // namespace

std::vector<AudioOutputType> outputTypes(AudioCodec codec)
{
    std::vector<AudioOutputType> types;
    const char* name = encoderName(codec);
    if (name == nullptr || avcodec_find_encoder_by_name(name) == nullptr ||
        av_guess_format(containerName(codec), nullptr, nullptr) == nullptr)
        return types;
    // Bit rates are given as bytes per second: 128 kbit/s is 128 * 125 = 16000, which begin()
    // multiplies by 8 again to get 128000.
    for (std::uint32_t rate : {22050u, 32000u, 44100u, 48000u})
        for (std::uint32_t channels = 1; channels <= 2; ++channels)
            for (std::uint32_t kbps : {96u, 128u, 160u, 192u})
                types.push_back({rate, channels, kbps * 125, 0});
    return types;
}

void discard(Output* out)
{
    if (out == nullptr)
        return;
    av_packet_free(&out->packet);
    av_frame_free(&out->frame);
    avcodec_free_context(&out->codec);
    if (out->format != nullptr)
        avformat_free_context(out->format);
    // Freeing the format context does not free a custom I/O context. The buffer is taken from that
    // context because FFmpeg may have replaced the one passed in.
    if (out->io != nullptr) {
        av_freep(&out->io->buffer);
        avio_context_free(&out->io);
    }
    delete out;
}

Output* begin(int fd, AudioCodec codec, const AudioOutputType& type, std::uint32_t& failure)
{
    failure = 0;
    const AVCodec* encoder = encoderName(codec) != nullptr ? avcodec_find_encoder_by_name(encoderName(codec)) : nullptr;
    if (encoder == nullptr) {
        failure = ENOSYS;
        return nullptr;
    }
    auto* out = new Output;
    out->fd = fd;
    out->channels = static_cast<int>(type.channels);
    int result = avformat_alloc_output_context2(&out->format, nullptr, containerName(codec), nullptr);
    if (result < 0 || out->format == nullptr) {
        failure = code(result);
        discard(out);
        return nullptr;
    }
    // Must come from av_malloc, as FFmpeg may free or replace it.
    auto* buffer = static_cast<unsigned char*>(av_malloc(65536));
    out->io = avio_alloc_context(buffer, 65536, 1, out, nullptr, &writePacket, &seekTo);
    out->format->pb = out->io;
    out->codec = avcodec_alloc_context3(encoder);
    out->codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
    out->codec->sample_rate = static_cast<int>(type.sampleRate);
    out->codec->bit_rate = static_cast<std::int64_t>(type.averageBytesPerSecond) * 8;
    av_channel_layout_default(&out->codec->ch_layout, out->channels);
    out->codec->time_base = AVRational{1, out->codec->sample_rate};
    // Such containers keep the codec's setup data in their header. The flag has to be set before
    // the encoder opens, when that data is made.
    if ((out->format->oformat->flags & AVFMT_GLOBALHEADER) != 0)
        out->codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    result = avcodec_open2(out->codec, encoder, nullptr);
    if (result >= 0) {
        out->stream = avformat_new_stream(out->format, nullptr);
        // Copied only after the encoder has opened, since opening fills in the setup data that the
        // header needs.
        result = out->stream != nullptr ? avcodec_parameters_from_context(out->stream->codecpar, out->codec)
                                        : AVERROR(ENOMEM);
    }
    if (result >= 0) {
        out->stream->time_base = out->codec->time_base;
        result = avformat_write_header(out->format, nullptr);
    }
    if (result >= 0) {
        out->frame = av_frame_alloc();
        out->packet = av_packet_alloc();
        out->frame->format = out->codec->sample_fmt;
        // A frame size of 0 means the encoder takes any length; write() and finish() fall back to
        // the same 1024, so the buffer fits.
        out->frame->nb_samples = out->codec->frame_size > 0 ? out->codec->frame_size : 1024;
        av_channel_layout_copy(&out->frame->ch_layout, &out->codec->ch_layout);
        out->frame->sample_rate = out->codec->sample_rate;
        result = av_frame_get_buffer(out->frame, 0);
    }
    if (result < 0) {
        failure = code(result);
        discard(out);
        return nullptr;
    }
    return out;
}

std::uint32_t write(Output* out, const std::int32_t* samples, std::size_t frames)
{
    const int size = out->codec->frame_size > 0 ? out->codec->frame_size : 1024;
    for (std::size_t f = 0; f < frames; ++f) {
        if (out->filled == 0) {
            // The encoder may still hold the samples of the frame sent last; in that case this
            // gives the frame a buffer of its own before new samples overwrite them.
            const int writable = av_frame_make_writable(out->frame);
            if (writable < 0)
                return code(writable);
        }
        // Spreads the interleaved samples over one plane per channel and scales by 2^31, so
        // -2147483648 becomes -1.0 and 1073741824 becomes 0.5.
        for (int c = 0; c < out->channels; ++c)
            reinterpret_cast<float*>(out->frame->data[c])[out->filled] = static_cast<float>(
                samples[f * static_cast<std::size_t>(out->channels) + static_cast<std::size_t>(c)] / 2147483648.0);
        if (++out->filled == size)
            if (const int sent = sendFilled(out); sent < 0)
                return code(sent);
    }
    return 0;
}

std::uint32_t finish(Output* out)
{
    int result = 0;
    if (out->filled > 0) {
        // An encoder without a short last frame gets silence up to a whole one.
        if ((out->codec->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME) == 0) {
            // With 300 samples in a frame of 1024, the other 724 are zeroed.
            const int size = out->codec->frame_size > 0 ? out->codec->frame_size : 1024;
            for (int c = 0; c < out->channels; ++c)
                std::memset(reinterpret_cast<float*>(out->frame->data[c]) + out->filled, 0,
                            static_cast<std::size_t>(size - out->filled) * sizeof(float));
            out->filled = size;
        }
        result = sendFilled(out);
    }
    // The null frame brings out the packets the encoder still holds, which must be written before
    // the trailer. After a failure the remaining steps are skipped, but the Output is freed all
    // the same.
    if (result >= 0)
        result = drain(out, nullptr);
    if (result >= 0)
        result = av_write_trailer(out->format);
    if (result >= 0)
        avio_flush(out->io);
    discard(out);
    return result < 0 ? code(result) : 0;
}

} // namespace brovane::platform::ffmpeg_encode
