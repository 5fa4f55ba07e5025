/*
 * Works out which USER Sounds the copied styles call and what that means for the copy. Each style
 * is parsed, through the shared marks if given, its addresses are looked up in the index of SET B,
 * and each Sound found is matched against SET A. The usage that results holds raw pointers into
 * both indexes and therefore owns them too; its queries and the warning lines are all derived from
 * the uses per style. Separate helpers read a parsed style for the tracks that are switched on and
 * the notes they play.
 */
#include "app/merge/style_sound_usage.h"

#include "app/formats/bank_tables.h"
#include "app/merge/resource_identity.h"
#include "app/merge/style_marks.h"
#include "app/shell/app_settings.h"
#include "app/shell/text_helpers.h"
#include "app/shell/translate.h"

#include <algorithm>
#include <unordered_map>

namespace brovane::merge {

namespace {

// Null for a missing item or one whose fingerprint has no parsed style; callers treat such an item
// as calling no Sounds.
std::shared_ptr<const formats::SetStyle> parsedStyle(const StyleItemPtr& item, StyleMarks* marks)
{
    if (!item)
        return nullptr;
    const auto fingerprint = marks ? marks->fingerprint(*item) : formats::StyleFingerprint::forItem(item);
    return fingerprint ? fingerprint->style : nullptr;
}

// The notes of the patterns a track plays in an element, chord variation by chord variation, in start-tick order.
template <typename F>
void forEachTrackNote(const formats::SetStyle& style, const formats::StyleElement& element, int track, F&& f)
{
    for (const auto& variation : element.chordVariations) {
        std::vector<const formats::ChordVariationRef*> refs;
        for (const auto& ref : variation.refs)
            if (ref.track == track)
                refs.push_back(&ref);
        // Stable, so patterns that start on the same tick keep the order of their references.
        std::stable_sort(refs.begin(), refs.end(), [](const auto* a, const auto* b) { return a->start < b->start; });
        for (const auto* ref : refs) {
            // Pattern numbers count from 1: reference 1 reads patterns[0], while 0 or a number
            // past the last pattern is skipped.
            if (ref->pattern < 1 || ref->pattern > static_cast<int>(style.patterns.size()))
                continue;
            for (const auto& event : style.patterns[static_cast<std::size_t>(ref->pattern - 1)].data.events)
                if (event.kind == formats::kStyleKindNoteOn && !event.data.empty())
                    if (f(event))
                        return;
        }
    }
}

// Also the range check for the track: callers index element.tracks without another test once this
// returns true.
bool trackSwitchedOn(const formats::StyleElement& element, int track)
{
    return track >= 0 && static_cast<std::size_t>(track) < element.tracks.size() &&
           element.tracks[static_cast<std::size_t>(track)].expression != 0;
}

// Sounds of A grouped by signature, built once for any number of Sounds of B.
class SoundMatcher {
  public:
    SoundMatcher(const ResourceIndexPtr& indexA, const ResourceIndexPtr& indexB) : m_indexA(indexA), m_indexB(indexB) {}

    // Asked once per pair of indexes: the answer is kept in their merge state.
    const SoundEntry* match(const SoundEntry& sound)
    {
        // Leaves before m_signaturesA is needed, which is empty without an index of A.
        if (!m_indexA)
            return nullptr;
        if (!m_state)
            m_state = resourceMergeState(m_indexB, m_indexA);
        // Held through the comparison too, because firstIdentical works on the same shared merge
        // state.
        std::lock_guard guard(m_state->lock);
        // The key is the Sound's address, so the argument must be the entry of B's own index, not
        // a copy of it. A stored null is an answer as well: no match, and no second search.
        if (const auto known = m_state->soundMatches.find(&sound); known != m_state->soundMatches.end())
            return known->second;
        const SoundEntry* found = firstIdentical(sound);
        m_state->soundMatches.emplace(&sound, found);
        return found;
    }

