#include "app/style_editor/style_editor_state.h"

#include "app/formats/format_refusal.h"
#include "app/formats/style_content.h"
#include "app/merge/set_sound_index.h"

#include "app/formats/factory_sounds.h"
#include "app/formats/korf_record.h"
#include "app/formats/set_folder.h"
#include "app/merge/resource_index.h"
#include "app/merge/set_sound_index.h"
#include "app/merge_screens/unsaved_right_set.h"
#include "app/shell/text_helpers.h"
#include "app/shell/user_error.h"
#include "app/style_editor/measure_edit.h"
#include "app/style_editor/mixer_strips.h"
#include "app/style_editor/page/copy_actions.h"
#include "app/style_editor/page/event_edit_actions.h"
#include "app/style_editor/page/head_row_actions.h"
#include "app/style_editor/page/midi_tool_actions.h"
#include "app/style_editor/page/new_style_actions.h"
#include "app/style_editor/page/player_actions.h"
#include "app/style_editor/page/save_actions.h"
#include "app/style_editor/page/set_pad_actions.h"
#include "app/style_editor/page/smf_transfer.h"
#include "app/style_editor/page/style_opening.h"
#include "app/style_editor/page/time_slice_actions.h"
#include "app/style_editor/page/track_actions.h"
#include "app/style_ops/editor_tracks.h"
#include "app/style_ops/style_settings.h"
#include "app/style_ops/track_parameters.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <stdexcept>

