#pragma once
// The Stems page's state: one song at a time, its separation (fresh or stored), the player of that separation, the
// busy row of the running job and the status line. The widget in app/stems/ui only lays this out and re-renders on
// its change listener. Everything runs on the UI thread; the separation runs as a task of the page context.

#include "app/shell/listeners.h"
#include "app/shell/page_context.h"
#include "app/stems/separation_job.h"
#include "app/stems/stems_export.h"
#include "app/stems/stems_player.h"
#include "app/stems/stems_session.h"
#include "app/stems/stems_timeline.h"
#include "app/stems/transcription.h"
#include "platform/audio_capture.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brovane::merge {
class MergeWorkspace;
}

namespace brovane::stems {

// A text of the page as its Albanian source with the values of its placeholders, translated when shown.
struct PageText {
    std::string source;
    shell::TextParams params;

    friend bool operator==(const PageText&, const PageText&) = default;
};

inline constexpr const char* engineMissingText =
    "Motori i ndarjes mungon (brovane_stems.dll ose modeli htdemucs). Riinstalo Brovane.";
inline constexpr const char* modelMissingText =
    "Mungon modeli i ndarjes {f}. Vendose te dosja {d} (shiko README) dhe provo sërish.";
inline constexpr const char* notAudioText = "\"{f}\" nuk është skedar audio.";
inline constexpr const char* reopenedText = "U hap ndarja e ruajtur më parë për këtë këngë.";
inline constexpr const char* separatedText = "U nda në {n} stems për {s} sekonda.";
inline constexpr const char* cancelledText = "Ndarja u anulua.";
inline constexpr const char* separationFailedText = "Ndarja dështoi: {e}";
inline constexpr const char* audioFailedText = "Audio nuk u hap: {e}";
inline constexpr const char* readingAudioText = "Po lexoj audion...";
inline constexpr const char* loadingModelText = "Po ngarkoj modelin (herën e parë zgjat pak më shumë)...";
inline constexpr const char* separatingText = "Po ndaj stems me inteligjencë artificiale...";
inline constexpr const char* pickSongTitle = "Zgjidh këngën (MP3, WAV, WMA, M4A, FLAC...)";
inline constexpr const char* exportFolderTitle = "Zgjidh dosjen ku ruhen skedarët";
inline constexpr const char* chooseAStemText = "Zgjidh të paktën një stem.";
inline constexpr const char* exportingText = "Po eksportoj...";
inline constexpr const char* exportedText = "U ruajtën {n} skedarë te {d}";
inline constexpr const char* exportFailedText = "Eksporti dështoi: {e}";
inline constexpr const char* recordingText = "Po regjistroj miksin...";
inline constexpr const char* saveRecordingTitle = "Ruaj regjistrimin WAV";
inline constexpr const char* savedText = "U ruajt: {f}";
inline constexpr const char* recordingNotSavedText = "Regjistrimi nuk u ruajt: {e}";
inline constexpr const char* scanningText = "Po skanoj harmoninë (akordet)...";
inline constexpr const char* scannedText = "{n} akorde · Tonaliteti {k} · {b} BPM";
inline constexpr const char* scannedOneText = "1 akord · Tonaliteti {k} · {b} BPM";
// Without a tempo (a song with no beat to follow) no "0 BPM" is shown.
inline constexpr const char* scannedNoTempoText = "{n} akorde · Tonaliteti {k}";
inline constexpr const char* scannedOneNoTempoText = "1 akord · Tonaliteti {k}";
inline constexpr const char* scannedNoneText = "Nuk u gjet asnjë akord.";
inline constexpr const char* foundChordsTitle = "Akordet e gjetura:";
inline constexpr const char* scanFailedText = "Skanimi i akordeve dështoi: {e}";
inline constexpr const char* midiFolderTitle = "Zgjidh dosjen për MIDI";
inline constexpr const char* saveFailedText = "Ruajtja dështoi: {e}";
inline constexpr const char* keyTempoText = "Tonaliteti {k} · {b} BPM";
inline constexpr const char* quantizeTripletsText = "Kuantizo (trioleta)";
inline constexpr const char* quantizeSixteenthsText = "Kuantizo 1/16";
inline constexpr const char* noTranscriptionText = "Asnjë";

// The stem as the player holds it: the stem's raw floats from the session's folder as 16-bit values with their
// peaks, level 1, neither muted nor solo. Throws StemsError when the file cannot be read.
StemTrack stemTrackFromFile(const StemsSession& session, const StemInfo& info);

// The chords a scan found in song order, each as "m:ss.d  label" at its start; stretches of no chord are left out.
std::vector<std::string> foundChordEntries(const ChordScan& scan);

class StemsPageState;
// The transcriptions on the song's grid (division and tempo in force), or as they are when quantising is off.
std::vector<StemTranscription> quantizeForExport(const StemsPageState& state,
                                                 const std::vector<StemTranscription>& transcriptions);

// Drops what the player records and stops it; the player stays, at its position.
void shutDownStemsPlayer(StemsPlayer& player);

class StemsPageState : public std::enable_shared_from_this<StemsPageState> {
  public:
    explicit StemsPageState(shell::PageContext& context);
    ~StemsPageState();
    StemsPageState(const StemsPageState&) = delete;
    StemsPageState& operator=(const StemsPageState&) = delete;

