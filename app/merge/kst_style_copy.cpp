/*
 * Finds out which user Sounds a group of style archives selects through its clips' MIDI and turns
 * that into a resource plan. kstSoundUses walks the archives and gathers addresses, played keys
 * and a count of skipped references; planKstStyleCopy looks the addresses up in the source index,
 * puts the Sounds asked for in front and passes the list to planResourceCopy. userSoundRemap
 * prepares placements that can go into such a plan, and bankSelectMap reads the resulting moves
 * out of one. Clip MIDI with a format error is passed over silently.
 */
#include "app/merge/kst_style_copy.h"
#include "app/merge/style_sound_remap.h"

#include "app/formats/bank_tables.h"
#include "app/formats/midi_file.h"
#include "app/merge/style_sound_usage.h"
#include "app/shell/text_helpers.h"
#include "app/shell/translate.h"

#include <algorithm>
#include <string>

namespace brovane::merge {

namespace {

using formats::KstNode;
using formats::MidiEvent;
using formats::MidiFile;

// Every readable "Main.mid" leaf of the tree, in tree order.
template <typename F> void forEachClipMidi(const KstNode& node, F&& visit)
{
    if (node.name == "Main.mid" && node.isLeaf() && !node.data.empty()) {
        try {
            visit(formats::readMidiFile(node.data.view()));
        }
        catch (const formats::MidiFormatException&) {
            // A clip whose MIDI does not read selects nothing we could see.
        }
        // Leaves this branch whether or not the MIDI could be read, so a matching leaf is visited
        // at most once.
        return;
    }
    for (const KstNode& child : node.children) {
        forEachClipMidi(child, visit);
    }
}

int kindOf(const MidiEvent& e)
{
    // Drops the channel in the low four bits: 0x93, a note-on on the fourth channel, gives 0x90.
    return e.status & 0xF0;
}
bool isSoundingNoteOn(const MidiEvent& e)
{
    // In MIDI a note-on with velocity 0 ends a note, so it does not count. The size test must come
    // before data[1] is read.
    return kindOf(e) == 0x90 && e.data.size() >= 2 && e.data[1] > 0;
}

// A clip counts as played when it holds a note and its first Expression is not 0.
bool isPlayedClip(const MidiFile& midi)
{
    bool notes = false;
    // Stays empty until the first Expression event, which keeps "none seen" apart from a value of
    // 0.
    std::optional<int> expression;
    for (const auto& track : midi.tracks) {
        for (const MidiEvent& e : track.events) {
            notes = notes || isSoundingNoteOn(e);
            // Controller 11 is Expression. "First" means first in track order and then in event
            // order, not earliest in time: a value in the first track wins over any in the second.
            if (!expression && kindOf(e) == 0xB0 && e.data.size() >= 2 && e.data[0] == 11) {
                expression = e.data[1];
            }
        }
    }
    // An empty optional compares unequal to 0, so a clip with notes and no Expression event counts
    // as played.
    return notes && expression != 0;
}

struct KstSoundUses {
    std::set<SoundAddress> addresses;           // selected by the clips that count
    std::map<SoundAddress, std::set<int>> keys; // the keys those clips play, per address they select
    int skippedUserReferences = 0;              // USER addresses of the clips left out as not played
};

KstSoundUses kstSoundUses(const std::vector<formats::SharedBytes>& styles, bool playedOnly)
{
    KstSoundUses uses;
    for (const formats::SharedBytes& bytes : styles) {
        forEachClipMidi(formats::parseKstArchive(bytes), [&](const MidiFile& midi) {
            const std::set<SoundAddress> addresses = midi.soundAddresses();
            if (playedOnly && !isPlayedClip(midi)) {
                for (const SoundAddress& address : addresses) {
                    // Counted per clip and not per Sound: two skipped clips that select the same
                    // USER address add 2, even when a played clip selects it as well.
                    uses.skippedUserReferences += isUserSoundBank(address.msb, address.lsb) ? 1 : 0;
                }
                // Ends only the visit of this clip; the walk goes on with the next one.
                return;
            }
            // Keys are pooled over all tracks of the clip and credited to every address it
            // selects. A clip that selects two Sounds and plays keys 36 and 60 gives {36, 60} to
            // both, so a key may be listed for a Sound that does not play it, but none is missed.
            std::set<int> keys;
            for (const auto& track : midi.tracks) {
                for (const MidiEvent& e : track.events) {
                    if (isSoundingNoteOn(e)) {
                        keys.insert(e.data[0]);
                    }
                }
            }
            for (const SoundAddress& address : addresses) {
                uses.addresses.insert(address);
                // Makes an entry even when the clip plays no key, so every member of addresses is
                // also in keys. planKstStyleCopy relies on this when it calls at().
                uses.keys[address].insert(keys.begin(), keys.end());
            }
        });
    }
    return uses;
}

using shell::joined;

} // namespace

void collectKstSoundAddresses(const KstNode& node, std::set<SoundAddress>& addresses)
{
    // Applies no played test, unlike the planner with playedOnly, and adds to whatever the
    // caller's set already holds.
    forEachClipMidi(node, [&](const MidiFile& midi) {
        const std::set<SoundAddress> selected = midi.soundAddresses();
        addresses.insert(selected.begin(), selected.end());
    });
}

std::map<SoundAddress, std::set<int>> kstSoundNotesUsed(const std::vector<formats::SharedBytes>& styles,
                                                        bool playedOnly)
{
    return kstSoundUses(styles, playedOnly).keys;
}

std::optional<ResourcePlan> planKstStyleCopy(const std::vector<formats::SharedBytes>& styles,
                                             const ResourceIndexPtr& source, const ResourceIndexPtr& target,
                                             KstCopyReport& report, const std::vector<const SoundEntry*>& soundsToBring,
                                             const KstSoundRemap& soundRemap, bool playedOnly, bool usedDrumSamplesOnly)
{
    // Without a source index an empty one stands in, so USER addresses end up in the unresolved
    // note instead of a null pointer being followed.
    const ResourceIndexPtr from = source ? source : ResourceIndex::empty();
    const KstSoundUses uses = kstSoundUses(styles, playedOnly);

    // The Sounds asked for come first, so that they get the places wanted for them.
    std::vector<const SoundEntry*> sounds;
    std::set<const SoundEntry*> brought;
    for (const SoundEntry* sound : soundsToBring) {
        // Null entries and repeats fall out here, while the caller's order is kept.
        if (sound != nullptr && brought.insert(sound).second) {
            sounds.push_back(sound);
        }
    }
    ResourcePlanOptions options;
    options.placement = soundRemap;
    std::vector<std::string> unresolved;
    const auto& byAddress = from->userSoundsByAddress();
    for (const SoundAddress& address : uses.addresses) {
        if (!isUserSoundBank(address.msb, address.lsb)) {
            continue;
        }
        const auto found = byAddress.find(address);
        if (found == byAddress.end()) {
            // An address the source does not hold becomes a note and not a problem, and the
            // remaining Sounds are still planned.
            unresolved.push_back(address.toText());
            continue;
        }
        const SoundEntry* sound = found->second;
        if (brought.contains(sound)) {
            continue; // asked for whole: all its drum samples travel
        }
        // Should two addresses lead to the same entry, it is listed once and their keys are united
        // below.
        if (std::find(sounds.begin(), sounds.end(), sound) == sounds.end()) {
            sounds.push_back(sound);
        }
        if (usedDrumSamplesOnly && sound->isDrumKit()) {
            const std::set<int>& keys = uses.keys.at(address);
            options.usedKeys[sound].insert(keys.begin(), keys.end());
        }
    }

    if (!unresolved.empty()) {
        report.notes.push_back(shell::translate(kUnresolvedUserSoundsNote, {{"refs", joined(unresolved, ", ")}}));
    }
    if (uses.skippedUserReferences > 0) {
        report.notes.push_back(
            shell::translate(kSkippedReferencesNote, {{"n", std::to_string(uses.skippedUserReferences)}}));
    }
    // The notes above are already in the report at this point, so a caller that gets no plan may
    // still have something to show.
    if (sounds.empty()) {
        return std::nullopt;
    }
    ResourcePlan plan = planResourceCopy(target, from, sounds, options);
    report.notes.push_back(plan.summary());
    report.notes.insert(report.notes.end(), plan.notes.begin(), plan.notes.end());
    report.problems.insert(report.problems.end(), plan.problems.begin(), plan.problems.end());
    // The plan is stored and returned even when it has problems; the caller has to look at
    // report.problems before acting on it.
    report.plan = plan;
    return plan;
}

std::map<SoundAddress, SoundAddress> bankSelectMap(const ResourcePlan* plan)
{
    // The same moves the Pa4X copy redirects its styles with.
    return plan != nullptr ? soundRemapOf(*plan) : std::map<SoundAddress, SoundAddress>{};
}

KstSoundRemap userSoundRemap(const std::vector<QueuedSoundCopy>& queued)
{
    KstSoundRemap remap;
    for (const QueuedSoundCopy& copy : queued) {
        if (copy.sound == nullptr) {
            continue;
        }
        if (const auto bank = formats::userPcgBank(copy.targetBank)) {
            // When a Sound is queued more than once, the last entry decides its place.
            remap[{copy.sound->bank(), copy.sound->slot()}] = SoundPlacement{*bank, copy.slot};
        }
    }
    return remap;
}

} // namespace brovane::merge
