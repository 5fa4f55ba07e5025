#include "app/midi_editor/midi_editor_state.h"
#include "app/midi_editor/take_recorder.h"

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
    document().elementIndex = m_page.element;
    document().trackIndex = m_page.track;
    document().variationIndex = m_page.chordVariation;
    takeFromContext();
    if (MidiEditorContext* context = m_page.context) {
        context->hooksOwner = this;
        context->commitHook = [this] {
            transport().finishRecording();
            if (document().hasUnappliedChanges && !document().isReadOnly())
                document().applyToStyle();
        };
        context->cursorHook = [this] { return transport().cursorTick; };
        context->stopHook = [this] { transport().stop(); };
        context->togglePlayHook = [this] { transport().togglePlay(); };
        context->isPlayingHook = [this] { return transport().isPlaying(); };
        context->refreshPlaybackHook = [this] { transport().refreshPlayback(); };
        context->mutePlaybackHook = [this](const std::set<int>& channels) {
            if (transport().player)
                transport().player->setMutedChannels(channels);
        };
        // The host's mixer is heard at once through the playback's own lease; a failing send changes nothing.
        context->sendHook = [this](const std::vector<std::uint8_t>& message) {
            if (!transport().player || !transport().playerOutput)
                return;
            try {
                transport().playerOutput->send(message);
            }
            catch (const std::exception&) {
            }
        };
    }
    document().loadClip();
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
            if (recent && !transport().player)
                transport().play(resume);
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
    viewport().allDrumKeys = context->allDrumKeys;
    gestures().tool = document().isDrumTrack() ? context->drumTool : context->melodicTool;
    transport().cursorTick = context->cursorTick;
    gestures().drawForm = context->drawForm;
    viewport().snapMode = context->snapMode;
    viewport().drawLength = context->drawLength;
    viewport().toolsPanelShown = context->toolsPanelOpen;
    viewport().openPanel = context->openPanel;
    viewport().gridTicks = context->gridTicks.value_or(viewport().gridTicks);
    viewport().pixelsPerTick = context->pixelsPerTick.value_or(viewport().pixelsPerTick);
    viewport().rowHeight = context->rowHeight.value_or(viewport().rowHeight);
    // A page that cannot take whole-element edits starts without the mode a Pa4X page left on.
    document().wholeElement = context->wholeElement && !document().isReadOnly() && !document().isPa5x();
    viewport().ghostTracks = context->ghostTracks;
}

void MidiEditorState::close()
{
    if (m_closed)
        return;
    const std::optional<std::int64_t> playingAt =
        transport().player ? std::optional<std::int64_t>(transport().player->position()) : std::nullopt;
    transport().finishRecording();
    transport().stopPlayback();
    if (transport().midiInput)
        transport().midiInput->close();
    transport().midiInput.reset();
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
        context->cursorTick = transport().cursorTick;
        context->allDrumKeys = viewport().allDrumKeys;
        context->resumeTick = playingAt;
        context->closedAt = std::chrono::steady_clock::now();
        (document().isDrumTrack() ? context->drumTool : context->melodicTool) = gestures().tool;
        context->drawForm = gestures().drawForm;
        context->snapMode = viewport().snapMode;
        context->drawLength = viewport().drawLength;
        context->toolsPanelOpen = viewport().toolsPanelShown;
        context->openPanel = viewport().openPanel;
        context->gridTicks = viewport().gridTicks;
        context->pixelsPerTick = viewport().pixelsPerTick;
        context->rowHeight = viewport().rowHeight;
        context->wholeElement = document().wholeElement;
        context->ghostTracks = viewport().ghostTracks;
    }
    if (transport().m_audition)
        transport().m_audition->release();
    transport().m_audition.reset();
}

void MidiEditorState::setStatus(std::string source, shell::TextParams params)
{
    m_statusText = shell::translateTo("sq", source, params);
    m_statusSource = std::move(source);
    m_statusParams = std::move(params);
}

void MidiEditorState::changed()
{
    if (m_onChange)
        m_onChange();
}

// --- lookups ---

const formats::KorfItem* ClipDocument::currentStyleItem() const
{
    if (m_editor.m_page.fixedStyle)
        return &*m_editor.m_page.fixedStyle;
    if (!m_editor.m_page.workspace || isPa5x())
        return nullptr;
    const formats::SetDocument* document = m_editor.m_page.workspace->setA().document.get();
    if (!document)
        return nullptr;
    for (const formats::StyleBank& bank : document->banks)
        if (shell::upperAscii(bank.key) == shell::upperAscii(m_editor.m_page.bank))
            return bank.file.itemAtSlot(m_editor.m_page.slot);
    return nullptr;
}

std::shared_ptr<const formats::SetStyle> ClipDocument::currentStyleModel() const
{
    const formats::KorfItem* item = currentStyleItem();
    if (!item)
        return nullptr;
    std::shared_ptr<const formats::StyleFingerprint> print;
    if (m_editor.m_page.workspace)
        print = m_editor.m_page.workspace->styleMarks().fingerprint(*item);
    else
        print = std::make_shared<formats::StyleFingerprint>(formats::StyleFingerprint::compute(*item));
    return print ? print->style : nullptr;
}

std::string ClipDocument::styleName() const
{
    if (const formats::KorfItem* item = currentStyleItem())
        return merge::styleName(*item);
    if (isPa5x())
        return m_editor.m_page.kstSource->style().name;
    return "";
}

const formats::KstElement* ClipDocument::currentKstElement() const
{
    if (!isPa5x())
        return nullptr;
    const auto& elements = m_editor.m_page.kstSource->style().elements;
    if (elements.empty())
        return nullptr;
    return &elements[static_cast<std::size_t>(clampIndex(elementIndex, elements.size()))];
}

const formats::KstClip* ClipDocument::currentKstTrack() const
{
    const formats::KstElement* element = currentKstElement();
    if (!element || element->clips.empty())
        return nullptr;
    return &element->clips[static_cast<std::size_t>(clampIndex(trackIndex, element->clips.size()))];
}

std::vector<std::string> ClipDocument::elementNames() const
{
    if (!isPa5x())
        return kPa4xElementNames;
    std::vector<std::string> names;
    for (const formats::KstElement& element : m_editor.m_page.kstSource->style().elements)
        names.push_back(element.name);
    return names;
}

std::vector<std::string> ClipDocument::trackNames() const
{
    if (!isPa5x())
        return kPa4xTrackNames;
    std::vector<std::string> names;
    if (const formats::KstElement* element = currentKstElement())
        for (const formats::KstClip& clip : element->clips)
            names.push_back(stripPdc(clip.name()));
    return names;
}

std::vector<const formats::StyleChordVariation*> ClipDocument::chordVariations() const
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

std::vector<formats::ChordVariationRef> ClipDocument::patternRefs() const
{
    const auto variations = chordVariations();
    if (variations.empty())
        return {};
    const formats::StyleChordVariation& cv =
        *variations[static_cast<std::size_t>(clampIndex(variationIndex, variations.size()))];
    return convert::chordVariationRefsFor(cv, trackIndex);
}

std::optional<formats::ChordVariationRef> ClipDocument::currentPatternRef() const
{
    const auto refs = patternRefs();
    if (refs.empty())
        return std::nullopt;
    return refs[static_cast<std::size_t>(clampIndex(patternIndex, refs.size()))];
}

std::string ClipDocument::currentElementName() const
{
    const auto names = elementNames();
    return names.empty() ? "" : names[static_cast<std::size_t>(clampIndex(elementIndex, names.size()))];
}

std::string ClipDocument::currentTrackName() const
{
    const auto names = trackNames();
    return names.empty() ? "" : names[static_cast<std::size_t>(clampIndex(trackIndex, names.size()))];
}

bool ClipDocument::isPa5x() const
{
    return m_editor.m_page.kstSource != nullptr;
}

