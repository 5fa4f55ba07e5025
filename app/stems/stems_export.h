#pragma once
// Exporting a session's stems: each chosen stem in a file of its own, or one mix of them, as WAV (16- or 24-bit
// integer, 32-bit float, written here) or encoded by the separation library (MP3, AAC in .m4a, WMA, FLAC). The
// choices of the export dialog, the gains the mixer gives, and the worker that reads, scales and writes.

#include "app/shell/task_runner.h"
#include "app/stems/stems_player.h"
#include "app/stems/stems_session.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace brovane::stems {

enum class ExportFormat { wav16, wav24, wav32, mp3, aac, wma, flac };

// "WAV 16-bit", "MP3", "AAC (M4A)", ...
std::string exportFormatLabel(ExportFormat format);
// "mp3", "m4a", "wma", "flac", else "wav".
std::string exportFileExtension(ExportFormat format);
// The bitrates offered for the format (kbit/s); none for WAV and FLAC.
std::vector<int> exportBitrateChoices(ExportFormat format);
// The library's encoder id; 0 for WAV.
int exportEncoderId(ExportFormat format);
// The three WAV formats, then each encoded one whose bit is set in `encoderBits`.
std::vector<ExportFormat> availableExportFormats(int encoderBits);

struct ExportChoice {
    ExportFormat format = ExportFormat::wav16;
    bool separateFiles = true;
    bool withMixer = true;
    int bitrate = 256;
    std::map<std::string, bool> included;
};

// The dialog's values, apart from its widgets.
class ExportDialogState {
  public:
    ExportDialogState(std::vector<ExportFormat> formats, std::vector<StemInfo> stems,
                      std::map<std::string, bool> included, bool showQuietStems);

    const std::vector<ExportFormat>& formats() const { return m_formats; }
    // The stems with a check box: the quiet ones only while the page shows them.
    std::vector<StemInfo> listedStems() const;
    const ExportChoice& choice() const { return m_choice; }

    // A bitrate outside the format's list becomes its largest.
    void setFormat(ExportFormat format);
    void setBitrate(int bitrate) { m_choice.bitrate = bitrate; }
    void setSeparateFiles(bool on) { m_choice.separateFiles = on; }
    void setWithMixer(bool on) { m_choice.withMixer = on; }
    void setIncluded(const std::string& file, bool on) { m_choice.included[file] = on; }
    bool included(const std::string& file) const;

  private:
    std::vector<ExportFormat> m_formats;
    std::vector<StemInfo> m_stems;
    bool m_showQuietStems;
    ExportChoice m_choice;
};

// The gain of every included stem, by file name: 1 without the mixer, else its level when it is heard; stems at 0
// or below are left out.
std::map<std::string, double> exportGains(const StemsPlayer& player, const ExportChoice& choice);

struct StemsExportRequest {
    std::filesystem::path folder;
    ExportFormat format = ExportFormat::wav16;
    std::map<std::string, double> gains;
    int bitrate = 256;
    bool separateFiles = true;
    int sampleRate = 44100;
    std::filesystem::path stemsFolder;
    std::int64_t frameCount = 0;
    std::string song;
    std::vector<std::pair<std::string, std::string>> stems; // (file, label) with a gain above 0, session order
};

StemsExportRequest makeExportRequest(const StemsSession& session, const std::filesystem::path& folder,
                                     ExportFormat format, std::map<std::string, double> gains, int bitrate,
                                     bool separateFiles);
// The paths written, in order. Throws on the first failure; files written before it stay.
std::vector<std::filesystem::path> stemsExportWorker(const StemsExportRequest& request);
// WAV through the safe writer, replacing a file of the name; the other formats through the library, their bitrate
// capped at 192 (AAC, WMA) or 320 (MP3, FLAC).
void writeExportFile(const std::filesystem::path& path, ExportFormat format, const std::vector<float>& samples,
                     int sampleRate, int bitrate);
// Runs the worker on `tasks`; `finished` gets the paths or rethrows the error.
void startStemsExport(shell::TaskRunner& tasks, StemsExportRequest request,
                      std::function<void(shell::TaskResult<std::vector<std::filesystem::path>>)> finished);

} // namespace brovane::stems