namespace brovane::style_editor {
namespace fs = std::filesystem;

namespace {

constexpr const char* kSetBNotice = "B është SET-i burim dhe nuk ndryshohet. Për ta redaktuar këtë stil, kopjoje te A "
                                    "dhe hape aty me Redakto.";
constexpr const char* kKstBNotice = "Stilin e KST B kopjoje te faqja Merge Pa5X me Copy.";
constexpr const char* kDone = "U krye: {x}. Zhbëj me butonin Undo.";
constexpr const char* kNothingChanged = "Asgjë s'ndryshoi.";

bool sameItem(const formats::KorfItem* a, const std::optional<formats::KorfItem>& b)
{
    if (a == nullptr || !b)
        return a == nullptr && !b;
    return a->sharesEntriesWith(*b);
}

} // namespace

bool sameEditTarget(const EditTarget& a, const EditTarget& b)
{
    if (a.index() != b.index())
        return false;
    if (const auto* item = std::get_if<formats::KorfItem>(&a))
        return sameItem(item, std::get<formats::KorfItem>(b));
    return std::get<formats::SharedBytes>(a).isSameSliceAs(std::get<formats::SharedBytes>(b));
}

namespace {

template <class T> bool sameDocument(const std::weak_ptr<T>& seen, const std::shared_ptr<T>& now)
{
    return !seen.owner_before(now) && !now.owner_before(seen) && (now != nullptr) == !seen.expired();
}

std::string styleName(const formats::KorfItem& item)
{
    return item.entries.empty() ? std::string() : formats::korfRecordName(item.entries.front().record.view());
}

std::string soundText(const formats::SoundAddress& address, const std::optional<std::string>& user,
                      const std::string& model)
{
    if (user)
        return *user;
    if (const formats::FactorySound* factory =
            formats::factorySoundInfo(address.msb, address.lsb, address.program, model))
        return factory->name;
    return std::to_string(address.msb) + "," + std::to_string(address.lsb) + "," + std::to_string(address.program);
}

int noteOnCount(const formats::PatternData& pattern)
{
    int count = 0;
    for (const formats::PatternEvent& e : pattern.events)
        if (e.kind == formats::kStyleKindNoteOn && e.data.size() >= 2 && (e.data[1] & 0x7F) != 0)
            ++count;
    return count;
}

std::int64_t ceilDiv(std::int64_t a, std::int64_t b)
{
    return b <= 0 ? 0 : (a + b - 1) / b;
}

std::int64_t meterBarTicks(int meterByte)
{
    return std::int64_t{meterByte >> 3} * 1536 / (std::int64_t{1} << (meterByte & 7));
}

} // namespace

// ---------------------------------------------------------------------------------------------------------------

StyleEditorState::StyleEditorState(merge::MergeWorkspace& workspace, shell::PageContext& context)
    : m_workspace(workspace), m_context(context),
      m_copying(
          std::make_unique<CopyActions>(CopyLinks{m_workspace, m_context, dialogs, *this, pageSelection(), settings,
                                                  onScreen(), kstEdits(), [this] { return pa5xView(); }})),
      m_eventEdits(std::make_unique<EventEditActions>(EventEditLinks{
          m_workspace, *this, pageSelection(), settings, [this] { return currentStyle(); },
          [this] { return pa4xView().meter; }, [this] { return pa5xView(); }, [this] { return kstDocument(); },
          [this](const std::string& label, const BytesTransform& transform) { editCurrentKstStyle(label, transform); },
          [this](const std::string& label, const BytesTransform& transform) { applyKstFileEdit(label, transform); }})),
      m_tracks(std::make_unique<TrackActions>(
          TrackLinks{m_workspace, m_context, link, dialogs, *this, pageSelection(), pageStatus(), mutedTracks,
                     soloTracks, partsInFullScreen, trackIndex, onScreen(), kstEdits(), [this] { return pa5xView(); },
                     [this] { return mutedChannels(); }, [this] { return sourceResourceIndex(); },
                     [this](const std::function<void()>& change) { closeAndRefresh(change); },
                     [this](std::optional<int> track) { selectTrack(track); }, [this] { toggleFullScreen(); }})),
      m_newStyles(std::make_unique<NewStyleActions>(
          NewStyleLinks{m_workspace, m_context, link, *this, pageChoice(), onScreen()})),
      m_setPadEdits(std::make_unique<SetPadActions>(
          SetPadLinks{m_workspace, link, *this, pageSelection(), [this] { return currentSet(); }})),
      m_players(std::make_unique<PlayerActions>(PlayerLinks{m_workspace, link, dialogs, *this, pageSelection(),
                                                            [this] { return currentStyle(); },
                                                            [this] { return currentKstStyle(); }, m_alive})),
      m_headRow(std::make_unique<HeadRowActions>(
          HeadRowLinks{m_workspace, m_context, link, dialogs, *this, pageSelection(), pageStatus(), onScreen(),
                       [this] { return pa4xView(); }, [this](const std::exception& e) { showError(e); }, *m_players})),
      m_saving(std::make_unique<SaveActions>(
          SaveLinks{m_workspace, m_context, link, dialogs, *this, pageChoice(), onScreen(), kstEdits(),
                    [this](const std::exception& e) { showError(e); },
                    [this](const std::function<void()>& change) { changeKstAKeepingUndo(change); }, m_alive})),
      m_smf(std::make_unique<SmfTransfer>(
          SmfLinks{m_workspace, m_context, link, *this, pageSelection(), pageStatus(), onScreen(), kstEdits(),
                   [this](const std::filesystem::path& target) { return m_saving->insideOpenSet(target); }})),
      m_timeSlice(std::make_unique<TimeSliceActions>(TimeSliceLinks{
          m_workspace, m_context, link, dialogs, *this, pageSelection(), bankIndex, slot, kstStyleFile, pageStatus(),
          onScreen(), kstEdits(), [this] { return pa4xView(); }, [this] { return pa5xView(); }, m_alive})),
      m_midiTools(std::make_unique<MidiToolActions>(
          MidiToolLinks{m_workspace, m_context, link, *this, pageSelection(), slot, kstStyleFile, pageStatus(),
                        settings, onScreen(), kstEdits(), [this] { return pa4xView(); }, [this] { return pa5xView(); },
                        [this](const std::exception& e) { showError(e); }})),
      m_opening(std::make_unique<StyleOpening>(
          OpeningLinks{m_workspace, m_context, link, dialogs, *this, pageChoice(), [this] { publishSoundSource(); },
                       [this](const std::function<void()>& change) { closeAndRefresh(change); }, m_alive}))
{
    link.undoLink = [this] { undo(); };
    link.redoLink = [this] { redo(); };
    link.soundSourceLink = [this] { publishSoundSource(); };
    link.elementPlaybackLink = [this] { return elementPlaybackMidi(); };
    link.mutedChannels = [this] { return mutedChannels(); };
    // The channel of the first track-list entry named like the selected track.
    link.trackChannelLink = [this]() -> std::optional<int> {
        const auto tracks = trackList();
        if (tracks.empty())
            return std::nullopt;
        const int at = std::clamp(trackIndex.value_or(0), 0, static_cast<int>(tracks.size()) - 1);
        const std::string& name = tracks[static_cast<std::size_t>(at)].first;
        for (const auto& [entry, channel] : tracks)
            if (entry == name)
                return channel;
        return std::nullopt;
    };
    link.measureLink = [this] { openMeasureTool(); };
    link.commandLink = [this](const std::string& command) { return runCommand(command); };
    link.fullScreenLink = [this] { toggleFullScreen(); };
    // The play button shows whether the editor plays.
    link.onTransportChange = [this] { rebuild(); };
    m_lastKstA = m_workspace.kstA().document;
    if (const formats::KorfItem* style = currentStyle())
        m_lastStyle = *style;
    m_workspaceSubscription = m_workspace.subscribe([this](merge::WorkspaceEvent event) {
        if (event == merge::WorkspaceEvent::changed)
            onWorkspaceChanged();
        else if (event == merge::WorkspaceEvent::leaving)
            link.runCommitHook();
    });
    consumePendingOpen();
}

StyleOnScreen StyleEditorState::onScreen()
{
    return {[this] { return currentSet(); },      [this] { return currentBank(); },
            [this] { return currentStyle(); },    [this] { return kstDocument(); },
            [this] { return currentKstStyle(); }, [this] { return editablePa4xStyle(); }};
}

KstPageEdits StyleEditorState::kstEdits()
{
    return {
        [this](const std::string& label, const BytesTransform& transform) { editCurrentKstStyle(label, transform); },
        [this](const std::string& path, std::optional<formats::SharedBytes> previous, formats::SharedBytes next) {
            recordKstEdit(path, std::move(previous), std::move(next));
        },
        [this](KstGroup before) { pushKstUndo(std::move(before)); },
        [this](const std::string& path) { return stagedBytes(path); }};
}

void StyleEditorState::changeKstAKeepingUndo(const std::function<void()>& change)
{
    m_ownKstChange = true;
    try {
        change();
    }
    catch (...) {
        m_ownKstChange = false;
        throw;
    }
    m_ownKstChange = false;
}

StyleEditorState::~StyleEditorState()
{
    dispose();
}

void StyleEditorState::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    *m_alive = false;
    if (link.fullScreen && publishFullScreen)
        publishFullScreen(false);
    m_workspaceSubscription.reset();
}

const formats::SetDocument* StyleEditorState::currentSet() const
{
    if (source == kSourceSetA)
        return m_workspace.setA().document.get();
    if (source == kSourceSetB)
        return m_workspace.setB().document.get();
    return nullptr;
}

const formats::StyleBank* StyleEditorState::currentBank() const
{
    const formats::SetDocument* set = currentSet();
    if (set == nullptr || set->banks.empty())
        return nullptr;
    return &set->banks[static_cast<std::size_t>(std::clamp(bankIndex, 0, static_cast<int>(set->banks.size()) - 1))];
}

