#include "app/midi_editor/midi_editor_state.h"

#include "app/convert/clip_midi.h"
#include "app/devices/midi_outputs.h"
#include "app/formats/midi_file.h"
#include "app/formats/set_document.h"
#include "app/merge/merge_workspace.h"
#include "app/merge/style_bank_ops.h"
#include "app/merge/undo_journal.h"
#include "app/players/midi_player.h"
#include "app/shell/failure_text.h"
#include "app/shell/interaction.h"
#include "app/shell/text_helpers.h"
#include "app/shell/ui_thread.h"
#include "app/style_ops/editor_tracks.h"
#include "app/style_ops/note_edits.h"
#include "app/style_ops/pattern_write.h"
#include "app/style_ops/quantize.h"
#include "app/style_ops/track_parameters.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>

namespace brovane::midi_editor {

namespace {

const std::vector<std::string> kPa4xElementNames = {"Var1",   "Var2",    "Var3",   "Var4",    "Intro1",
                                                    "Intro2", "Fill1",   "Fill2",  "Ending1", "Ending2",
                                                    "Break",  "Ending3", "Intro3", "Fill3",   "Fill4"};
const std::vector<std::string> kPa4xTrackNames = {"DRUM", "PERC", "BASS", "ACC1", "ACC2", "ACC3", "ACC4", "ACC5"};

int clampIndex(int index, std::size_t size)
{
    if (size == 0)
        return 0;
    return std::clamp(index, 0, static_cast<int>(size) - 1);
}

// Half away from zero, as every tick of the editor rounds.
std::int64_t roundTicks(double value)
{
    return static_cast<std::int64_t>(std::llround(value));
}

std::string padded(std::int64_t value, int width)
{
    std::string text = std::to_string(value);
    if (static_cast<int>(text.size()) < width)
        text.insert(0, static_cast<std::size_t>(width) - text.size(), '0');
    return text;
}

std::int64_t floorMod(std::int64_t a, std::int64_t b)
{
    const std::int64_t r = a % b;
    return r < 0 ? r + b : r;
}

int exponentAtLeast(int denominator)
{
    int e = 0;
    while ((1 << e) < denominator && e < 30)
        ++e;
    return e;
}

std::optional<int> parseWholeNumber(const std::string& text)
{
    const std::string trimmed = shell::trimmed(text);
    long long value = 0;
    const char* first = trimmed.data();
    const char* last = first + trimmed.size();
    if (trimmed.empty())
        return std::nullopt;
    const auto [end, error] = std::from_chars(first, last, value);
    if (error == std::errc::result_out_of_range && end == last)
        return trimmed.front() == '-' ? std::numeric_limits<int>::min() : std::numeric_limits<int>::max();
    if (error != std::errc() || end != last)
        return std::nullopt;
    return static_cast<int>(
        std::clamp<long long>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

std::string stripPdc(const std::string& name)
{
    const std::string suffix = ".pdc";
    if (name.size() >= suffix.size() && shell::lowerAscii(name.substr(name.size() - suffix.size())) == suffix)
        return name.substr(0, name.size() - suffix.size());
    return name;
}

} // namespace

std::string formatBarBeatTick(std::int64_t tick, std::int64_t barTicks, std::int64_t beatTicks)
{
    barTicks = std::max<std::int64_t>(1, barTicks);
    beatTicks = std::max<std::int64_t>(1, beatTicks);
    const std::int64_t inBar = floorMod(tick, barTicks);
    const std::int64_t bar = (tick - inBar) / barTicks + 1;
    return padded(bar, 3) + "." + padded(inBar / beatTicks + 1, 2) + "." + padded(inBar % beatTicks, 3);
}

std::string formatBarBeat(std::int64_t tick, std::int64_t barTicks, std::int64_t beatTicks)
{
    barTicks = std::max<std::int64_t>(1, barTicks);
    beatTicks = std::max<std::int64_t>(1, beatTicks);
    const std::int64_t inBar = floorMod(tick, barTicks);
    return std::to_string((tick - inBar) / barTicks + 1) + "." + std::to_string(inBar / beatTicks + 1);
}

double layoutMinHeight(double availableWidth)
{
    if (availableWidth < 600)
        return 1400;
    if (availableWidth < 900)
        return 900;
    return 420;
}

std::optional<ScrollThumb> scrollThumb(double stripWidth, double viewport, double extent, double offset)
{
    if (extent <= 0 || stripWidth <= 0)
        return std::nullopt;
    ScrollThumb thumb;
    thumb.length = std::clamp(stripWidth * viewport / (viewport + extent), std::min(28.0, stripWidth), stripWidth);
    thumb.track = std::max(1.0, stripWidth - thumb.length);
    thumb.start = thumb.track * std::clamp(offset / extent, 0.0, 1.0);
    return thumb;
}

double scrollOffsetAfterDrag(const ScrollThumb& thumb, double extent, double offset, double dx)
{
    return std::clamp(offset + dx / thumb.track * extent, 0.0, extent);
}

double scrollOffsetAfterPress(const ScrollThumb& thumb, double extent, double x)
{
    return std::clamp((x - thumb.length / 2) / thumb.track * extent, 0.0, extent);
}

MidiEditorState::MidiEditorState(MidiEditorPage page, MidiEditorServices services)
    : m_page(std::move(page)), m_services(services)
{
    elementIndex = m_page.element;
    trackIndex = m_page.track;
    variationIndex = m_page.chordVariation;
    takeFromContext();
    if (MidiEditorContext* context = m_page.context) {
        context->hooksOwner = this;
        context->commitHook = [this] {
            finishRecording();
            if (hasUnappliedChanges && !isReadOnly())
                applyToStyle();
        };
        context->cursorHook = [this] { return cursorTick; };
        context->stopHook = [this] { stop(); };
        context->togglePlayHook = [this] { togglePlay(); };
        context->isPlayingHook = [this] { return isPlaying(); };
        context->refreshPlaybackHook = [this] { refreshPlayback(); };
        context->mutePlaybackHook = [this](const std::set<int>& channels) {
            if (player)
                player->setMutedChannels(channels);
        };
        // The host's mixer is heard at once through the playback's own lease; a failing send changes nothing.
        context->sendHook = [this](const std::vector<std::uint8_t>& message) {
            if (!player || !playerOutput)
                return;
            try {
                playerOutput->send(message);
            }
            catch (const std::exception&) {
            }
        };
    }
    loadClip();
    // The page before this one of the same host played until it went: this one plays on from there. The host may
    // make this page before the last one has gone, so the look comes after the present work.
    if (m_page.context && m_services.uiThread) {
        std::weak_ptr<bool> alive = m_alive;
        m_services.uiThread->post([this, alive] {
            const std::shared_ptr<bool> living = alive.lock();
            MidiEditorContext* context = m_page.context;
            if (!living || !*living || !context->resumeTick || !context->closedAt)
                return;
            const std::optional<std::int64_t> resume = context->resumeTick;
            const bool recent = std::chrono::steady_clock::now() - *context->closedAt <= std::chrono::seconds(1);
            context->resumeTick.reset();
            if (recent && !player)
                play(resume);
        });
    }
}

MidiEditorState::~MidiEditorState()
{
    close();
}

void MidiEditorState::takeFromContext()
{
    const MidiEditorContext* context = m_page.context;
    if (!context)
        return;
    allDrumKeys = context->allDrumKeys;
    tool = isDrumTrack() ? context->drumTool : context->melodicTool;
    cursorTick = context->cursorTick;
    drawForm = context->drawForm;
    snapMode = context->snapMode;
    drawLength = context->drawLength;
    toolsPanelShown = context->toolsPanelOpen;
    openPanel = context->openPanel;
    gridTicks = context->gridTicks.value_or(gridTicks);
    pixelsPerTick = context->pixelsPerTick.value_or(pixelsPerTick);
    rowHeight = context->rowHeight.value_or(rowHeight);
    // A page that cannot take whole-element edits starts without the mode a Pa4X page left on.
    wholeElement = context->wholeElement && !isReadOnly() && !isPa5x();
    ghostTracks = context->ghostTracks;
}

void MidiEditorState::close()
{
    if (m_closed)
        return;
    const std::optional<std::int64_t> playingAt =
        player ? std::optional<std::int64_t>(player->position()) : std::nullopt;
    finishRecording();
    stopPlayback();
    if (midiInput)
        midiInput->close();
    midiInput.reset();
    m_closed = true;
    *m_alive = false;
    if (MidiEditorContext* context = m_page.context) {
        if (context->hooksOwner == this) {
            context->hooksOwner = nullptr;
            context->commitHook = nullptr;
            context->cursorHook = nullptr;
            context->stopHook = nullptr;
            context->togglePlayHook = nullptr;
            context->isPlayingHook = nullptr;
            context->refreshPlaybackHook = nullptr;
            context->mutePlaybackHook = nullptr;
            context->sendHook = nullptr;
        }
        context->cursorTick = cursorTick;
        context->allDrumKeys = allDrumKeys;
        context->resumeTick = playingAt;
        context->closedAt = std::chrono::steady_clock::now();
        (isDrumTrack() ? context->drumTool : context->melodicTool) = tool;
        context->drawForm = drawForm;
        context->snapMode = snapMode;
        context->drawLength = drawLength;
        context->toolsPanelOpen = toolsPanelShown;
        context->openPanel = openPanel;
        context->gridTicks = gridTicks;
        context->pixelsPerTick = pixelsPerTick;
        context->rowHeight = rowHeight;
        context->wholeElement = wholeElement;
        context->ghostTracks = ghostTracks;
    }
    if (m_audition)
        m_audition->release();
    m_audition.reset();
}

void MidiEditorState::setStatus(std::string source, shell::TextParams params)
{
    statusText = shell::translateTo("sq", source, params);
    statusSource = std::move(source);
    statusParams = std::move(params);
}

void MidiEditorState::changed()
{
    if (onChange)
        onChange();
}

// --- lookups ---

const formats::KorfItem* MidiEditorState::currentStyleItem() const
{
    if (m_page.fixedStyle)
        return &*m_page.fixedStyle;
    if (!m_page.workspace || isPa5x())
        return nullptr;
    const formats::SetDocument* document = m_page.workspace->setA().document.get();
    if (!document)
        return nullptr;
    for (const formats::StyleBank& bank : document->banks)
        if (shell::upperAscii(bank.key) == shell::upperAscii(m_page.bank))
            return bank.file.itemAtSlot(m_page.slot);
    return nullptr;
}

std::shared_ptr<const formats::SetStyle> MidiEditorState::currentStyleModel() const
{
    const formats::KorfItem* item = currentStyleItem();
    if (!item)
        return nullptr;
    std::shared_ptr<const formats::StyleFingerprint> print;
    if (m_page.workspace)
        print = m_page.workspace->styleMarks().fingerprint(*item);
    else
        print = std::make_shared<formats::StyleFingerprint>(formats::StyleFingerprint::compute(*item));
    return print ? print->style : nullptr;
}

std::string MidiEditorState::styleName() const
{
    if (const formats::KorfItem* item = currentStyleItem())
        return merge::styleName(*item);
    if (isPa5x())
        return m_page.kstSource->style().name;
    return "";
}

const formats::KstElement* MidiEditorState::currentKstElement() const
{
    if (!isPa5x())
        return nullptr;
    const auto& elements = m_page.kstSource->style().elements;
    if (elements.empty())
        return nullptr;
    return &elements[static_cast<std::size_t>(clampIndex(elementIndex, elements.size()))];
}

const formats::KstClip* MidiEditorState::currentKstTrack() const
{
    const formats::KstElement* element = currentKstElement();
    if (!element || element->clips.empty())
        return nullptr;
    return &element->clips[static_cast<std::size_t>(clampIndex(trackIndex, element->clips.size()))];
}

std::vector<std::string> MidiEditorState::elementNames() const
{
    if (!isPa5x())
        return kPa4xElementNames;
    std::vector<std::string> names;
    for (const formats::KstElement& element : m_page.kstSource->style().elements)
        names.push_back(element.name);
    return names;
}

std::vector<std::string> MidiEditorState::trackNames() const
{
    if (!isPa5x())
        return kPa4xTrackNames;
    std::vector<std::string> names;
    if (const formats::KstElement* element = currentKstElement())
        for (const formats::KstClip& clip : element->clips)
            names.push_back(stripPdc(clip.name()));
    return names;
}

std::vector<const formats::StyleChordVariation*> MidiEditorState::chordVariations() const
{
    std::vector<const formats::StyleChordVariation*> out;
    if (isPa5x())
        return out;
    const std::shared_ptr<const formats::SetStyle> style = currentStyleModel();
    if (!style || style->elements.empty())
        return out;
    const formats::StyleElement& element =
        style->elements[static_cast<std::size_t>(clampIndex(elementIndex, style->elements.size()))];
    for (const formats::StyleChordVariation& cv : element.chordVariations)
        out.push_back(&cv);
    return out;
}

std::vector<formats::ChordVariationRef> MidiEditorState::patternRefs() const
{
    const auto variations = chordVariations();
    if (variations.empty())
        return {};
    const formats::StyleChordVariation& cv =
        *variations[static_cast<std::size_t>(clampIndex(variationIndex, variations.size()))];
    return convert::chordVariationRefsFor(cv, trackIndex);
}

std::optional<formats::ChordVariationRef> MidiEditorState::currentPatternRef() const
{
    const auto refs = patternRefs();
    if (refs.empty())
        return std::nullopt;
    return refs[static_cast<std::size_t>(clampIndex(patternIndex, refs.size()))];
}

std::string MidiEditorState::currentElementName() const
{
    const auto names = elementNames();
    return names.empty() ? "" : names[static_cast<std::size_t>(clampIndex(elementIndex, names.size()))];
}

std::string MidiEditorState::currentTrackName() const
{
    const auto names = trackNames();
    return names.empty() ? "" : names[static_cast<std::size_t>(clampIndex(trackIndex, names.size()))];
}

bool MidiEditorState::isDrumTrack() const
{
    if (!isPa5x())
        return trackIndex == 0 || trackIndex == 1;
    const formats::KstClip* clip = currentKstTrack();
    if (!clip)
        return false;
    const std::string name = shell::lowerAscii(clip->name());
    return name == "drum.pdc" || name == "perc.pdc";
}

bool MidiEditorState::isReadOnly() const
{
    return m_page.fixedStyle.has_value() || (isPa5x() && m_page.kstSource->readOnly());
}

int MidiEditorState::trackChannel() const
{
    if (m_page.context && m_page.context->trackChannelLink)
        if (const std::optional<int> channel = m_page.context->trackChannelLink())
            return *channel;
    return isDrumTrack() ? 9 : 0;
}

std::optional<formats::SoundAddress> MidiEditorState::selectedTrackSound() const
{
    if (isPa5x()) {
        const formats::KstClip* clip = currentKstTrack();
        return clip ? clip->programSelection() : std::nullopt;
    }
    const std::shared_ptr<const formats::SetStyle> style = currentStyleModel();
    if (!style || style->elements.empty())
        return std::nullopt;
    const formats::StyleElement& element =
        style->elements[static_cast<std::size_t>(clampIndex(elementIndex, style->elements.size()))];
    if (trackIndex < 0 || trackIndex >= static_cast<int>(element.tracks.size()))
        return std::nullopt;
    return element.tracks[static_cast<std::size_t>(trackIndex)].sound;
}

double MidiEditorState::editorTempo() const
{
    if (tempoOverride)
        return *tempoOverride;
    if (!isPa5x()) {
        if (const std::shared_ptr<const formats::SetStyle> style = currentStyleModel()) {
            try {
                if (const std::optional<int> tempo = style->tempo())
                    return *tempo;
            }
            catch (const std::exception&) {
                // Damaged settings: the default tempo plays.
            }
        }
    }
    else if (const std::optional<int> tempo = m_page.kstSource->style().tempo) {
        return *tempo;
    }
    return 120;
}

bool MidiEditorState::styleReadable() const
{
    return isPa5x() || currentStyleModel() != nullptr;
}

// --- the document ---

void MidiEditorState::loadClip()
{
    ghostClipCache.clear();
    selection.clear();
    knownDrumPitches.clear();
    undoStack.clear();
    redoStack.clear();
    hasUnappliedChanges = false;
    forgetQuantize();
    clip.reset();
    editedPattern.reset();
    clipOffset = 0;
    if (!isPa5x()) {
        const std::shared_ptr<const formats::SetStyle> style = currentStyleModel();
        const auto variations = chordVariations();
        if (style && !variations.empty()) {
            const formats::StyleElement& element =
                style->elements[static_cast<std::size_t>(clampIndex(elementIndex, style->elements.size()))];
            meterNumerator = std::max(1, element.meterByte >> 3);
            meterDenominator = 1 << (element.meterByte & 7);
            const formats::StyleChordVariation& cv =
                *variations[static_cast<std::size_t>(clampIndex(variationIndex, variations.size()))];
            const std::optional<formats::ChordVariationRef> ref = currentPatternRef();
            if (ref && ref->pattern >= 1 && ref->pattern <= static_cast<int>(style->patterns.size())) {
                const formats::PatternData& pattern =
                    style->patterns[static_cast<std::size_t>(ref->pattern - 1)].data.parsed();
                clip = EditClip::from(style_ops::editorTrackFromPattern(pattern));
                editedPattern = ref->pattern;
            }
            else {
                EditClip empty;
                empty.length = cv.length;
                clip = std::move(empty);
            }
        }
    }
    else {
        const formats::KstElement* element = currentKstElement();
        meterNumerator = element ? element->meterNumerator : 4;
        meterDenominator = element ? element->meterDenominator : 4;
        clipOffset = element ? formats::leadInTicks(*element) : 0;
        if (const formats::KstClip* track = currentKstTrack())
            clip = EditClip::from(style_ops::shiftEditorTrack(track->notePattern(), -clipOffset));
    }
    rebuildDrumRows();
    fitRequested = clip.has_value();
    changed();
    // Another track or pattern while playing: the player plays on with what is now loaded.
    if (clip)
        refreshPlayback();
    else if (player)
        stop();
}

void MidiEditorState::pushUndo()
{
    if (!clip)
        return;
    undoStack.push_back(clip->copy());
    if (undoStack.size() > kUndoLimit)
        undoStack.erase(undoStack.begin());
    redoStack.clear();
    hasUnappliedChanges = true;
}

void MidiEditorState::dropUnchangedSnapshot()
{
    if (!undoStack.empty())
        undoStack.pop_back();
    hasUnappliedChanges = !undoStack.empty();
}

bool MidiEditorState::undo()
{
    if (!clip || undoStack.empty())
        return false;
    redoStack.push_back(clip->copy());
    clip = std::move(undoStack.back());
    undoStack.pop_back();
    selection.clear();
    forgetQuantize();
    hasUnappliedChanges = true;
    changed();
    return true;
}

bool MidiEditorState::redo()
{
    if (!clip || redoStack.empty())
        return false;
    undoStack.push_back(clip->copy());
    clip = std::move(redoStack.back());
    redoStack.pop_back();
    selection.clear();
    forgetQuantize();
    hasUnappliedChanges = true;
    changed();
    return true;
}

std::vector<EditNote> MidiEditorState::insertNotes(const std::vector<formats::ClipNote>& notes, std::int64_t from,
                                                   std::int64_t to, chord_pads::PadOverlap overlap,
                                                   chord_pads::PadFilter filter)
{
    if (!clip || isReadOnly() || m_closed)
        return {};
    if (player)
        stop();
    pushUndo();
    std::vector<EditNote> added = clip->insert(notes, filter, from, overlap, to);
    if (added.empty() && clip->sameContent(undoStack.back()))
        dropUnchangedSnapshot();
    selection.clear();
    for (const EditNote& note : added)
        selection.insert(note.id);
    if (!added.empty())
        setStatus("Chord Pads: {n} nota u shkruan.", {{"n", std::to_string(added.size())}});
    changed();
    return added;
}

devices::SharedMidiOutput* MidiEditorState::auditionOutput()
{
    if (!m_services.midiOutputs)
        return nullptr;
    try {
        if (m_services.midiOutputs->listMidiOutputs().empty())
            return nullptr;
        if (m_page.context && m_page.context->soundSourceLink)
            m_page.context->soundSourceLink();
        if (!m_audition)
            m_audition = m_services.midiOutputs->acquireSharedMidiOutput();
        const int channel = trackChannel();
        const std::optional<formats::SoundAddress> sound = selectedTrackSound();
        if (!m_announced || m_announced->first != channel || m_announced->second != sound) {
            m_announced = std::pair{channel, sound};
            if (sound) {
                const auto ch = static_cast<std::uint8_t>(channel & 0x0F);
                m_audition->send({static_cast<std::uint8_t>(0xB0 | ch), 0, static_cast<std::uint8_t>(sound->msb)});
                m_audition->send({static_cast<std::uint8_t>(0xB0 | ch), 32, static_cast<std::uint8_t>(sound->lsb)});
                m_audition->send({static_cast<std::uint8_t>(0xC0 | ch), static_cast<std::uint8_t>(sound->program)});
            }
        }
        return m_audition.get();
    }
    catch (const std::exception&) {
        m_audition.reset();
        m_announced.reset();
        return nullptr;
    }
}

void MidiEditorState::previewNotes(const std::vector<formats::ClipNote>& notes)
{
    if (notes.empty())
        return;
    devices::SharedMidiOutput* output = auditionOutput();
    if (!output || !m_services.uiThread) {
        if (!m_closed) {
            setStatus("S'ka dalje MIDI për të dëgjuar akordin.");
            changed();
        }
        return;
    }
    const auto ch = static_cast<std::uint8_t>(trackChannel() & 0x0F);
    const double msPerTick = 60000.0 / (editorTempo() * 384.0);
    std::weak_ptr<bool> alive = m_alive;
    auto sendLater = [this, alive](double ms, devices::MidiMessage message) {
        m_services.uiThread->startOneShot(std::chrono::milliseconds(std::llround(ms)), [this, alive, message] {
            const std::shared_ptr<bool> living = alive.lock();
            if (living && *living && m_audition && !m_audition->released())
                m_audition->send(message);
        });
    };
    for (const formats::ClipNote& note : notes) {
        const auto pitch = static_cast<std::uint8_t>(std::clamp(note.pitch, 0, 127));
        sendLater(static_cast<double>(note.start) * msPerTick,
                  {static_cast<std::uint8_t>(0x90 | ch), pitch,
                   static_cast<std::uint8_t>(std::clamp(note.velocity, 1, 127))});
        sendLater(static_cast<double>(note.start + note.length) * msPerTick,
                  {static_cast<std::uint8_t>(0x80 | ch), pitch, 64});
    }
}

formats::MidiFile MidiEditorState::clipAsMidiFile() const
{
    formats::MidiFile file;
    file.format = 1;
    file.division = 384;
    formats::MidiTrack track;
    track.events.push_back({0, 0xFF, {meterNumerator, exponentAtLeast(meterDenominator), 24, 8}, 0x58});
    const int ch = isDrumTrack() ? 9 : 0;
    if (const std::optional<formats::SoundAddress> sound = selectedTrackSound()) {
        track.events.push_back({0, 0xB0 | ch, {0, sound->msb}});
        track.events.push_back({0, 0xB0 | ch, {32, sound->lsb}});
        track.events.push_back({0, 0xC0 | ch, {sound->program}});
    }
    std::int64_t length = 0;
    if (clip) {
        length = clip->length;
        for (const EditNote& note : clip->notes) {
            track.events.push_back({note.start, 0x90 | ch, {note.pitch, note.velocity}});
            track.events.push_back({std::min(note.end(), clip->length), 0x80 | ch, {note.pitch, 64}});
        }
    }
    // Note-offs before note-ons at one tick: a note repeated where the last one ends is not cut short.
    track.events = formats::stableSortEvents(std::move(track.events));
    track.events.push_back({std::max(length, track.events.back().tick), 0xFF, {}, 0x2F});
    file.tracks.push_back(std::move(track));
    return file;
}

bool MidiEditorState::confirmDiscard()
{
    if (!hasUnappliedChanges)
        return true;
    if (!m_services.interaction)
        return false;
    shell::Question question;
    question.key = "rollDiscard";
    question.kind = shell::MessageKind::warning;
    question.title = "Ndryshime të pazbatuara";
    question.text = "Ndryshimet në këtë pattern s'janë zbatuar te stili. Të hidhen?";
    question.choices = {{"rollDiscardCancel", "Anulo"}, {"rollDiscardDrop", "Hidhi"}};
    question.escapeChoice = "rollDiscardCancel";
    return shell::confirm(*m_services.interaction, question, "rollDiscardDrop");
}

void MidiEditorState::chooseElement(int element)
{
    if (!confirmDiscard())
        return;
    elementIndex = element;
    variationIndex = 0;
    patternIndex = 0;
    loadClip();
}

void MidiEditorState::chooseTrack(int track)
{
    if (!confirmDiscard())
        return;
    trackIndex = track;
    patternIndex = 0;
    loadClip();
}

void MidiEditorState::chooseChordVariation(int variation)
{
    if (!confirmDiscard())
        return;
    variationIndex = variation;
    patternIndex = 0;
    loadClip();
}

void MidiEditorState::choosePattern(int pattern)
{
    if (!confirmDiscard())
        return;
    patternIndex = pattern;
    loadClip();
}

// --- applying to the style ---

void MidiEditorState::setStatusFromError(const std::exception& e)
{
    // An argument error reads as its message; a format error's text form already names its kind; a failure of the
    // system under a file reads in the user's words.
    if (const auto* midi = dynamic_cast<const formats::MidiFormatException*>(&e)) {
        setStatus(midi->source(), shell::TextParams(midi->params().begin(), midi->params().end()));
        return;
    }
    const shell::FailureText failure = shell::describeFailure(e);
    setStatus(failure.source, failure.params);
}

void MidiEditorState::applyToStyle()
{
    if (!clip || isReadOnly())
        return;
    if (isPa5x())
        applyPa5x();
    else
        applyPa4x();
    changed();
}

void MidiEditorState::applyToWholeElement(const std::string& label, const StyleOperation& operation)
{
    if (isPa5x() || isReadOnly() || !m_page.workspace || !currentStyleItem() || !currentStyleModel())
        return;
    if (hasUnappliedChanges) {
        applyToStyle();
        // A clip that could not be written back would be lost by the reload: its message stays instead.
        if (hasUnappliedChanges)
            return;
    }
    MidiEditorContext* context = m_page.context;
    try {
        const formats::KorfItem* current = currentStyleItem();
        const std::shared_ptr<const formats::SetStyle> style = currentStyleModel();
        if (!current || !style || style->elements.empty())
            return;
        const formats::StyleElement& element =
            style->elements[static_cast<std::size_t>(clampIndex(elementIndex, style->elements.size()))];
        formats::KorfItem item = *current;
        for (const int index : style_ops::chordVariationIndexes(element))
            item = operation(item, index);
        const std::string elementName = currentElementName();
        if (item.sharesEntriesWith(*current)) {
            setStatus("Asgjë s'ndryshoi.");
            changed();
            return;
        }
        if (context)
            context->busy = true;
        m_page.workspace->commitStyleEdit(
            m_page.bank, m_page.slot, item,
            merge::StepLabel(label).then(" {e}: \"{style}\"", {{"e", elementName}, {"style", styleName()}}));
        if (context)
            context->busy = false;
        loadClip();
        setStatus("U krye te gjithë elementi {e}, të gjitha track-et.", {{"e", elementName}});
    }
    catch (const std::exception& e) {
        if (context)
            context->busy = false;
        setStatusFromError(e);
    }
    changed();
}

void MidiEditorState::changeMeter(int numerator, int denominator)
{
    meterNumerator = numerator;
    meterDenominator = denominator;
    if (isReadOnly()) {
        changed();
        return;
    }
    MidiEditorContext* context = m_page.context;
    try {
        if (isPa5x()) {
            m_page.kstSource->store(formats::writeKstTimeSignature(m_page.kstSource->bytes(), currentElementName(),
                                                                   numerator, denominator));
        }
        else {
            if (m_page.bank.empty() || !m_page.workspace) {
                changed();
                return;
            }
            if (context)
                context->busy = true;
            m_page.workspace->commitMeterChange(m_page.bank, m_page.slot, elementIndex, numerator, denominator);
            if (context)
                context->busy = false;
        }
        setStatus("Metri {m} u ruajt te elementi {e}. Gjatësia e pattern-it nuk ndryshon.",
                  {{"m", std::to_string(numerator) + "/" + std::to_string(denominator)}, {"e", currentElementName()}});
    }
    catch (const std::exception& e) {
        if (context)
            context->busy = false;
        setStatusFromError(e);
    }
    changed();
}

void MidiEditorState::applyPa4x()
{
    const formats::KorfItem* item = currentStyleItem();
    if (!item && m_page.workspace && m_page.workspace->setA().document) {
        // The slot was emptied while the clip was open: say so, and keep the clip with its changes.
        setStatus(merge::emptySlotMessage(m_page.bank, m_page.slot));
        return;
    }
    const std::shared_ptr<const formats::SetStyle> style = currentStyleModel();
    if (!item || !style || !m_page.workspace)
        return;
    const auto variations = chordVariations();
    if (variations.empty())
        return;
    MidiEditorContext* context = m_page.context;
    try {
        const formats::StyleElement& element =
            style->elements[static_cast<std::size_t>(clampIndex(elementIndex, style->elements.size()))];
        const int v = clampIndex(variationIndex, variations.size());
        const int cvNumber = variations[static_cast<std::size_t>(v)]->number;
        formats::KorfItem updated = *item;
        if (!editedPattern) {
            const std::vector<int> indexes = style_ops::chordVariationIndexes(element);
            const int index =
                indexes.empty() ? cvNumber : indexes[static_cast<std::size_t>(clampIndex(v, indexes.size()))];
            updated = style_ops::writeTrackNotes(*item, elementIndex, index, trackIndex, clip->value());
        }
        else {
            // The same pattern may sit on the track more than once: the loaded one is its k-th use.
            const auto refs = patternRefs();
            const int p = clampIndex(patternIndex, refs.size());
            int occurrence = 0;
            for (int j = 0; j < p && j < static_cast<int>(refs.size()); ++j)
                if (refs[static_cast<std::size_t>(j)].pattern == *editedPattern)
                    ++occurrence;
            updated = style_ops::writePattern(*item, elementIndex, cvNumber, trackIndex, *editedPattern, occurrence,
                                              style_ops::patternFromEditorTrack(clip->value()));
        }
        if (context)
            context->busy = true;
        m_page.workspace->commitStyleEdit(
            m_page.bank, m_page.slot, updated,
            merge::StepLabel("MIDI Editor: \"{style}\" {e} {t}",
                             {{"style", styleName()}, {"e", currentElementName()}, {"t", currentTrackName()}}));
        if (context)
            context->busy = false;
    }
    catch (const std::exception& e) {
        if (context)
            context->busy = false;
        setStatusFromError(e);
        return;
    }
    hasUnappliedChanges = false;
    const std::optional<formats::ChordVariationRef> ref = currentPatternRef();
    editedPattern = ref ? std::optional<int>(ref->pattern) : std::nullopt;
    setStatus("Pattern-i {n} u zbatua te stili. Zhbëj me Undo.",
              {{"n", editedPattern ? std::to_string(*editedPattern) : std::string("?")}});
}

void MidiEditorState::applyPa5x()
{
    const formats::KstClip* track = currentKstTrack();
    if (!track)
        return;
    try {
        const formats::SharedBytes bytes =
            formats::writeKstElementNotes(m_page.kstSource->bytes(), currentElementName(), track->name(),
                                          style_ops::shiftEditorTrack(clip->value(), clipOffset));
        const std::string trackName = currentTrackName();
        const std::string elementName = currentElementName();
        m_page.kstSource->store(bytes);
        hasUnappliedChanges = false;
        setStatus("U zbatua te stili: {t}, {e}. Për ta ruajtur në PC përdor Save.",
                  {{"t", trackName}, {"e", elementName}});
    }
    catch (const std::exception& e) {
        setStatusFromError(e);
    }
}

// --- geometry ---

double MidiEditorState::canvasHeight() const
{
    return drumRows ? static_cast<double>(drumRows->size()) * drumRowHeight() : 128 * rowHeight;
}

double MidiEditorState::canvasWidth() const
{
    return static_cast<double>(clip ? clip->length : 0) * pixelsPerTick + 1;
}

double MidiEditorState::rowTop(int pitch) const
{
    if (!drumRows)
        return (127 - pitch) * rowHeight;
    const auto found = drumRowOf.find(pitch);
    return (found == drumRowOf.end() ? 0 : found->second) * drumRowHeight();
}

int MidiEditorState::pitchAt(double y) const
{
    if (!drumRows)
        return std::clamp(127 - static_cast<int>(std::floor(y / rowHeight)), 0, 127);
    if (drumRows->empty())
        return 0;
    const int row =
        std::clamp(static_cast<int>(std::floor(y / drumRowHeight())), 0, static_cast<int>(drumRows->size()) - 1);
    return (*drumRows)[static_cast<std::size_t>(row)];
}

std::int64_t MidiEditorState::snapTick(std::int64_t tick, bool altHeld) const
{
    if (gridTicks <= 1 || altHeld)
        return tick;
    switch (snapMode) {
    case SnapMode::off:
        return tick;
    case SnapMode::events:
        return snapToNoteEdges(tick, notesUnderDrag());
    case SnapMode::smart:
        return smartSnap(tick);
    case SnapMode::grid:
    case SnapMode::relative:
        break;
    }
    return roundTicks(static_cast<double>(tick) / gridTicks) * gridTicks;
}

std::set<NoteId> MidiEditorState::notesUnderDrag() const
{
    // The edges of a note that moves with the pointer would catch it at every step.
    std::set<NoteId> out;
    if (dragPhase == DragPhase::move || dragPhase == DragPhase::resize || dragPhase == DragPhase::resizeLeft) {
        for (const auto& entry : dragOriginals)
            out.insert(entry.first);
        if (anchorNote)
            out.insert(*anchorNote);
    }
    else if (dragPhase == DragPhase::draw && drawnNote)
        out.insert(*drawnNote);
    return out;
}

std::int64_t MidiEditorState::smartSnap(std::int64_t tick) const
{
    const std::int64_t steps[] = {gridTicks, gridTicks / 2, gridTicks * 2 / 3, 48, 64};
    for (const std::int64_t s : steps) {
        if (s < 12)
            continue;
        const std::int64_t m = roundTicks(static_cast<double>(tick) / static_cast<double>(s));
        if (static_cast<double>(std::llabs(s * m - tick)) * pixelsPerTick <= 7)
            return s * m;
    }
    return roundTicks(static_cast<double>(tick) / 24) * 24;
}

std::int64_t MidiEditorState::snapToNoteEdges(std::int64_t tick, const std::set<NoteId>& skipped) const
{
    if (!clip)
        return tick;
    double best = 10 / pixelsPerTick;
    std::int64_t result = tick;
    for (const EditNote& note : clip->notes) {
        if (skipped.contains(note.id))
            continue;
        for (const std::int64_t edge : {note.start, note.end()}) {
            const double distance = static_cast<double>(std::llabs(edge - tick));
            if (distance < best) {
                best = distance;
                result = edge;
            }
        }
    }
    return result;
}

std::array<double, 4> MidiEditorState::noteRect(const EditNote& n) const
{
    const double left = static_cast<double>(n.start) * pixelsPerTick;
    const double width = std::max(static_cast<double>(n.length) * pixelsPerTick, 3.0);
    return {left, rowTop(n.pitch), left + width, rowTop(n.pitch) + laneRowHeight()};
}

const EditNote* MidiEditorState::noteAt(double x, double y) const
{
    if (!clip)
        return nullptr;
    const auto rectOf = [this](const EditNote& n) { return noteRect(n); };
    for (auto it = clip->notes.rbegin(); it != clip->notes.rend(); ++it) {
        const auto [l, t, r, b] = rectOf(*it);
        if (x >= l && x < r && y >= t && y < b)
            return &*it;
    }
    if (!touchInput)
        return nullptr;
    const double margin = 12;
    const EditNote* best = nullptr;
    double bestDistance = 0;
    for (const EditNote& note : clip->notes) {
        const auto [l, t, r, b] = rectOf(note);
        if (!(x >= l - margin && x < r + margin && y >= t - margin && y < b + margin))
            continue;
        const double dx = x < l ? l - x : (x >= r ? x - r : 0);
        const double dy = y < t ? t - y : (y >= b ? y - b : 0);
        const double distance = dx + 2 * dy;
        if (!best || distance < bestDistance) {
            best = &note;
            bestDistance = distance;
        }
    }
    return best;
}

void MidiEditorState::rebuildDrumRows()
{
    drumRowOf.clear();
    if (!isDrumTrack() || !drumMapView) {
        drumRows.reset();
        return;
    }
    if (clip)
        for (const EditNote& note : clip->notes)
            knownDrumPitches.insert(note.pitch);
    if (knownDrumPitches.empty())
        knownDrumPitches = {36, 38, 42, 46};
    std::set<int> pitches = knownDrumPitches;
    for (const auto& [ghost, colour] : ghostClips())
        for (const EditNote& note : ghost->notes)
            pitches.insert(note.pitch);
    if (allDrumKeys) {
        for (int p = 24; p <= 96; ++p)
            pitches.insert(p);
        if (const std::optional<DrumKitNames>& kit = drumKitKeyNames())
            for (const auto& [pitch, name] : kit->keys)
                pitches.insert(pitch);
    }
    drumRows = std::vector<int>(pitches.rbegin(), pitches.rend());
    for (std::size_t j = 0; j < drumRows->size(); ++j)
        drumRowOf[(*drumRows)[j]] = static_cast<int>(j);
}

// --- zoom, fit and scrolling ---

void MidiEditorState::zoomTo(std::optional<double> focusX, double factor)
{
    const double zoom = std::clamp(factor * pixelsPerTick, kMinPixelsPerTick, kMaxPixelsPerTick);
    if (zoom == pixelsPerTick)
        return;
    if (horizontal.attached) {
        const double offset = pendingHorizontalOffset.value_or(horizontal.offset);
        const double focus = focusX.value_or(horizontal.viewport / 2 + offset);
        pendingHorizontalOffset = std::max(0.0, focus / pixelsPerTick * zoom - (focus - offset));
        // The pointer stays over the same tick, so the hover follows the content it points at.
        if (focusX && hoverPosition)
            hoverPosition->x = *focusX / pixelsPerTick * zoom;
    }
    pixelsPerTick = zoom;
    changed();
}

void MidiEditorState::zoomHorizontalStep(bool in)
{
    pixelsPerTick = std::clamp(in ? pixelsPerTick * 1.25 : pixelsPerTick / 1.25, kMinPixelsPerTick, kMaxPixelsPerTick);
    changed();
}

void MidiEditorState::zoomVertical(double delta)
{
    const double v = vertical.attached ? vertical.viewport : 0;
    std::optional<double> centre;
    if (vertical.attached && canvasHeight() > 0)
        centre = (vertical.offset + v / 2) / canvasHeight();
    const double step = delta < 0 && rowHeight <= 6 ? delta / 2 : delta;
    rowHeight = std::clamp(rowHeight + step, kMinRowHeight, kMaxRowHeight);
    if (centre)
        pendingVerticalOffset = std::max(0.0, *centre * canvasHeight() - v / 2);
    changed();
}

void MidiEditorState::fitAllNotes()
{
    if (!clip || !horizontal.attached || !vertical.attached)
        return;
    std::vector<int> pitches;
    for (const EditNote& note : clip->notes)
        pitches.push_back(note.pitch);
    for (const auto& [ghost, colour] : ghostClips())
        for (const EditNote& note : ghost->notes)
            pitches.push_back(note.pitch);
    if (clip->length > 0)
        pixelsPerTick = std::clamp((horizontal.viewport - 2) / static_cast<double>(clip->length), kMinPixelsPerTick,
                                   kMaxPixelsPerTick);
    if (!pitches.empty()) {
        const auto [low, high] = std::minmax_element(pitches.begin(), pitches.end());
        const double rows = drumRows ? static_cast<double>(drumRows->size()) : *high - *low + 3;
        double x = vertical.viewport / rows;
        if (drumRows)
            x = x > 13 ? x - 8 : x / 1.6;
        rowHeight = std::clamp(x, kMinRowHeight, kMaxRowHeight);
    }
    setStatus("Të gjitha notat në pamje.");
    pendingHorizontalOffset = 0.0;
    double top = 0;
    if (!pitches.empty()) {
        top = rowTop(pitches.front()) - rowHeight;
        for (const int p : pitches)
            top = std::min(top, rowTop(p) - rowHeight);
    }
    pendingVerticalOffset = std::max(0.0, top);
    changed();
}

bool MidiEditorState::handleWheel(double dy, bool ctrl, bool shift, std::optional<double> hoverX)
{
    if (!ctrl)
        return false;
    if (dy == 0)
        return true;
    if (shift)
        zoomVertical(dy >= 0 ? -2 : 2);
    else
        zoomTo(hoverX, dy >= 0 ? 1 / 1.15 : 1.15);
    return true;
}

void MidiEditorState::fitToClip()
{
    fitRequested = false;
    if (!clip || !horizontal.attached || !vertical.attached)
        return;
    if (clip->length > 0) {
        const double f = (horizontal.viewport - 2) / static_cast<double>(clip->length);
        if (f > pixelsPerTick)
            pixelsPerTick = std::clamp(f, kMinPixelsPerTick, kMaxPixelsPerTick);
    }
    rebuildDrumRows();
    const std::optional<std::pair<int, int>> range = clip->pitchRange();
    double offset = 0;
    if (!drumRows) {
        const int c = range ? (range->first + range->second) / 2 : 60;
        offset = (127 - c) * rowHeight - vertical.viewport / 2;
    }
    else if (range) {
        offset = rowTop(range->second) - 2 * drumRowHeight();
    }
    pendingVerticalOffset = std::max(0.0, offset);
    changed();
}

// --- the event list ---

std::vector<const EditNote*> MidiEditorState::eventRows() const
{
    std::vector<const EditNote*> rows;
    if (!clip)
        return rows;
    for (const EditNote& note : clip->notes)
        rows.push_back(&note);
    std::stable_sort(rows.begin(), rows.end(), [](const EditNote* a, const EditNote* b) {
        return a->start != b->start ? a->start < b->start : a->pitch < b->pitch;
    });
    return rows;
}

bool MidiEditorState::editEventCell(NoteId id, EventColumn column, const std::string& text)
{
    if (!clip || isReadOnly() || !clip->find(id))
        return false;
    const std::optional<int> value = parseWholeNumber(text);
    if (!value)
        return false;
    pushUndo();
    EditNote& note = *clip->find(id);
    const std::int64_t length = std::max<std::int64_t>(1, clip->length);
    switch (column) {
    case EventColumn::tick:
        note.start = std::clamp<std::int64_t>(*value, 0, length - 1);
        // The note stays inside the clip, as after every other edit.
        note.length = std::clamp<std::int64_t>(note.length, 1, length - note.start);
        break;
    case EventColumn::velocity:
        note.velocity = std::clamp(*value, 1, 127);
        break;
    case EventColumn::length:
        note.length = std::clamp<std::int64_t>(*value, 1, length - note.start);
        break;
    }
    if (clip->sameContent(undoStack.back()))
        dropUnchangedSnapshot();
    changed();
    return true;
}

void MidiEditorState::selectOnly(NoteId id)
{
    const EditNote* note = clip ? clip->find(id) : nullptr;
    if (!note)
        return;
    selection = {id};
    cursorTick = note->start;
    changed();
}

// --- the toolbar ---

void MidiEditorState::togglePanel(Panel panel)
{
    openPanel = openPanel == panel ? Panel::none : panel;
    changed();
}

std::vector<std::string> MidiEditorState::patternUsePlaces(int patternNumber) const
{
    std::vector<std::string> places;
    if (isPa5x())
        return places;
    const std::shared_ptr<const formats::SetStyle> style = currentStyleModel();
    if (!style)
        return places;
    for (std::size_t j = 0; j < style->elements.size() && j < kPa4xElementNames.size(); ++j) {
        const formats::StyleElement& element = style->elements[j];
        const bool several = element.chordVariations.size() >= 2;
        for (std::size_t k = 0; k < element.chordVariations.size(); ++k)
            for (const formats::ChordVariationRef& ref : element.chordVariations[k].refs) {
                if (ref.pattern != patternNumber)
                    continue;
                std::string place = kPa4xElementNames[j];
                if (several)
                    place += " CV" + std::to_string(k + 1);
                place +=
                    " " + (ref.track < kPa4xTrackNames.size() ? kPa4xTrackNames[ref.track] : std::to_string(ref.track));
                places.push_back(std::move(place));
            }
    }
    return places;
}

std::pair<std::string, shell::TextParams> MidiEditorState::clipSummary() const
{
    if (!clip)
        return {};
    char bars[32];
    std::snprintf(bars, sizeof bars, "%.1f",
                  static_cast<double>(clip->length) / static_cast<double>(std::max<std::int64_t>(1, barTicks())));
    shell::TextParams params{{"n", std::to_string(clip->notes.size())}, {"b", bars}};
    if (!editedPattern)
        return {"{n} nota, {b} masa", params};
    params.emplace_back("p", std::to_string(*editedPattern));
    return {"Pattern {p}: {n} nota, {b} masa", params};
}

} // namespace brovane::midi_editor

// --- quantize ---

namespace brovane::midi_editor {

QuantizeSettings MidiEditorState::quantizeSettings() const
{
    return {gridTicks, tuplet, strength, swing, catchRange, safeRange, rough, quantizeLengths, quantizeControllers};
}

void MidiEditorState::forgetQuantize()
{
    quantizeOn = false;
    originalPositions.clear();
    quantizedPositions.clear();
}

std::vector<NoteId> MidiEditorState::selectedOrAllNotes()
{
    std::vector<NoteId> notes;
    if (!clip)
        return notes;
    if (!selection.empty()) {
        const auto byId = clip->byId();
        for (NoteId id : selection)
            if (byId.contains(id))
                notes.push_back(id);
        if (!notes.empty())
            return notes;
    }
    for (const EditNote& n : clip->notes)
        notes.push_back(n.id);
    return notes;
}

int MidiEditorState::quantizeRemembering(const std::vector<NoteId>& notes)
{
    if (!clip)
        return 0;
    const auto byId = clip->byId();
    for (NoteId id : notes) {
        const auto found = byId.find(id);
        if (found == byId.end())
            continue;
        EditNote* note = found->second;
        const std::pair<std::int64_t, std::int64_t> present{note->start, note->length};
        const auto last = quantizedPositions.find(id);
        if (last == quantizedPositions.end() || last->second != present)
            originalPositions[id] = present;
        else if (!softQuantize) {
            // Start again from where the note was played, so runs with other settings do not pile up.
            const auto original = originalPositions.find(id);
            if (original != originalPositions.end()) {
                note->start = original->second.first;
                note->length = original->second.second;
            }
        }
    }
    const int count = quantizeWith(*clip, notes, quantizeSettings(), roughGenerator);
    for (NoteId id : notes)
        if (const auto found = byId.find(id); found != byId.end())
            quantizedPositions[id] = {found->second->start, found->second->length};
    return count;
}

void MidiEditorState::applyQuantize()
{
    if (!clip || isReadOnly() || gridTicks <= 1)
        return;
    const std::vector<NoteId> notes = selectedOrAllNotes();
    EditClip snapshot = clip->copy();
    const int count = quantizeRemembering(notes);
    const shell::TextParams grid{{"g", noteLengthLabel(gridTicks)}};
    if (count == 0 && !quantizeOn) {
        setStatus("Notat janë tashmë në grilën {g}. Zgjidh një grilë tjetër, për shembull 1/8, dhe provo përsëri.",
                  grid);
        changed();
        return;
    }
    undoStack.push_back(std::move(snapshot));
    if (undoStack.size() > kUndoLimit)
        undoStack.erase(undoStack.begin());
    redoStack.clear();
    quantizeOn = true;
    hasUnappliedChanges = true;
    setStatus("Quantize ON: {n} nota në grilën {g}.", {{"n", std::to_string(count)}, grid[0]});
    changed();
}

void MidiEditorState::requantize()
{
    if (!clip || gridTicks <= 1 || isReadOnly())
        return;
    std::vector<NoteId> notes;
    if (quantizeOn) {
        const auto byId = clip->byId();
        for (const auto& [id, position] : originalPositions)
            if (byId.contains(id))
                notes.push_back(id);
    }
    else
        notes = selectedOrAllNotes();
    const int count = quantizeRemembering(notes);
    quantizeOn = true;
    hasUnappliedChanges = true;
    setStatus("Quantize ON: {n} nota në grilën {g}.",
              {{"n", std::to_string(count)}, {"g", noteLengthLabel(gridTicks)}});
    changed();
}

void MidiEditorState::changeQuantizeSetting(const std::function<void(QuantizeSettings&)>& change)
{
    QuantizeSettings s = quantizeSettings();
    change(s);
    gridTicks = s.grid;
    tuplet = s.tuplet;
    strength = s.strength;
    swing = s.swing;
    catchRange = s.catchRange;
    safeRange = s.safeRange;
    rough = s.rough;
    quantizeLengths = s.lengths;
    quantizeControllers = s.controllers;
    quantizePresetName.reset();
    if (autoApplyQuantize || quantizeOn)
        requantize();
    changed();
}

void MidiEditorState::quantizeOff()
{
    if (!clip || isReadOnly())
        return;
    pushUndo();
    int count = 0;
    const auto byId = clip->byId();
    for (const auto& [id, position] : originalPositions)
        if (const auto found = byId.find(id); found != byId.end()) {
            found->second->start = position.first;
            found->second->length = position.second;
            ++count;
        }
    forgetQuantize();
    if (clip->sameContent(undoStack.back()))
        dropUnchangedSnapshot();
    setStatus("Quantize OFF: {n} nota u kthyen në vendin origjinal.", {{"n", std::to_string(count)}});
    changed();
}

void MidiEditorState::quantizeCommand()
{
    if (gridTicks > 1)
        applyQuantize();
    else {
        setStatus("Zgjidh një grilë (për shembull 1/16) dhe shtyp përsëri Q.");
        changed();
    }
}

void MidiEditorState::toggleQuantize()
{
    if (quantizeOn)
        quantizeOff();
    else if (gridTicks > 1)
        applyQuantize();
    else {
        setStatus("Zgjidh një grilë për Quantize.");
        changed();
    }
}

std::vector<std::string> MidiEditorState::quantizePresetNames() const
{
    std::vector<std::string> names;
    if (!m_services.settings)
        return names;
    const shell::Json presets = m_services.settings->get("quantPresets");
    if (presets.is_object())
        for (const auto& [name, value] : presets.items())
            names.push_back(name);
    return names;
}

bool MidiEditorState::chooseQuantizePreset(const std::string& name)
{
    if (!m_services.settings)
        return false;
    const shell::Json presets = m_services.settings->get("quantPresets");
    if (!presets.is_object() || !presets.contains(name))
        return false;
    const std::optional<QuantizeSettings> preset = QuantizeSettings::fromJson(presets[name]);
    if (!preset)
        return false;
    changeQuantizeSetting([&](QuantizeSettings& s) { s = *preset; });
    quantizePresetName = name;
    changed();
    return true;
}

void MidiEditorState::chooseQuantizeGrid(int ticks)
{
    changeQuantizeSetting([&](QuantizeSettings& s) { s.grid = ticks; });
}

bool MidiEditorState::saveQuantizePreset(const std::string& name)
{
    const std::string trimmed = shell::trimmed(name);
    if (!m_services.settings || trimmed.empty())
        return false;
    shell::Json presets = m_services.settings->get("quantPresets");
    if (!presets.is_object())
        presets = shell::Json::object();
    presets[trimmed] = quantizeSettings().toJson();
    m_services.settings->set("quantPresets", presets);
    m_services.settings->save();
    quantizePresetName = trimmed;
    changed();
    return true;
}

void MidiEditorState::deleteQuantizePreset()
{
    if (!m_services.settings || !quantizePresetName)
        return;
    shell::Json presets = m_services.settings->get("quantPresets");
    if (presets.is_object())
        presets.erase(*quantizePresetName);
    m_services.settings->set("quantPresets", presets);
    m_services.settings->save();
    quantizePresetName.reset();
    changed();
}

// --- note operations ---

std::vector<NoteId> MidiEditorState::targetNotes() const
{
    std::vector<NoteId> notes;
    if (!clip)
        return notes;
    if (!selection.empty()) {
        for (NoteId id : selection)
            if (clip->find(id))
                notes.push_back(id);
        return notes;
    }
    for (const EditNote& n : clip->notes)
        notes.push_back(n.id);
    return notes;
}

void MidiEditorState::editTargetNotes(const std::function<void(EditNote&)>& change)
{
    if (!clip || isReadOnly() || clip->notes.empty())
        return;
    const std::vector<NoteId> notes = targetNotes();
    pushUndo();
    const auto byId = clip->byId();
    for (NoteId id : notes)
        if (const auto found = byId.find(id); found != byId.end())
            change(*found->second);
    // A step at its limit (pitch 127, velocity 1) changes nothing and leaves no step.
    if (clip->sameContent(undoStack.back()))
        dropUnchangedSnapshot();
    changed();
}

void MidiEditorState::stepVelocity(int delta)
{
    editTargetNotes([delta](EditNote& n) { n.velocity = std::clamp(n.velocity + delta, 1, 127); });
}

void MidiEditorState::stepSemitone(int delta)
{
    editTargetNotes([delta](EditNote& n) { n.pitch = std::clamp(n.pitch + delta, 0, 127); });
}

void MidiEditorState::shiftByGrid(int direction)
{
    if (!clip)
        return;
    const std::int64_t step = (gridTicks > 1 ? gridTicks : 96) * direction;
    const std::int64_t length = clip->length;
    editTargetNotes([step, length](EditNote& n) {
        n.start = std::clamp<std::int64_t>(n.start + step, 0, std::max<std::int64_t>(0, length - 1));
        n.length = std::max<std::int64_t>(1, std::min(n.length, length - n.start));
    });
}

void MidiEditorState::setSelectionVelocity(double value)
{
    if (!clip || isReadOnly() || selection.empty())
        return;
    const int velocity = std::clamp(static_cast<int>(std::lround(value)), 1, 127);
    if (!noteDragRunning && velocityGestureStep != undoStack.size()) {
        pushUndo();
        velocityGestureStep = undoStack.size();
    }
    for (EditNote& n : clip->notes)
        if (selection.contains(n.id))
            n.velocity = velocity;
    changed();
}

int MidiEditorState::velocityDialogStart() const
{
    const std::vector<NoteId> notes = targetNotes();
    if (notes.empty())
        return 100;
    return clip->find(notes.front())->velocity;
}

bool MidiEditorState::applyVelocityText(const std::string& text)
{
    if (!clip || isReadOnly())
        return false;
    const std::string trimmedText = shell::trimmed(text);
    long long value = 0;
    const char* first = trimmedText.data();
    const char* last = first + trimmedText.size();
    const auto [end, error] = std::from_chars(first, last, value);
    if (trimmedText.empty() || error != std::errc{} || end != last)
        return false;
    const int velocity = static_cast<int>(std::clamp<long long>(value, 1, 127));
    editTargetNotes([velocity](EditNote& n) { n.velocity = velocity; });
    return true;
}

void MidiEditorState::copyNotes()
{
    const std::vector<NoteId> notes = targetNotes();
    if (notes.empty())
        return;
    std::int64_t earliest = std::numeric_limits<std::int64_t>::max();
    for (NoteId id : notes)
        earliest = std::min(earliest, clip->find(id)->start);
    clipboard.clear();
    for (NoteId id : notes) {
        formats::ClipNote copy = clip->find(id)->value();
        copy.start -= earliest;
        clipboard.push_back(copy);
    }
    setStatus("{n} nota u kopjuan", {{"n", std::to_string(clipboard.size())}});
    changed();
}

void MidiEditorState::pasteNotes(bool atKey)
{
    if (!clip || isReadOnly() || clipboard.empty() || (atKey && !pasteKey))
        return;
    std::set<int> pitches;
    int top = 0;
    for (const formats::ClipNote& n : clipboard) {
        pitches.insert(n.pitch);
        top = std::max(top, n.pitch);
    }
    pushUndo();
    const std::int64_t length = clip->length;
    std::set<NoteId> added;
    for (const formats::ClipNote& n : clipboard) {
        formats::ClipNote placed = n;
        placed.start = n.start + pastePosition;
        if (placed.start >= length || placed.start < 0)
            continue;
        placed.length = std::max<std::int64_t>(1, std::min(n.length, length - placed.start));
        if (atKey)
            placed.pitch = pitches.size() == 1 ? *pasteKey : std::clamp(n.pitch + *pasteKey - top, 0, 127);
        EditNote note = EditNote::from(placed);
        added.insert(note.id);
        clip->notes.push_back(note);
    }
    if (atKey && drumRows && drumMapView)
        knownDrumPitches.insert(*pasteKey);
    if (added.empty())
        dropUnchangedSnapshot();
    else
        selection = added;
    setStatus("{n} nota u ngjitën", {{"n", std::to_string(added.size())}});
    changed();
}

void MidiEditorState::deleteSelected()
{
    if (!clip || isReadOnly() || selection.empty())
        return;
    pushUndo();
    std::erase_if(clip->notes, [&](const EditNote& n) { return selection.contains(n.id); });
    selection.clear();
    if (clip->sameContent(undoStack.back()))
        dropUnchangedSnapshot();
    changed();
}

void MidiEditorState::deleteNotes()
{
    if (!clip || isReadOnly() || clip->notes.empty())
        return;
    if (!selection.empty()) {
        deleteSelected();
        return;
    }
    if (!m_services.interaction)
        return;
    shell::Question question;
    question.key = "rollDeleteAll";
    question.kind = shell::MessageKind::warning;
    question.title = "Fshi gjithë faqen?";
    question.text = "S'ka zgjedhje: do të fshihen {n} nota të kësaj faqeje. Mund ta zhbësh me Ctrl+Z.";
    question.params = {{"n", std::to_string(clip->notes.size())}};
    question.choices = {{"rollDeleteCancel", "Anulo"}, {"rollDeleteOk", "Fshi"}};
    question.escapeChoice = "rollDeleteCancel";
    if (!shell::confirm(*m_services.interaction, question, "rollDeleteOk") || !clip)
        return;
    pushUndo();
    clip->notes.clear();
    changed();
}

void MidiEditorState::cutNotes()
{
    copyNotes();
    deleteSelected();
}

void MidiEditorState::duplicateSelection()
{
    if (!clip || isReadOnly() || selection.empty())
        return;
    std::vector<EditNote> chosen;
    std::int64_t first = std::numeric_limits<std::int64_t>::max();
    std::int64_t last = std::numeric_limits<std::int64_t>::min();
    for (NoteId id : selection)
        if (const EditNote* n = clip->find(id)) {
            chosen.push_back(*n);
            first = std::min(first, n->start);
            last = std::max(last, n->end());
        }
    if (chosen.empty())
        return;
    const std::int64_t span = last - first;
    const std::int64_t offset =
        gridTicks < 2 ? span : gridTicks * ((span + gridTicks - 1) / gridTicks); // whole grids, rounded up
    pushUndo();
    std::set<NoteId> added;
    for (const EditNote& n : chosen) {
        formats::ClipNote copy = n.value();
        copy.start += offset;
        if (copy.start >= clip->length)
            continue;
        copy.length = std::max<std::int64_t>(1, std::min(copy.length, clip->length - copy.start));
        EditNote note = EditNote::from(copy);
        added.insert(note.id);
        clip->notes.push_back(note);
    }
    if (added.empty())
        dropUnchangedSnapshot();
    else
        selection = added;
    setStatus("{n} nota u dyfishuan.", {{"n", std::to_string(added.size())}});
    changed();
}

void MidiEditorState::selectAll()
{
    if (!clip)
        return;
    for (const EditNote& n : clip->notes)
        selection.insert(n.id);
    changed();
}

void MidiEditorState::stepCursor(int direction, bool byBar)
{
    const std::int64_t step = std::max<std::int64_t>(1, byBar ? barTicks() : gridTicks > 1 ? gridTicks : beatTicks());
    const std::int64_t pos = playheadTick();
    const std::int64_t line = step * static_cast<std::int64_t>(std::floor(static_cast<double>(pos) / step));
    std::int64_t next = direction > 0 ? line + step : (pos == line ? line - step : line);
    next = std::max<std::int64_t>(0, next);
    if (clip)
        next = std::min(next, clip->length);
    if (next == cursorTick)
        return;
    cursorTick = next;
    changed();
    if (player && !recorder)
        play();
}

void MidiEditorState::setGridByNumber(int number)
{
    static constexpr int grids[] = {384, 192, 96, 48, 1};
    if (number < 1 || number > 5)
        return;
    gridTicks = grids[number - 1];
    changed();
}

// --- pointer gestures ---

void MidiEditorState::gridPointerDown(int pointer, PointerKind kind, RollPoint at)
{
    hoverPosition = at;
    touchInput = kind != PointerKind::mouse;
    if (kind != PointerKind::touch)
        return;
    touchPointers[pointer] = at;
    if (touchPointers.size() == 2) {
        finishDrag();
        pinchDistance = std::abs(touchPointers.begin()->second.x - std::next(touchPointers.begin())->second.x);
        pinching = true;
    }
}

void MidiEditorState::gridPointerMove(int pointer, RollPoint at)
{
    hoverPosition = at;
    const auto found = touchPointers.find(pointer);
    if (found == touchPointers.end())
        return;
    found->second = at;
    if (touchPointers.size() == 2 && pinchDistance)
        pinchStep();
}

void MidiEditorState::gridPointerUp(int pointer, PointerKind kind)
{
    if (kind != PointerKind::mouse)
        hoverPosition.reset();
    if (touchPointers.erase(pointer) > 0 && touchPointers.size() < 2 && pinching) {
        pinchDistance.reset();
        pinching = false;
    }
}

void MidiEditorState::pinchStep()
{
    RollPoint& first = touchPointers.begin()->second;
    RollPoint& second = std::next(touchPointers.begin())->second;
    double distance = std::abs(first.x - second.x);
    if (distance >= 24 && *pinchDistance >= 24) {
        const double factor = std::clamp(distance / *pinchDistance, 0.8, 1.25);
        // Small movements add up until they pass 2 %.
        if (std::abs(factor - 1) < 0.02)
            return;
        const double before = pixelsPerTick;
        zoomTo((first.x + second.x) / 2, factor);
        const double scale = pixelsPerTick / before;
        first.x *= scale;
        second.x *= scale;
        distance *= scale;
    }
    pinchDistance = distance;
}

void MidiEditorState::finishDrag()
{
    // Nothing under way (a second finger with no drag): nothing to show again.
    if (dragPhase == DragPhase::none && !pressPoint && dragOriginals.empty() && velocityOriginals.empty())
        return;
    if (dragPhase == DragPhase::band && pressPoint && dragPoint && clip) {
        const double left = std::min(pressPoint->x, dragPoint->x);
        const double right = std::max(pressPoint->x, dragPoint->x);
        const double top = std::min(pressPoint->y, dragPoint->y);
        const double bottom = std::max(pressPoint->y, dragPoint->y);
        if (right - left > 3 || bottom - top > 3)
            for (const EditNote& n : clip->notes) {
                const auto [l, t, r, b] = noteRect(n);
                if (right > l && left < r && bottom > t && top < b)
                    selection.insert(n.id);
            }
    }
    if (dragPhase == DragPhase::shape)
        writeShapeNotes();
    if (dragPhase == DragPhase::velocity && clip && !velocityOriginals.empty()) {
        const bool unchanged = std::ranges::all_of(velocityOriginals, [&](const auto& entry) {
            const EditNote* n = clip->find(entry.first);
            return !n || n->velocity == entry.second;
        });
        if (unchanged)
            dropUnchangedSnapshot();
    }
    velocityOriginals.clear();
    if ((dragPhase == DragPhase::move || dragPhase == DragPhase::resize || dragPhase == DragPhase::resizeLeft) &&
        clip && !undoStack.empty() && clip->notes.size() == undoStack.back().notes.size()) {
        const bool unchanged = std::ranges::all_of(dragOriginals, [&](const auto& entry) {
            const EditNote* n = clip->find(entry.first);
            return !n || std::tuple(n->start, n->pitch, n->length) == entry.second;
        });
        if (unchanged)
            dropUnchangedSnapshot();
    }
    dragPhase = DragPhase::none;
    pressPoint.reset();
    dragPoint.reset();
    dragOriginals.clear();
    anchorNote.reset();
    drawnNote.reset();
    dragStarted = false;
    copyDrag = false;
    noteDragRunning = false;
    changed();
}

double drawFormCurve(DrawForm form, double x)
{
    switch (form) {
    case DrawForm::parabola:
        return x * x;
    case DrawForm::sine:
        return 0.5 - 0.5 * std::cos(2 * std::numbers::pi * x);
    case DrawForm::triangle:
        return 1 - std::abs(2 * x - 1);
    case DrawForm::square:
        return x < 0.5 ? 0 : 1;
    default:
        return x;
    }
}

std::optional<std::vector<RollPoint>> MidiEditorState::shapePreviewPoints() const
{
    if (dragPhase != DragPhase::shape || !pressPoint || !dragPoint)
        return std::nullopt;
    const RollPoint a = *pressPoint;
    const RollPoint b = *dragPoint;
    std::vector<RollPoint> points;
    for (int j = 0; j <= 48; ++j) {
        const double r = a.x > b.x ? 1 - j / 48.0 : j / 48.0;
        points.push_back(
            {std::min(a.x, b.x) + std::abs(b.x - a.x) * j / 48.0, a.y + drawFormCurve(drawForm, r) * (b.y - a.y)});
    }
    return points;
}

void MidiEditorState::writeShapeNotes()
{
    if (!clip || isReadOnly() || !pressPoint || !dragPoint)
        return;
    const std::int64_t last = std::max<std::int64_t>(0, clip->length - 1);
    const auto tickOf = [&](const RollPoint& p) {
        return std::clamp<std::int64_t>(snapTick(static_cast<std::int64_t>(std::floor(p.x / pixelsPerTick))), 0, last);
    };
    pushUndo();
    const std::int64_t step = gridTicks > 1 ? gridTicks : 96;
    const std::int64_t length = drawLength >= 1 ? drawLength : step;
    const DrawForm form = drawForm;
    const std::vector<EditNote> added =
        clip->addShapeNotes([form](double u) { return drawFormCurve(form, u); }, tickOf(*pressPoint),
                            tickOf(*dragPoint), pitchAt(pressPoint->y), pitchAt(dragPoint->y), step, length);
    selection.clear();
    for (const EditNote& n : added)
        selection.insert(n.id);
    setStatus("{n} nota u shkruan.", {{"n", std::to_string(added.size())}});
}

NoteEdge MidiEditorState::edgeAt(const EditNote& note, RollPoint at) const
{
    const double drawn = static_cast<double>(note.length) * pixelsPerTick;
    const double k = std::min(touchInput ? 20.0 : 8.0, drawn / 3);
    const double left = static_cast<double>(note.start) * pixelsPerTick;
    const double right = static_cast<double>(note.end()) * pixelsPerTick;
    if (right - at.x < k)
        return NoteEdge::right;
    if (at.x - left < k)
        return NoteEdge::left;
    return NoteEdge::none;
}

bool MidiEditorState::updateHoverHandle(RollPoint at)
{
    hoverPosition = at;
    std::optional<std::pair<NoteId, bool>> handle;
    if (clip && !isReadOnly() && (tool == RollTool::select || tool == RollTool::draw))
        if (const EditNote* note = noteAt(at.x, at.y)) {
            const auto [l, t, r, b] = noteRect(*note);
            if (at.x >= l - 2 && at.x <= r + 2 && at.y >= t - 2 && at.y <= b + 2) {
                const NoteEdge edge = edgeAt(*note, at);
                if (edge != NoteEdge::none)
                    handle = std::pair{note->id, edge == NoteEdge::right};
            }
        }
    if (handle == hoverHandle)
        return false;
    hoverHandle = handle;
    changed();
    return true;
}

bool MidiEditorState::hoverExit()
{
    hoverPosition.reset();
    if (!hoverHandle)
        return false;
    hoverHandle.reset();
    changed();
    return true;
}

void MidiEditorState::addNoteAt(RollPoint at)
{
    if (!clip || isReadOnly() || tool != RollTool::select || noteAt(at.x, at.y))
        return;
    pushUndo();
    const std::int64_t last = std::max<std::int64_t>(0, clip->length - 1);
    const std::int64_t start =
        std::clamp<std::int64_t>(snapTick(static_cast<std::int64_t>(std::floor(at.x / pixelsPerTick))), 0, last);
    const std::int64_t wanted = drawLength >= 1 ? drawLength : gridTicks > 1 ? gridTicks : 96;
    EditNote note = EditNote::from(
        {start, std::max<std::int64_t>(1, std::min(wanted, clip->length - start)), pitchAt(at.y), 100, 64});
    clip->notes.push_back(note);
    selection = {note.id};
    changed();
}

void MidiEditorState::paintVelocities(RollPoint at, bool start, double laneHeight)
{
    if (!clip || isReadOnly())
        return;
    if (start)
        laneStepPushed = false;
    const int velocity =
        std::clamp(static_cast<int>(std::lround((1 - at.y / std::max(1.0, laneHeight)) * 127)), 1, 127);
    const auto candidate = [&](const EditNote& n) { return selection.empty() || selection.contains(n.id); };
    if (tool == RollTool::draw && drawForm != DrawForm::normal && drawForm != DrawForm::paint) {
        // A ramp along the form's curve from where the drag started.
        if (start || !laneAnchor) {
            laneAnchor = at;
            pushUndo();
            laneStepPushed = true;
            return;
        }
        const double lo = std::min(laneAnchor->x, at.x) / pixelsPerTick;
        const double hi = std::max(laneAnchor->x, at.x) / pixelsPerTick;
        if (!(lo < hi))
            return;
        const auto velocityAt = [&](double y) {
            return std::clamp(static_cast<int>(std::lround((1 - y / std::max(1.0, laneHeight)) * 127)), 1, 127);
        };
        const int v0 = velocityAt(laneAnchor->y);
        const int v1 = velocityAt(at.y);
        for (EditNote& n : clip->notes) {
            const auto startTick = static_cast<double>(n.start);
            if (!candidate(n) || startTick < lo || startTick > hi)
                continue;
            double m = (startTick - lo) / (hi - lo);
            if (laneAnchor->x > at.x)
                m = 1 - m;
            n.velocity = std::clamp(static_cast<int>(std::lround(drawFormCurve(drawForm, m) * (v1 - v0) + v0)), 1, 127);
        }
        changed();
        return;
    }
    const double tick = at.x / pixelsPerTick;
    const EditNote* nearest = nullptr;
    double nearestDistance = 0;
    for (const EditNote& n : clip->notes) {
        if (!candidate(n))
            continue;
        const double distance = std::abs(static_cast<double>(n.start) - tick);
        if (!nearest || distance < nearestDistance) {
            nearest = &n;
            nearestDistance = distance;
        }
    }
    if (!nearest || nearestDistance * pixelsPerTick > 12)
        return;
    const NoteId chosen = nearest->id;
    const bool chosenSelected = selection.contains(chosen);
    if (!laneStepPushed) {
        pushUndo();
        laneStepPushed = true;
    }
    for (EditNote& n : clip->notes)
        if (chosenSelected ? selection.contains(n.id) : n.id == chosen)
            n.velocity = velocity;
    changed();
}

void MidiEditorState::endVelocityLaneDrag()
{
    laneAnchor.reset();
    laneStepPushed = false;
    velocityGestureStep.reset();
}

void MidiEditorState::deletePitchNotes(int pitch)
{
    if (!clip || isReadOnly())
        return;
    pushUndo();
    std::erase_if(clip->notes, [&](const EditNote& n) {
        if (n.pitch != pitch)
            return false;
        selection.erase(n.id);
        return true;
    });
    if (clip->sameContent(undoStack.back()))
        dropUnchangedSnapshot();
    changed();
}

void MidiEditorState::movePitchNotes(int from, int to)
{
    if (!clip || isReadOnly() || from == to)
        return;
    pushUndo();
    for (EditNote& n : clip->notes)
        if (n.pitch == from)
            n.pitch = to;
    if (clip->sameContent(undoStack.back()))
        dropUnchangedSnapshot();
    knownDrumPitches.erase(from);
    knownDrumPitches.insert(to);
    changed();
}

void MidiEditorState::forgetDrumRow(int pitch)
{
    knownDrumPitches.erase(pitch);
    changed();
}

// --- the ruler ---

NoteEdge MidiEditorState::loopEdgeAt(RollPoint at) const
{
    if (!hasLoop())
        return NoteEdge::none;
    const double ds = std::abs(at.x - static_cast<double>(*loopStart) * pixelsPerTick);
    const double de = std::abs(at.x - static_cast<double>(*loopEnd) * pixelsPerTick);
    if (ds > 7 && de > 7)
        return NoteEdge::none;
    return ds > de ? NoteEdge::right : NoteEdge::left;
}

bool MidiEditorState::inLoopStrip(RollPoint at) const
{
    const double tick = at.x / pixelsPerTick;
    return hasLoop() && at.y <= 16 && static_cast<double>(*loopStart) < tick && tick < static_cast<double>(*loopEnd);
}

std::int64_t MidiEditorState::loopNudgeStep(bool alt, bool shift) const
{
    return alt ? 1 : shift ? 48 : gridTicks > 1 ? gridTicks : beatTicks();
}

std::int64_t MidiEditorState::rulerSnap(double x, bool alt, bool shift) const
{
    const auto step = static_cast<double>(loopNudgeStep(alt, shift));
    const std::int64_t length = clip ? clip->length : 0;
    return std::clamp<std::int64_t>(style_ops::roundTicks(x / pixelsPerTick / step) * static_cast<std::int64_t>(step),
                                    0, length);
}

void MidiEditorState::rulerTapDown(RollPoint at)
{
    if (at.y <= 16 || loopEdgeAt(at) != NoteEdge::none)
        return;
    const std::int64_t last = clip ? std::max<std::int64_t>(0, clip->length - 1) : 0;
    cursorTick = std::clamp<std::int64_t>(snapTick(style_ops::roundTicks(at.x / pixelsPerTick)), 0, last);
    changed();
}

void MidiEditorState::rulerTapUp(RollPoint at)
{
    const double tick = at.x / pixelsPerTick;
    if (at.y > 16 || !hasLoop() || loopEdgeAt(at) != NoteEdge::none || tick < static_cast<double>(*loopStart) ||
        tick > static_cast<double>(*loopEnd))
        return;
    setLoopRange(std::nullopt, std::nullopt);
}

void MidiEditorState::rulerDragStart(RollPoint at, bool alt, bool shift)
{
    const NoteEdge edge = loopEdgeAt(at);
    rulerMode = edge == NoteEdge::left    ? RulerMode::startEdge
                : edge == NoteEdge::right ? RulerMode::endEdge
                : inLoopStrip(at)         ? RulerMode::wholeLoop
                                          : RulerMode::none;
    rulerOriginTick = style_ops::roundTicks(at.x / pixelsPerTick);
    rulerLoopAtStart = hasLoop() ? std::optional(std::pair{*loopStart, *loopEnd}) : std::nullopt;
    rulerAnchor.reset();
    if (rulerMode != RulerMode::none || at.y <= 16)
        rulerAnchor = rulerSnap(at.x, alt, shift);
    else
        rulerDragUpdate(at, alt, shift);
}

void MidiEditorState::rulerDragUpdate(RollPoint at, bool alt, bool shift)
{
    const std::int64_t length = clip ? clip->length : 0;
    if (!rulerAnchor) {
        cursorTick = std::clamp<std::int64_t>(snapTick(style_ops::roundTicks(at.x / pixelsPerTick)), 0,
                                              std::max<std::int64_t>(length - 1, 0));
        changed();
        return;
    }
    const std::int64_t step = loopNudgeStep(alt, shift);
    if (rulerMode == RulerMode::none) {
        const std::int64_t h = rulerSnap(at.x, alt, shift);
        if (std::llabs(h - *rulerAnchor) < step)
            return;
        loopStart = std::min(*rulerAnchor, h);
        loopEnd = std::max(*rulerAnchor, h);
    }
    else if (!rulerLoopAtStart)
        return;
    else if (rulerMode == RulerMode::startEdge)
        loopStart = std::clamp<std::int64_t>(rulerSnap(at.x, alt, shift), 0, rulerLoopAtStart->second - 1);
    else if (rulerMode == RulerMode::endEdge)
        loopEnd = std::clamp<std::int64_t>(rulerSnap(at.x, alt, shift), rulerLoopAtStart->first + 1, length);
    else {
        const auto [start0, end0] = *rulerLoopAtStart;
        const std::int64_t k = style_ops::roundTicks(
            static_cast<double>(style_ops::roundTicks(at.x / pixelsPerTick) - rulerOriginTick) / step);
        loopStart = std::clamp<std::int64_t>(start0 + k * step, 0, std::max<std::int64_t>(0, length - (end0 - start0)));
        loopEnd = *loopStart + (end0 - start0);
    }
    loopOn = true;
    changed();
}

void MidiEditorState::rulerDragEnd()
{
    const bool editedLoop = rulerAnchor.has_value();
    rulerAnchor.reset();
    rulerMode = RulerMode::none;
    rulerLoopAtStart.reset();
    if (editedLoop)
        setLoopRange(loopStart, loopEnd); // handed to playback once, at the end
}

void MidiEditorState::rulerWheel(RollPoint at, double dx, double dy, bool alt, bool shift)
{
    if (!clip || clip->length <= 0 || !hasLoop())
        return;
    const NoteEdge edge = loopEdgeAt(at);
    const double delta = std::abs(dy) >= std::abs(dx) ? dy : dx;
    if (edge == NoteEdge::none || delta == 0)
        return;
    const std::int64_t step = (delta > 0 ? 1 : -1) * loopNudgeStep(alt, shift);
    if (edge == NoteEdge::right)
        loopEnd = std::clamp<std::int64_t>(*loopEnd + step, *loopStart + 1, clip->length);
    else
        loopStart = std::clamp<std::int64_t>(*loopStart + step, 0, *loopEnd - 1);
    changed();
}

} // namespace brovane::midi_editor