bool ClipDocument::isDrumTrack() const
{
    if (!isPa5x())
        return trackIndex == 0 || trackIndex == 1;
    const formats::KstClip* clip = currentKstTrack();
    if (!clip)
        return false;
    const std::string name = shell::lowerAscii(clip->name());
    return name == "drum.pdc" || name == "perc.pdc";
}

bool ClipDocument::isReadOnly() const
{
    return m_editor.m_page.fixedStyle.has_value() || (isPa5x() && m_editor.m_page.kstSource->readOnly());
}

int ClipDocument::trackChannel() const
{
    if (m_editor.m_page.context && m_editor.m_page.context->trackChannelLink)
        if (const std::optional<int> channel = m_editor.m_page.context->trackChannelLink())
            return *channel;
    return isDrumTrack() ? 9 : 0;
}

std::optional<formats::SoundAddress> ClipDocument::selectedTrackSound() const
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

double ClipDocument::editorTempo() const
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
    else if (const std::optional<int> tempo = m_editor.m_page.kstSource->style().tempo) {
        return *tempo;
    }
    return 120;
}

bool ClipDocument::styleReadable() const
{
    return isPa5x() || currentStyleModel() != nullptr;
}

// --- the document ---

void ClipDocument::loadClip()
{
    m_editor.viewport().ghostClipCache.clear();
    m_editor.m_selection.clear();
    m_editor.viewport().knownDrumPitches.clear();
    undoStack.clear();
    redoStack.clear();
    hasUnappliedChanges = false;
    m_editor.quantizeControls().forgetQuantize();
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
    m_editor.viewport().rebuildDrumRows();
    m_editor.viewport().fitRequested = clip.has_value();
    m_editor.changed();
    // Another track or pattern while playing: the player plays on with what is now loaded.
    if (clip)
        m_editor.transport().refreshPlayback();
    else if (m_editor.transport().player)
        m_editor.transport().stop();
}

void ClipDocument::pushUndo()
{
    if (!clip)
        return;
    undoStack.push_back(clip->copy());
    if (undoStack.size() > kUndoLimit)
        undoStack.erase(undoStack.begin());
    redoStack.clear();
    hasUnappliedChanges = true;
}

void ClipDocument::dropUnchangedSnapshot()
{
    if (!undoStack.empty())
        undoStack.pop_back();
    hasUnappliedChanges = !undoStack.empty();
}

bool ClipDocument::undo()
{
    if (!clip || undoStack.empty())
        return false;
    redoStack.push_back(clip->copy());
    clip = std::move(undoStack.back());
    undoStack.pop_back();
    m_editor.m_selection.clear();
    m_editor.quantizeControls().forgetQuantize();
    hasUnappliedChanges = true;
    m_editor.changed();
    return true;
}

bool ClipDocument::redo()
{
    if (!clip || redoStack.empty())
        return false;
    undoStack.push_back(clip->copy());
    clip = std::move(redoStack.back());
    redoStack.pop_back();
    m_editor.m_selection.clear();
    m_editor.quantizeControls().forgetQuantize();
    hasUnappliedChanges = true;
    m_editor.changed();
    return true;
}

std::vector<EditNote> ClipDocument::insertNotes(const std::vector<formats::ClipNote>& notes, std::int64_t from,
                                                std::int64_t to, chord_pads::PadOverlap overlap,
                                                chord_pads::PadFilter filter)
{
    if (!clip || isReadOnly() || m_editor.m_closed)
        return {};
    if (m_editor.transport().player)
        m_editor.transport().stop();
    pushUndo();
    std::vector<EditNote> added = clip->insert(notes, filter, from, overlap, to);
    if (added.empty() && clip->sameContent(undoStack.back()))
        dropUnchangedSnapshot();
    m_editor.m_selection.clear();
    for (const EditNote& note : added)
        m_editor.m_selection.insert(note.id);
    if (!added.empty())
        m_editor.setStatus("Chord Pads: {n} nota u shkruan.", {{"n", std::to_string(added.size())}});
    m_editor.changed();
    return added;
}