const formats::KorfItem* StyleEditorState::currentStyle() const
{
    const formats::StyleBank* bank = currentBank();
    if (!slot || bank == nullptr)
        return nullptr;
    return bank->file.itemAtSlot(*slot);
}

const formats::KstDocument* StyleEditorState::kstDocument() const
{
    if (source == kSourceKstA)
        return m_workspace.kstA().document.get();
    if (source == kSourceKstB)
        return m_workspace.kstB().document.get();
    return nullptr;
}

std::optional<formats::KstStyle> StyleEditorState::currentKstStyle() const
{
    const formats::KstDocument* kst = kstDocument();
    if (kst == nullptr || !kstStyleFile)
        return std::nullopt;
    for (const formats::KstStyle& style : kst->styles)
        if (style.fileName == *kstStyleFile)
            return m_workspace.latestKstStyle(*kst, style);
    return std::nullopt;
}

std::vector<std::pair<std::string, int>> StyleEditorState::trackList() const
{
    std::vector<std::pair<std::string, int>> tracks;
    if (source == kSourceSetA || source == kSourceSetB) {
        for (int t = 0; t < 8; ++t)
            tracks.emplace_back(formats::kStyleTrackNames[static_cast<std::size_t>(t)], t);
        return tracks;
    }
    const auto style = currentKstStyle();
    if (!style || style->elements.empty())
        return tracks;
    const formats::KstElement& element =
        style->elements[static_cast<std::size_t>(std::clamp(elementIndex, 0, int(style->elements.size()) - 1))];
    int running = 0;
    for (const formats::KstClip& clip : element.clips) {
        if (!clip.midiBytes())
            continue;
        std::string name = clip.name();
        std::optional<int> channel;
        for (std::size_t i = 0; i < kKstPartFiles.size(); ++i)
            if (name == kKstPartFiles[i])
                channel = static_cast<int>(8 + i);
        if (!channel) {
            channel = running;
            running = std::min(running + 1, 7);
        }
        if (name.size() > 4 && name.ends_with(".pdc"))
            name.resize(name.size() - 4);
        tracks.emplace_back(name, *channel);
    }
    return tracks;
}

std::set<int> StyleEditorState::mutedChannels() const
{
    std::set<int> channels;
    const auto tracks = trackList();
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const int position = static_cast<int>(i);
        if (mutedTracks.contains(position) || (!soloTracks.empty() && !soloTracks.contains(position)))
            channels.insert(tracks[i].second);
    }
    return channels;
}

StyleEditorBody StyleEditorState::body() const
{
    if (source == kSourceKstA || source == kSourceKstB)
        return currentKstStyle() ? StyleEditorBody::pa5x : StyleEditorBody::empty;
    const formats::KorfItem* style = currentStyle();
    if (style == nullptr || currentBank() == nullptr)
        return StyleEditorBody::empty;
    const auto fingerprint = m_workspace.styleMarks().fingerprint(*style);
    return fingerprint && fingerprint->style ? StyleEditorBody::pa4x : StyleEditorBody::empty;
}

ToolbarState StyleEditorState::toolbar() const
{
    ToolbarState state;
    const formats::KstDocument* kstA = m_workspace.kstA().document.get();
    state.newStyle = source == kSourceSetA || source == kSourceSetB ||
                     (source == kSourceKstA && kstA != nullptr && !kstA->styles.empty());
    state.midiToStyle = true;
    state.save = styleSelected();
    if (source == kSourceSetA || source == kSourceSetB) {
        const merge::UndoJournal* journal = m_workspace.undoJournal();
        state.undo = journal != nullptr && journal->canUndo();
        state.redo = journal != nullptr && journal->canRedo();
    }
    else if (source == kSourceKstA) {
        state.undo = m_kstHistory.canUndo();
        state.redo = m_kstHistory.canRedo() && kstA != nullptr;
    }
    return state;
}

bool StyleEditorState::styleSelected() const
{
    if (source == kSourceSetA || source == kSourceSetB)
        return currentStyle() != nullptr;
    return currentKstStyle().has_value();
}

// ---------------------------------------------------------------------------------------------------------------

void StyleEditorState::setMessage(std::string_view text, const shell::TextParams& params)
{
    message = m_context.translate(text, params);
}

void StyleEditorState::showError(const std::exception& error)
{
    // A refusal of the page's own operations (or of the style operations and file edits below them) reads in the
    // page's language.
    if (dynamic_cast<const shell::UserError*>(&error) != nullptr ||
        dynamic_cast<const formats::FormatRefusal*>(&error) != nullptr) {
        const shell::FailureText text = shell::userErrorSource(error);
        message = m_context.translate(text.source, text.params);
    }
    else
        setMessage("Gabim: {e}", {{"e", m_context.translate(shell::userErrorText(error))}});
}

std::optional<std::pair<formats::KorfItem, std::string>> StyleEditorState::editablePa4xStyle()
{
    link.runCommitHook();
    const formats::KorfItem* current = currentStyle();
    const formats::StyleBank* bank = currentBank();
    if (current == nullptr || bank == nullptr)
        return std::nullopt;
    if (isReadOnly()) {
        setMessage(kSetBNotice);
        rebuild();
        return std::nullopt;
    }
    return std::pair{*current, bank->key};
}

