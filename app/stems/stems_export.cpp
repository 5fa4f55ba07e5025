/*
 * Turns the choices of the export dialog into audio files. ExportDialogState holds the choices,
 * exportGains reduces them and the mixer's state to one gain per stem file, and makeExportRequest
 * gathers these with the session's data. stemsExportWorker then reads the stems, scales them and
 * hands them to writeExportFile, which picks the WAV writer or the library's encoder. The request
 * holds its own copies, so the worker started by startStemsExport needs neither the session nor
 * the player.
 */
#include "app/stems/stems_export.h"

#include "app/stems/separation_job.h"
#include "app/stems/stems_binding.h"
#include "app/stems/wav_writer.h"

#include <algorithm>

namespace brovane::stems {

std::string exportFormatLabel(ExportFormat format)
{
    switch (format) {
    case ExportFormat::wav16:
        return "WAV 16-bit";
    case ExportFormat::wav24:
        return "WAV 24-bit";
    case ExportFormat::wav32:
        return "WAV 32-bit float";
    case ExportFormat::mp3:
        return "MP3";
    case ExportFormat::aac:
        return "AAC (M4A)";
    case ExportFormat::wma:
        return "WMA";
    case ExportFormat::flac:
        return "FLAC";
    }
    return "WAV 16-bit";
}

std::string exportFileExtension(ExportFormat format)
{
    switch (format) {
    case ExportFormat::mp3:
        return "mp3";
    case ExportFormat::aac:
        return "m4a";
    case ExportFormat::wma:
        return "wma";
    case ExportFormat::flac:
        return "flac";
    default:
        return "wav";
    }
}

// Keep each list in ascending order: ExportDialogState::setFormat takes the last entry as the
// largest.
std::vector<int> exportBitrateChoices(ExportFormat format)
{
    switch (format) {
    case ExportFormat::mp3:
        return {128, 192, 256, 320};
    case ExportFormat::aac:
    case ExportFormat::wma:
        return {96, 128, 160, 192};
    default:
        return {};
    }
}

// These ids serve twice: as the bit position tested in availableExportFormats and as the encoder
// passed to the library. Both uses must agree with the library's own numbering.
int exportEncoderId(ExportFormat format)
{
    switch (format) {
    case ExportFormat::mp3:
        return 1;
    case ExportFormat::aac:
        return 2;
    case ExportFormat::wma:
        return 3;
    case ExportFormat::flac:
        return 4;
    default:
        return 0;
    }
}

std::vector<ExportFormat> availableExportFormats(int encoderBits)
{
    std::vector<ExportFormat> formats = {ExportFormat::wav16, ExportFormat::wav24, ExportFormat::wav32};
    for (ExportFormat format : {ExportFormat::mp3, ExportFormat::aac, ExportFormat::wma, ExportFormat::flac})
        if ((encoderBits & (1 << exportEncoderId(format))) != 0)
            formats.push_back(format);
    return formats;
}

ExportDialogState::ExportDialogState(std::vector<ExportFormat> formats, std::vector<StemInfo> stems,
                                     std::map<std::string, bool> included, bool showQuietStems)
    : m_formats(std::move(formats)), m_stems(std::move(stems)), m_showQuietStems(showQuietStems)
{
    // MP3 is preselected when offered, else the first format, else 16-bit WAV for an empty list.
    // The format is set without going through setFormat; the default bitrate of 256 is already in
    // the MP3 list.
    const bool mp3 = std::find(m_formats.begin(), m_formats.end(), ExportFormat::mp3) != m_formats.end();
    m_choice.format = mp3 ? ExportFormat::mp3 : m_formats.empty() ? ExportFormat::wav16 : m_formats.front();
    m_choice.included = std::move(included);
}

std::vector<StemInfo> ExportDialogState::listedStems() const
{
    std::vector<StemInfo> listed;
    for (const StemInfo& info : m_stems)
        if (m_showQuietStems || !info.quiet)
            listed.push_back(info);
    return listed;
}

void ExportDialogState::setFormat(ExportFormat format)
{
    m_choice.format = format;
    const std::vector<int> choices = exportBitrateChoices(format);
    // Going from MP3 at 256 to AAC gives 192. Going back to MP3 keeps 192, since that list has it
    // too. WAV and FLAC have no list and leave the bitrate as it was.
    if (!choices.empty() && std::find(choices.begin(), choices.end(), m_choice.bitrate) == choices.end())
        m_choice.bitrate = choices.back();
}

bool ExportDialogState::included(const std::string& file) const
{
    // A file with no entry counts as not included. find is used because operator[] would add an
    // entry, which a const method can't do.
    const auto found = m_choice.included.find(file);
    return found != m_choice.included.end() && found->second;
}

std::map<std::string, double> exportGains(const StemsPlayer& player, const ExportChoice& choice)
{
    std::map<std::string, double> gains;
    for (const StemTrack& track : player.stems()) {
        const auto found = choice.included.find(track.info.file);
        if (found == choice.included.end() || !found->second)
            continue;
        // With the mixer, a stem that is not audible gets 0 and is dropped by the test below, as
        // is one whose level is 0. The result can therefore be empty even when stems are included.
        const double gain = !choice.withMixer ? 1.0 : player.isStemAudible(track) ? track.level : 0.0;
        if (gain > 0.0)
            gains[track.info.file] = gain;
    }
    return gains;
}

StemsExportRequest makeExportRequest(const StemsSession& session, const std::filesystem::path& folder,
                                     ExportFormat format, std::map<std::string, double> gains, int bitrate,
                                     bool separateFiles)
{
    StemsExportRequest request;
    request.folder = folder;
    request.format = format;
    request.bitrate = bitrate;
    request.separateFiles = separateFiles;
    request.sampleRate = session.rate;
    request.stemsFolder = session.folder;
    request.frameCount = session.frames;
    // Only the last extension is removed: a source named "song.live.mp3" gives "song.live".
    request.song = std::filesystem::path(session.source).stem().string();
    // Walks the session and not the gains, because the map is sorted by file name and would lose
    // the session's order. This has to come before `gains` is moved into the request.
    for (const StemInfo& info : session.stems)
        if (const auto found = gains.find(info.file); found != gains.end() && found->second > 0.0)
            request.stems.emplace_back(info.file, info.label);
    request.gains = std::move(gains);
    return request;
}

void writeExportFile(const std::filesystem::path& path, ExportFormat format, const std::vector<float>& samples,
                     int sampleRate, int bitrate)
{
    switch (format) {
    case ExportFormat::wav16:
        saveWav(path, samples, sampleRate, 16);
        return;
    case ExportFormat::wav24:
        saveWav(path, samples, sampleRate, 24);
        return;
    case ExportFormat::wav32:
        saveWav(path, samples, sampleRate, 32);
        return;
    case ExportFormat::aac:
    case ExportFormat::wma:
        // The cap only lowers: 256 is passed as 192, while 128 stays 128. It also covers a request
        // whose bitrate did not pass through setFormat.
        encodeWithStemsLibrary(path, exportEncoderId(format), samples, sampleRate, std::min(bitrate, 192));
        return;
    case ExportFormat::mp3:
    case ExportFormat::flac:
        encodeWithStemsLibrary(path, exportEncoderId(format), samples, sampleRate, std::min(bitrate, 320));
        return;
    }
}

std::vector<std::filesystem::path> stemsExportWorker(const StemsExportRequest& request)
{
    std::filesystem::create_directories(request.folder);
    const std::string ext = exportFileExtension(request.format);
    std::vector<std::filesystem::path> written;
    if (request.separateFiles) {
        for (const auto& [file, label] : request.stems) {
            std::vector<float> samples = readFloatFile(request.stemsFolder / file);
            // `at` throws when a listed stem has no gain. makeExportRequest keeps to this by
            // listing only files it found in the gains.
            const double gain = request.gains.at(file);
            for (float& x : samples)
                x = static_cast<float>(static_cast<double>(x) * gain);
            // Within one export only the label tells the files apart, so the labels in a request
            // need to differ.
            const auto path = request.folder / (request.song + " - " + label + "." + ext);
            writeExportFile(path, request.format, samples, request.sampleRate, request.bitrate);
            written.push_back(path);
        }
        return written;
    }
    // Two values per frame, left and right: 44100 frames make 88200 zeros to add onto. A negative
    // frame count is taken as 0.
    std::vector<float> mix(static_cast<std::size_t>(std::max<std::int64_t>(request.frameCount, 0) * 2), 0.0f);
    for (const auto& [file, label] : request.stems) {
        const std::vector<float> samples = readFloatFile(request.stemsFolder / file);
        const double gain = request.gains.at(file);
        // The session's frame count sets the length of the mix. A shorter stem adds nothing after
        // its end, and a longer one is cut. Separate files, by contrast, keep the length of their
        // own stem.
        const std::size_t count = std::min(mix.size(), samples.size());
        for (std::size_t k = 0; k < count; ++k)
            mix[k] = static_cast<float>(static_cast<double>(mix[k]) + static_cast<double>(samples[k]) * gain);
    }
    const auto path = request.folder / (request.song + " - Mix." + ext);
    // Reached even when the request lists no stems, in which case the file written is silence.
    writeExportFile(path, request.format, mix, request.sampleRate, request.bitrate);
    written.push_back(path);
    return written;
}

void startStemsExport(shell::TaskRunner& tasks, StemsExportRequest request,
                      std::function<void(shell::TaskResult<std::vector<std::filesystem::path>>)> finished)
{
    // The request is moved into the task, which then owns it, so the caller's data may go away
    // while the export runs.
    shell::runTask<std::vector<std::filesystem::path>>(
        tasks, [request = std::move(request)](const shell::ProgressReport&) { return stemsExportWorker(request); }, {},
        std::move(finished));
}

} // namespace brovane::stems