devices::SharedMidiOutput* EditorTransport::auditionOutput()
{
    if (!m_editor.m_services.midiOutputs)
        return nullptr;
    try {
        if (m_editor.m_services.midiOutputs->listMidiOutputs().empty())
            return nullptr;
        if (m_editor.m_page.context && m_editor.m_page.context->soundSourceLink)
            m_editor.m_page.context->soundSourceLink();
        if (!m_audition)
            m_audition = m_editor.m_services.midiOutputs->acquireSharedMidiOutput();
        const int channel = m_editor.document().trackChannel();
        const std::optional<formats::SoundAddress> sound = m_editor.document().selectedTrackSound();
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

void EditorTransport::previewNotes(const std::vector<formats::ClipNote>& notes)
{
    if (notes.empty())
        return;
    devices::SharedMidiOutput* output = auditionOutput();
    if (!output || !m_editor.m_services.uiThread) {
        if (!m_editor.m_closed) {
            m_editor.setStatus("S'ka dalje MIDI për të dëgjuar akordin.");
            m_editor.changed();
        }
        return;
    }
    const auto ch = static_cast<std::uint8_t>(m_editor.document().trackChannel() & 0x0F);
    const double msPerTick = 60000.0 / (m_editor.document().editorTempo() * 384.0);
    std::weak_ptr<bool> alive = m_editor.m_alive;
    auto sendLater = [this, alive](double ms, devices::MidiMessage message) {
        m_editor.m_services.uiThread->startOneShot(std::chrono::milliseconds(std::llround(ms)), [this, alive, message] {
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

formats::MidiFile ClipDocument::clipAsMidiFile() const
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

bool ClipDocument::confirmDiscard()
{
    if (!hasUnappliedChanges)
        return true;
    if (!m_editor.m_services.interaction)
        return false;
    shell::Question question;
    question.key = "rollDiscard";
    question.kind = shell::MessageKind::warning;
    question.title = "Ndryshime të pazbatuara";
    question.text = "Ndryshimet në këtë pattern s'janë zbatuar te stili. Të hidhen?";
    question.choices = {{"rollDiscardCancel", "Anulo"}, {"rollDiscardDrop", "Hidhi"}};
    question.escapeChoice = "rollDiscardCancel";
    return shell::confirm(*m_editor.m_services.interaction, question, "rollDiscardDrop");
}

void ClipDocument::chooseElement(int element)
{
    if (!confirmDiscard())
        return;
    elementIndex = element;
    variationIndex = 0;
    patternIndex = 0;
    loadClip();
}

void ClipDocument::chooseTrack(int track)
{
    if (!confirmDiscard())
        return;
    trackIndex = track;
    patternIndex = 0;
    loadClip();
}

void ClipDocument::chooseChordVariation(int variation)
{
    if (!confirmDiscard())
        return;
    variationIndex = variation;
    patternIndex = 0;
    loadClip();
}

void ClipDocument::choosePattern(int pattern)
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

void ClipDocument::applyToStyle()
{
    if (!clip || isReadOnly())
        return;
    if (isPa5x())
        applyPa5x();
    else
        applyPa4x();
    m_editor.changed();
}

void ClipDocument::applyToWholeElement(const std::string& label, const StyleOperation& operation)
{
    if (isPa5x() || isReadOnly() || !m_editor.m_page.workspace || !currentStyleItem() || !currentStyleModel())
        return;
    if (hasUnappliedChanges) {
        applyToStyle();
        // A clip that could not be written back would be lost by the reload: its message stays instead.
        if (hasUnappliedChanges)
            return;
    }
    MidiEditorContext* context = m_editor.m_page.context;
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
            m_editor.setStatus("Asgjë s'ndryshoi.");
            m_editor.changed();
            return;
        }
        if (context)
            context->busy = true;
        m_editor.m_page.workspace->commitStyleEdit(
            m_editor.m_page.bank, m_editor.m_page.slot, item,
            merge::StepLabel(label).then(" {e}: \"{style}\"", {{"e", elementName}, {"style", styleName()}}));
        if (context)
            context->busy = false;
        loadClip();
        m_editor.setStatus("U krye te gjithë elementi {e}, të gjitha track-et.", {{"e", elementName}});
    }
    catch (const std::exception& e) {
        if (context)
            context->busy = false;
        m_editor.setStatusFromError(e);
    }
    m_editor.changed();
}

void ClipDocument::changeMeter(int numerator, int denominator)
{
    meterNumerator = numerator;
    meterDenominator = denominator;
    if (isReadOnly()) {
        m_editor.changed();
        return;
    }
    MidiEditorContext* context = m_editor.m_page.context;
    try {
        if (isPa5x()) {
            m_editor.m_page.kstSource->store(formats::writeKstTimeSignature(
                m_editor.m_page.kstSource->bytes(), currentElementName(), numerator, denominator));
        }
        else {
            if (m_editor.m_page.bank.empty() || !m_editor.m_page.workspace) {
                m_editor.changed();
                return;
            }
            if (context)
                context->busy = true;
            m_editor.m_page.workspace->commitMeterChange(m_editor.m_page.bank, m_editor.m_page.slot, elementIndex,
                                                         numerator, denominator);
            if (context)
                context->busy = false;
        }
        m_editor.setStatus(
            "Metri {m} u ruajt te elementi {e}. Gjatësia e pattern-it nuk ndryshon.",
            {{"m", std::to_string(numerator) + "/" + std::to_string(denominator)}, {"e", currentElementName()}});
    }
    catch (const std::exception& e) {
        if (context)
            context->busy = false;
        m_editor.setStatusFromError(e);
    }
    m_editor.changed();
}

void ClipDocument::applyPa4x()
{
    const formats::KorfItem* item = currentStyleItem();
    if (!item && m_editor.m_page.workspace && m_editor.m_page.workspace->setA().document) {
        // The slot was emptied while the clip was open: say so, and keep the clip with its changes.
        m_editor.setStatus(merge::emptySlotMessage(m_editor.m_page.bank, m_editor.m_page.slot));
        return;
    }
    const std::shared_ptr<const formats::SetStyle> style = currentStyleModel();
    if (!item || !style || !m_editor.m_page.workspace)
        return;
    const auto variations = chordVariations();
    if (variations.empty())
        return;
    MidiEditorContext* context = m_editor.m_page.context;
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
        m_editor.m_page.workspace->commitStyleEdit(
            m_editor.m_page.bank, m_editor.m_page.slot, updated,
            merge::StepLabel("MIDI Editor: \"{style}\" {e} {t}",
                             {{"style", styleName()}, {"e", currentElementName()}, {"t", currentTrackName()}}));
        if (context)
            context->busy = false;
    }
    catch (const std::exception& e) {
        if (context)
            context->busy = false;
        m_editor.setStatusFromError(e);
        return;
    }
    hasUnappliedChanges = false;
    const std::optional<formats::ChordVariationRef> ref = currentPatternRef();
    editedPattern = ref ? std::optional<int>(ref->pattern) : std::nullopt;
    m_editor.setStatus("Pattern-i {n} u zbatua te stili. Zhbëj me Undo.",
                       {{"n", editedPattern ? std::to_string(*editedPattern) : std::string("?")}});
}

void ClipDocument::applyPa5x()
{
    const formats::KstClip* track = currentKstTrack();
    if (!track)
        return;
    try {
        const formats::SharedBytes bytes =
            formats::writeKstElementNotes(m_editor.m_page.kstSource->bytes(), currentElementName(), track->name(),
                                          style_ops::shiftEditorTrack(clip->value(), clipOffset));
        const std::string trackName = currentTrackName();
        const std::string elementName = currentElementName();
        m_editor.m_page.kstSource->store(bytes);
        hasUnappliedChanges = false;
        m_editor.setStatus("U zbatua te stili: {t}, {e}. Për ta ruajtur në PC përdor Save.",
                           {{"t", trackName}, {"e", elementName}});
    }
    catch (const std::exception& e) {
        m_editor.setStatusFromError(e);
    }
}

// --- geometry ---

int RollViewport::keyColumnWidth() const
{
    return m_editor.document().isDrumTrack() ? 170 : 44;
}

double RollViewport::canvasHeight() const
{
    return drumRows ? static_cast<double>(drumRows->size()) * drumRowHeight() : 128 * rowHeight;
}

double RollViewport::canvasWidth() const
{
    return static_cast<double>(m_editor.document().clip ? m_editor.document().clip->length : 0) * pixelsPerTick + 1;
}

double RollViewport::rowTop(int pitch) const
{
    if (!drumRows)
        return (127 - pitch) * rowHeight;
    const auto found = drumRowOf.find(pitch);
    return (found == drumRowOf.end() ? 0 : found->second) * drumRowHeight();
}

int RollViewport::pitchAt(double y) const
{
    if (!drumRows)
        return std::clamp(127 - static_cast<int>(std::floor(y / rowHeight)), 0, 127);
    if (drumRows->empty())
        return 0;
    const int row =
        std::clamp(static_cast<int>(std::floor(y / drumRowHeight())), 0, static_cast<int>(drumRows->size()) - 1);
    return (*drumRows)[static_cast<std::size_t>(row)];
}

std::int64_t RollViewport::snapTick(std::int64_t tick, bool altHeld) const
{
    if (gridTicks <= 1 || altHeld)
        return tick;
    switch (snapMode) {
    case SnapMode::off:
        return tick;
    case SnapMode::events:
        return snapToNoteEdges(tick, m_editor.gestures().notesUnderDrag());
    case SnapMode::smart:
        return smartSnap(tick);
    case SnapMode::grid:
    case SnapMode::relative:
        break;
    }
    return roundTicks(static_cast<double>(tick) / gridTicks) * gridTicks;
}

std::set<NoteId> RollGestures::notesUnderDrag() const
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

std::int64_t RollViewport::smartSnap(std::int64_t tick) const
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

std::int64_t RollViewport::snapToNoteEdges(std::int64_t tick, const std::set<NoteId>& skipped) const
{
    if (!m_editor.document().clip)
        return tick;
    double best = 10 / pixelsPerTick;
    std::int64_t result = tick;
    for (const EditNote& note : m_editor.document().clip->notes) {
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

std::array<double, 4> RollViewport::noteRect(const EditNote& n) const
{
    const double left = static_cast<double>(n.start) * pixelsPerTick;
    const double width = std::max(static_cast<double>(n.length) * pixelsPerTick, 3.0);
    return {left, rowTop(n.pitch), left + width, rowTop(n.pitch) + laneRowHeight()};
}

const EditNote* RollViewport::noteAt(double x, double y) const
{
    if (!m_editor.document().clip)
        return nullptr;
    const auto rectOf = [this](const EditNote& n) { return noteRect(n); };
    for (auto it = m_editor.document().clip->notes.rbegin(); it != m_editor.document().clip->notes.rend(); ++it) {
        const auto [l, t, r, b] = rectOf(*it);
        if (x >= l && x < r && y >= t && y < b)
            return &*it;
    }
    if (!m_editor.gestures().touchInput)
        return nullptr;
    const double margin = 12;
    const EditNote* best = nullptr;
    double bestDistance = 0;
    for (const EditNote& note : m_editor.document().clip->notes) {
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

void RollViewport::rebuildDrumRows()
{
    drumRowOf.clear();
    if (!m_editor.document().isDrumTrack() || !drumMapView) {
        drumRows.reset();
        return;
    }
    if (m_editor.document().clip)
        for (const EditNote& note : m_editor.document().clip->notes)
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

void RollViewport::zoomTo(std::optional<double> focusX, double factor)
{
    const double zoom = std::clamp(factor * pixelsPerTick, kMinPixelsPerTick, kMaxPixelsPerTick);
    if (zoom == pixelsPerTick)
        return;
    if (horizontal.attached) {
        const double offset = pendingHorizontalOffset.value_or(horizontal.offset);
        const double focus = focusX.value_or(horizontal.viewport / 2 + offset);
        pendingHorizontalOffset = std::max(0.0, focus / pixelsPerTick * zoom - (focus - offset));
        // The pointer stays over the same tick, so the hover follows the content it points at.
        if (focusX && m_editor.gestures().hoverPosition)
            m_editor.gestures().hoverPosition->x = *focusX / pixelsPerTick * zoom;
    }
    pixelsPerTick = zoom;
    m_editor.changed();
}

void RollViewport::zoomHorizontalStep(bool in)
{
    pixelsPerTick = std::clamp(in ? pixelsPerTick * 1.25 : pixelsPerTick / 1.25, kMinPixelsPerTick, kMaxPixelsPerTick);
    m_editor.changed();
}

void RollViewport::zoomVertical(double delta)
{
    const double v = vertical.attached ? vertical.viewport : 0;
    std::optional<double> centre;
    if (vertical.attached && canvasHeight() > 0)
        centre = (vertical.offset + v / 2) / canvasHeight();
    const double step = delta < 0 && rowHeight <= 6 ? delta / 2 : delta;
    rowHeight = std::clamp(rowHeight + step, kMinRowHeight, kMaxRowHeight);
    if (centre)
        pendingVerticalOffset = std::max(0.0, *centre * canvasHeight() - v / 2);
    m_editor.changed();
}

void RollViewport::fitAllNotes()
{
    if (!m_editor.document().clip || !horizontal.attached || !vertical.attached)
        return;
    std::vector<int> pitches;
    for (const EditNote& note : m_editor.document().clip->notes)
        pitches.push_back(note.pitch);
    for (const auto& [ghost, colour] : ghostClips())
        for (const EditNote& note : ghost->notes)
            pitches.push_back(note.pitch);
    if (m_editor.document().clip->length > 0)
        pixelsPerTick = std::clamp((horizontal.viewport - 2) / static_cast<double>(m_editor.document().clip->length),
                                   kMinPixelsPerTick, kMaxPixelsPerTick);
    if (!pitches.empty()) {
        const auto [low, high] = std::minmax_element(pitches.begin(), pitches.end());
        const double rows = drumRows ? static_cast<double>(drumRows->size()) : *high - *low + 3;
        double x = vertical.viewport / rows;
        if (drumRows)
            x = x > 13 ? x - 8 : x / 1.6;
        rowHeight = std::clamp(x, kMinRowHeight, kMaxRowHeight);
    }
    m_editor.setStatus("Të gjitha notat në pamje.");
    pendingHorizontalOffset = 0.0;
    double top = 0;
    if (!pitches.empty()) {
        top = rowTop(pitches.front()) - rowHeight;
        for (const int p : pitches)
            top = std::min(top, rowTop(p) - rowHeight);
    }
    pendingVerticalOffset = std::max(0.0, top);
    m_editor.changed();
}

bool RollViewport::handleWheel(double dy, bool ctrl, bool shift, std::optional<double> hoverX)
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

void RollViewport::fitToClip()
{
    fitRequested = false;
    if (!m_editor.document().clip || !horizontal.attached || !vertical.attached)
        return;
    if (m_editor.document().clip->length > 0) {
        const double f = (horizontal.viewport - 2) / static_cast<double>(m_editor.document().clip->length);
        if (f > pixelsPerTick)
            pixelsPerTick = std::clamp(f, kMinPixelsPerTick, kMaxPixelsPerTick);
    }
    rebuildDrumRows();
    const std::optional<std::pair<int, int>> range = m_editor.document().clip->pitchRange();
    double offset = 0;
    if (!drumRows) {
        const int c = range ? (range->first + range->second) / 2 : 60;
        offset = (127 - c) * rowHeight - vertical.viewport / 2;
    }
    else if (range) {
        offset = rowTop(range->second) - 2 * drumRowHeight();
    }
    pendingVerticalOffset = std::max(0.0, offset);
    m_editor.changed();
}

// --- the event list ---

std::vector<const EditNote*> MidiEditorState::eventRows() const
{
    std::vector<const EditNote*> rows;
    if (!document().clip)
        return rows;
    for (const EditNote& note : document().clip->notes)
        rows.push_back(&note);
    std::stable_sort(rows.begin(), rows.end(), [](const EditNote* a, const EditNote* b) {
        return a->start != b->start ? a->start < b->start : a->pitch < b->pitch;
    });
    return rows;
}

bool MidiEditorState::editEventCell(NoteId id, EventColumn column, const std::string& text)
{
    if (!document().clip || document().isReadOnly() || !document().clip->find(id))
        return false;
    const std::optional<int> value = parseWholeNumber(text);
    if (!value)
        return false;
    document().pushUndo();
    EditNote& note = *document().clip->find(id);
    const std::int64_t length = std::max<std::int64_t>(1, document().clip->length);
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
    if (document().clip->sameContent(document().undoStack.back()))
        document().dropUnchangedSnapshot();
    changed();
    return true;
}

void MidiEditorState::selectOnly(NoteId id)
{
    const EditNote* note = document().clip ? document().clip->find(id) : nullptr;
    if (!note)
        return;
    m_selection = {id};
    transport().cursorTick = note->start;
    changed();
}

// --- the toolbar ---

void RollViewport::togglePanel(Panel panel)
{
    openPanel = openPanel == panel ? Panel::none : panel;
    m_editor.changed();
}

std::vector<std::string> ClipDocument::patternUsePlaces(int patternNumber) const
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

std::pair<std::string, shell::TextParams> ClipDocument::clipSummary() const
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

QuantizeSettings QuantizeControls::quantizeSettings() const
{
    return {m_editor.viewport().gridTicks,
            tuplet,
            strength,
            swing,
            catchRange,
            safeRange,
            rough,
            quantizeLengths,
            quantizeControllers};
}

void QuantizeControls::forgetQuantize()
{
    quantizeOn = false;
    originalPositions.clear();
    quantizedPositions.clear();
}

std::vector<NoteId> QuantizeControls::selectedOrAllNotes()
{
    std::vector<NoteId> notes;
    if (!m_editor.document().clip)
        return notes;
    if (!m_editor.m_selection.empty()) {
        const auto byId = m_editor.document().clip->byId();
        for (NoteId id : m_editor.m_selection)
            if (byId.contains(id))
                notes.push_back(id);
        if (!notes.empty())
            return notes;
    }
    for (const EditNote& n : m_editor.document().clip->notes)
        notes.push_back(n.id);
    return notes;
}

int QuantizeControls::quantizeRemembering(const std::vector<NoteId>& notes)
{
    if (!m_editor.document().clip)
        return 0;
    const auto byId = m_editor.document().clip->byId();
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
    const int count = quantizeWith(*m_editor.document().clip, notes, quantizeSettings(), roughGenerator);
    for (NoteId id : notes)
        if (const auto found = byId.find(id); found != byId.end())
            quantizedPositions[id] = {found->second->start, found->second->length};
    return count;
}

void QuantizeControls::applyQuantize()
{
    if (!m_editor.document().clip || m_editor.document().isReadOnly() || m_editor.viewport().gridTicks <= 1)
        return;
    const std::vector<NoteId> notes = selectedOrAllNotes();
    EditClip snapshot = m_editor.document().clip->copy();
    const int count = quantizeRemembering(notes);
    const shell::TextParams grid{{"g", noteLengthLabel(m_editor.viewport().gridTicks)}};
    if (count == 0 && !quantizeOn) {
        m_editor.setStatus(
            "Notat janë tashmë në grilën {g}. Zgjidh një grilë tjetër, për shembull 1/8, dhe provo përsëri.", grid);
        m_editor.changed();
        return;
    }
    m_editor.document().undoStack.push_back(std::move(snapshot));
    if (m_editor.document().undoStack.size() > kUndoLimit)
        m_editor.document().undoStack.erase(m_editor.document().undoStack.begin());
    m_editor.document().redoStack.clear();
    quantizeOn = true;
    m_editor.document().hasUnappliedChanges = true;
    m_editor.setStatus("Quantize ON: {n} nota në grilën {g}.", {{"n", std::to_string(count)}, grid[0]});
    m_editor.changed();
}

void QuantizeControls::requantize()
{
    if (!m_editor.document().clip || m_editor.viewport().gridTicks <= 1 || m_editor.document().isReadOnly())
        return;
    std::vector<NoteId> notes;
    if (quantizeOn) {
        const auto byId = m_editor.document().clip->byId();
        for (const auto& [id, position] : originalPositions)
            if (byId.contains(id))
                notes.push_back(id);
    }
    else
        notes = selectedOrAllNotes();
    const int count = quantizeRemembering(notes);
    quantizeOn = true;
    m_editor.document().hasUnappliedChanges = true;
    m_editor.setStatus("Quantize ON: {n} nota në grilën {g}.",
                       {{"n", std::to_string(count)}, {"g", noteLengthLabel(m_editor.viewport().gridTicks)}});
    m_editor.changed();
}

void QuantizeControls::changeQuantizeSetting(const std::function<void(QuantizeSettings&)>& change)
{
    QuantizeSettings s = quantizeSettings();
    change(s);
    m_editor.viewport().gridTicks = s.grid;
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
    m_editor.changed();
}

void QuantizeControls::quantizeOff()
{
    if (!m_editor.document().clip || m_editor.document().isReadOnly())
        return;
    m_editor.document().pushUndo();
    int count = 0;
    const auto byId = m_editor.document().clip->byId();
    for (const auto& [id, position] : originalPositions)
        if (const auto found = byId.find(id); found != byId.end()) {
            found->second->start = position.first;
            found->second->length = position.second;
            ++count;
        }
    forgetQuantize();
    if (m_editor.document().clip->sameContent(m_editor.document().undoStack.back()))
        m_editor.document().dropUnchangedSnapshot();
    m_editor.setStatus("Quantize OFF: {n} nota u kthyen në vendin origjinal.", {{"n", std::to_string(count)}});
    m_editor.changed();
}

void QuantizeControls::quantizeCommand()
{
    if (m_editor.viewport().gridTicks > 1)
        applyQuantize();
    else {
        m_editor.setStatus("Zgjidh një grilë (për shembull 1/16) dhe shtyp përsëri Q.");
        m_editor.changed();
    }
}

void QuantizeControls::toggleQuantize()
{
    if (quantizeOn)
        quantizeOff();
    else if (m_editor.viewport().gridTicks > 1)
        applyQuantize();
    else {
        m_editor.setStatus("Zgjidh një grilë për Quantize.");
        m_editor.changed();
    }
}

std::vector<std::string> QuantizeControls::quantizePresetNames() const
{
    std::vector<std::string> names;
    if (!m_editor.m_services.settings)
        return names;
    const shell::Json presets = m_editor.m_services.settings->get("quantPresets");
    if (presets.is_object())
        for (const auto& [name, value] : presets.items())
            names.push_back(name);
    return names;
}

bool QuantizeControls::chooseQuantizePreset(const std::string& name)
{
    if (!m_editor.m_services.settings)
        return false;
    const shell::Json presets = m_editor.m_services.settings->get("quantPresets");
    if (!presets.is_object() || !presets.contains(name))
        return false;
    const std::optional<QuantizeSettings> preset = QuantizeSettings::fromJson(presets[name]);
    if (!preset)
        return false;
    changeQuantizeSetting([&](QuantizeSettings& s) { s = *preset; });
    quantizePresetName = name;
    m_editor.changed();
    return true;
}

void QuantizeControls::chooseQuantizeGrid(int ticks)
{
    changeQuantizeSetting([&](QuantizeSettings& s) { s.grid = ticks; });
}

bool QuantizeControls::saveQuantizePreset(const std::string& name)
{
    const std::string trimmed = shell::trimmed(name);
    if (!m_editor.m_services.settings || trimmed.empty())
        return false;
    shell::Json presets = m_editor.m_services.settings->get("quantPresets");
    if (!presets.is_object())
        presets = shell::Json::object();
    presets[trimmed] = quantizeSettings().toJson();
    m_editor.m_services.settings->set("quantPresets", presets);
    m_editor.m_services.settings->save();
    quantizePresetName = trimmed;
    m_editor.changed();
    return true;
}

void QuantizeControls::deleteQuantizePreset()
{
    if (!m_editor.m_services.settings || !quantizePresetName)
        return;
    shell::Json presets = m_editor.m_services.settings->get("quantPresets");
    if (presets.is_object())
        presets.erase(*quantizePresetName);
    m_editor.m_services.settings->set("quantPresets", presets);
    m_editor.m_services.settings->save();
    quantizePresetName.reset();
    m_editor.changed();
}

// --- note operations ---

std::vector<NoteId> MidiEditorState::targetNotes() const
{
    std::vector<NoteId> notes;
    if (!document().clip)
        return notes;
    if (!m_selection.empty()) {
        for (NoteId id : m_selection)
            if (document().clip->find(id))
                notes.push_back(id);
        return notes;
    }
    for (const EditNote& n : document().clip->notes)
        notes.push_back(n.id);
    return notes;
}

void MidiEditorState::editTargetNotes(const std::function<void(EditNote&)>& change)
{
    if (!document().clip || document().isReadOnly() || document().clip->notes.empty())
        return;
    const std::vector<NoteId> notes = targetNotes();
    document().pushUndo();
    const auto byId = document().clip->byId();
    for (NoteId id : notes)
        if (const auto found = byId.find(id); found != byId.end())
            change(*found->second);
    // A step at its limit (pitch 127, velocity 1) changes nothing and leaves no step.
    if (document().clip->sameContent(document().undoStack.back()))
        document().dropUnchangedSnapshot();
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
    if (!document().clip)
        return;
    const std::int64_t step = (viewport().gridTicks > 1 ? viewport().gridTicks : 96) * direction;
    const std::int64_t length = document().clip->length;
    editTargetNotes([step, length](EditNote& n) {
        n.start = std::clamp<std::int64_t>(n.start + step, 0, std::max<std::int64_t>(0, length - 1));
        n.length = std::max<std::int64_t>(1, std::min(n.length, length - n.start));
    });
}

void MidiEditorState::setSelectionVelocity(double value)
{
    if (!document().clip || document().isReadOnly() || m_selection.empty())
        return;
    const int velocity = std::clamp(static_cast<int>(std::lround(value)), 1, 127);
    if (!m_noteDragRunning && m_velocityGestureStep != document().undoStack.size()) {
        document().pushUndo();
        m_velocityGestureStep = document().undoStack.size();
    }
    for (EditNote& n : document().clip->notes)
        if (m_selection.contains(n.id))
            n.velocity = velocity;
    changed();
}

int MidiEditorState::velocityDialogStart() const
{
    const std::vector<NoteId> notes = targetNotes();
    if (notes.empty())
        return 100;
    return document().clip->find(notes.front())->velocity;
}

bool MidiEditorState::applyVelocityText(const std::string& text)
{
    if (!document().clip || document().isReadOnly())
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
        earliest = std::min(earliest, document().clip->find(id)->start);
    m_clipboard.clear();
    for (NoteId id : notes) {
        formats::ClipNote copy = document().clip->find(id)->value();
        copy.start -= earliest;
        m_clipboard.push_back(copy);
    }
    setStatus("{n} nota u kopjuan", {{"n", std::to_string(m_clipboard.size())}});
    changed();
}

void MidiEditorState::pasteNotes(bool atKey)
{
    if (!document().clip || document().isReadOnly() || m_clipboard.empty() || (atKey && !m_pasteKey))
        return;
    std::set<int> pitches;
    int top = 0;
    for (const formats::ClipNote& n : m_clipboard) {
        pitches.insert(n.pitch);
        top = std::max(top, n.pitch);
    }
    document().pushUndo();
    const std::int64_t length = document().clip->length;
    std::set<NoteId> added;
    for (const formats::ClipNote& n : m_clipboard) {
        formats::ClipNote placed = n;
        placed.start = n.start + m_pastePosition;
        if (placed.start >= length || placed.start < 0)
            continue;
        placed.length = std::max<std::int64_t>(1, std::min(n.length, length - placed.start));
        if (atKey)
            placed.pitch = pitches.size() == 1 ? *m_pasteKey : std::clamp(n.pitch + *m_pasteKey - top, 0, 127);
        EditNote note = EditNote::from(placed);
        added.insert(note.id);
        document().clip->notes.push_back(note);
    }
    if (atKey && viewport().drumRows && viewport().drumMapView)
        viewport().knownDrumPitches.insert(*m_pasteKey);
    if (added.empty())
        document().dropUnchangedSnapshot();
    else
        m_selection = added;
    setStatus("{n} nota u ngjitën", {{"n", std::to_string(added.size())}});
    changed();
}

void MidiEditorState::deleteSelected()
{
    if (!document().clip || document().isReadOnly() || m_selection.empty())
        return;
    document().pushUndo();
    std::erase_if(document().clip->notes, [&](const EditNote& n) { return m_selection.contains(n.id); });
    m_selection.clear();
    if (document().clip->sameContent(document().undoStack.back()))
        document().dropUnchangedSnapshot();
    changed();
}

void MidiEditorState::deleteNotes()
{
    if (!document().clip || document().isReadOnly() || document().clip->notes.empty())
        return;
    if (!m_selection.empty()) {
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
    question.params = {{"n", std::to_string(document().clip->notes.size())}};
    question.choices = {{"rollDeleteCancel", "Anulo"}, {"rollDeleteOk", "Fshi"}};
    question.escapeChoice = "rollDeleteCancel";
    if (!shell::confirm(*m_services.interaction, question, "rollDeleteOk") || !document().clip)
        return;
    document().pushUndo();
    document().clip->notes.clear();
    changed();
}

void MidiEditorState::cutNotes()
{
    copyNotes();
    deleteSelected();
}

void MidiEditorState::duplicateSelection()
{
    if (!document().clip || document().isReadOnly() || m_selection.empty())
        return;
    std::vector<EditNote> chosen;
    std::int64_t first = std::numeric_limits<std::int64_t>::max();
    std::int64_t last = std::numeric_limits<std::int64_t>::min();
    for (NoteId id : m_selection)
        if (const EditNote* n = document().clip->find(id)) {
            chosen.push_back(*n);
            first = std::min(first, n->start);
            last = std::max(last, n->end());
        }
    if (chosen.empty())
        return;
    const std::int64_t span = last - first;
    const std::int64_t offset = viewport().gridTicks < 2
                                    ? span
                                    : viewport().gridTicks * ((span + viewport().gridTicks - 1) /
                                                              viewport().gridTicks); // whole grids, rounded up
    document().pushUndo();
    std::set<NoteId> added;
    for (const EditNote& n : chosen) {
        formats::ClipNote copy = n.value();
        copy.start += offset;
        if (copy.start >= document().clip->length)
            continue;
        copy.length = std::max<std::int64_t>(1, std::min(copy.length, document().clip->length - copy.start));
        EditNote note = EditNote::from(copy);
        added.insert(note.id);
        document().clip->notes.push_back(note);
    }
    if (added.empty())
        document().dropUnchangedSnapshot();
    else
        m_selection = added;
    setStatus("{n} nota u dyfishuan.", {{"n", std::to_string(added.size())}});
    changed();
}

void MidiEditorState::selectAll()
{
    if (!document().clip)
        return;
    for (const EditNote& n : document().clip->notes)
        m_selection.insert(n.id);
    changed();
}

void MidiEditorState::stepCursor(int direction, bool byBar)
{
    const std::int64_t step = std::max<std::int64_t>(1, byBar                      ? document().barTicks()
                                                        : viewport().gridTicks > 1 ? viewport().gridTicks
                                                                                   : document().beatTicks());
    const std::int64_t pos = transport().playheadTick();
    const std::int64_t line = step * static_cast<std::int64_t>(std::floor(static_cast<double>(pos) / step));
    std::int64_t next = direction > 0 ? line + step : (pos == line ? line - step : line);
    next = std::max<std::int64_t>(0, next);
    if (document().clip)
        next = std::min(next, document().clip->length);
    if (next == transport().cursorTick)
        return;
    transport().cursorTick = next;
    changed();
    if (transport().player && !transport().recorder)
        transport().play();
}

void MidiEditorState::setGridByNumber(int number)
{
    static constexpr int grids[] = {384, 192, 96, 48, 1};
    if (number < 1 || number > 5)
        return;
    viewport().gridTicks = grids[number - 1];
    changed();
}

// --- pointer gestures ---

void RollGestures::gridPointerDown(int pointer, PointerKind kind, RollPoint at)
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

void RollGestures::gridPointerMove(int pointer, RollPoint at)
{
    hoverPosition = at;
    const auto found = touchPointers.find(pointer);
    if (found == touchPointers.end())
        return;
    found->second = at;
    if (touchPointers.size() == 2 && pinchDistance)
        pinchStep();
}

void RollGestures::gridPointerUp(int pointer, PointerKind kind)
{
    if (kind != PointerKind::mouse)
        hoverPosition.reset();
    if (touchPointers.erase(pointer) > 0 && touchPointers.size() < 2 && pinching) {
        pinchDistance.reset();
        pinching = false;
    }
}

void RollGestures::pinchStep()
{
    RollPoint& first = touchPointers.begin()->second;
    RollPoint& second = std::next(touchPointers.begin())->second;
    double distance = std::abs(first.x - second.x);
    if (distance >= 24 && *pinchDistance >= 24) {
        const double factor = std::clamp(distance / *pinchDistance, 0.8, 1.25);
        // Small movements add up until they pass 2 %.
        if (std::abs(factor - 1) < 0.02)
            return;
        const double before = m_editor.viewport().pixelsPerTick;
        m_editor.viewport().zoomTo((first.x + second.x) / 2, factor);
        const double scale = m_editor.viewport().pixelsPerTick / before;
        first.x *= scale;
        second.x *= scale;
        distance *= scale;
    }
    pinchDistance = distance;
}

void RollGestures::finishDrag()
{
    // Nothing under way (a second finger with no drag): nothing to show again.
    if (dragPhase == DragPhase::none && !pressPoint && dragOriginals.empty() && velocityOriginals.empty())
        return;
    if (dragPhase == DragPhase::band && pressPoint && dragPoint && m_editor.document().clip) {
        const double left = std::min(pressPoint->x, dragPoint->x);
        const double right = std::max(pressPoint->x, dragPoint->x);
        const double top = std::min(pressPoint->y, dragPoint->y);
        const double bottom = std::max(pressPoint->y, dragPoint->y);
        if (right - left > 3 || bottom - top > 3)
            for (const EditNote& n : m_editor.document().clip->notes) {
                const auto [l, t, r, b] = m_editor.viewport().noteRect(n);
                if (right > l && left < r && bottom > t && top < b)
                    m_editor.m_selection.insert(n.id);
            }
    }
    if (dragPhase == DragPhase::shape)
        writeShapeNotes();
    if (dragPhase == DragPhase::velocity && m_editor.document().clip && !velocityOriginals.empty()) {
        const bool unchanged = std::ranges::all_of(velocityOriginals, [&](const auto& entry) {
            const EditNote* n = m_editor.document().clip->find(entry.first);
            return !n || n->velocity == entry.second;
        });
        if (unchanged)
            m_editor.document().dropUnchangedSnapshot();
    }
    velocityOriginals.clear();
    if ((dragPhase == DragPhase::move || dragPhase == DragPhase::resize || dragPhase == DragPhase::resizeLeft) &&
        m_editor.document().clip && !m_editor.document().undoStack.empty() &&
        m_editor.document().clip->notes.size() == m_editor.document().undoStack.back().notes.size()) {
        const bool unchanged = std::ranges::all_of(dragOriginals, [&](const auto& entry) {
            const EditNote* n = m_editor.document().clip->find(entry.first);
            return !n || std::tuple(n->start, n->pitch, n->length) == entry.second;
        });
        if (unchanged)
            m_editor.document().dropUnchangedSnapshot();
    }
    dragPhase = DragPhase::none;
    pressPoint.reset();
    dragPoint.reset();
    dragOriginals.clear();
    anchorNote.reset();
    drawnNote.reset();
    dragStarted = false;
    copyDrag = false;
    m_editor.m_noteDragRunning = false;
    m_editor.changed();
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

std::optional<std::vector<RollPoint>> RollGestures::shapePreviewPoints() const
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

void RollGestures::writeShapeNotes()
{
    if (!m_editor.document().clip || m_editor.document().isReadOnly() || !pressPoint || !dragPoint)
        return;
    const std::int64_t last = std::max<std::int64_t>(0, m_editor.document().clip->length - 1);
    const auto tickOf = [&](const RollPoint& p) {
        return std::clamp<std::int64_t>(m_editor.viewport().snapTick(static_cast<std::int64_t>(
                                            std::floor(p.x / m_editor.viewport().pixelsPerTick))),
                                        0, last);
    };
    m_editor.document().pushUndo();
    const std::int64_t step = m_editor.viewport().gridTicks > 1 ? m_editor.viewport().gridTicks : 96;
    const std::int64_t length = m_editor.viewport().drawLength >= 1 ? m_editor.viewport().drawLength : step;
    const DrawForm form = drawForm;
    const std::vector<EditNote> added = m_editor.document().clip->addShapeNotes(
        [form](double u) { return drawFormCurve(form, u); }, tickOf(*pressPoint), tickOf(*dragPoint),
        m_editor.viewport().pitchAt(pressPoint->y), m_editor.viewport().pitchAt(dragPoint->y), step, length);
    m_editor.m_selection.clear();
    for (const EditNote& n : added)
        m_editor.m_selection.insert(n.id);
    m_editor.setStatus("{n} nota u shkruan.", {{"n", std::to_string(added.size())}});
}

NoteEdge RollGestures::edgeAt(const EditNote& note, RollPoint at) const
{
    const double drawn = static_cast<double>(note.length) * m_editor.viewport().pixelsPerTick;
    const double k = std::min(touchInput ? 20.0 : 8.0, drawn / 3);
    const double left = static_cast<double>(note.start) * m_editor.viewport().pixelsPerTick;
    const double right = static_cast<double>(note.end()) * m_editor.viewport().pixelsPerTick;
    if (right - at.x < k)
        return NoteEdge::right;
    if (at.x - left < k)
        return NoteEdge::left;
    return NoteEdge::none;
}

bool RollGestures::updateHoverHandle(RollPoint at)
{
    hoverPosition = at;
    std::optional<std::pair<NoteId, bool>> handle;
    if (m_editor.document().clip && !m_editor.document().isReadOnly() &&
        (tool == RollTool::select || tool == RollTool::draw))
        if (const EditNote* note = m_editor.viewport().noteAt(at.x, at.y)) {
            const auto [l, t, r, b] = m_editor.viewport().noteRect(*note);
            if (at.x >= l - 2 && at.x <= r + 2 && at.y >= t - 2 && at.y <= b + 2) {
                const NoteEdge edge = edgeAt(*note, at);
                if (edge != NoteEdge::none)
                    handle = std::pair{note->id, edge == NoteEdge::right};
            }
        }
    if (handle == hoverHandle)
        return false;
    hoverHandle = handle;
    m_editor.changed();
    return true;
}

bool RollGestures::hoverExit()
{
    hoverPosition.reset();
    if (!hoverHandle)
        return false;
    hoverHandle.reset();
    m_editor.changed();
    return true;
}

void RollGestures::addNoteAt(RollPoint at)
{
    if (!m_editor.document().clip || m_editor.document().isReadOnly() || tool != RollTool::select ||
        m_editor.viewport().noteAt(at.x, at.y))
        return;
    m_editor.document().pushUndo();
    const std::int64_t last = std::max<std::int64_t>(0, m_editor.document().clip->length - 1);
    const std::int64_t start = std::clamp<std::int64_t>(
        m_editor.viewport().snapTick(static_cast<std::int64_t>(std::floor(at.x / m_editor.viewport().pixelsPerTick))),
        0, last);
    const std::int64_t wanted = m_editor.viewport().drawLength >= 1 ? m_editor.viewport().drawLength
                                : m_editor.viewport().gridTicks > 1 ? m_editor.viewport().gridTicks
                                                                    : 96;
    EditNote note =
        EditNote::from({start, std::max<std::int64_t>(1, std::min(wanted, m_editor.document().clip->length - start)),
                        m_editor.viewport().pitchAt(at.y), 100, 64});
    m_editor.document().clip->notes.push_back(note);
    m_editor.m_selection = {note.id};
    m_editor.changed();
}

void RollGestures::paintVelocities(RollPoint at, bool start, double laneHeight)
{
    if (!m_editor.document().clip || m_editor.document().isReadOnly())
        return;
    if (start)
        laneStepPushed = false;
    const int velocity =
        std::clamp(static_cast<int>(std::lround((1 - at.y / std::max(1.0, laneHeight)) * 127)), 1, 127);
    const auto candidate = [&](const EditNote& n) {
        return m_editor.m_selection.empty() || m_editor.m_selection.contains(n.id);
    };
    if (tool == RollTool::draw && drawForm != DrawForm::normal && drawForm != DrawForm::paint) {
        // A ramp along the form's curve from where the drag started.
        if (start || !laneAnchor) {
            laneAnchor = at;
            m_editor.document().pushUndo();
            laneStepPushed = true;
            return;
        }
        const double lo = std::min(laneAnchor->x, at.x) / m_editor.viewport().pixelsPerTick;
        const double hi = std::max(laneAnchor->x, at.x) / m_editor.viewport().pixelsPerTick;
        if (!(lo < hi))
            return;
        const auto velocityAt = [&](double y) {
            return std::clamp(static_cast<int>(std::lround((1 - y / std::max(1.0, laneHeight)) * 127)), 1, 127);
        };
        const int v0 = velocityAt(laneAnchor->y);
        const int v1 = velocityAt(at.y);
        for (EditNote& n : m_editor.document().clip->notes) {
            const auto startTick = static_cast<double>(n.start);
            if (!candidate(n) || startTick < lo || startTick > hi)
                continue;
            double m = (startTick - lo) / (hi - lo);
            if (laneAnchor->x > at.x)
                m = 1 - m;
            n.velocity = std::clamp(static_cast<int>(std::lround(drawFormCurve(drawForm, m) * (v1 - v0) + v0)), 1, 127);
        }
        m_editor.changed();
        return;
    }
    const double tick = at.x / m_editor.viewport().pixelsPerTick;
    const EditNote* nearest = nullptr;
    double nearestDistance = 0;
    for (const EditNote& n : m_editor.document().clip->notes) {
        if (!candidate(n))
            continue;
        const double distance = std::abs(static_cast<double>(n.start) - tick);
        if (!nearest || distance < nearestDistance) {
            nearest = &n;
            nearestDistance = distance;
        }
    }
    if (!nearest || nearestDistance * m_editor.viewport().pixelsPerTick > 12)
        return;
    const NoteId chosen = nearest->id;
    const bool chosenSelected = m_editor.m_selection.contains(chosen);
    if (!laneStepPushed) {
        m_editor.document().pushUndo();
        laneStepPushed = true;
    }
    for (EditNote& n : m_editor.document().clip->notes)
        if (chosenSelected ? m_editor.m_selection.contains(n.id) : n.id == chosen)
            n.velocity = velocity;
    m_editor.changed();
}

void RollGestures::endVelocityLaneDrag()
{
    laneAnchor.reset();
    laneStepPushed = false;
    m_editor.m_velocityGestureStep.reset();
}

void RollGestures::deletePitchNotes(int pitch)
{
    if (!m_editor.document().clip || m_editor.document().isReadOnly())
        return;
    m_editor.document().pushUndo();
    std::erase_if(m_editor.document().clip->notes, [&](const EditNote& n) {
        if (n.pitch != pitch)
            return false;
        m_editor.m_selection.erase(n.id);
        return true;
    });
    if (m_editor.document().clip->sameContent(m_editor.document().undoStack.back()))
        m_editor.document().dropUnchangedSnapshot();
    m_editor.changed();
}

void RollGestures::movePitchNotes(int from, int to)
{
    if (!m_editor.document().clip || m_editor.document().isReadOnly() || from == to)
        return;
    m_editor.document().pushUndo();
    for (EditNote& n : m_editor.document().clip->notes)
        if (n.pitch == from)
            n.pitch = to;
    if (m_editor.document().clip->sameContent(m_editor.document().undoStack.back()))
        m_editor.document().dropUnchangedSnapshot();
    m_editor.viewport().knownDrumPitches.erase(from);
    m_editor.viewport().knownDrumPitches.insert(to);
    m_editor.changed();
}

void RollGestures::forgetDrumRow(int pitch)
{
    m_editor.viewport().knownDrumPitches.erase(pitch);
    m_editor.changed();
}

// --- the ruler ---

NoteEdge RollGestures::loopEdgeAt(RollPoint at) const
{
    if (!hasLoop())
        return NoteEdge::none;
    const double ds = std::abs(at.x - static_cast<double>(*loopStart) * m_editor.viewport().pixelsPerTick);
    const double de = std::abs(at.x - static_cast<double>(*loopEnd) * m_editor.viewport().pixelsPerTick);
    if (ds > 7 && de > 7)
        return NoteEdge::none;
    return ds > de ? NoteEdge::right : NoteEdge::left;
}

bool RollGestures::inLoopStrip(RollPoint at) const
{
    const double tick = at.x / m_editor.viewport().pixelsPerTick;
    return hasLoop() && at.y <= 16 && static_cast<double>(*loopStart) < tick && tick < static_cast<double>(*loopEnd);
}

std::int64_t RollGestures::loopNudgeStep(bool alt, bool shift) const
{
    return alt                                 ? 1
           : shift                             ? 48
           : m_editor.viewport().gridTicks > 1 ? m_editor.viewport().gridTicks
                                               : m_editor.document().beatTicks();
}

std::int64_t RollGestures::rulerSnap(double x, bool alt, bool shift) const
{
    const auto step = static_cast<double>(loopNudgeStep(alt, shift));
    const std::int64_t length = m_editor.document().clip ? m_editor.document().clip->length : 0;
    return std::clamp<std::int64_t>(style_ops::roundTicks(x / m_editor.viewport().pixelsPerTick / step) *
                                        static_cast<std::int64_t>(step),
                                    0, length);
}

void RollGestures::rulerTapDown(RollPoint at)
{
    if (at.y <= 16 || loopEdgeAt(at) != NoteEdge::none)
        return;
    const std::int64_t last =
        m_editor.document().clip ? std::max<std::int64_t>(0, m_editor.document().clip->length - 1) : 0;
    m_editor.transport().cursorTick = std::clamp<std::int64_t>(
        m_editor.viewport().snapTick(style_ops::roundTicks(at.x / m_editor.viewport().pixelsPerTick)), 0, last);
    m_editor.changed();
}

void RollGestures::rulerTapUp(RollPoint at)
{
    const double tick = at.x / m_editor.viewport().pixelsPerTick;
    if (at.y > 16 || !hasLoop() || loopEdgeAt(at) != NoteEdge::none || tick < static_cast<double>(*loopStart) ||
        tick > static_cast<double>(*loopEnd))
        return;
    setLoopRange(std::nullopt, std::nullopt);
}

void RollGestures::rulerDragStart(RollPoint at, bool alt, bool shift)
{
    const NoteEdge edge = loopEdgeAt(at);
    rulerMode = edge == NoteEdge::left    ? RulerMode::startEdge
                : edge == NoteEdge::right ? RulerMode::endEdge
                : inLoopStrip(at)         ? RulerMode::wholeLoop
                                          : RulerMode::none;
    rulerOriginTick = style_ops::roundTicks(at.x / m_editor.viewport().pixelsPerTick);
    rulerLoopAtStart = hasLoop() ? std::optional(std::pair{*loopStart, *loopEnd}) : std::nullopt;
    rulerAnchor.reset();
    if (rulerMode != RulerMode::none || at.y <= 16)
        rulerAnchor = rulerSnap(at.x, alt, shift);
    else
        rulerDragUpdate(at, alt, shift);
}

void RollGestures::rulerDragUpdate(RollPoint at, bool alt, bool shift)
{
    const std::int64_t length = m_editor.document().clip ? m_editor.document().clip->length : 0;
    if (!rulerAnchor) {
        m_editor.transport().cursorTick = std::clamp<std::int64_t>(
            m_editor.viewport().snapTick(style_ops::roundTicks(at.x / m_editor.viewport().pixelsPerTick)), 0,
            std::max<std::int64_t>(length - 1, 0));
        m_editor.changed();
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
            static_cast<double>(style_ops::roundTicks(at.x / m_editor.viewport().pixelsPerTick) - rulerOriginTick) /
            step);
        loopStart = std::clamp<std::int64_t>(start0 + k * step, 0, std::max<std::int64_t>(0, length - (end0 - start0)));
        loopEnd = *loopStart + (end0 - start0);
    }
    loopOn = true;
    m_editor.changed();
}

void RollGestures::rulerDragEnd()
{
    const bool editedLoop = rulerAnchor.has_value();
    rulerAnchor.reset();
    rulerMode = RulerMode::none;
    rulerLoopAtStart.reset();
    if (editedLoop)
        setLoopRange(loopStart, loopEnd); // handed to playback once, at the end
}

void RollGestures::rulerWheel(RollPoint at, double dx, double dy, bool alt, bool shift)
{
    if (!m_editor.document().clip || m_editor.document().clip->length <= 0 || !hasLoop())
        return;
    const NoteEdge edge = loopEdgeAt(at);
    const double delta = std::abs(dy) >= std::abs(dx) ? dy : dx;
    if (edge == NoteEdge::none || delta == 0)
        return;
    const std::int64_t step = (delta > 0 ? 1 : -1) * loopNudgeStep(alt, shift);
    if (edge == NoteEdge::right)
        loopEnd = std::clamp<std::int64_t>(*loopEnd + step, *loopStart + 1, m_editor.document().clip->length);
    else
        loopStart = std::clamp<std::int64_t>(*loopStart + step, 0, *loopEnd - 1);
    m_editor.changed();
}

} // namespace brovane::midi_editor
