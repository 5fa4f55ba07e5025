/*
 * Keeps the state of the stems page and turns its actions into player calls and jobs. openSong
 * takes up a stored separation if there is one and splitStems makes a new one; both lead to
 * openSession, which replaces the player and the session. Chord scans, transcriptions and exports
 * build on these, though a scan can also read the bare song. Jobs set busyText at the start and
 * clear it in their result callbacks, and no second job starts while busy(). Those callbacks hold
 * the page weakly and do nothing once dispose() has cleared shown_.
 */
#include "app/stems/stems_page_state.h"
#include "app/synth_model/shown_error.h"

#include "app/shell/safe_write.h"
#include "app/stems/beat_grid.h"
#include "app/stems/chord_scan.h"
#include "app/stems/stems_binding.h"
#include "app/stems/stems_midi.h"
#include "app/stems/transcription_job.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <set>
#include <string_view>

namespace brovane::stems {

// Lists segments, not distinct chords: a chord that returns later appears again with its own start
// time. Segments with a negative root hold no chord and are left out.
std::vector<std::string> foundChordEntries(const ChordScan& scan)
{
    std::vector<std::string> entries;
    for (const ChordSegment& segment : scan.chords)
        if (segment.root >= 0)
            entries.push_back(formatMinSecTenths(segment.start) + "  " + segment.label());
    return entries;
}

StemTrack stemTrackFromFile(const StemsSession& session, const StemInfo& info)
{
    return StemTrack::fromFloats(info, readFloatFile(session.folder / info.file), session.frames);
}

void shutDownStemsPlayer(StemsPlayer& player)
{
    // A recording left running would keep the input open and its blocks piling up through the separation that
    // follows, with no way left to save them.
    player.dropRecording();
    player.pause();
}

StemsPageState::StemsPageState(shell::PageContext& context) : context_(context) {}

// Harmless after an earlier dispose(), which returns at once when shown_ is already false.
StemsPageState::~StemsPageState()
{
    dispose();
}

void StemsPageState::pickSong()
{
    if (busy())
        return;
    if (auto path = context_.fileDialogs.pickFile(pickSongTitle))
        openSong(*path);
}

namespace {

// The first bytes of an audio file of a kind the decoders read: RIFF (WAV, RF64 as RIFF), AIFF, FLAC, Ogg, MP3 (a
// tag or a frame's sync), MP4 / M4A, CAF, WMA. A text file or any other file is refused before it is taken as
// the song. A file that is not there is left to the page's other checks.
bool looksLikeAudioFile(const std::filesystem::path& path)
{
    // The error_code form does not throw; a path that cannot be examined counts as not being a
    // regular file and passes.
    std::error_code missing;
    if (!std::filesystem::is_regular_file(path, missing))
        return true;
    std::ifstream in(path, std::ios::binary);
    std::array<unsigned char, 12> head{};
    in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
    // A file shorter than 12 bytes leaves zeros at the end of the buffer, so each test first
    // checks that enough bytes were read.
    const auto got = static_cast<std::size_t>(in.gcount());
    const auto starts = [&](std::string_view id, std::size_t at = 0) {
        return got >= at + id.size() && std::equal(id.begin(), id.end(), head.begin() + static_cast<long>(at));
    };
    // An MP4 file begins with a four-byte box size, so its "ftyp" is looked for at offset 4.
    if (starts("RIFF") || starts("RF64") || starts("FORM") || starts("fLaC") || starts("OggS") || starts("ID3") ||
        starts("caff") || starts("ftyp", 4))
        return true;
    // An MPEG audio frame opens with eleven set bits: all of the first byte and the top three of
    // the second.
    if (got >= 2 && head[0] == 0xFF && (head[1] & 0xE0) == 0xE0)
        return true;
    return got >= 4 && head[0] == 0x30 && head[1] == 0x26 && head[2] == 0xB2 && head[3] == 0x75;
}

} // namespace

// Playback stops before the old player goes, which also drops a running recording. The song is
// then shown without stems, and only after that is a stored separation looked up, so a failure
// there still leaves the song open and ready to split.
void StemsPageState::openSong(const std::filesystem::path& path)
{
    stopPlayback();
    if (!looksLikeAudioFile(path)) {
        songPath.reset();
        session.reset();
        player.reset();
        scanResult.reset();
        message = PageText{notAudioText, {{"f", path.filename().string()}}};
        changed();
        return;
    }
    songPath = path;
    session.reset();
    player.reset();
    scanResult.reset();
    transcriptions.clear();
    selectedTranscription.reset();
    drumTempo.reset();
    message.reset();
    changed();
    std::error_code missing;
    if (!std::filesystem::is_regular_file(path, missing))
        return;
    std::optional<StemsSession> stored;
    try {
        stored = readStemsSession(stemsFolderFor(path));
    }
    catch (const std::exception&) { // the song went between the check and its identity
        return;
    }
    if (!stored)
        return;
    // A stored separation whose stems cannot be read into a player leaves the song open without one.
    try {
        // openSession comes before the message, so the text about a reopened session appears only
        // if its stems could be read.
        openSession(std::move(*stored));
    }
    catch (const std::exception&) {
        session.reset();
        player.reset();
        changed();
        return;
    }
    message = PageText{reopenedText, {}};
    changed();
}

// Starts a separation of the open song. The job reports through onSeparationProgress and ends in
// separationEnded, whether it succeeded, failed or was cancelled.
void StemsPageState::splitStems(bool again)
{
    if (!songPath || busy())
        return;
    if (!separationEngineAvailable()) {
        // Without the models only the models are missing, and no reinstall brings them: the page names the file
        // and the folder it goes in.
        const std::filesystem::path model = stemsModelPath();
        message =
            stemsLibrary() == nullptr
                ? PageText{engineMissingText, {}}
                : PageText{modelMissingText, {{"f", model.filename().string()}, {"d", model.parent_path().string()}}};
        changed();
        return;
    }
    stopPlayback();
    // Each job gets its own token, shared between the job and the page, so that cancelSeparation()
    // and dispose() can reach the one that runs now.
    auto token = std::make_shared<CancelToken>();
    cancelToken = token;
    busyText = PageText{readingAudioText, {}};
    progress = 0.0;
    message.reset();
    changed();
    // Taken from the same clock that separationEnded reads, which subtracts it to report the
    // seconds spent.
    const auto started = context_.uiThread.now();
    // The callbacks may outlive the page. A weak pointer lets them find out and does not keep the
    // page alive for the length of the job.
    std::weak_ptr<StemsPageState> weak = weak_from_this();
    runSeparationJob(
        context_.tasks, context_.uiThread, *songPath, token,
        [weak](const SeparationProgress& report) {
            if (auto self = weak.lock())
                self->onSeparationProgress(report);
        },
        !again,
        [weak, started](shell::TaskResult<StemsSession> result) {
            if (auto self = weak.lock())
                self->separationEnded(std::move(result), started);
        });
}

void StemsPageState::onSeparationProgress(const SeparationProgress& report)
{
    if (!shown_)
        return;
    // A phase other than "decode" and "load" is shown as separating.
    const char* text = report.phase == "decode" ? readingAudioText
                       : report.phase == "load" ? loadingModelText
                                                : separatingText;
    busyText = PageText{text, {}};
    progress = report.fraction;
    changed();
}

// Takes the job's result on the page's side. Errors from the job and from openSession end in the
// same handlers, so a separation whose stems cannot be loaded is reported as failed.
void StemsPageState::separationEnded(shell::TaskResult<StemsSession> result,
                                     std::chrono::steady_clock::time_point started)
{
    if (!shown_)
        return;
    try {
        // get() hands over the session or throws what stopped the job, which is how a cancellation
        // reaches its own handler below.
        StemsSession fresh = std::move(result.get());
        openSession(std::move(fresh));
        const auto quiet = std::count_if(session->stems.begin(), session->stems.end(),
                                         [](const StemInfo& info) { return info.quiet; });
        const double seconds = std::chrono::duration<double>(context_.uiThread.now() - started).count();
        // "n" counts the stems that are not quiet: six stems of which two are quiet are reported
        // as 4.
        message = PageText{separatedText,
                           {{"n", std::to_string(static_cast<long>(session->stems.size()) - quiet)},
                            {"s", std::to_string(std::lround(seconds))}}};
    }
    catch (const SeparationCancelled&) {
        message = PageText{cancelledText, {}};
    }
    catch (const std::exception& error) {
        message = PageText{separationFailedText, {{"e", synth_model::shownErrorText(error)}}};
    }
    // Must come before the scan below, since scanChords() does nothing while the page is busy.
    busyText.reset();
    cancelToken.reset();
    changed();
    // A fresh separation is scanned at once unless its session already holds a scan.
    if (session && !scanResult && message && message->source == separatedText)
        scanChords();
}

// Reads the stems and builds the new player before touching the page, so an exception while
// reading leaves the present player and session in place. The session is moved in near the end
// because the lines before still read from it.
void StemsPageState::openSession(StemsSession opened)
{
    std::vector<StemTrack> tracks;
    tracks.reserve(opened.stems.size());
    for (const StemInfo& info : opened.stems)
        tracks.push_back(stemTrackFromFile(opened, info));
    auto fresh = std::make_unique<StemsPlayer>(opened.rate, opened.frames, std::move(tracks), context_.uiThread,
                                               &context_.settings);
    std::weak_ptr<StemsPageState> weak = weak_from_this();
    // The page owns the player and the player owns this callback; a strong pointer here would form
    // a cycle and keep both alive.
    fresh->onEnd = [weak] {
        if (auto self = weak.lock(); self && self->shown_)
            self->changed();
    };
    // Quiet stems start muted and, below, left out of exports and transcription; the user can
    // switch both back for each stem.
    for (StemTrack& track : fresh->stems())
        track.muted = track.info.quiet;
    includedStems.clear();
    for (const StemInfo& info : opened.stems)
        includedStems[info.file] = !info.quiet;
    // The old player is paused and its recording dropped before it is replaced.
    if (player)
        shutDownStemsPlayer(*player);
    player = std::move(fresh);
    ++playerGeneration;
    refreshInputDevices();
    // Copied before the session is moved away on the next line. A session without a scan also
    // clears the scan of the song before.
    scanResult = opened.scan;
    session = std::move(opened);
    zoom = 1.0;
    timelineStart = 0.0;
    changed();
}

// An id of 0 means that no ticker runs, so this can be called at any time, also twice in a row.
void StemsPageState::cancelTicker()
{
    if (m_refreshTicker != 0)
        context_.uiThread.cancel(m_refreshTicker);
    m_refreshTicker = 0;
}

// Redraws the page every 40 milliseconds, 25 times a second, while the player plays. The old
// ticker is cancelled first so that two never run together.
void StemsPageState::startTicker()
{
    cancelTicker();
    std::weak_ptr<StemsPageState> weak = weak_from_this();
    m_refreshTicker = context_.uiThread.startRepeating(std::chrono::milliseconds(40), [weak] {
        auto self = weak.lock();
        if (!self || !self->shown_)
            return;
        // When playback has ended the ticker stops itself, yet this last tick still calls
        // changed(), so the page shows the stopped state.
        if (!self->player || !self->player->playing())
            self->cancelTicker();
        self->changed();
    });
}

void StemsPageState::togglePlayback()
{
    if (!player)
        return;
    try {
        if (!player->playing()) {
            // play() may throw; the ticker is started only after it has returned, and the error
            // becomes the message.
            player->play();
            startTicker();
        }
        else {
            player->pause();
            cancelTicker();
        }
    }
    catch (const std::exception& error) {
        message = PageText{audioFailedText, {{"e", synth_model::shownErrorText(error)}}};
    }
    changed();
}

// Also discards a running recording, through shutDownStemsPlayer. togglePlayback() and
// stopToStart() only pause and leave the recording alone.
void StemsPageState::stopPlayback()
{
    cancelTicker();
    if (player)
        shutDownStemsPlayer(*player);
}

// Ends the page's activity once. Clearing shown_ makes callbacks still on their way return without
// touching the state, and unlike the other actions this one does not call changed().
void StemsPageState::dispose()
{
    if (!shown_)
        return;
    cancelTicker();
    if (cancelToken)
        cancelToken->cancel();
    if (player)
        shutDownStemsPlayer(*player);
    shown_ = false;
}

// Only asks the job to stop. The page stays busy until separationEnded receives the cancellation
// and clears busyText and the token.
void StemsPageState::cancelSeparation()
{
    if (cancelToken)
        cancelToken->cancel();
}

// Moves one loop point to the playing position and keeps the other; whether the loop is on does
// not change.
void StemsPageState::setLoopStartHere()
{
    if (!player)
        return;
    player->setLoopPoints(player->positionFrames(), player->loopEnd());
    changed();
}

void StemsPageState::setLoopEndHere()
{
    if (!player)
        return;
    player->setLoopPoints(player->loopStart(), player->positionFrames());
    changed();
}

void StemsPageState::toggleLoop()
{
    if (!player)
        return;
    {
        // The inner block ends the hold before changed() is called, so whoever reacts to the
        // change does not run under it. The other setters that write to the player's fields do the
        // same.
        const auto held = player->hold();
        player->loopEnabled = !player->loopEnabled;
    }
    changed();
}

// Returns indices into the player's stems, not positions on the page, so they can be given to
// setStemLevel, toggleMute and toggleSolo. With stem 1 of four quiet and hidden the result is 0,
// 2, 3.
std::vector<std::size_t> StemsPageState::shownTracks() const
{
    std::vector<std::size_t> shown;
    if (!player)
        return shown;
    for (std::size_t i = 0; i < player->stems().size(); ++i)
        if (showQuietStems || !player->stems()[i].info.quiet)
            shown.push_back(i);
    return shown;
}

int StemsPageState::quietStemCount() const
{
    if (!player)
        return 0;
    return static_cast<int>(std::count_if(player->stems().begin(), player->stems().end(),
                                          [](const StemTrack& track) { return track.info.quiet; }));
}

void StemsPageState::setStemLevel(std::size_t track, double level)
{
    if (!player || track >= player->stems().size())
        return;
    {
        const auto held = player->hold();
        // Limits the level to 0 to 1.27 and rounds to hundredths: 0.333 becomes 0.33 and 1.5
        // becomes 1.27.
        player->stems()[track].level = std::round(std::clamp(level, 0.0, 1.27) * 100.0) / 100.0;
    }
    changed();
}

void StemsPageState::toggleMute(std::size_t track)
{
    if (!player || track >= player->stems().size())
        return;
    {
        const auto held = player->hold();
        player->stems()[track].muted = !player->stems()[track].muted;
    }
    changed();
}

// Leaves the other stems' solo flags as they are, so several stems can be solo together.
void StemsPageState::toggleSolo(std::size_t track)
{
    if (!player || track >= player->stems().size())
        return;
    {
        const auto held = player->hold();
        player->stems()[track].solo = !player->stems()[track].solo;
    }
    changed();
}

// The choice is kept by file name rather than by index. openSession fills the map anew for each
// session.
void StemsPageState::setIncluded(const std::string& file, bool value)
{
    includedStems[file] = value;
    changed();
}

// A file name the map does not know counts as not included.
bool StemsPageState::included(const std::string& file) const
{
    const auto found = includedStems.find(file);
    return found != includedStems.end() && found->second;
}

void StemsPageState::toggleShowQuietStems()
{
    showQuietStems = !showQuietStems;
    changed();
}

std::string StemsPageState::busyLine() const
{
    if (!busyText)
        return {};
    std::string line = context_.translate(busyText->source, busyText->params);
    // A negative progress means that the share done is unknown, as for exports and chord scans,
    // and no percentage is added. 0.456 is shown as 46%.
    if (progress >= 0.0)
        line += " " + std::to_string(std::lround(progress * 100.0)) + "%";
    return line;
}

void StemsPageState::refreshInputDevices()
{
    m_inputDevices = devices::listWaveInDevices(*captureSystem);
}

void StemsPageState::setRecordWithInput(bool on)
{
    recordWithInput = on;
    // The list is read again when the input is switched on, so a device connected since the
    // session was opened can be found.
    if (on)
        refreshInputDevices();
    changed();
}

// The first call starts a recording, the next one stops it and asks where to save it. If the
// dialog is cancelled, the recorded bytes are given up.
void StemsPageState::toggleStemsRecording()
{
    if (!player)
        return;
    if (!player->recording()) {
        std::optional<std::uint32_t> input;
        // Without a device in the list the stems are recorded alone. An unset or negative choice
        // falls back to device 0.
        if (recordWithInput && !inputDevices().empty())
            input = static_cast<std::uint32_t>(std::max(recordInputDevice.value_or(0), 0));
        try {
            player->startRecording(input, *captureSystem);
            message = PageText{recordingText, {}};
        }
        catch (const std::exception& error) {
            message = PageText{audioFailedText, {{"e", synth_model::shownErrorText(error)}}};
        }
        // Started after a failure too; if the player is not playing, the first tick cancels the
        // ticker again.
        startTicker();
        changed();
        return;
    }
    const auto bytes = player->stopRecording();
    message.reset();
    changed();
    if (!bytes)
        return;
    std::string song = "Brovane";
    // The suggested name comes from the song's file name without its extension; "Brovane" stands
    // in when there is no session or that name is empty.
    if (session && !std::filesystem::path(session->source).stem().empty())
        song = std::filesystem::path(session->source).stem().string();
    const auto target = context_.fileDialogs.saveFile(saveRecordingTitle, song + " - Regjistrim.wav");
    if (!target)
        return;
    const std::filesystem::path path(*target);
    try {
        shell::writeFileSafely(path, std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
        message = PageText{savedText, {{"f", path.filename().string()}}};
    }
    catch (const std::exception& error) {
        message = PageText{recordingNotSavedText, {{"e", synth_model::shownErrorText(error)}}};
    }
    // dispose() may have run while the save dialog was open; the page is then no longer told to
    // redraw.
    if (shown_)
        changed();
}

void StemsPageState::stopToStart()
{
    if (!player)
        return;
    player->pause();
    cancelTicker();
    // Returns to the loop's start only if the loop is on and has a start point, otherwise to the
    // beginning of the song.
    player->seek(player->loopEnabled && player->loopStart() ? static_cast<double>(*player->loopStart()) : 0.0);
    changed();
}

void StemsPageState::seekTo(std::int64_t frame)
{
    if (!player)
        return;
    player->seek(static_cast<double>(frame));
    changed();
}

void StemsPageState::setSpeed(double speed)
{
    if (!player)
        return;
    player->setSpeed(speed);
    changed();
}

void StemsPageState::setMasterGain(double gain)
{
    if (!player)
        return;
    {
        const auto held = player->hold();
        // Has the same range as a stem's level, but is not rounded to hundredths.
        player->masterGain = std::clamp(gain, 0.0, 1.27);
    }
    changed();
}

void StemsPageState::setLoopEnabled(bool on)
{
    if (!player)
        return;
    {
        const auto held = player->hold();
        player->loopEnabled = on;
    }
    changed();
}

// Works out the visible part of the song and stores its start back in timelineStart. With a player
// the window follows the playing position; without one the old start is only limited to the valid
// range. The pointer methods below call it too, so an x position is read against the current
// window.
TimelineWindow StemsPageState::prepareTimeline()
{
    TimelineWindow window{session ? session->frames : 0, zoom, timelineStart};
    if (player)
        window.start = followedStart(window, player->playing(), player->positionFrames());
    else
        window.start = std::clamp(window.start, 0.0, window.maxStart());
    timelineStart = window.start;
    return window;
}

void StemsPageState::tapTimeline(double x, double width)
{
    if (player)
        seekTo(prepareTimeline().frameAtX(x, width));
}

// Sets the loop's start at the pressed place and clears its end. The place is also kept as the
// anchor for dragLoop(), and the loop is not switched on until the drag moves.
void StemsPageState::startLoopDrag(double x, double width)
{
    if (!player)
        return;
    m_dragAnchor = prepareTimeline().frameAtX(x, width);
    player->setLoopPoints(m_dragAnchor, std::nullopt);
    changed();
}

void StemsPageState::dragLoop(double x, double width)
{
    if (!player)
        return;
    // From where the drag started: after a leftward drag swapped the points, A is no longer that place.
    player->setLoopPoints(m_dragAnchor ? m_dragAnchor : player->loopStart(), prepareTimeline().frameAtX(x, width));
    {
        const auto held = player->hold();
        player->loopEnabled = true;
    }
    changed();
}

void StemsPageState::scrollTimeline(double delta, double width)
{
    // Written as a negation so that a NaN width is refused along with zero and negative ones,
    // which could not be divided by.
    if (!player || !(width > 0.0))
        return;
    const TimelineWindow window = prepareTimeline();
    // Turns pixels into frames: 80 of 800 pixels over 400000 visible frames moves the window by
    // 40000 frames.
    timelineStart = std::clamp(window.start + delta / width * window.visibleFrames(), 0.0, window.maxStart());
    changed();
}

// Asks for the choices, then for a folder, and starts the export job. The player and session can
// change while a dialog is open, so the conditions are checked again after each one.
void StemsPageState::exportStems(const ExportAsk& ask)
{
    if (!sessionOpen() || busy())
        return;
    // Taken before the dialog opens, because the page may be destroyed while it is up. expired()
    // is tested before shown_, which belongs to the page and could not be read afterwards.
    std::weak_ptr<StemsPageState> weak = weak_from_this();
    ExportDialogState dialog(availableExportFormats(stemsEncoderBits()), session->stems, includedStems, showQuietStems);
    const std::optional<ExportChoice> choice = ask(dialog);
    if (!choice || weak.expired() || !shown_)
        return;
    const auto folder = context_.fileDialogs.pickFolder(exportFolderTitle);
    if (!folder || !shown_ || !sessionOpen())
        return;
    std::map<std::string, double> gains = exportGains(*player, *choice);
    // No gains means that no stem was chosen, so the page says so and no job starts.
    if (gains.empty()) {
        message = PageText{chooseAStemText, {}};
        changed();
        return;
    }
    busyText = PageText{exportingText, {}};
    // The export reports no share done, and a negative value keeps the percentage out of
    // busyLine().
    progress = -1.0;
    message.reset();
    changed();
    startStemsExport(
        context_.tasks,
        makeExportRequest(*session, *folder, choice->format, std::move(gains), choice->bitrate, choice->separateFiles),
        [weak, folder = *folder](shell::TaskResult<std::vector<std::filesystem::path>> result) {
            auto self = weak.lock();
            if (!self || !self->shown_)
                return;
            try {
                const auto paths = result.get();
                self->message = PageText{exportedText, {{"n", std::to_string(paths.size())}, {"d", folder}}};
            }
            catch (const std::exception& error) {
                self->message = PageText{exportFailedText, {{"e", synth_model::shownErrorText(error)}}};
            }
            self->busyText.reset();
            self->changed();
        });
}

void StemsPageState::stemsToMidi()
{
    if (!session || busy())
        return;
    // Asked even when only the drums take part: the job needs the whole install.
    if (!pitchModelAvailable()) {
        message = PageText{pitchModelMissingText, {}};
        changed();
        return;
    }
    busyText = PageText{transcribingText, {}};
    progress = 0.0;
    changed();
    // Takes the stems marked as included, whether or not they are muted or shown; quiet ones are
    // therefore left out unless the user added them.
    std::vector<StemInfo> stems;
    if (player)
        for (const StemTrack& track : player->stems())
            if (included(track.info.file))
                stems.push_back(track.info);
    std::weak_ptr<StemsPageState> weak = weak_from_this();
    transcribeStemList(
        context_.tasks, *session, std::move(stems),
        [weak](const std::string& label, double fraction) {
            auto self = weak.lock();
            if (!self || !self->shown_)
                return;
            // An empty label means that the report concerns no particular stem, so the general
            // text is shown.
            self->busyText =
                label.empty() ? PageText{transcribingText, {}} : PageText{transcribingStemText, {{"s", label}}};
            self->progress = fraction;
            self->changed();
        },
        [weak](shell::TaskResult<std::vector<StemTranscription>> result) {
            auto self = weak.lock();
            if (!self || !self->shown_)
                return;
            try {
                // get() throws the job's error here, before applyTranscriptions() replaces the
                // earlier results, so a failed run leaves those in place.
                self->applyTranscriptions(std::move(result.get()));
            }
            catch (const std::exception& error) {
                self->message = PageText{transcriptionFailedText, {{"e", synth_model::shownErrorText(error)}}};
            }
            self->busyText.reset();
            self->changed();
        });
}

// Scans the separated stems when a session is open, otherwise the decoded song itself. splitStems
// leads here too, after a separation that brought no scan.
void StemsPageState::scanChords()
{
    if (!songPath || busy())
        return;
    busyText = PageText{scanningText, {}};
    progress = -1.0;
    changed();
    std::weak_ptr<StemsPageState> weak = weak_from_this();
    // The task works on its own copy of the session, so the page may replace its session while the
    // scan runs.
    std::optional<StemsSession> scanned = session;
    shell::runTask<ChordScan>(
        context_.tasks,
        [scanned, path = *songPath](const shell::ProgressReport&) {
            if (!scanned) {
                const SongSamples song = decodeSongSamples(path);
                return scanHarmony(song.samples, song.channels, song.rate);
            }
            ChordScan scan = scanSessionHarmony(*scanned);
            // The scan is stored with its session inside the task, before the page is asked
            // anything. It is therefore kept for the next opening even if the page has moved on to
            // another song.
            StemsSession stored = *scanned;
            stored.scan = scan;
            writeStemsSession(stored);
            return scan;
        },
        {},
        [weak, folder = scanned ? std::optional(scanned->folder) : std::nullopt](shell::TaskResult<ChordScan> result) {
            auto self = weak.lock();
            if (!self || !self->shown_)
                return;
            try {
                ChordScan scan = std::move(result.get());
                // The page may have opened another song meanwhile; the result belongs to the one scanned.
                const bool same = folder ? self->session && self->session->folder == *folder : !self->session;
                if (same) {
                    // Keeps the scan inside the session equal to scanResult, which applyScan sets
                    // next.
                    if (self->session)
                        self->session->scan = scan;
                    self->applyScan(std::move(scan));
                }
            }
            catch (const std::exception& error) {
                self->message = PageText{scanFailedText, {{"e", synth_model::shownErrorText(error)}}};
            }
            self->busyText.reset();
            self->progress = 0.0;
            self->changed();
        });
}

void StemsPageState::applyScan(ChordScan scan)
{
    // Distinct chords: one chord struck again after a pause is still one chord of the song.
    std::set<std::string> distinct;
    for (const ChordSegment& segment : scan.chords)
        if (segment.root >= 0)
            distinct.insert(segment.label());
    const std::size_t chords = distinct.size();
    const std::string key = scan.keyName();
    // A tempo that rounds to 0 counts as unknown and selects the texts without a tempo.
    const long tempo = std::lround(scan.tempo);
    const std::string bpm = std::to_string(tempo);
    if (chords == 0)
        message = PageText{scannedNoneText, {}};
    else if (chords == 1)
        message = tempo > 0 ? PageText{scannedOneText, {{"k", key}, {"b", bpm}}}
                            : PageText{scannedOneNoTempoText, {{"k", key}}};
    else
        message = tempo > 0 ? PageText{scannedText, {{"n", std::to_string(chords)}, {"k", key}, {"b", bpm}}}
                            : PageText{scannedNoTempoText, {{"n", std::to_string(chords)}, {"k", key}}};
    // Moved only now, since the key, tempo and chord names above are read from the scan.
    scanResult = std::move(scan);
    changed();
}

// Takes over new transcriptions and derives the rest in order: the drum tempo first, then the
// grid, which is detected at tempoInForce() and so already uses that drum tempo.
void StemsPageState::applyTranscriptions(std::vector<StemTranscription> results)
{
    const double scanTempo = scanResult ? scanResult->tempo : 120.0;
    transcriptions = std::move(results);
    const bool withDrums = std::any_of(transcriptions.begin(), transcriptions.end(),
                                       [](const StemTranscription& t) { return t.mode == TranscribeMode::drums; });
    // Without a drum transcription an earlier drum tempo is cleared, and tempoInForce() falls back
    // to the scan.
    drumTempo = withDrums ? std::optional<double>(estimateSongTempoFromDrums(transcriptions, scanTempo)) : std::nullopt;
    gridDivision = detectGridDivision(transcriptions, tempoInForce());
    selectedTranscription =
        transcriptions.empty() ? std::nullopt : std::optional<std::string>(transcriptions.front().label);
    std::size_t notes = 0;
    for (const StemTranscription& transcription : transcriptions)
        notes += transcription.notes.size();
    message = PageText{transcribedText, {{"n", std::to_string(notes)}, {"s", std::to_string(transcriptions.size())}}};
    changed();
}

// Writes the transcriptions into a chosen folder, moved to the grid if quantizing is on.
// Quantizing and writing are given the same tempo, so the notes keep their place on the grid in
// the file.
void StemsPageState::saveTranscriptionMidi(bool filePerStem)
{
    if (!session || transcriptions.empty())
        return;
    const auto folder = context_.fileDialogs.pickFolder(midiFolderTitle);
    if (!folder)
        return;
    try {
        const std::vector<StemTranscription> onGrid = quantizeForExport(*this, transcriptions);
        const std::string base = std::filesystem::path(session->source).stem().string();
        // The detected grid counts only when quantizing is on; otherwise 16 is passed and the file
        // is written in 4/4. The range from 0 to infinity leaves the chord markers unshifted and
        // uncut.
        const auto written = saveStemsMidi(onGrid, *folder, base, scanResult ? &*scanResult : nullptr,
                                           quantizeEnabled ? gridDivision : 16, tempoInForce(), 0.0,
                                           std::numeric_limits<double>::infinity(), filePerStem);
        std::string names;
        for (const auto& path : written)
            names += (names.empty() ? "" : ", ") + path.filename().string();
        message = PageText{savedText, {{"f", names}}};
    }
    catch (const std::exception& error) {
        message = PageText{saveFailedText, {{"e", synth_model::shownErrorText(error)}}};
    }
    changed();
}

// The drums' tempo wins over the scan's, and 120 serves when there is neither.
double StemsPageState::tempoInForce() const
{
    if (drumTempo)
        return *drumTempo;
    return scanResult ? scanResult->tempo : 120.0;
}

void StemsPageState::setZoom(double value)
{
    // At 1 the window covers the whole song. timelineStart is not adjusted here; prepareTimeline()
    // works out the start for the new zoom.
    zoom = std::clamp(value, 1.0, 40.0);
    changed();
}

void StemsPageState::setShowChordDiagrams(bool on)
{
    showChordDiagrams = on;
    changed();
}

// The label is not checked against the list; one that matches nothing makes chosenTranscription()
// return null.
void StemsPageState::selectTranscription(std::optional<std::string> label)
{
    selectedTranscription = std::move(label);
    changed();
}

void StemsPageState::setQuantizeEnabled(bool on)
{
    quantizeEnabled = on;
    changed();
}

// A tempo from the drums is shown with one decimal, 120.46 as 120.5, and one from the scan as a
// whole number. Without a scan there is no key to name and so no caption, even if a drum tempo is
// known.
std::optional<PageText> StemsPageState::keyTempoCaption() const
{
    if (!scanResult)
        return std::nullopt;
    std::string bpm;
    if (drumTempo) {
        char text[32];
        std::snprintf(text, sizeof text, "%.1f", *drumTempo);
        bpm = text;
    }
    else {
        bpm = std::to_string(std::lround(tempoInForce()));
    }
    return PageText{keyTempoText, {{"k", scanResult->keyName()}, {"b", bpm}}};
}

const char* StemsPageState::quantizeCaption() const
{
    return gridDivision == 12 ? quantizeTripletsText : quantizeSixteenthsText;
}

// Pairs the text to show with the plain label that selectTranscription() expects: "Bass (42)" goes
// with "Bass".
std::vector<std::pair<std::string, std::string>> StemsPageState::transcriptionChoices() const
{
    std::vector<std::pair<std::string, std::string>> choices;
    for (const StemTranscription& transcription : transcriptions)
        choices.emplace_back(transcription.label + " (" + std::to_string(transcription.notes.size()) + ")",
                             transcription.label);
    return choices;
}

// The pointer leads into the transcriptions list and is invalid once a new song or new results
// replace its contents. If two entries share a label, the first is returned.
const StemTranscription* StemsPageState::chosenTranscription() const
{
    if (!selectedTranscription)
        return nullptr;
    for (const StemTranscription& transcription : transcriptions)
        if (transcription.label == *selectedTranscription)
            return &transcription;
    return nullptr;
}

std::vector<StemTranscription> quantizeForExport(const StemsPageState& state,
                                                 const std::vector<StemTranscription>& transcriptions)
{
    // With quantizing off the notes are returned as an unchanged copy.
    if (!state.quantizeEnabled)
        return transcriptions;
    return quantizeTranscriptions(transcriptions, state.gridDivision, state.tempoInForce());
}

} // namespace brovane::stems