bool StyleEditorState::editCurrentStyle(const merge::StepLabel& label, const StyleTransform& transform,
                                        bool restartPlayer)
{
    const auto editable = editablePa4xStyle();
    if (!editable)
        return false;
    const auto& [before, bankKey] = *editable;
    bool committed = false;
    try {
        const formats::KorfItem edited = transform(before);
        if (sameItem(&edited, before)) {
            setMessage(kNothingChanged);
            rebuild();
            return false;
        }
        const bool restart = restartPlayer && link.isPlaying();
        if (restart)
            m_restartingPlayer = true;
        try {
            m_workspace.commitStyleEdit(bankKey, before.slot(), edited,
                                        label.then(": \"{style}\"", {{"style", styleName(before)}}));
        }
        catch (...) {
            m_restartingPlayer = false;
            throw;
        }
        m_restartingPlayer = false;
        committed = true;
        if (restart) {
            if (const formats::KorfItem* now = currentStyle())
                m_lastStyle = *now;
            if (link.refreshPlaybackHook)
                link.refreshPlaybackHook();
        }
        else {
            ++generation;
        }
        setMessage(kDone, {{"x", m_context.translate(label.source, label.params)}});
    }
    catch (const std::exception& e) {
        showError(e);
    }
    rebuild();
    return committed;
}

void StyleEditorState::editCurrentKstStyle(const std::string& label, const BytesTransform& transform,
                                           bool restartPlayer)
{
    link.runCommitHook();
    const formats::KstDocument* kst = kstDocument();
    if (kst == nullptr || !kstStyleFile)
        return;
    if (isReadOnly()) {
        setMessage(kKstBNotice);
        rebuild();
        return;
    }
    try {
        const formats::SharedBytes before = m_workspace.readKstBytes(*kst, *kstStyleFile);
        const formats::SharedBytes after = transform(before);
        if (after.isSameSliceAs(before)) {
            setMessage(kNothingChanged);
            rebuild();
            return;
        }
        const bool restart = restartPlayer && link.isPlaying();
        recordKstEdit(*kstStyleFile, stagedBytes(*kstStyleFile), after);
        if (!restart)
            ++generation;
        else if (link.refreshPlaybackHook)
            link.refreshPlaybackHook();
        setMessage(kDone, {{"x", label}});
    }
    catch (const std::exception& e) {
        showError(e);
    }
    rebuild();
}

std::optional<formats::SharedBytes> StyleEditorState::stagedBytes(const std::string& path) const
{
    const auto staged = m_workspace.kstEdits().find(path);
    if (staged == m_workspace.kstEdits().end())
        return std::nullopt;
    return staged->second;
}

void StyleEditorState::recordKstEdit(const std::string& path, std::optional<formats::SharedBytes> previous,
                                     formats::SharedBytes next)
{
    pushKstUndo({{path, std::move(previous)}});
    m_workspace.stageKstFile(path, std::move(next));
}

void StyleEditorState::pushKstUndo(KstGroup before)
{
    m_kstHistory.push(std::move(before));
}

void StyleEditorState::applyKstFileEdit(const std::string& label, const BytesTransform& transform)
{
    const formats::KstDocument* kst = kstDocument();
    if (isReadOnly()) {
        setMessage(kKstBNotice);
        rebuild();
        return;
    }
    if (kst == nullptr || !settings.padPath)
        return;
    try {
        const formats::SharedBytes before = m_workspace.readKstBytes(*kst, *settings.padPath);
        recordKstEdit(*settings.padPath, stagedBytes(*settings.padPath), transform(before));
        setMessage(kDone, {{"x", label}});
    }
    catch (const std::exception& e) {
        setMessage("Gabim: {e}", {{"e", shell::userErrorText(e)}});
    }
    rebuild();
}

void StyleEditorState::closeAndRefresh(const std::function<void()>& change)
{
    link.runCommitHook();
    message.reset();
    change();
    rebuild();
}

void StyleEditorState::consumePendingOpen()
{
    if (!m_workspace.pendingStyleOpen || !m_workspace.setA().document)
        return;
    const merge::PendingStyleOpen request = *m_workspace.pendingStyleOpen;
    m_workspace.pendingStyleOpen.reset();
    const auto& banks = m_workspace.setA().document->banks;
    const auto found = std::find_if(banks.begin(), banks.end(),
                                    [&](const formats::StyleBank& bank) { return bank.key == request.bank; });
    if (found == banks.end())
        return;
    source = kSourceSetA;
    bankIndex = static_cast<int>(found - banks.begin());
    slot = request.slot;
    ++generation;
    if (!request.message.empty())
        message = m_context.translate(request.message);
}

void StyleEditorState::onWorkspaceChanged()
{
    consumePendingOpen();
    const formats::KorfItem* style = currentStyle();
    if (!sameItem(style, m_lastStyle)) {
        // The embedded editor's own commits and an edit that restarts its player keep the editor, and so does a
        // change of a Pa4X style while a Pa5X one is shown.
        const bool pa4xShown = source == kSourceSetA || source == kSourceSetB;
        if (pa4xShown && !m_restartingPlayer && !link.busy)
            ++generation;
        // The embedded editor's commit is an action of its own: the line of an earlier one goes.
        if (pa4xShown && link.busy)
            message.reset();
        m_lastStyle = style != nullptr ? std::optional<formats::KorfItem>(*style) : std::nullopt;
    }
    const auto& kstA = m_workspace.kstA().document;
    if (m_ownKstChange)
        m_lastKstA = kstA;
    if (!sameDocument(m_lastKstA, kstA)) {
        m_lastKstA = kstA;
        m_kstHistory.clear();
        if (source == kSourceKstA) {
            const bool kept = kstA && kstStyleFile &&
                              std::any_of(kstA->styles.begin(), kstA->styles.end(),
                                          [&](const formats::KstStyle& s) { return s.fileName == *kstStyleFile; });
            if (!kept)
                kstStyleFile.reset();
        }
        ++generation;
    }
    rebuild();
}

