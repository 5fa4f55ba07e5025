// The document's lookups into the style, the clip's load and undo, the header's choices and the write-back.
#include "app/midi_editor/clip_document.h"
#include "app/midi_editor/editor_transport.h"
#include "app/midi_editor/quantize_controls.h"
#include "app/midi_editor/roll_viewport.h"
#include "app/midi_editor/take_recorder.h"

#include "app/convert/clip_midi.h"
#include "app/formats/midi_file.h"
#include "app/formats/set_document.h"
#include "app/formats/style_content.h"
#include "app/merge/merge_workspace.h"
#include "app/merge/style_bank_ops.h"
#include "app/merge/undo_journal.h"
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
#include <cstdio>

namespace brovane::midi_editor {

namespace {

// Pulls a stale index back into the list: 7 of 5 entries gives 4, and -1 gives 0. An empty list
// also gives 0, which is no valid position, so callers must test for empty before they subscript.
int clampIndex(int index, std::size_t size)
{
    if (size == 0)
        return 0;
    return std::clamp(index, 0, static_cast<int>(size) - 1);
}

// Counts up to the smallest power of two that reaches the denominator: 8 gives 3, 6 is rounded up
// to 3, and 1 or less gives 0. The stop at 30 keeps the shift within a 32-bit int.
int exponentAtLeast(int denominator)
{
    int e = 0;
    while ((1 << e) < denominator && e < 30)
        ++e;
    return e;
}

// The ending is compared without regard to case, so "Bass.PDC" becomes "Bass". A name without the
// ending comes back unchanged.
std::string stripPdc(const std::string& name)
{
    const std::string suffix = ".pdc";
    if (name.size() >= suffix.size() && shell::lowerAscii(name.substr(name.size() - suffix.size())) == suffix)
        return name.substr(0, name.size() - suffix.size());
    return name;
}

} // namespace

const formats::KorfItem* ClipDocument::currentStyleItem() const
{
    if (m_host.hostPage().fixedStyle)
        return &*m_host.hostPage().fixedStyle;
    if (!m_host.hostPage().workspace || isPa5x())
        return nullptr;
    const formats::SetDocument* document = m_host.hostPage().workspace->setA().document.get();
    if (!document)
        return nullptr;
    for (const formats::StyleBank& bank : document->banks)
        if (shell::upperAscii(bank.key) == shell::upperAscii(m_host.hostPage().bank))
            return bank.file.itemAtSlot(m_host.hostPage().slot);
    return nullptr;
}

std::shared_ptr<const formats::SetStyle> ClipDocument::currentStyleModel() const
{
    const formats::KorfItem* item = currentStyleItem();
    if (!item)
        return nullptr;
    std::shared_ptr<const formats::StyleFingerprint> print;
    if (m_host.hostPage().workspace)
        print = m_host.hostPage().workspace->styleMarks().fingerprint(*item);
    else
        print = std::make_shared<formats::StyleFingerprint>(formats::StyleFingerprint::compute(*item));
    return print ? print->style : nullptr;
}

std::string ClipDocument::styleName() const
{
    if (const formats::KorfItem* item = currentStyleItem())
        return merge::styleName(*item);
    if (isPa5x())
        return m_host.hostPage().kstSource->style().name;
    return "";
}

const formats::KstElement* ClipDocument::currentKstElement() const
{
    if (!isPa5x())
        return nullptr;
    const auto& elements = m_host.hostPage().kstSource->style().elements;
    if (elements.empty())
        return nullptr;
    return &elements[static_cast<std::size_t>(clampIndex(m_elementIndex, elements.size()))];
}

const formats::KstClip* ClipDocument::currentKstTrack() const
{
    const formats::KstElement* element = currentKstElement();
    if (!element || element->clips.empty())
        return nullptr;
    return &element->clips[static_cast<std::size_t>(clampIndex(m_trackIndex, element->clips.size()))];
}

std::vector<std::string> ClipDocument::elementNames() const
{
    if (!isPa5x())
        return {formats::kStyleElementNames.begin(), formats::kStyleElementNames.end()};
    std::vector<std::string> names;
    for (const formats::KstElement& element : m_host.hostPage().kstSource->style().elements)
        names.push_back(element.name);
    return names;
}

// With a kstSource the list belongs to the current element and can change length when another is
// chosen. Otherwise it is the fixed table of track names.
std::vector<std::string> ClipDocument::trackNames() const
{
    if (!isPa5x())
        return {formats::kStyleTrackNames.begin(), formats::kStyleTrackNames.end()};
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
        style->elements[static_cast<std::size_t>(clampIndex(m_elementIndex, style->elements.size()))];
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
        *variations[static_cast<std::size_t>(clampIndex(m_variationIndex, variations.size()))];
    return convert::chordVariationRefsFor(cv, m_trackIndex);
}

std::optional<formats::ChordVariationRef> ClipDocument::currentPatternRef() const
{
    const auto refs = patternRefs();
    if (refs.empty())
        return std::nullopt;
    return refs[static_cast<std::size_t>(clampIndex(m_patternIndex, refs.size()))];
}

std::string ClipDocument::currentElementName() const
{
    const auto names = elementNames();
    return names.empty() ? "" : names[static_cast<std::size_t>(clampIndex(m_elementIndex, names.size()))];
}

std::string ClipDocument::currentTrackName() const
{
    const auto names = trackNames();
    return names.empty() ? "" : names[static_cast<std::size_t>(clampIndex(m_trackIndex, names.size()))];
}

bool ClipDocument::isPa5x() const
{
    return m_host.hostPage().kstSource != nullptr;
}

bool ClipDocument::isDrumTrack() const
{
    if (!isPa5x())
        return m_trackIndex == 0 || m_trackIndex == 1;
    const formats::KstClip* clip = currentKstTrack();
    if (!clip)
        return false;
    const std::string name = shell::lowerAscii(clip->name());
    return name == "drum.pdc" || name == "perc.pdc";
}

bool ClipDocument::isReadOnly() const
{
    return m_host.hostPage().fixedStyle.has_value() || (isPa5x() && m_host.hostPage().kstSource->readOnly());
}

int ClipDocument::trackChannel() const
{
    if (m_host.hostPage().context && m_host.hostPage().context->trackChannelLink)
        if (const std::optional<int> channel = m_host.hostPage().context->trackChannelLink())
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
        style->elements[static_cast<std::size_t>(clampIndex(m_elementIndex, style->elements.size()))];
    if (m_trackIndex < 0 || m_trackIndex >= static_cast<int>(element.tracks.size()))
        return std::nullopt;
    return element.tracks[static_cast<std::size_t>(m_trackIndex)].sound;
}

double ClipDocument::editorTempo() const
{
    if (m_tempoOverride)
        return *m_tempoOverride;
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
    else if (const std::optional<int> tempo = m_host.hostPage().kstSource->style().tempo) {
        return *tempo;
    }
    return 120;
}

bool ClipDocument::styleReadable() const
{
    return isPa5x() || currentStyleModel() != nullptr;
}

void ClipDocument::loadClip()
{
    m_viewport.forgetClipCaches();
    m_host.selectedNotes().clear();
    m_history.clear();
    m_hasUnappliedChanges = false;
    m_quantize.forgetQuantize();
    m_clip.reset();
    m_editedPattern.reset();
    m_clipOffset = 0;
    if (!isPa5x()) {
        const std::shared_ptr<const formats::SetStyle> style = currentStyleModel();
        const auto variations = chordVariations();
        if (style && !variations.empty()) {
            const formats::StyleElement& element =
                style->elements[static_cast<std::size_t>(clampIndex(m_elementIndex, style->elements.size()))];
            m_meterNumerator = std::max(1, element.meterByte >> 3);
            m_meterDenominator = 1 << (element.meterByte & 7);
            const formats::StyleChordVariation& cv =
                *variations[static_cast<std::size_t>(clampIndex(m_variationIndex, variations.size()))];
            const std::optional<formats::ChordVariationRef> ref = currentPatternRef();
            if (ref && ref->pattern >= 1 && ref->pattern <= static_cast<int>(style->patterns.size())) {
                const formats::PatternData& pattern =
                    style->patterns[static_cast<std::size_t>(ref->pattern - 1)].data.parsed();
                m_clip = EditClip::from(style_ops::editorTrackFromPattern(pattern));
                m_editedPattern = ref->pattern;
            }
            else {
                EditClip empty;
                empty.length = cv.length;
                m_clip = std::move(empty);
            }
        }
    }
    else {
        const formats::KstElement* element = currentKstElement();
        m_meterNumerator = element ? element->meterNumerator : 4;
        m_meterDenominator = element ? element->meterDenominator : 4;
        m_clipOffset = element ? formats::leadInTicks(*element) : 0;
        if (const formats::KstClip* track = currentKstTrack())
            m_clip = EditClip::from(style_ops::shiftEditorTrack(track->notePattern(), -m_clipOffset));
    }
    m_viewport.rebuildDrumRows();
    m_viewport.setFitRequested(m_clip.has_value());
    m_host.changed();
    // Another track or pattern while playing: the player plays on with what is now loaded.
    if (m_clip)
        m_transport.refreshPlayback();
    else if (m_transport.player())
        m_transport.stop();
}

void ClipDocument::pushUndo()
{
    if (!m_clip)
        return;
    m_history.push(m_clip->copy());
    m_hasUnappliedChanges = true;
}

void ClipDocument::dropUnchangedSnapshot()
{
    m_history.dropLast();
    m_hasUnappliedChanges = m_history.canUndo();
}

bool ClipDocument::undo()
{
    if (!m_clip || !m_history.canUndo())
        return false;
    m_clip = *m_history.undo(m_clip->copy());
    m_host.selectedNotes().clear();
    m_quantize.forgetQuantize();
    m_hasUnappliedChanges = true;
    m_host.changed();
    return true;
}

bool ClipDocument::redo()
{
    if (!m_clip || !m_history.canRedo())
        return false;
    m_clip = *m_history.redo(m_clip->copy());
    m_host.selectedNotes().clear();
    m_quantize.forgetQuantize();
    m_hasUnappliedChanges = true;
    m_host.changed();
    return true;
}

std::vector<EditNote> ClipDocument::insertNotes(const std::vector<formats::ClipNote>& notes, std::int64_t from,
                                                std::int64_t to, chord_pads::PadOverlap overlap,
                                                chord_pads::PadFilter filter)
{
    if (!m_clip || isReadOnly() || m_host.closed())
        return {};
    if (m_transport.player())
        m_transport.stop();
    pushUndo();
    std::vector<EditNote> added = m_clip->insert(notes, filter, from, overlap, to);
    if (added.empty() && m_clip->sameContent(m_history.lastUndo()))
        dropUnchangedSnapshot();
    m_host.selectedNotes().clear();
    for (const EditNote& note : added)
        m_host.selectedNotes().insert(note.id);
    if (!added.empty())
        m_host.setStatus("Chord Pads: {n} nota u shkruan.", {{"n", std::to_string(added.size())}});
    m_host.changed();
    return added;
}

void ClipDocument::addNote(const EditNote& note)
{
    if (m_clip)
        m_clip->notes.push_back(note);
}

void ClipDocument::addNotes(const std::vector<EditNote>& notes)
{
    if (m_clip)
        m_clip->notes.insert(m_clip->notes.end(), notes.begin(), notes.end());
}

std::size_t ClipDocument::removeNotesWhere(const NotePredicate& picked)
{
    return m_clip ? std::erase_if(m_clip->notes, picked) : 0;
}

std::size_t ClipDocument::removeNotes(const std::set<NoteId>& ids)
{
    return removeNotesWhere([&ids](const EditNote& n) { return ids.contains(n.id); });
}

void ClipDocument::clearNotes()
{
    if (m_clip)
        m_clip->notes.clear();
}

std::size_t ClipDocument::changeNotesWhere(const NotePredicate& picked, const NoteChange& change)
{
    if (!m_clip)
        return 0;
    std::size_t count = 0;
    for (EditNote& n : m_clip->notes)
        if (picked(n)) {
            change(n);
            ++count;
        }
    return count;
}

std::size_t ClipDocument::changeNotes(const std::vector<NoteId>& ids, const NoteChange& change)
{
    if (!m_clip)
        return 0;
    const auto byId = m_clip->byId();
    std::size_t count = 0;
    for (NoteId id : ids)
        if (const auto found = byId.find(id); found != byId.end()) {
            change(*found->second);
            ++count;
        }
    return count;
}

bool ClipDocument::changeNote(NoteId id, const NoteChange& change)
{
    EditNote* note = m_clip ? m_clip->find(id) : nullptr;
    if (!note)
        return false;
    change(*note);
    return true;
}

std::optional<EditNote> ClipDocument::splitNote(NoteId id, std::int64_t cut)
{
    return m_clip ? m_clip->splitAt(id, cut) : std::nullopt;
}

std::optional<EditNote> ClipDocument::glueNextNote(NoteId id)
{
    return m_clip ? m_clip->glueNext(id) : std::nullopt;
}

std::vector<EditNote> ClipDocument::addShapeNotes(const std::function<double(double)>& curve, std::int64_t startTick,
                                                  std::int64_t endTick, int startPitch, int endPitch, std::int64_t step,
                                                  std::int64_t noteLength)
{
    if (!m_clip)
        return {};
    return m_clip->addShapeNotes(curve, startTick, endTick, startPitch, endPitch, step, noteLength);
}

int ClipDocument::quantizeNotes(const std::vector<NoteId>& notes, const QuantizeSettings& settings,
                                std::mt19937_64& rough)
{
    return m_clip ? quantizeWith(*m_clip, notes, settings, rough) : 0;
}

formats::MidiFile ClipDocument::clipAsMidiFile() const
{
    formats::MidiFile file;
    file.format = 1;
    file.division = 384;
    formats::MidiTrack track;
    track.events.push_back({0, 0xFF, {m_meterNumerator, exponentAtLeast(m_meterDenominator), 24, 8}, 0x58});
    const int ch = isDrumTrack() ? 9 : 0;
    if (const std::optional<formats::SoundAddress> sound = selectedTrackSound()) {
        track.events.push_back({0, 0xB0 | ch, {0, sound->msb}});
        track.events.push_back({0, 0xB0 | ch, {32, sound->lsb}});
        track.events.push_back({0, 0xC0 | ch, {sound->program}});
    }
    std::int64_t length = 0;
    if (m_clip) {
        length = m_clip->length;
        for (const EditNote& note : m_clip->notes) {
            track.events.push_back({note.start, 0x90 | ch, {note.pitch, note.velocity}});
            track.events.push_back({std::min(note.end(), m_clip->length), 0x80 | ch, {note.pitch, 64}});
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
    if (!m_hasUnappliedChanges)
        return true;
    if (!m_host.hostServices().interaction)
        return false;
    shell::Question question;
    question.key = "rollDiscard";
    question.kind = shell::MessageKind::warning;
    question.title = "Ndryshime të pazbatuara";
    question.text = "Ndryshimet në këtë pattern s'janë zbatuar te stili. Të hidhen?";
    question.choices = {{"rollDiscardCancel", "Anulo"}, {"rollDiscardDrop", "Hidhi"}};
    question.escapeChoice = "rollDiscardCancel";
    return shell::confirm(*m_host.hostServices().interaction, question, "rollDiscardDrop");
}

void ClipDocument::chooseElement(int element)
{
    if (!confirmDiscard())
        return;
    m_elementIndex = element;
    m_variationIndex = 0;
    m_patternIndex = 0;
    loadClip();
}

void ClipDocument::chooseTrack(int track)
{
    if (!confirmDiscard())
        return;
    m_trackIndex = track;
    m_patternIndex = 0;
    loadClip();
}

void ClipDocument::chooseChordVariation(int variation)
{
    if (!confirmDiscard())
        return;
    m_variationIndex = variation;
    m_patternIndex = 0;
    loadClip();
}

void ClipDocument::choosePattern(int pattern)
{
    if (!confirmDiscard())
        return;
    m_patternIndex = pattern;
    loadClip();
}

void ClipDocument::applyToStyle()
{
    if (!m_clip || isReadOnly())
        return;
    if (isPa5x())
        applyPa5x();
    else
        applyPa4x();
    m_host.changed();
}

void ClipDocument::applyToWholeElement(const std::string& label, const StyleOperation& operation)
{
    if (isPa5x() || isReadOnly() || !m_host.hostPage().workspace || !currentStyleItem() || !currentStyleModel())
        return;
    if (m_hasUnappliedChanges) {
        applyToStyle();
        // A clip that could not be written back would be lost by the reload: its message stays instead.
        if (m_hasUnappliedChanges)
            return;
    }
    MidiEditorContext* context = m_host.hostPage().context;
    try {
        const formats::KorfItem* current = currentStyleItem();
        const std::shared_ptr<const formats::SetStyle> style = currentStyleModel();
        if (!current || !style || style->elements.empty())
            return;
        const formats::StyleElement& element =
            style->elements[static_cast<std::size_t>(clampIndex(m_elementIndex, style->elements.size()))];
        formats::KorfItem item = *current;
        for (const int index : style_ops::chordVariationIndexes(element))
            item = operation(item, index);
        const std::string elementName = currentElementName();
        if (item.sharesEntriesWith(*current)) {
            m_host.setStatus("Asgjë s'ndryshoi.");
            m_host.changed();
            return;
        }
        if (context)
            context->busy = true;
        m_host.hostPage().workspace->commitStyleEdit(
            m_host.hostPage().bank, m_host.hostPage().slot, item,
            merge::StepLabel(label).then(" {e}: \"{style}\"", {{"e", elementName}, {"style", styleName()}}));
        if (context)
            context->busy = false;
        loadClip();
        m_host.setStatus("U krye te gjithë elementi {e}, të gjitha track-et.", {{"e", elementName}});
    }
    catch (const std::exception& e) {
        if (context)
            context->busy = false;
        m_host.setStatusFromError(e);
    }
    m_host.changed();
}

void ClipDocument::changeMeter(int numerator, int denominator)
{
    m_meterNumerator = numerator;
    m_meterDenominator = denominator;
    if (isReadOnly()) {
        m_host.changed();
        return;
    }
    MidiEditorContext* context = m_host.hostPage().context;
    try {
        if (isPa5x()) {
            m_host.hostPage().kstSource->store(formats::writeKstTimeSignature(
                m_host.hostPage().kstSource->bytes(), currentElementName(), numerator, denominator));
        }
        else {
            if (m_host.hostPage().bank.empty() || !m_host.hostPage().workspace) {
                m_host.changed();
                return;
            }
            if (context)
                context->busy = true;
            m_host.hostPage().workspace->commitMeterChange(m_host.hostPage().bank, m_host.hostPage().slot,
                                                           m_elementIndex, numerator, denominator);
            if (context)
                context->busy = false;
        }
        m_host.setStatus(
            "Metri {m} u ruajt te elementi {e}. Gjatësia e pattern-it nuk ndryshon.",
            {{"m", std::to_string(numerator) + "/" + std::to_string(denominator)}, {"e", currentElementName()}});
    }
    catch (const std::exception& e) {
        if (context)
            context->busy = false;
        m_host.setStatusFromError(e);
    }
    m_host.changed();
}

void ClipDocument::applyPa4x()
{
    const formats::KorfItem* item = currentStyleItem();
    if (!item && m_host.hostPage().workspace && m_host.hostPage().workspace->setA().document) {
        // The slot was emptied while the clip was open: say so, and keep the clip with its changes.
        m_host.setStatus(merge::emptySlotMessage(m_host.hostPage().bank, m_host.hostPage().slot));
        return;
    }
    const std::shared_ptr<const formats::SetStyle> style = currentStyleModel();
    if (!item || !style || !m_host.hostPage().workspace)
        return;
    const auto variations = chordVariations();
    if (variations.empty())
        return;
    MidiEditorContext* context = m_host.hostPage().context;
    try {
        const formats::StyleElement& element =
            style->elements[static_cast<std::size_t>(clampIndex(m_elementIndex, style->elements.size()))];
        const int v = clampIndex(m_variationIndex, variations.size());
        const int cvNumber = variations[static_cast<std::size_t>(v)]->number;
        formats::KorfItem updated = *item;
        if (!m_editedPattern) {
            const std::vector<int> indexes = style_ops::chordVariationIndexes(element);
            const int index =
                indexes.empty() ? cvNumber : indexes[static_cast<std::size_t>(clampIndex(v, indexes.size()))];
            updated = style_ops::writeTrackNotes(*item, m_elementIndex, index, m_trackIndex, m_clip->value());
        }
        else {
            // The same pattern may sit on the track more than once: the loaded one is its k-th use.
            const auto refs = patternRefs();
            const int p = clampIndex(m_patternIndex, refs.size());
            int occurrence = 0;
            for (int j = 0; j < p && j < static_cast<int>(refs.size()); ++j)
                if (refs[static_cast<std::size_t>(j)].pattern == *m_editedPattern)
                    ++occurrence;
            updated = style_ops::writePattern(*item, m_elementIndex, cvNumber, m_trackIndex, *m_editedPattern,
                                              occurrence, style_ops::patternFromEditorTrack(m_clip->value()));
        }
        if (context)
            context->busy = true;
        m_host.hostPage().workspace->commitStyleEdit(
            m_host.hostPage().bank, m_host.hostPage().slot, updated,
            merge::StepLabel("MIDI Editor: \"{style}\" {e} {t}",
                             {{"style", styleName()}, {"e", currentElementName()}, {"t", currentTrackName()}}));
        if (context)
            context->busy = false;
    }
    catch (const std::exception& e) {
        if (context)
            context->busy = false;
        m_host.setStatusFromError(e);
        return;
    }
    m_hasUnappliedChanges = false;
    const std::optional<formats::ChordVariationRef> ref = currentPatternRef();
    m_editedPattern = ref ? std::optional<int>(ref->pattern) : std::nullopt;
    m_host.setStatus("Pattern-i {n} u zbatua te stili. Zhbëj me Undo.",
                     {{"n", m_editedPattern ? std::to_string(*m_editedPattern) : std::string("?")}});
}

void ClipDocument::applyPa5x()
{
    const formats::KstClip* track = currentKstTrack();
    if (!track)
        return;
    try {
        const formats::SharedBytes bytes =
            formats::writeKstElementNotes(m_host.hostPage().kstSource->bytes(), currentElementName(), track->name(),
                                          style_ops::shiftEditorTrack(m_clip->value(), m_clipOffset));
        const std::string trackName = currentTrackName();
        const std::string elementName = currentElementName();
        m_host.hostPage().kstSource->store(bytes);
        m_hasUnappliedChanges = false;
        m_host.setStatus("U zbatua te stili: {t}, {e}. Për ta ruajtur në PC përdor Save.",
                         {{"t", trackName}, {"e", elementName}});
    }
    catch (const std::exception& e) {
        m_host.setStatusFromError(e);
    }
}

// Shows where else a pattern is used, since an edit to a shared pattern can be heard in more than
// one place. A pattern used twice by one track is listed twice. Pages with a kstSource get an
// empty list.
std::vector<std::string> ClipDocument::patternUsePlaces(int patternNumber) const
{
    std::vector<std::string> places;
    if (isPa5x())
        return places;
    const std::shared_ptr<const formats::SetStyle> style = currentStyleModel();
    if (!style)
        return places;
    for (std::size_t j = 0; j < style->elements.size() && j < formats::kStyleElementNames.size(); ++j) {
        const formats::StyleElement& element = style->elements[j];
        // The variation is named only where there is a choice: the second of several adds " CV2",
        // while an element with a single variation shows just element and track.
        const bool several = element.chordVariations.size() >= 2;
        for (std::size_t k = 0; k < element.chordVariations.size(); ++k)
            for (const formats::ChordVariationRef& ref : element.chordVariations[k].refs) {
                if (ref.pattern != patternNumber)
                    continue;
                std::string place = formats::kStyleElementNames[j];
                if (several)
                    place += " CV" + std::to_string(k + 1);
                // A track number beyond the name table is shown as the plain number instead of
                // being dropped.
                place += " " + (ref.track < formats::kStyleTrackNames.size()
                                    ? std::string(formats::kStyleTrackNames[ref.track])
                                    : std::to_string(ref.track));
                places.push_back(std::move(place));
            }
    }
    return places;
}

std::pair<std::string, shell::TextParams> ClipDocument::clipSummary() const
{
    if (!m_clip)
        return {};
    char bars[32];
    std::snprintf(bars, sizeof bars, "%.1f",
                  static_cast<double>(m_clip->length) / static_cast<double>(std::max<std::int64_t>(1, barTicks())));
    shell::TextParams params{{"n", std::to_string(m_clip->notes.size())}, {"b", bars}};
    if (!m_editedPattern)
        return {"{n} nota, {b} masa", params};
    params.emplace_back("p", std::to_string(*m_editedPattern));
    return {"Pattern {p}: {n} nota, {b} masa", params};
}

} // namespace brovane::midi_editor
