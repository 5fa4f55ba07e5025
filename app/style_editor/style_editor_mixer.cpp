// The state's side of the Mikser tab and the PARTS panel: mute and solo, live control changes, the track chips and
// the full-screen controls, the track sound picker, and the Pa5X bytes the strips edit.
#include "app/formats/factory_sounds.h"
#include "app/formats/set_folder.h"
#include "app/merge/set_sound_usage.h"
#include "app/shell/user_error.h"
#include "app/style_editor/mixer_strips.h"
#include "app/style_editor/style_editor_state.h"
#include "app/style_ops/style_settings.h"

namespace brovane::style_editor {

// Keeps the mute and solo marks, the chosen track and the live control messages of the page, and
// lets the user pick a track's sound. View changes run inside closeAndRefresh, and playback hears
// about marks through a hook called afterwards. Both sound choosers find the current sound, open
// the shared picker and, if something was chosen, make one edit: SET tracks are addressed by
// index, KST tracks by element and clip name. The search for a sound's uses runs as a background
// task and hands its lines to a callback.
void StyleEditorState::toggleTrackMark(bool solo, int position)
{
    closeAndRefresh([&] { toggleMark(solo ? soloTracks : mutedTracks, position); });
    if (link.mutePlaybackHook)
        link.mutePlaybackHook(mutedChannels());
}

void StyleEditorState::clearTrackMarks()
{
    // Both sets are emptied in one step, so the page refreshes once and the hook below sees
    // neither kind of mark.
    closeAndRefresh([&] {
        mutedTracks.clear();
        soloTracks.clear();
    });
    if (link.mutePlaybackHook)
        link.mutePlaybackHook(mutedChannels());
}

void StyleEditorState::chooseTrackChip(std::optional<int> track)
{
    // An empty value clears the track selection.
    closeAndRefresh([&] { trackIndex = track; });
}

void StyleEditorState::openTrackInFullScreen(int track)
{
    selectTrack(track);
    // The call is a toggle, so without this check a page already in full screen would leave it.
    if (!link.fullScreen)
        toggleFullScreen();
}

void StyleEditorState::togglePartsInFullScreen()
{
    closeAndRefresh([&] { partsInFullScreen = !partsInFullScreen; });
}

void StyleEditorState::sendLiveMessage(const std::vector<std::uint8_t>& message)
{
    // With no hook set, the message is dropped.
    if (link.sendHook)
        link.sendHook(message);
}

std::optional<formats::SharedBytes> StyleEditorState::currentKstBytes() const
{
    const formats::KstDocument* kst = kstDocument();
    if (kst == nullptr || !kstStyleFile)
        return std::nullopt;
    // A read error gives the same empty result as having no KST style selected.
    try {
        return m_workspace.readKstBytes(*kst, *kstStyleFile);
    }
    catch (const std::exception&) {
        return std::nullopt;
    }
}

void StyleEditorState::soundUsageLines(const formats::SoundEntry& sound,
                                       std::function<void(std::vector<std::string>)> done)
{
    const merge::ResourceIndexPtr index = sourceResourceIndex();
    // At most one of the two documents is filled, by source. The shared pointers keep it alive
    // while the task runs, even if another file is opened meanwhile.
    std::shared_ptr<const formats::SetDocument> set;
    std::shared_ptr<const formats::KstDocument> kst;
    if (source == kSourceSetA || source == kSourceSetB)
        set = (source == kSourceSetA ? m_workspace.setA() : m_workspace.setB()).document;
    else
        kst = (source == kSourceKstA ? m_workspace.kstA() : m_workspace.kstB()).document;
    // Shared by the two task functions: the work fills it and the finish step reads it.
    auto lines = std::make_shared<std::vector<std::string>>();
    shell::Task task;
    // The graph reads the set's Pad and Keyboard Set banks from disk.
    task.work = [index, set, kst, sound, lines](const shell::ProgressReport&) {
        // Without an index nothing can be searched, and the callback gets an empty list.
        if (!index)
            return;
        if (set)
            *lines = merge::setSoundUsage(index, *set).usesOf(sound);
        else if (kst)
            *lines = merge::kstSoundUsage(index, *kst).usesOf(sound);
    };
    // The callback runs after success and failure alike, so a caller waiting for it always gets an
    // answer; after an error the list is emptied first and the page shows the message.
    task.finished = [this, lines, done = std::move(done)](std::exception_ptr error) {
        if (error) {
            try {
                std::rethrow_exception(error);
            }
            catch (const std::exception& e) {
                message = m_context.translate("Gabim: {e}", {{"e", shell::userErrorText(e)}});
            }
            rebuild();
            lines->clear();
        }
        done(*lines);
    };
    m_context.tasks.start(std::move(task));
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
    // Any source other than the three above uses the index of KST B.
    default:
        return m_workspace.kstB().index;
    }
}