bool StyleEditorState::popKstGroup(bool undoing)
{
    // The files of the group as they are now go to the other list; without KST A nothing is kept for them.
    const auto currentOf = [this](const KstGroup& group) {
        KstGroup current;
        for (const auto& [path, bytes] : group)
            current.emplace_back(path, stagedBytes(path));
        return current;
    };
    const bool keep = m_workspace.kstA().document != nullptr;
    std::optional<KstGroup> group;
    if (undoing) {
        group = keep ? m_kstHistory.undoWith(currentOf) : m_kstHistory.dropLast();
    }
    else {
        group = m_kstHistory.redoWith(currentOf);
        if (group && !keep)
            m_kstHistory.dropLast(); // the step redo just kept for undo
    }
    if (!group)
        return false;
    // What the group gives back replaces the staged file; a file that had none is staged no more.
    m_workspace.applyPendingKstFiles(*group);
    return true;
}

void StyleEditorState::undo()
{
    link.runCommitHook();
    bool undone = false;
    if (source == kSourceSetA || source == kSourceSetB)
        undone = m_workspace.undo();
    else if (source == kSourceKstA)
        undone = popKstGroup(true);
    // The line of the last action no longer holds once its step is undone.
    if (undone)
        setMessage("U zhbë.");
    ++generation;
    rebuild();
}

void StyleEditorState::redo()
{
    link.runCommitHook();
    bool redone = false;
    if (source == kSourceSetA || source == kSourceSetB)
        redone = m_workspace.redo();
    else if (source == kSourceKstA)
        redone = popKstGroup(false);
    if (redone)
        setMessage("U ribë.");
    ++generation;
    rebuild();
}

void StyleEditorState::toggleFullScreen()
{
    link.fullScreen = !link.fullScreen;
    if (link.fullScreen)
        tab = 0;
    rebuild();
    if (publishFullScreen)
        publishFullScreen(link.fullScreen);
}

bool StyleEditorState::runCommand(const std::string& command)
{
    if (command == "mixer") {
        link.runCommitHook();
        if (link.fullScreen)
            toggleFullScreen();
        closeAndRefresh([this] { tab = tab == 1 ? 0 : 1; });
        return true;
    }
    return runEditorCommand(command);
}

bool StyleEditorState::runEditorCommand(const std::string& command)
{
    if (command == "help") {
        if (!dialogs.showManual)
            return false;
        dialogs.showManual("editor");
        return true;
    }
    if (command == "audio") {
        if (dialogs.showAudioMidi)
            dialogs.showAudioMidi();
        rebuild();
        return true;
    }
    if (command == "vst") {
        if (dialogs.vstSlotName && dialogs.vstSlotName(0)) {
            if (dialogs.showVstEditor)
                dialogs.showVstEditor(0);
            return true;
        }
        if (dialogs.snack)
            dialogs.snack(m_context.translate("Asnjë VST i hapur: zgjidhe te Audio / MIDI."), 4);
        if (dialogs.showAudioMidi)
            dialogs.showAudioMidi();
        rebuild();
        return true;
    }
    return false;
}

bool StyleEditorState::handleKey(const KeyPress& key)
{
    if (!key.down || key.textFieldFocused)
        return false;
    const auto action = shortcutActionForKey(key, &m_context.settings);
    if (!action)
        return false;
    if (*action == "play") {
        if (!link.togglePlayHook)
            return false;
        link.togglePlayHook();
        rebuild();
        return true;
    }
    if (*action == "shortcuts") {
        if (!dialogs.showShortcuts)
            return false;
        // The dialog may have changed the chords the page shows in its hints.
        dialogs.showShortcuts([this] { rebuild(); });
        return true;
    }
    return runCommand(*action);
}

// ---------------------------------------------------------------------------------------------------------------