    std::optional<std::filesystem::path> songPath;
    std::optional<StemsSession> session;
    std::unique_ptr<StemsPlayer> player;
    std::optional<ChordScan> scanResult;
    std::optional<PageText> busyText;
    double progress = 0.0; // 0..1; negative for a bar without a measure
    std::shared_ptr<CancelToken> cancelToken;
    std::optional<PageText> message;
    std::map<std::string, bool> includedStems; // by stem file name
    bool showQuietStems = false;
    bool showChordDiagrams = true;
    double zoom = 1.0;
    double timelineStart = 0.0;
    bool recordWithInput = false;
    std::optional<int> recordInputDevice; // a position in the input list
    // Where the recording's audio input comes from.
    platform::CaptureSystem* captureSystem = &platform::systemCapture();
    // The last "Stems → MIDI" and the grid it found.
    std::vector<StemTranscription> transcriptions;
    std::optional<std::string> selectedTranscription; // a label of transcriptions
    std::optional<double> drumTempo;
    int gridDivision = 16;
    bool quantizeEnabled = true;
    // The app's one workspace, where "Krijo stil" places its style and leaves the MIDI hand-off, and the home
    // screen's way of bringing the style editor forward. A page without a workspace makes no style.
    std::shared_ptr<merge::MergeWorkspace> workspace;
    std::function<void()> showStyleEditor;
    // Counts the players openSession() made, so a view can tell a new player from the one it drew.
    int playerGeneration = 0;

    bool busy() const { return busyText.has_value(); }
    bool sessionOpen() const { return session.has_value() && player != nullptr; }
    // Shown while the page is on screen; work that ends after dispose() leaves the state alone.
    bool shown() const { return shown_; }

    void pickSong();
    void openSong(const std::filesystem::path& path);
    void splitStems(bool again);
    void openSession(StemsSession opened);
    void togglePlayback();
    void stopPlayback();
    void dispose();
    // "Eksporto": the dialog `ask` shows (none when cancelled), the folder, then the files on a worker.
    using ExportAsk = std::function<std::optional<ExportChoice>(ExportDialogState&)>;
    void exportStems(const ExportAsk& ask);

    // The record button: starts recording the mix (with the chosen input, the first one when none is chosen), or
    // stops and offers the file for saving.
    void toggleStemsRecording();
    // The audio inputs as last listed: listing them opens a client of the sound server, too costly for every
    // refresh, so they are read when a session opens and when the input is switched on.
    const std::vector<std::string>& inputDevices() const { return m_inputDevices; }
    void refreshInputDevices();
    void setRecordWithInput(bool on);
    // The stop button: paused at loop point A when the loop is on, else at the start.
    void stopToStart();
    void seekTo(std::int64_t frame);
    void setSpeed(double speed);
    void setMasterGain(double gain);
    void setLoopEnabled(bool on);

    // The timeline, `width` pixels wide: its window after following the playhead and clamping, stored back.
    TimelineWindow prepareTimeline();
    void tapTimeline(double x, double width);
    void startLoopDrag(double x, double width);
    void dragLoop(double x, double width);
    void scrollTimeline(double delta, double width);

    // "Stems → MIDI": every included stem, one after another; the results replace the last ones only when all
    // succeed.
    void stemsToMidi();
    // The end of the job: results, drum tempo, grid division, the chosen transcription and the message at once.
    void applyTranscriptions(std::vector<StemTranscription> results);
    // The two save buttons of the transcription: the whole song on its grid, with tempo, key and chord markers, as
    // one file or one per stem, into a folder the user picks. Synchronous after the choice.
    void saveTranscriptionMidi(bool filePerStem);
    // The drum tempo, else the scan's, else 120.
    double tempoInForce() const;
    // The result view's settings; each change re-renders the page. The zoom is held to 1..40.
    void setZoom(double value);
    void setShowChordDiagrams(bool on);
    void selectTranscription(std::optional<std::string> label);
    void setQuantizeEnabled(bool on);
    // The key and tempo line once a scan exists: the drum tempo with one decimal, any other without.
    std::optional<PageText> keyTempoCaption() const;
    // The quantiser's caption for the grid found.
    const char* quantizeCaption() const;
    // The notes chooser's entries after "Asnjë": each transcription's label with its note count, and the label.
    std::vector<std::pair<std::string, std::string>> transcriptionChoices() const;
    // The transcription the timeline draws, or null.
    const StemTranscription* chosenTranscription() const;

    // "Skano akordet": the session's stems when one is open, else the opened song itself, on a worker. The session
    // file takes the result even when the page has been closed meanwhile.
    void scanChords();
    // The scan's end: the result replaces the previous one and the success text is shown.
    void applyScan(ChordScan scan);

    // "Anulo" of the busy row.
    void cancelSeparation();

    // The separation's progress as the job reports it.
    void onSeparationProgress(const SeparationProgress& report);

    // The keys A, B and L: loop points at the audible position, and the loop switched.
    void setLoopStartHere();
    void setLoopEndHere();
    void toggleLoop();

    // The strips. A track is named by its index in the player.
    std::vector<std::size_t> shownTracks() const;
    int quietStemCount() const;
    void setStemLevel(std::size_t track, double level);
    void toggleMute(std::size_t track);
    void toggleSolo(std::size_t track);
    void setIncluded(const std::string& file, bool included);
    bool included(const std::string& file) const;
    void toggleShowQuietStems();

    // The busy row's text: busyText and, with a measured bar, the rounded percentage.
    std::string busyLine() const;

    [[nodiscard]] shell::Subscription onChanged(std::function<void()> listener)
    {
        return changes_.subscribe(std::move(listener));
    }
    // A state update: the page re-renders.
    void changed() const { changes_.notify(); }

    shell::PageContext& context() { return context_; }

  private:
    void cancelTicker();
    void startTicker();
    void separationEnded(shell::TaskResult<StemsSession> result, std::chrono::steady_clock::time_point started);

    shell::PageContext& context_;
    shell::Listeners<> changes_;
    shell::UiThread::TimerId m_refreshTicker = 0;
    std::optional<std::int64_t> m_dragAnchor;
    std::vector<std::string> m_inputDevices;
    bool shown_ = true;
};

} // namespace brovane::stems
