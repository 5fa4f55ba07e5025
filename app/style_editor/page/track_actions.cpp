// The page's side of the Mikser tab and the PARTS panel: mute and solo, live control changes, the track chips and
// the full-screen controls, the track sound picker, and a missing Pa5X track file added.
#include "app/style_editor/page/track_actions.h"

#include "app/formats/factory_sounds.h"
#include "app/formats/set_folder.h"
#include "app/formats/style_content.h"
#include "app/merge/set_sound_usage.h"
#include "app/midi_editor/midi_editor_context.h"
#include "app/shell/user_error.h"
#include "app/style_editor/mixer_strips.h"
#include "app/style_ops/style_settings.h"

namespace brovane::style_editor {

void TrackActions::toggleTrackMark(bool solo, int position)
{
    m_links.closeAndRefresh([&] { toggleMark(solo ? m_links.soloTracks : m_links.mutedTracks, position); });
    if (m_links.link.mutePlaybackHook)
        m_links.link.mutePlaybackHook(m_links.mutedChannels());
}

void TrackActions::clearTrackMarks()
{
    m_links.closeAndRefresh([&] {
        m_links.mutedTracks.clear();
        m_links.soloTracks.clear();
    });
    if (m_links.link.mutePlaybackHook)
        m_links.link.mutePlaybackHook(m_links.mutedChannels());
}

void TrackActions::chooseTrackChip(std::optional<int> track)
{
    m_links.closeAndRefresh([&] { m_links.trackIndex = track; });
}

void TrackActions::openTrackInFullScreen(int track)
{
    m_links.selectTrack(track);
    if (!m_links.link.fullScreen)
        m_links.toggleFullScreen();
}

void TrackActions::togglePartsInFullScreen()
{
    m_links.closeAndRefresh([&] { m_links.partsInFullScreen = !m_links.partsInFullScreen; });
}

void TrackActions::sendLiveMessage(const std::vector<std::uint8_t>& message)
{
    if (m_links.link.sendHook)
        m_links.link.sendHook(message);
}

void TrackActions::soundUsageLines(const formats::SoundEntry& sound, std::function<void(std::vector<std::string>)> done)
{
    const merge::ResourceIndexPtr index = m_links.sourceResourceIndex();
    std::shared_ptr<const formats::SetDocument> set;
    std::shared_ptr<const formats::KstDocument> kst;
    if (m_links.selection.source == kSourceSetA || m_links.selection.source == kSourceSetB)
        set = (m_links.selection.source == kSourceSetA ? m_links.workspace.setA() : m_links.workspace.setB()).document;
    else
        kst = (m_links.selection.source == kSourceKstA ? m_links.workspace.kstA() : m_links.workspace.kstB()).document;
    auto lines = std::make_shared<std::vector<std::string>>();
    shell::Task task;
    // The graph reads the set's Pad and Keyboard Set banks from disk.
    task.work = [index, set, kst, sound, lines](const shell::ProgressReport&) {
        if (!index)
            return;
        if (set)
            *lines = merge::setSoundUsage(index, *set).usesOf(sound);
        else if (kst)
            *lines = merge::kstSoundUsage(index, *kst).usesOf(sound);
    };
    task.finished = [this, lines, done = std::move(done)](std::exception_ptr error) {
        if (error) {
            try {
                std::rethrow_exception(error);
            }
            catch (const std::exception& e) {
                m_links.status.message = m_links.context.translate("Gabim: {e}", {{"e", shell::userErrorText(e)}});
            }
            m_links.page.rebuild();
            lines->clear();
        }
        done(*lines);
    };
    m_links.context.tasks.start(std::move(task));
}

std::optional<formats::SoundAddress>
TrackActions::pickTrackSound(const std::string& trackName, std::optional<formats::SoundAddress> current, bool drumKit)
{
    if (!m_links.dialogs.pickSound)
        return std::nullopt;
    const bool pa5x = m_links.context.settings.targetModel() == "pa5x";
    const merge::ResourceIndexPtr index = m_links.sourceResourceIndex();
    SoundPickerModel model =
        buildSoundPickerModel(index.get(), formats::factorySoundList(pa5x ? "Pa5X" : "Pa4X"), current, drumKit, pa5x);
    model.title = m_links.context.translate(drumKit ? "Drum Kit i {t}" : "Tingulli i {t}", {{"t", trackName}});
    return m_links.dialogs.pickSound(model);
}

void TrackActions::chooseTrackSound(int track)
{
    const formats::KorfItem* item = m_links.onScreen.currentStyle();
    if (item == nullptr || track < 0 || track >= static_cast<int>(formats::kStyleTrackNames.size()))
        return;
    const auto fingerprint = m_links.workspace.styleMarks().fingerprint(*item);
    std::optional<formats::SoundAddress> current;
    const int element = m_links.selection.elementIndex;
    if (fingerprint && fingerprint->style && element >= 0 &&
        static_cast<std::size_t>(element) < fingerprint->style->elements.size()) {
        const auto& tracks = fingerprint->style->elements[static_cast<std::size_t>(element)].tracks;
        if (static_cast<std::size_t>(track) < tracks.size())
            current = tracks[static_cast<std::size_t>(track)].sound;
    }
    const std::string name = formats::kStyleTrackNames[static_cast<std::size_t>(track)];
    const auto chosen = pickTrackSound(name, current, track < 2);
    if (!chosen)
        return;
    style_ops::TrackSettings settings;
    settings.sound = *chosen;
    m_links.page.editCurrentStyle(
        merge::StepLabel("Tingulli i {t}", {{"t", name}}),
        [=](const formats::KorfItem& style) { return style_ops::setTrackSettings(style, settings, track, element); });
}

void TrackActions::chooseKstTrackSound(int position)
{
    const auto style = m_links.onScreen.currentKstStyle();
    if (!style || style->elements.empty())
        return;
    const formats::KstElement& element = style->elements[static_cast<std::size_t>(
        std::clamp(m_links.selection.elementIndex, 0, int(style->elements.size()) - 1))];
    if (position < 0 || position >= static_cast<int>(element.clips.size()))
        return;
    const formats::KstClip& clip = element.clips[static_cast<std::size_t>(position)];
    std::string label = clip.name();
    if (label.size() > 4 && label.ends_with(".pdc"))
        label.resize(label.size() - 4);
    const bool drumKit = clip.name() == "Drum.pdc" || clip.name() == "Perc.pdc";
    const auto chosen = pickTrackSound(label, clip.programSelection(), drumKit);
    if (!chosen)
        return;
    const std::string elementName = element.name;
    const std::string clipName = clip.name();
    m_links.kstEdits.editCurrentStyle("Tingulli i " + label, [=](const formats::SharedBytes& bytes) {
        return formats::SharedBytes(formats::updateKstTrackMidi(bytes, elementName, clipName, *chosen));
    });
}

void TrackActions::addKstTrack(const std::string& trackFile)
{
    const Pa5xView view = m_links.pa5xView();
    if (view.element == nullptr)
        return;
    const std::string element = view.element->name;
    std::string part = trackFile;
    if (part.ends_with(".pdc"))
        part.resize(part.size() - 4);
    m_links.kstEdits.editCurrentStyle("Shto " + part,
                                      [element, trackFile](const formats::SharedBytes& bytes) -> formats::SharedBytes {
                                          return formats::ensureKstTrack(bytes, element, trackFile);
                                      });
}

} // namespace brovane::style_editor