void StyleEditorState::publishSoundSource()
{
    // The USER Sounds of the edited set play with that set's own samples through the built-in synth.
    switch (source) {
    case kSourceSetA:
        merge::publishSetSoundIndex(m_workspace.setA().index);
        break;
    case kSourceSetB:
        merge::publishSetSoundIndex(m_workspace.setB().index);
        break;
    case kSourceKstA:
        merge::publishKstSoundIndex(m_workspace.kstIndexWithEdits());
        break;
    case kSourceKstB:
        merge::publishKstSoundIndex(m_workspace.kstB().index);
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------------------------------------------

void StyleEditorState::selectElement(int element)
{
    closeAndRefresh([&] {
        elementIndex = element;
        chordVariation = 0;
        trackIndex.reset();
        ++generation;
    });
}

void StyleEditorState::selectChordVariation(int cv)
{
    closeAndRefresh([&] {
        chordVariation = cv;
        ++generation;
    });
}

void StyleEditorState::selectTab(int index, bool eventEditTab)
{
    closeAndRefresh([&] {
        tab = index;
        if (eventEditTab && !trackIndex)
            trackIndex = 0;
    });
}

void StyleEditorState::selectTrack(std::optional<int> track)
{
    closeAndRefresh([&] {
        trackIndex = track;
        ++generation;
    });
}

Pa4xView StyleEditorState::pa4xView()
{
    Pa4xView view;
    view.bank = currentBank();
    view.item = currentStyle();
    if (view.bank == nullptr || view.item == nullptr)
        return view;
    const auto fingerprint = m_workspace.styleMarks().fingerprint(*view.item);
    if (!fingerprint || !fingerprint->style)
        return view;
    view.style = fingerprint->style;
    const formats::SetStyle& style = *view.style;
    view.name = styleName(*view.item);
    view.readOnly = isReadOnly();
    if (elementIndex > 14 || elementIndex < 0)
        elementIndex = 0;
    const formats::StyleElement& element = style.elements.at(static_cast<std::size_t>(elementIndex));
    view.chordVariations = style_ops::chordVariationIndexes(element);
    if (!view.chordVariations.empty() && std::find(view.chordVariations.begin(), view.chordVariations.end(),
                                                   chordVariation) == view.chordVariations.end())
        chordVariation = view.chordVariations.front();
    const auto position = std::find(view.chordVariations.begin(), view.chordVariations.end(), chordVariation);
    const formats::StyleChordVariation* cv = nullptr;
    if (position != view.chordVariations.end()) {
        const auto at = static_cast<std::size_t>(position - view.chordVariations.begin());
        if (at < element.chordVariations.size())
            cv = &element.chordVariations[at];
    }
    view.hasCurrentChordVariation = cv != nullptr;
    try {
        const auto tempo = style.tempo();
        view.hasTempo = tempo.has_value();
        view.tempo = tempo.value_or(120);
    }
    catch (const std::exception&) {
        view.hasTempo = false;
    }
    view.meter = {element.meterNumerator(), element.meterDenominator()};
    view.key = readStyleOriginalKey(style);
    view.ticksPerBar = std::max<std::int64_t>(1, meterBarTicks(element.meterByte));
    if (cv != nullptr)
        view.measures = static_cast<int>(ceilDiv(cv->length, view.ticksPerBar));
    for (std::size_t e = 0; e < style.elements.size() && e < view.elementHasMusic.size(); ++e)
        view.elementHasMusic[e] = !style_ops::chordVariationIndexes(style.elements[e]).empty();
    const bool preferB = source != kSourceSetA;
    for (int t = 0; t < 8; ++t) {
        TrackRow row{formats::kStyleTrackNames[static_cast<std::size_t>(t)], "—", 0};
        if (t < static_cast<int>(element.tracks.size())) {
            const formats::SoundAddress& sound = element.tracks[static_cast<std::size_t>(t)].sound;
            row.sound =
                soundText(sound, m_workspace.userSoundLabel(sound.msb, sound.lsb, sound.program, preferB), "Pa4X");
        }
        if (cv != nullptr)
            for (const formats::ChordVariationRef& ref : cv->refs)
                if (ref.track == t && ref.pattern >= 1 && ref.pattern <= static_cast<int>(style.patterns.size()))
                    row.events += noteOnCount(style.patterns[static_cast<std::size_t>(ref.pattern - 1)].data.parsed());
        view.tracks.push_back(std::move(row));
    }
    const int cvPosition =
        position == view.chordVariations.end() ? 0 : static_cast<int>(position - view.chordVariations.begin());
    view.chordVariationPosition = cvPosition;
    view.editorKey = "roll" + std::to_string(source) + "|" + view.bank->key + "|" + std::to_string(*slot) + "|" +
                     std::to_string(elementIndex) + "|" + std::to_string(cvPosition) + "|" +
                     std::to_string(trackIndex.value_or(0)) + "|" + std::to_string(generation);
    return view;
}

std::optional<midi_editor::MidiEditorPage> StyleEditorState::embeddedEditorPage(const Pa4xView& view)
{
    if (view.bank == nullptr || view.item == nullptr || !slot)
        return std::nullopt;
    midi_editor::MidiEditorPage page;
    page.workspace = &m_workspace;
    page.bank = view.bank->key;
    page.slot = *slot;
    if (source == kSourceSetB)
        page.fixedStyle = *view.item;
    page.element = elementIndex;
    page.track = trackIndex.value_or(0);
    page.chordVariation = view.chordVariationPosition;
    page.embedded = true;
    page.context = &link;
    return page;
}

std::optional<midi_editor::MidiEditorPage> StyleEditorState::embeddedEditorPage(const Pa5xView& view)
{
    const formats::KstDocument* kst = kstDocument();
    if (kst == nullptr || !kstStyleFile || view.element == nullptr)
        return std::nullopt;
    midi_editor::MidiEditorPage page;
    page.workspace = &m_workspace;
    page.element = view.elementIndex;
    page.track = view.track;
    page.embedded = true;
    page.context = &link;
    try {
        page.kstSource = std::make_shared<midi_editor::KstEditSource>(
            *kstStyleFile, m_workspace.readKstBytes(*kst, *kstStyleFile), view.readOnly,
            [this](const formats::SharedBytes& bytes) { storeKstEditorWrite(bytes); });
    }
    catch (const std::exception&) {
        return std::nullopt;
    }
    return page;
}

Pa5xView StyleEditorState::pa5xView() const
{
    Pa5xView view;
    view.style = currentKstStyle();
    view.readOnly = source == kSourceKstB;
    if (!view.style)
        return view;
    if (view.style->error || view.style->elements.empty()) {
        view.error = "Ky stil nuk lexohet dot.";
        return view;
    }
    view.elementIndex = std::clamp(elementIndex, 0, static_cast<int>(view.style->elements.size()) - 1);
    view.element = &view.style->elements[static_cast<std::size_t>(view.elementIndex)];
    const formats::KstElement& element = *view.element;
    view.tempo = view.style->tempo.value_or(120);
    view.meter = {element.meterNumerator, element.meterDenominator};
    view.ticksPerBar = std::max<std::int64_t>(1, kstBarTicks(element));
    view.measures = static_cast<int>(std::clamp<std::int64_t>(
        ceilDiv(maxElementTrackLength(element) - formats::leadInTicks(element), view.ticksPerBar), 1, kMaxMeasures));
    const formats::KstDocument* kst = kstDocument();
    merge::ResourceIndexPtr index;
    if (source == kSourceKstA)
        index = const_cast<merge::MergeWorkspace&>(m_workspace).kstIndexWithEdits();
    else if (kst != nullptr)
        index = m_workspace.kstB().index;
    for (const formats::KstClip& clip : element.clips) {
        std::string name = clip.name();
        if (name.ends_with(".pdc"))
            name.resize(name.size() - 4);
        TrackRow row{name, "—", 0};
        if (const auto address = clip.programSelection()) {
            std::optional<std::string> user;
            if (index) {
                const auto& sounds = index->userSoundsByAddress();
                if (const auto found = sounds.find(*address); found != sounds.end())
                    user = m_context.translate("USER: {n}", {{"n", found->second->name()}});
            }
            row.sound = soundText(*address, user, "Pa5X");
        }
        for (const formats::MidiEvent& e : clip.events())
            if ((e.status & 0xF0) == 0x90 && e.data.size() >= 2 && e.data[1] > 0)
                ++row.events;
        view.tracks.push_back(std::move(row));
    }
    for (const char* part : kKstPartFiles)
        if (std::none_of(element.clips.begin(), element.clips.end(),
                         [&](const formats::KstClip& clip) { return clip.name() == part; }))
            view.missingParts.push_back(std::string(part).substr(0, std::string(part).size() - 4));
    view.track =
        element.clips.empty() ? 0 : std::clamp(trackIndex.value_or(0), 0, static_cast<int>(element.clips.size()) - 1);
    view.editorKey = "kroll" + std::to_string(source) + "|" + *kstStyleFile + "|" + std::to_string(view.elementIndex) +
                     "|" + std::to_string(view.track) + "|" + std::to_string(generation);
    return view;
}

// ---------------------------------------------------------------------------------------------------------------

void StyleEditorState::setTempo(int bpm)
{
    const std::string label = "Tempo " + std::to_string(bpm);
    if (source == kSourceKstA || source == kSourceKstB) {
        editCurrentKstStyle(label, [bpm](const formats::SharedBytes& bytes) {
            return formats::SharedBytes(formats::setKstStyleTempo(bytes, bpm));
        });
        return;
    }
    editCurrentStyle(label, [bpm](const formats::KorfItem& item) { return style_ops::withTempo(item, bpm); });
}

void StyleEditorState::setMeter(int numerator, int denominator)
{
    if (source == kSourceKstA || source == kSourceKstB) {
        const auto view = pa5xView();
        if (view.element == nullptr)
            return;
        const std::string element = view.element->name;
        editCurrentKstStyle("Metri", [=](const formats::SharedBytes& bytes) {
            return formats::SharedBytes(formats::writeKstTimeSignature(bytes, element, numerator, denominator));
        });
        return;
    }
    const auto editable = editablePa4xStyle();
    if (!editable)
        return;
    try {
        m_workspace.commitMeterChange(editable->second, editable->first.slot(), std::clamp(elementIndex, 0, 14),
                                      numerator, denominator);
        ++generation;
        setMessage(kDone, {{"x", "Metri"}});
    }
    catch (const std::exception& e) {
        showError(e);
    }
    rebuild();
}

void StyleEditorState::openMeasureTool()
{
    link.runCommitHook();
    MeasureRequest request;
    std::int64_t bar = 1536;
    int offset = 0;
    std::string kstElementName;
    if (source == kSourceSetA || source == kSourceSetB) {
        const formats::KorfItem* item = currentStyle();
        if (item == nullptr)
            return;
        const auto fingerprint = m_workspace.styleMarks().fingerprint(*item);
        if (!fingerprint || !fingerprint->style)
            return;
        const formats::StyleElement& element =
            fingerprint->style->elements.at(static_cast<std::size_t>(std::clamp(elementIndex, 0, 14)));
        const auto present = style_ops::chordVariationIndexes(element);
        const auto at = std::find(present.begin(), present.end(), chordVariation);
        if (at == present.end() || static_cast<std::size_t>(at - present.begin()) >= element.chordVariations.size())
            return;
        bar = std::max<std::int64_t>(1, meterBarTicks(element.meterByte));
        request.length = static_cast<int>(
            ceilDiv(element.chordVariations[static_cast<std::size_t>(at - present.begin())].length, bar));
    }
    else {
        const auto view = pa5xView();
        if (view.element == nullptr)
            return;
        bar = view.ticksPerBar;
        const int lead = formats::leadInTicks(*view.element);
        offset = lead > 0 ? 1 : 0;
        request.length = static_cast<int>(ceilDiv(maxElementTrackLength(*view.element) - lead, bar));
        kstElementName = view.element->name;
    }
    request.rulerMeasure = static_cast<int>(link.pageCursorTick() / bar) + 1;
    if (!dialogs.askMeasures)
        return;
    const auto choice = dialogs.askMeasures(request);
    if (!choice || m_disposed)
        return;
    const int measure = measureForChoice(*choice, request);
    if (source == kSourceSetA || source == kSourceSetB) {
        const int element = std::clamp(elementIndex, 0, 14);
        const int cv = chordVariation;
        editCurrentStyle("Measure", [=](const formats::KorfItem& item) {
            return editChordVariationMeasures(item, element, cv, std::nullopt, choice->remove, choice->count, measure);
        });
        return;
    }
    editCurrentKstStyle("Measure", [=](const formats::SharedBytes& bytes) {
        return formats::SharedBytes(editKstElementMeasures(bytes, kstElementName, std::nullopt, choice->remove,
                                                           choice->count, measure + offset));
    });
}

formats::NoteClip StyleEditorState::selectedTrackNotes() const
{
    formats::NoteClip notes;
    notes.notes.clear();
    if (source == kSourceKstA || source == kSourceKstB) {
        const Pa5xView view = pa5xView();
        if (view.element == nullptr || view.element->clips.empty())
            return notes;
        return view.element->clips[static_cast<std::size_t>(view.track)].notePattern();
    }
    const formats::KorfItem* item = currentStyle();
    if (item == nullptr)
        return notes;
    const auto fingerprint = const_cast<merge::MergeWorkspace&>(m_workspace).styleMarks().fingerprint(*item);
    if (!fingerprint || !fingerprint->style)
        return notes;
    const formats::SetStyle& style = *fingerprint->style;
    const formats::StyleElement& element = style.elements.at(static_cast<std::size_t>(std::clamp(elementIndex, 0, 14)));
    const auto present = style_ops::chordVariationIndexes(element);
    const auto at = std::find(present.begin(), present.end(), chordVariation);
    if (at == present.end() || static_cast<std::size_t>(at - present.begin()) >= element.chordVariations.size())
        return notes;
    const formats::StyleChordVariation& cv = element.chordVariations[static_cast<std::size_t>(at - present.begin())];
    notes.length = cv.length;
    const int track = std::clamp(trackIndex.value_or(0), 0, 7);
    for (const formats::ChordVariationRef& ref : cv.refs) {
        if (ref.track != track || ref.pattern < 1 || ref.pattern > static_cast<int>(style.patterns.size()))
            continue;
        const formats::NoteClip clip =
            style_ops::editorTrackFromPattern(style.patterns[static_cast<std::size_t>(ref.pattern - 1)].data.parsed());
        for (formats::ClipNote note : clip.notes) {
            note.start += ref.start;
            if (note.start < cv.length)
                notes.notes.push_back(note);
        }
    }
    return notes;
}

std::string StyleEditorState::outputLabel(const std::optional<std::string>& chosen,
                                          const std::vector<std::string>& outputs)
{
    if (chosen && !chosen->empty())
        return *chosen;
    for (const char* own : {"Brovane VST", "Brovane Synth"})
        if (std::find(outputs.begin(), outputs.end(), own) != outputs.end())
            return own;
    return "Synth i Windows-it";
}

std::optional<formats::MidiFile> StyleEditorState::elementPlaybackMidi() const
{
    if (source == kSourceKstA || source == kSourceKstB) {
        // Every part of the element plays with the edited one, each on its own channel.
        const std::optional<formats::KstStyle> style = currentKstStyle();
        if (!style || style->error || style->elements.empty())
            return std::nullopt;
        const int at = std::clamp(elementIndex, 0, static_cast<int>(style->elements.size()) - 1);
        try {
            formats::MidiFile file = style->elements[static_cast<std::size_t>(at)].toMidiFile();
            // The editor's player counts the cursor and the clip length in its own 384 ticks a quarter.
            if (file.division > 0 && file.division != formats::kStyleTicksPerQuarter) {
                for (formats::MidiTrack& track : file.tracks)
                    for (formats::MidiEvent& event : track.events)
                        event.tick = (event.tick * formats::kStyleTicksPerQuarter + file.division / 2) / file.division;
                file.division = formats::kStyleTicksPerQuarter;
            }
            return file;
        }
        catch (const std::exception&) {
            return std::nullopt;
        }
    }
    const formats::KorfItem* item = currentStyle();
    if (item == nullptr)
        return std::nullopt;
    const auto fingerprint = const_cast<merge::MergeWorkspace&>(m_workspace).styleMarks().fingerprint(*item);
    if (!fingerprint || !fingerprint->style)
        return std::nullopt;
    try {
        const int element = std::clamp(elementIndex, 0, 14);
        formats::MidiFile file = fingerprint->style->elementMidiFile(element, chordVariation).file;
        // Each track starts with the mix the style stores for it: volume and pan, then the element's expression.
        const std::vector<StripInputs> strips = pa4xStrips(*fingerprint->style, element);
        for (std::size_t j = 0; j < strips.size() && j + 1 < file.tracks.size(); ++j) {
            const int status = 0xB0 | static_cast<int>(j);
            std::vector<formats::MidiEvent> mix;
            const std::array<std::pair<int, std::optional<int>>, 3> controllers{
                {{7, strips[j].volume}, {10, strips[j].pan}, {11, strips[j].expression}}};
            for (const auto& [controller, value] : controllers)
                if (value)
                    mix.push_back({0, status, {controller, *value & 0x7F}});
            auto& events = file.tracks[j + 1].events;
            events.insert(events.begin(), mix.begin(), mix.end());
        }
        return file;
    }
    catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<formats::SharedBytes> StyleEditorState::currentKstBytes() const
{
    const formats::KstDocument* kst = kstDocument();
    if (kst == nullptr || !kstStyleFile)
        return std::nullopt;
    try {
        return m_workspace.readKstBytes(*kst, *kstStyleFile);
    }
    catch (const std::exception&) {
        return std::nullopt;
    }
}

merge::ResourceIndexPtr StyleEditorState::sourceResourceIndex() const
{
    switch (source) {
    case kSourceSetA:
        return m_workspace.setA().index;
    case kSourceSetB:
        return m_workspace.setB().index;
    case kSourceKstA:
        return const_cast<merge::MergeWorkspace&>(m_workspace).kstIndexWithEdits();
    default:
        return m_workspace.kstB().index;
    }
}

void StyleEditorState::storeKstEditorWrite(formats::SharedBytes bytes)
{
    if (!kstStyleFile || kstDocument() == nullptr || isReadOnly())
        return;
    recordKstEdit(*kstStyleFile, stagedBytes(*kstStyleFile), std::move(bytes));
    message.reset();
    rebuild();
}

void StyleEditorState::selectKstElement(int element)
{
    closeAndRefresh([&] {
        elementIndex = element;
        trackIndex.reset();
        ++generation;
    });
}

std::optional<std::pair<int, int>> StyleEditorState::kstStyleKeyChord(const formats::KstStyle& style)
{
    for (const formats::KstElement& element : style.elements)
        for (const formats::KstClip& clip : element.clips) {
            if (clip.name() == "Drum.pdc" || clip.name() == "Perc.pdc")
                continue;
            if (const auto chord = clip.chordVariationChord(1))
                return std::pair{chord->root, chord->type};
        }
    return std::nullopt;
}

} // namespace brovane::style_editor