std::optional<formats::SoundAddress> StyleEditorState::pickTrackSound(const std::string& trackName,
                                                                      std::optional<formats::SoundAddress> current,
                                                                      bool drumKit)
{
    // A page without a picker dialog behaves as if the user had cancelled.
    if (!dialogs.pickSound)
        return std::nullopt;
    // The sound list follows the target model in the settings, not the source being edited.
    const bool pa5x = m_context.settings.targetModel() == "pa5x";
    const merge::ResourceIndexPtr index = sourceResourceIndex();
    SoundPickerModel model =
        buildSoundPickerModel(index.get(), formats::factorySoundList(pa5x ? "Pa5X" : "Pa4X"), current, drumKit, pa5x);
    model.title = m_context.translate(drumKit ? "Drum Kit i {t}" : "Tingulli i {t}", {{"t", trackName}});
    return dialogs.pickSound(model);
}

void StyleEditorState::chooseTrackSound(int track)
{
    const formats::KorfItem* item = currentStyle();
    if (item == nullptr || track < 0 || track >= static_cast<int>(kTrackNames.size()))
        return;
    const auto fingerprint = m_workspace.styleMarks().fingerprint(*item);
    // Stays empty when the style has no fingerprint or the element or track is outside it; the
    // picker still opens, just without a current sound.
    std::optional<formats::SoundAddress> current;
    const int element = elementIndex;
    if (fingerprint && fingerprint->style && element >= 0 &&
        static_cast<std::size_t>(element) < fingerprint->style->elements.size()) {
        const auto& tracks = fingerprint->style->elements[static_cast<std::size_t>(element)].tracks;
        if (static_cast<std::size_t>(track) < tracks.size())
            current = tracks[static_cast<std::size_t>(track)].sound;
    }
    const std::string name = kTrackNames[static_cast<std::size_t>(track)];
    // Tracks 0 and 1 pick from drum kits, the others from normal sounds.
    const auto chosen = pickTrackSound(name, current, track < 2);
    if (!chosen)
        return;
    // Only the sound is filled in; the other settings keep their default state. The call below
    // takes the track before the element, and as both are integers the compiler would not notice a
    // swap.
    style_ops::TrackSettings settings;
    settings.sound = *chosen;
    editCurrentStyle(merge::StepLabel("Tingulli i {t}", {{"t", name}}), [=](const formats::KorfItem& style) {
        return style_ops::setTrackSettings(style, settings, track, element);
    });
}

void StyleEditorState::chooseKstTrackSound(int position)
{
    const auto style = currentKstStyle();
    if (!style || style->elements.empty())
        return;
    // The index is clamped to the elements present: with three elements, index 7 uses element 2.
    // The empty check above is needed because the upper bound would otherwise be -1.
    const formats::KstElement& element =
        style->elements[static_cast<std::size_t>(std::clamp(elementIndex, 0, int(style->elements.size()) - 1))];
    if (position < 0 || position >= static_cast<int>(element.clips.size()))
        return;
    const formats::KstClip& clip = element.clips[static_cast<std::size_t>(position)];
    std::string label = clip.name();
    // Drops the extension for display, so "Bass.pdc" reads "Bass". The size test keeps a name that
    // is just the extension from becoming empty.
    if (label.size() > 4 && label.ends_with(".pdc"))
        label.resize(label.size() - 4);
    // KST clips are recognised as drums by name, since their position in the element doesn't tell.
    const bool drumKit = clip.name() == "Drum.pdc" || clip.name() == "Perc.pdc";
    const auto chosen = pickTrackSound(label, clip.programSelection(), drumKit);
    if (!chosen)
        return;
    const std::string elementName = element.name;
    // The edit needs the full clip name with its extension, not the shortened label.
    const std::string clipName = clip.name();
    editCurrentKstStyle("Tingulli i " + label, [=](const formats::SharedBytes& bytes) {
        return formats::SharedBytes(formats::updateKstTrackMidi(bytes, elementName, clipName, *chosen));
    });
}

} // namespace brovane::style_editor
