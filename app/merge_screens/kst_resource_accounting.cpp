/*
 * Works out which Sounds, multisamples and PCM samples the queued copies would bring along, by
 * running the copy planner and keeping its totals. A page build calls schedule(), which compares
 * keyOf() with the key of the last run and posts update() to the UI thread. update() plans one
 * source folder after another and adds the results to m_figures, from which line() makes the
 * page's sentence. The key keeps this work from being repeated on each redraw: a change that
 * leaves the key alike starts no new count.
 */
#include "app/merge_screens/kst_resource_accounting.h"

#include "app/formats/hashing.h"
#include "app/formats/unread_files.h"
#include "app/merge/kst_sounds_to_bring.h"
#include "app/merge/kst_style_copy.h"
#include "app/merge_screens/kst_element_copy.h"
#include "app/merge_screens/kst_folder_paths.h"
#include "app/shell/translator.h"
#include "app/shell/user_error.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <sstream>
#include <utility>

namespace brovane::merge_screens {

namespace fs = std::filesystem;

// The context, the sides and the pending edits are held by reference, so they must outlive this
// object.
SaveAccounting::SaveAccounting(bool pa4xPage, shell::PageContext& context, const KstSides& ksts,
                               const PendingEdits& pending, MergePageLinks links)
    : m_pa4xPage(pa4xPage), m_context(context), m_ksts(ksts), m_pending(pending), m_links(std::move(links))
{
}

// The index of KST A enters by its address, not its contents, so a newly set index object counts
// as a change.
std::string SaveAccounting::keyOf() const
{
    std::ostringstream key;
    key << static_cast<const void*>(m_ksts.indexA().get()) << ';'
        << m_context.settings.getBool("mergeUsedDrumSamplesOnly") << ';'
        << m_context.settings.getBool("mergePlayedOnly");
    for (const PendingElementCopy& copy : m_pending.pending().pendingCopies) {
        key << ';' << copy.sourceFolder.string() << '|' << copy.row.file.value_or("") << '|';
        // Both branches write the same number of bars, so fields cannot slide into each other: a
        // Sound at bank 2, slot 5 gives "2|5" where an element without a Sound entry gives a lone
        // "|".
        if (copy.row.sound)
            key << copy.row.sound->bank() << '|' << copy.row.sound->slot();
        else
            key << '|';
        key << '|' << copy.targetFolder << '|' << copy.slot;
    }
    return key.str();
}

void SaveAccounting::schedule()
{
    if (m_pa4xPage)
        return;
    // Several builds with the same key share one posted run, because the second finds its key in
    // m_figures.scheduled.
    const std::string key = keyOf();
    if (key == m_figures.key || key == m_figures.scheduled)
        return;
    m_figures.scheduled = key;
    // The weak pointer is tested before any member is touched, since the object may be destroyed
    // between the post and the run.
    m_context.uiThread.post([this, alive = std::weak_ptr<const bool>(m_alive)] {
        if (alive.expired())
            return;
        // Cleared before the shown() test: a run skipped on a hidden page leaves m_figures.key as
        // it was, so the next build can schedule the same key again.
        m_figures.scheduled.reset();
        if (!m_links.shown())
            return;
        // update() takes the key afresh, so edits made after the post are counted too.
        update();
        m_links.refresh();
    });
}

void SaveAccounting::update()
{
    const std::string key = keyOf();
    if (key == m_figures.key)
        return;
    // Stored before the planning starts, so a source that throws is not planned again on every
    // redraw; a new attempt needs a changed key.
    m_figures.key = key;
    m_figures.extraResources.clear();
    m_figures.extraPcmBytes = 0;
    m_figures.extraPcmCount = 0;
    m_figures.extraSoundCount = 0;
    m_figures.extraMultisampleCount = 0;

    std::vector<fs::path> sources;
    // Distinct source folders in queue order, because the planner takes the index of one source at
    // a time.
    for (const PendingElementCopy& copy : m_pending.pending().pendingCopies)
        if (std::find(sources.begin(), sources.end(), copy.sourceFolder) == sources.end())
            sources.push_back(copy.sourceFolder);
    // Without KST A the plan runs against an empty index.
    const merge::ResourceIndexPtr target = m_ksts.indexA() ? m_ksts.indexA() : merge::ResourceIndex::empty();
    const bool playedOnly = m_context.settings.getBool("mergePlayedOnly");
    const bool usedDrumSamplesOnly = m_context.settings.getBool("mergeUsedDrumSamplesOnly");

    for (const fs::path& source : sources) {
        const auto known = m_ksts.sourceIndexes().find(source.string());
        if (known == m_ksts.sourceIndexes().end() || !known->second)
            continue;
        const merge::ResourceIndexPtr& index = known->second;
        // The try sits inside the loop, so an error in one source still lets the remaining ones be
        // counted.
        try {
            std::vector<PendingElementCopy> queue;
            std::set<std::pair<int, int>> queuedSounds;
            std::vector<formats::SharedBytes> styles;
            std::vector<std::string> pads;
            std::vector<formats::SharedBytes> keyboardSets;
            for (const PendingElementCopy& copy : m_pending.pending().pendingCopies) {
                if (copy.sourceFolder != source)
                    continue;
                queue.push_back(copy);
                const std::string path = copy.row.file.value_or("");
                if (copy.kind == merge::SetElementKind::sound && copy.row.sound) {
                    queuedSounds.insert({copy.row.sound->bank(), copy.row.sound->slot()});
                }
                else if (copy.kind == merge::SetElementKind::style) {
                    // confinedJoin throws for a path that leaves the source, which ends this
                    // source's accounting in the catch below. Style bytes are kept by full path
                    // across runs, so changing an option does not read the files again; keyboard
                    // sets are read on each run.
                    const std::string full = confinedJoin(source, path).string();
                    auto cached = m_figures.fileCache.find(full);
                    if (cached == m_figures.fileCache.end())
                        cached = m_figures.fileCache.emplace(full, formats::readFileBytes(full)).first;
                    styles.push_back(cached->second);
                }
                else if (copy.kind == merge::SetElementKind::pad) {
                    pads.push_back(path);
                }
                else if (copy.kind == merge::SetElementKind::keyboardSet) {
                    keyboardSets.push_back(formats::readFileBytes(confinedJoin(source, path)));
                }
            }
            // The queued Sounds come first, ordered by bank and slot, then those the Pads call. A
            // Sound that is both queued and called by a Pad stays a single entry.
            std::vector<std::pair<int, int>> pairs(queuedSounds.begin(), queuedSounds.end());
            for (const auto& pair : soundsCalledByPads(source, pads, *index))
                if (!queuedSounds.contains(pair))
                    pairs.push_back(pair);
            merge::KstCopyReport report;
            const std::optional<merge::ResourcePlan> plan = merge::planKstStyleCopy(
                styles, index, target, report, merge::soundsForAddresses(*index, pairs, keyboardSets),
                merge::userSoundRemap(queuedSoundCopies(queue)), playedOnly, usedDrumSamplesOnly);
            if (!plan)
                continue;
            // Items with another action than copy add nothing to the new KST and are left out of
            // the figures, here and in the two loops below.
            for (const merge::SoundCopyItem& item : plan->sounds) {
                if (item.action != merge::ResourceCopyAction::copy)
                    continue;
                // Counted before the queued test: with one queued Sound and two that styles bring
                // along, the count is 3 but extraResources gets two rows, as the queued one
                // already has its own row in the queue.
                ++m_figures.extraSoundCount;
                if (queuedSounds.contains({item.sound->bank(), item.sound->slot()}))
                    continue;
                merge::ElementListItem row;
                row.group = merge::pathBaseName(item.sound->path);
                row.slot = item.slot;
                row.name = item.sound->name();
                row.sound = std::make_shared<const formats::SoundEntry>(*item.sound);
                row.pending = true;
                row.explicitKind = merge::SetElementKind::sound;
                m_figures.extraResources.push_back(std::move(row));
            }
            for (const merge::MultisampleCopyItem& item : plan->multisamples) {
                if (item.action != merge::ResourceCopyAction::copy)
                    continue;
                merge::ElementListItem row;
                row.group = "RAM.KMP";
                row.slot = 0;
                row.name = item.multisample->name();
                row.pending = true;
                row.explicitKind = merge::SetElementKind::multisample;
                m_figures.extraResources.push_back(std::move(row));
                ++m_figures.extraMultisampleCount;
            }
            for (const merge::SampleCopyItem& item : plan->samples) {
                if (item.action != merge::ResourceCopyAction::copy)
                    continue;
                char file[24];
                // Banks count from 0 and file names from 1: bank 0 gives "RAM01.PCM", and the
                // row's file becomes "PCM/RAM01.PCM". The 24 bytes hold any 32-bit number with its
                // sign.
                std::snprintf(file, sizeof file, "RAM%02d.PCM", item.bank + 1);
                merge::ElementListItem row;
                row.group = file;
                row.slot = item.slot;
                row.name = item.sample->name;
                row.file = std::string("PCM/") + file;
                row.pending = true;
                row.explicitKind = merge::SetElementKind::pcm;
                m_figures.extraResources.push_back(std::move(row));
                ++m_figures.extraPcmCount;
                m_figures.extraPcmBytes += static_cast<std::int64_t>(item.sample->size);
            }
        }
        catch (const std::exception& error) {
            m_links.setStatus(
                m_context.translate("Burimet e elementeve të kopjuar nuk u llogaritën: {e}",
                                    {{"e", clipLongText(shell::translatedUserError(m_context.translator, error))}}));
        }
    }
}

// Reads m_figures as they stand and starts no accounting, so until the posted run is over the
// numbers are those of the previous key. The text comes back untranslated, with its parameters
// beside it.
std::optional<std::pair<std::string, shell::TextParams>> SaveAccounting::line() const
{
    if (m_pa4xPage || m_pending.pending().pendingCopies.empty())
        return std::nullopt;
    return std::pair<std::string, shell::TextParams>{
        "Me Save Set As shtohen edhe: {s} Sounds, {m} Multisamples, {p} samples PCM ({b}).",
        {{"s", std::to_string(m_figures.extraSoundCount)},
         {"m", std::to_string(m_figures.extraMultisampleCount)},
         {"p", std::to_string(m_figures.extraPcmCount)},
         {"b", formats::formatMegabytes(static_cast<std::uint64_t>(m_figures.extraPcmBytes))}}};
}

} // namespace brovane::merge_screens