  private:
    const SoundEntry* firstIdentical(const SoundEntry& sound)
    {
        const auto signature = soundSignature(m_signaturesB, sound);
        if (!signature)
            return nullptr;
        // Only Sounds of the same shape can have the same signature: the others are never signed.
        const auto& byShape = targetSoundsByShape(*m_state);
        const auto group = byShape.find(soundShape(*m_indexB, sound));
        if (group == byShape.end())
            return nullptr;
        for (const SoundEntry* candidate : group->second) {
            // An equal signature only admits a candidate; soundsIdentical decides.
            if (soundSignature(*m_signaturesA, *candidate) != signature ||
                !soundsIdentical(*m_state, sound, *candidate))
                continue;
            const auto ids = m_indexA->samplesOfSound(*candidate);
            // A candidate whose multisamples A lacks in part is passed over and the next one is
            // tried. One that names no multisamples passes, as all_of is true for an empty range.
            if (std::all_of(ids.begin(), ids.end(), [&](const auto& id) { return m_indexA->multisampleById(id); }))
                return candidate;
        }
        return nullptr;
    }

    ResourceIndexPtr m_indexA;
    ResourceIndexPtr m_indexB;
    // Built from m_indexB, so it must stay declared after it, and the index of B must not be null.
    ResourceSignatures m_signaturesB{*m_indexB};
    std::optional<ResourceSignatures> m_signaturesA{
        m_indexA ? std::optional<ResourceSignatures>(std::in_place, *m_indexA) : std::nullopt};
    std::shared_ptr<ResourceMergeState> m_state;
};

using shell::upperAscii;

} // namespace

bool isUserSoundBank(int msb, int lsb)
{
    const auto& banks = formats::pa4xUserBanks();
    return std::any_of(banks.begin(), banks.end(),
                       [&](const auto& bank) { return bank.msb == msb && bank.lsb == lsb; });
}

// Tracks that call the same Sound, in whatever element, add to one set of keys.
std::map<SoundAddress, std::set<int>> soundNotesUsed(const formats::SetStyle& style)
{
    std::map<SoundAddress, std::set<int>> keys;
    for (const auto& element : style.elements) {
        for (int track = 0; track < formats::kStyleTrackCount; ++track) {
            if (!trackSwitchedOn(element, track))
                continue;
            // Creates the entry before a note is seen, so a switched-on track without notes still
            // lists its Sound, with an empty set.
            auto& set = keys[element.tracks[static_cast<std::size_t>(track)].sound];
            forEachTrackNote(style, element, track, [&](const formats::PatternEvent& note) {
                // Keeps the low seven bits, which gives keys 0 to 127: 0xBC becomes 0x3C, key 60.
                // Velocity is not looked at here, unlike in trackPlaysNotes.
                set.insert(note.data[0] & 0x7F);
                return false;
            });
        }
    }
    return keys;
}

bool trackPlaysNotes(const formats::SetStyle& style, int element, int track)
{
    if (element < 0 || static_cast<std::size_t>(element) >= style.elements.size())
        return false;
    const auto& e = style.elements[static_cast<std::size_t>(element)];
    if (!trackSwitchedOn(e, track))
        return false;
    bool plays = false;
    forEachTrackNote(style, e, track, [&](const formats::PatternEvent& note) {
        // Overwritten by each note, yet right at the end because the walk stops at the first true:
        // velocities 0, 0, 90 give false, false, true.
        plays = note.data.size() >= 2 && (note.data[1] & 0x7F) > 0;
        return plays;
    });
    return plays;
}

std::set<SoundAddress> playedSoundAddresses(const formats::SetStyle& style)
{
    std::set<SoundAddress> addresses;
    for (std::size_t e = 0; e < style.elements.size(); ++e)
        for (int track = 0; track < formats::kStyleTrackCount; ++track)
            if (trackPlaysNotes(style, static_cast<int>(e), track))
                addresses.insert(style.elements[e].tracks[static_cast<std::size_t>(track)].sound);
    // Added whether or not a track plays them, since these settings have no patterns to judge by.
    for (const auto& sts : style.singleTouchSettings)
        addresses.insert(sts.tracks.begin(), sts.tracks.end());
    return addresses;
}

std::set<SoundAddress> settingsSoundAddresses(const formats::SetStyle& style)
{
    std::set<SoundAddress> addresses;
    // Track settings that name no Sound are passed over.
    for (const auto& settings : style.trackSettings)
        if (settings.sound)
            addresses.insert(*settings.sound);
    for (const auto& sts : style.singleTouchSettings)
        addresses.insert(sts.tracks.begin(), sts.tracks.end());
    return addresses;
}

// The index of B is required, the target index is optional. Addresses outside the USER banks are
// ignored; of the rest, those that B answers become uses and the others go to foreignAddresses.
// With one address of each kind, a style yields one use and one foreign address.
StyleSoundUsage styleSoundUsage(const std::vector<StyleItemPtr>& allStyles, const ResourceIndexPtr& indexB,
                                const std::vector<StyleItemPtr>& copied, const StyleSoundUsageOptions& options)
{
    StyleSoundUsage usage;
    usage.source = indexB;
    usage.target = options.targetIndex;
    const auto& byAddress = indexB->userSoundsByAddress();
    SoundMatcher matcher(options.targetIndex, indexB);
    // Remembers answers for this call, null ones included, so a Sound called by many styles goes
    // to the matcher and its lock once.
    std::map<const SoundEntry*, const SoundEntry*> matches;
    for (const StyleItemPtr& item : copied) {
        std::vector<SoundUse> uses;
        if (const auto style = parsedStyle(item, options.marks)) {
            const auto addresses = options.playedOnly ? playedSoundAddresses(*style) : style->soundAddresses();
            for (const SoundAddress& address : addresses) {
                if (!isUserSoundBank(address.msb, address.lsb))
                    continue;
                const auto hit = byAddress.find(address);
                if (hit == byAddress.end()) {
                    usage.foreignAddresses.insert(address);
                    continue;
                }
                auto known = matches.find(hit->second);
                if (known == matches.end())
                    known = matches.emplace(hit->second, matcher.match(*hit->second)).first;
                uses.push_back({hit->second, known->second});
            }
        }
        // Added for each copied item, even one that is null or did not parse, so the list stays
        // parallel to the styles given.
        usage.soundsByStyle.emplace_back(item, std::move(uses));
    }

    // Looks at every address of all styles, whatever playedOnly says: a Sound called only by a
    // silent track is not reported as unused.
    std::set<const SoundEntry*> called;
    for (const StyleItemPtr& item : allStyles)
        if (const auto style = parsedStyle(item, options.marks))
            for (const SoundAddress& address : style->soundAddresses())
                if (const auto hit = byAddress.find(address); hit != byAddress.end())
                    called.insert(hit->second);
    // Membership is tested by pointer, so the address table must lead to the elements of this same
    // vector.
    for (const SoundEntry& sound : indexB->sounds)
        if (!called.contains(&sound))
            usage.unusedSounds.push_back(&sound);

    // Runs once soundsByStyle is filled, as usedSounds reads it. Sounds that have a match in A are
    // checked as well.
    for (const SoundEntry* sound : usage.usedSounds())
        for (const std::string& id : indexB->samplesOfSound(*sound))
            if (!indexB->multisampleById(id))
                usage.missingMultisamples.insert(id);
    return usage;
}

// The matcher lives for one call, but its answer stays in the merge state of the two indexes, so
// asking again does not compare again. The Sound must be B's own entry.
const SoundEntry* identicalSoundInA(const SoundEntry& sound, const ResourceIndexPtr& indexA,
                                    const ResourceIndexPtr& indexB)
{
    return SoundMatcher(indexA, indexB).match(sound);
}

// A Sound called by several styles appears once for each of them; the queries below remove the
// repeats.
std::vector<SoundUse> StyleSoundUsage::allUses() const
{
    std::vector<SoundUse> uses;
    for (const auto& [style, list] : soundsByStyle)
        uses.insert(uses.end(), list.begin(), list.end());
    return uses;
}

std::vector<const SoundEntry*> StyleSoundUsage::usedSounds() const
{
    std::vector<const SoundEntry*> sounds;
    // The set only tells what was seen; ordered by pointer, it could not give the order of first
    // use, which the vector keeps.
    std::set<const SoundEntry*> seen;
    for (const SoundUse& use : allUses())
        if (seen.insert(use.sound).second)
            sounds.push_back(use.sound);
    return sounds;
}

std::vector<const SoundEntry*> StyleSoundUsage::soundsWithMatch() const
{
    std::vector<const SoundEntry*> sounds;
    std::set<const SoundEntry*> seen;
    for (const SoundUse& use : allUses())
        if (use.match && seen.insert(use.sound).second)
            sounds.push_back(use.sound);
    return sounds;
}

// The used Sounds less those with a match. If one style uses X and Y, another Y and Z, and only Y
// has a match, the used are X, Y, Z and the ones to copy X, Z.
std::vector<const SoundEntry*> StyleSoundUsage::soundsToCopy() const
{
    const auto withMatch = soundsWithMatch();
    std::vector<const SoundEntry*> sounds;
    for (const SoundEntry* sound : usedSounds())
        if (std::find(withMatch.begin(), withMatch.end(), sound) == withMatch.end())
            sounds.push_back(sound);
    return sounds;
}

std::vector<std::string> styleUsageWarnings(const StyleSoundUsage& usage)
{
    std::vector<std::string> lines;
    if (const auto toCopy = usage.soundsToCopy(); !toCopy.empty()) {
        std::string names;
        // The separator goes before each name but the first, so two names give one comma and a
        // single name none.
        for (const SoundEntry* sound : toCopy)
            names += (names.empty() ? "" : ", ") + sound->name();
        lines.push_back(shell::translate("{n} Sounds USER të nevojshme nuk ekzistojnë identike te A ({names}): "
                                         "kopjohen bashkë me stilin, me multisamples, drum samples dhe samples e tyre.",
                                         {{"n", std::to_string(toCopy.size())}, {"names", names}}));
    }
    if (!usage.foreignAddresses.empty()) {
        std::string addresses;
        for (const SoundAddress& address : usage.foreignAddresses)
            addresses += (addresses.empty() ? "" : "  ") + address.toText();
        lines.push_back(
            shell::translate("Stilet referojnë {n} Sounds USER që mungojnë edhe te B: {addresses}",
                             {{"n", std::to_string(usage.foreignAddresses.size())}, {"addresses", addresses}}));
    }
    if (!usage.missingMultisamples.empty())
        lines.push_back(shell::translate("{n} multisamples të referuara mungojnë te B",
                                         {{"n", std::to_string(usage.missingMultisamples.size())}}));
    return lines;
}

std::vector<std::string> userResourceFileWarnings(const formats::SetDocument& setB)
{
    static const std::set<std::string> resourceFolders = {"SOUND", "PCM", "MULTISMP", "DRUMKIT", "DRUM"};
    // A vector rather than a map, to keep the folders in order of first occurrence. Files in PCM,
    // Sound, PCM give PCM 2, then SOUND 1.
    std::vector<std::pair<std::string, int>> counts;
    for (const formats::SetFileRef& file : setB.files) {
        // Folder names are compared in upper case, so the names in resourceFolders must be upper
        // case too.
        const std::string folder = upperAscii(file.folder);
        if (!resourceFolders.contains(folder))
            continue;
        auto it = std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.first == folder; });
        if (it == counts.end())
            counts.emplace_back(folder, 1);
        else
            ++it->second;
    }
    std::vector<std::string> lines;
    for (const auto& [folder, n] : counts)
        lines.push_back(shell::translate("B ka {n} skedarë {folder}: stilet mund të përdorin tinguj/samples USER që "
                                         "Brovane ende s'i verifikon dhe s'i kopjon",
                                         {{"n", std::to_string(n)}, {"folder", folder}}));
    return lines;
}

MergeResourceSettings mergeResourceSettings(const shell::AppSettings* settings)
{
    if (!settings)
        return {};
    // Filled by position: the order must follow the fields of MergeResourceSettings, as two
    // swapped bools would still compile.
    return {settings->getBool("mergePlayedOnly"), settings->getBool("mergeUsedDrumSamplesOnly")};
}

} // namespace brovane::merge
