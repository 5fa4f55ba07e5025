/*
 * Works out what must travel when chosen Sounds of one set (SET B, the source) are copied into
 * another (SET A, the target), and writes nothing itself. A chosen Sound is first compared with
 * SET A's Sounds; when none is identical, its drum samples, multisamples and PCM samples are
 * settled as copy or reuse, and then the Sound gets a place. What stands in the way is collected
 * as text in the plan's problems, so one run can report several of them. Once the Sounds are
 * planned, checks over the finished lists add further problems, notes and conversions. The
 * comparison state of the pair of indexes is shared between plannings, so it is used under its
 * lock, and it also remembers recent plans.
 */
#include "app/merge/resource_plan.h"

#include "app/formats/bank_tables.h"
#include "app/formats/hashing.h"
#include "app/formats/kmp_file.h"
#include "app/formats/korf_record.h"
#include "app/formats/sound_layout.h"
#include "app/merge/resource_identity.h"
#include "app/shell/text_helpers.h"
#include "app/shell/translate.h"

#include <algorithm>
#include <array>
#include <list>
#include <string_view>
#include <unordered_map>

namespace brovane::merge {

namespace {

using formats::KmpLayout;
constexpr auto kCopy = ResourceCopyAction::copy;
constexpr auto kReuse = ResourceCopyAction::reuse;

using shell::inQuotes;

const std::vector<std::string>& fixedNotes()
{
    // Kept untranslated, since addNotes translates them for each plan. The first line must stay
    // first: addNotes replaces notes.front() when SET A's multisample file names another model.
    static const std::vector<std::string> notes = {
        "Shkrimi i KMP/PCG/PCM nuk është provuar ende në Pa4X ose në Pa Manager.",
        "Drum samples kopjohen si rreshta të rinj të tabelës T2 të KMP-së; zonat e multisamples nuk marrin rresht T2 "
        "(167 zona të setit zyrtar ekzistojnë pa të).",
        "Kufijtë e slot-eve (128 Sounds, 99 skedarë PCM, 16 samples për skedar) janë marrë nga të dhënat e vëzhguara, "
        "jo nga dokumentacioni.",
        "Checksum-i i hyrjes (CRC-32, i verifikuar në 1178 hyrje Korg) rillogaritet kur ndryshon banka/slot-i.",
    };
    return notes;
}

// A record's file and slot bytes are 0..255, or -1 when it has none.
constexpr std::size_t kPlaceByteValues = 257;

// The (file, slot) places taken, one bit each: allocating a slot tests thousands of places.
class PlaceBits {
  public:
    // File and slot must lie in -1..255; the index is not checked here.
    bool contains(int file, int slot) const { return m_bits[at(file, slot)]; }
    void insert(int file, int slot) { m_bits[at(file, slot)] = true; }

  private:
    static std::size_t at(int file, int slot)
    {
        // Adding 1 moves the "none" value -1 to index 0. File 3, slot 5 gives 4 * 257 + 6 = 1034.
        return static_cast<std::size_t>(file + 1) * kPlaceByteValues + static_cast<std::size_t>(slot + 1);
    }
    std::vector<bool> m_bits = std::vector<bool>(kPlaceByteValues * kPlaceByteValues, false);
};

// Makes one plan and is then done with: the places taken and the ids already planned build up
// across the Sounds of a run, so that two Sounds share a resource and do not get the same place.
// It keeps plain pointers and references to the indexes and options, which must outlive it.
class Planner {
  public:
    // The source must not be null; the target may be, and then there is nothing to reuse and no
    // place is taken at the start.
    Planner(const ResourceIndexPtr& target, const ResourceIndexPtr& source, const ResourcePlanOptions& options)
        : m_target(target.get()), m_source(*source), m_options(options), m_sourceSignatures(*source)
    {
        // Stays empty without a target. The code that dereferences it is reached only through
        // groups of SET A's Sounds or multisamples, which do not exist then.
        if (target)
            m_targetSignatures.emplace(*target);
        m_state = resourceMergeState(source, target, options.digestOnly);
    }

    // The source's layout comes first because the copied rows are read with it; the Pa4X layout
    // serves when neither set has a multisample file.
    const KmpLayout& layout() const
    {
        if (m_source.kmpFile)
            return *m_source.kmpFile->layout;
        if (m_target && m_target->kmpFile)
            return *m_target->kmpFile->layout;
        return formats::pa4xKmpLayout();
    }

    // The order matters: prepare must record SET A's places before planSound allocates, and the
    // checks read the finished item lists. checkRowLengths may still change sample items by
    // setting toLinear.
    void run(const std::vector<const SoundEntry*>& sounds, ResourcePlan& plan)
    {
        // Held for the whole run, since the identity checks and targetSoundsByShape work on the
        // shared state. The caller must not hold it already.
        std::lock_guard guard(m_state->lock);
        m_plan = &plan;
        m_limit = layout().pcmFileLimit;
        // Slots are numbered from 0, so a layout limited to 99 files allows slots 0 to 151 and
        // another limit allows 0 to 189.
        m_slotsPerFile = m_limit == 99 ? 152 : 190;
        prepare();
        for (const SoundEntry* sound : sounds)
            planSound(*sound);
        checkCompactRecords();
        checkKmpTableSizes();
        addNotes();
        checkRowLengths();
    }

  private:
    // Fills the tables that the planning steps consult: the places SET A occupies, its
    // multisamples by shape, and the file numbers the source uses.
    void prepare()
    {
        if (m_target) {
            // SET A's Sounds are grouped by their shape only; a group is signed when a Sound of B has its shape.
            for (const SoundEntry& sound : m_target->sounds) {
                m_takenSounds.insert({sound.bank(), sound.slot()});
            }
            // Groups keep the file's order, so matchingMultisample returns the earliest identical
            // one.
            if (m_target->kmpFile)
                for (const Multisample& multisample : m_target->kmpFile->multisamples)
                    m_targetMultisamplesByShape[multisampleShape(multisample)].push_back(&multisample);
            const auto& places = m_target->samplePlaces();
            for (std::size_t i = 0; i < m_target->samples.size(); ++i) {
                // A sample without a file or slot has -1 here, which both PlaceBits and fileCount
                // accept.
                m_takenSamples.insert(places[i].first, places[i].second);
                ++fileCount(places[i].first);
            }
        }
        // Read by the first pass of allocatePcmSlot, which keeps away from these file numbers.
        for (const auto& [file, slot] : m_source.samplePlaces())
            m_sourceFiles[static_cast<std::size_t>(file + 1)] = true;
    }

    void problem(std::string text) { m_plan->problems.push_back(std::move(text)); }

    // Ends early in two cases: a Sound with unresolved references brings nothing but a problem,
    // and a Sound that SET A already has brings no resources along.
    void planSound(const SoundEntry& sound)
    {
        const std::string name = inQuotes(sound.name());
        // No signature means that something the Sound refers to could not be resolved in the
        // source.
        const auto signature = soundSignature(m_sourceSignatures, sound);
        if (!signature) {
            problem(
                shell::translate("{sound}: multisamples ose samples të referuara mungojnë te B", {{"sound", name}}));
            return;
        }
        if (m_target) {
            // The shape narrows SET A's Sounds to one group, so that signatures are worked out for
            // that group alone.
            const auto& byShape = targetSoundsByShape(*m_state);
            const auto group = byShape.find(soundShape(m_source, sound));
            if (group != byShape.end()) {
                for (const SoundEntry* candidate : group->second) {
                    // The signatures are compared first; soundsIdentical then has to confirm the
                    // match before SET A's Sound is taken for the same one.
                    if (targetSoundSignature(*candidate) == signature && soundsIdentical(*m_state, sound, *candidate)) {
                        // The item carries the place of SET A's Sound, which may differ from the
                        // source's, so movesSounds can be true for a plan that only reuses.
                        m_plan->sounds.push_back({&sound, kReuse, candidate->bank(), candidate->slot(), false, {}});
                        return;
                    }
                }
            }
        }

        // Drum samples: only those on the played keys when the Drum Kit's key table is known.
        std::optional<std::set<int>> keys;
        // Both sets stay empty unless the options name played keys for this Sound and its data
        // holds a readable key table; without them no drum sample is filtered out.
        std::optional<std::set<std::string>> travelling;
        if (const auto used = m_options.usedKeys.find(&sound); used != m_options.usedKeys.end()) {
            if (const auto table = findDrumKitLayout(sound.data)) {
                keys = used->second;
                travelling = table->sampleNamesForKeys(used->second);
            }
        }
        for (const KmpDrumSample* drum : m_source.multisamplesOfSound(sound)) {
            const std::string id = drum->idHex();
            // The order of the two tests matters: a drum sample left out here because its key is
            // not played must not be entered as planned, or a later Sound that does play it would
            // go without it.
            if ((travelling && !travelling->contains(id)) || !m_plannedDrums.insert(id).second)
                continue;
            // Drum samples are matched by id, unlike multisamples, which are matched by content:
            // the same id with other content is a problem, not a new row.
            const KmpDrumSample* existing = m_target ? m_target->drumSampleById(id) : nullptr;
            if (!existing) {
                m_plan->drumSamples.push_back({drum, kCopy});
            }
            else if (drumSamplesIdentical(*m_state, *drum, *existing)) {
                m_plan->drumSamples.push_back({drum, kReuse});
            }
            else {
                problem(shell::translate("Drum sample {name}: ID-ja {id} ekziston te A me përmbajtje tjetër",
                                         {{"name", inQuotes(drum->name())}, {"id", id}}));
                // Skips the PCM samples of a refused drum sample too.
                continue;
            }
            // Runs for reused drum samples as well as copied ones, so their PCM samples also
            // appear in the plan.
            for (const std::string& sampleId : drum->sampleIds())
                planSample(sampleId);
        }

        // Set when a multisample this Sound names is reused from SET A under another id, because
        // the id in the Sound's data must then be replaced.
        bool rewrite = false;
        for (const std::string& id : m_source.samplesOfSound(sound)) {
            // samplesOfSound may give an id that the lookup does not know; addNotes counts such
            // missing links for copied Sounds.
            const Multisample* multisample = m_source.multisampleById(id);
            if (!multisample)
                continue;
            // An earlier Sound already settled this multisample, and a Sound may name it twice.
            // The item is not added again, but this Sound still needs its own rewrite flag.
            if (const auto planned = m_plannedMultisamples.find(id); planned != m_plannedMultisamples.end()) {
                const MultisampleCopyItem& item = m_plan->multisamples[planned->second];
                if (item.action == kReuse && item.match && item.match->idHex() != id)
                    rewrite = true;
                continue;
            }
            // The match is by content, so SET A's multisample may have a different id; if B's
            // Sound names X and the match is Y, the Sound is rewritten to name Y.
            if (const Multisample* match = matchingMultisample(*multisample)) {
                m_plannedMultisamples.emplace(id, m_plan->multisamples.size());
                m_plan->multisamples.push_back({multisample, kReuse, match});
                rewrite |= match->idHex() != id;
            }
            else if (!m_target || !m_target->multisampleById(id)) {
                // The position is stored, not a pointer, because the vector may move its items as
                // it grows.
                m_plannedMultisamples.emplace(id, m_plan->multisamples.size());
                m_plan->multisamples.push_back({multisample, kCopy, nullptr});
                // Only a copied multisample brings its PCM samples; zones without a sample index
                // have none to bring.
                for (const auto& zone : multisample->zones)
                    if (zone.sampleIndex)
                        planSample(formats::kmpSampleRowIdHex(*zone.layout, zone.sample));
            }
            else {
                // The id is taken in SET A by a multisample that did not match, and two different
                // ones cannot answer to one id.
                problem(shell::translate("Multisample {name}: ID-ja {id} ekziston te A me përmbajtje tjetër",
                                         {{"name", inQuotes(multisample->name())}, {"id", id}}));
            }
        }

        placeSound(sound, rewrite, keys);
    }

    // The first part of a multisample's signature and its number of zones.
    static ResourceKey multisampleShape(const Multisample& multisample)
    {
        // Equal keys only put two multisamples in the same group; the signature and
        // multisamplesIdentical decide. Source and target must use this same function for the
        // groups to meet.
        return ResourceKeyBuilder()
            .addBytes(multisampleContent(*multisample.layout, multisample.record))
            .add(multisample.zones.size())
            .key();
    }

    // Needs a target. The result is kept for the run, including an empty one for a Sound that
    // cannot be signed, which never equals the signature of a source Sound that passed planSound's
    // check.
    const std::optional<ResourceKey>& targetSoundSignature(const SoundEntry& sound)
    {
        auto found = m_targetSoundSignatures.find(&sound);
        if (found == m_targetSoundSignatures.end())
            found = m_targetSoundSignatures.emplace(&sound, soundSignature(*m_targetSignatures, sound)).first;
        // The reference stays valid when later signatures are added, since an unordered_map does
        // not move its elements on a rehash.
        return found->second;
    }

    // Returns the first identical multisample of SET A, or null when there is none, when there is
    // no target or when the source's multisample cannot be signed.
    const Multisample* matchingMultisample(const Multisample& multisample)
    {
        const auto signature = multisampleSignature(m_sourceSignatures, multisample);
        if (!signature)
            return nullptr;
        const auto group = m_targetMultisamplesByShape.find(multisampleShape(multisample));
        if (group == m_targetMultisamplesByShape.end())
            return nullptr;
        for (const Multisample* candidate : group->second)
            if (multisampleSignature(*m_targetSignatures, *candidate) == signature &&
                multisamplesIdentical(*m_state, multisample, *candidate))
                return candidate;
        return nullptr;
    }

    // Picks the place in SET A: the one asked for in the options, else the Sound's own, and if
    // that is taken the lowest free slot of the same bank. It does not move on to another bank.
    void placeSound(const SoundEntry& sound, bool rewrite, const std::optional<std::set<int>>& keys)
    {
        const std::string name = inQuotes(sound.name());
        int bank = sound.bank();
        int slot = sound.slot();
        // The wanted places are keyed by the Sound's bank and slot in the source.
        if (const auto wanted = m_options.placement.find({sound.bank(), sound.slot()});
            wanted != m_options.placement.end()) {
            // A Drum Kit may go only to a Drum Kit bank and another Sound only to a bank that is
            // not one, so a request that mixes them stops this Sound.
            if (formats::isDrumKitBank(wanted->second.bank) != formats::isDrumKitBank(sound.bank())) {
                problem(shell::translate(
                    "{sound}: Drum Kit-et shkojnë vetëm te bankat USERDK dhe Sounds vetëm te bankat USER",
                    {{"sound", name}}));
                return;
            }
            bank = wanted->second.bank;
            // A request that names a bank but no slot keeps the Sound's own slot number if it is
            // free there.
            slot = wanted->second.slot.value_or(sound.slot());
        }
        // With slots 0, 1, 2 and 5 taken and 5 wanted, the search ends at 3. A slot outside 0..127
        // is treated like a taken one.
        if (slot < 0 || slot > 127 || m_takenSounds.contains({bank, slot})) {
            slot = -1;
            for (int s = 0; s <= 127 && slot < 0; ++s)
                if (!m_takenSounds.contains({bank, s}))
                    slot = s;
        }
        if (slot < 0) {
            problem(shell::translate("S'ka slot të lirë për Sound {sound} te A", {{"sound", name}}));
            return;
        }
        // Reserves the place at once, so that the next Sound of this run sees it as occupied.
        m_takenSounds.insert({bank, slot});
        m_plan->sounds.push_back({&sound, kCopy, bank, slot, rewrite, keys});
    }

    // Settles one PCM sample by its id: reuse of identical audio in SET A, else a copy under the
    // same id to an allocated place.
    void planSample(const std::string& id)
    {
        // The id is entered before the outcome is known, so a sample that is missing or refused is
        // reported once, however many zones use it.
        if (!m_plannedSamples.insert(id).second)
            return;
        const PcmSampleRef* sample = m_source.sampleById(id);
        if (!sample) {
            problem(shell::translate("Sample-i {id} mungon te B", {{"id", id}}));
            return;
        }
        const std::string_view key = sample->contentKey;
        // SET A's samples of the same content key, in SET A's order.
        for (const std::size_t place : m_target ? m_target->samplesWithContentKey(key) : std::vector<std::size_t>()) {
            // The content key only picks candidates; samplesIdentical decides. A match counts even
            // when its id differs from the source's.
            const PcmSampleRef* candidate = &m_target->samples[place];
            if (samplesIdentical(*m_state, *sample, *candidate)) {
                m_plan->samples.push_back({sample, kReuse, formats::korfRecordBank(candidate->entry.record),
                                           formats::korfRecordSlot(candidate->entry.record), candidate});
                return;
            }
        }
        // No identical sample was found above, so one with this id must differ, and copying would
        // give two sounds the same id.
        if (m_target && m_target->sampleById(id)) {
            problem(shell::translate("Sample {name}: ID-ja {id} ekziston te A me audio tjetër",
                                     {{"name", inQuotes(sample->name)}, {"id", id}}));
            return;
        }
        const auto place = allocatePcmSlot(*sample);
        if (!place) {
            problem(shell::translate(kNoPcmPlaceProblem));
            return;
        }
        m_plan->samples.push_back({sample, kCopy, place->first, place->second, nullptr});
    }

    // Tries the sample's own file and slot first, then searches twice. The first pass skips the
    // file numbers the source uses, which leaves those places to source samples still to come; the
    // second pass allows them. None when every permitted place is full.
    std::optional<std::pair<int, int>> allocatePcmSlot(const PcmSampleRef& sample)
    {
        const int f = formats::korfRecordBank(sample.entry.record);
        const int s = formats::korfRecordSlot(sample.entry.record);
        // Marks the place and raises the file's count together; the search relies on both
        // agreeing.
        const auto take = [&](int file, int slot) {
            m_takenSamples.insert(file, slot);
            ++fileCount(file);
            return std::make_pair(file, slot);
        };
        // The range test also covers records without a place, where the file or slot is -1.
        if (f >= 0 && f < m_limit && s >= 0 && s < m_slotsPerFile && !m_takenSamples.contains(f, s))
            return take(f, s);
        for (int pass = 0; pass < 2; ++pass) {
            for (int file = 0; file < m_limit; ++file) {
                // If the source uses files 0 and 1, the first pass starts at file 2, and files 0
                // and 1 are tried only when no other file has room. The count skips a full file
                // without testing its slots.
                if ((pass == 0 && m_sourceFiles[static_cast<std::size_t>(file + 1)]) ||
                    fileCount(file) >= m_slotsPerFile)
                    continue;
                for (int slot = 0; slot < m_slotsPerFile; ++slot)
                    if (!m_takenSamples.contains(file, slot))
                        return take(file, slot);
            }
        }
        return std::nullopt;
    }

    // A Sound with a compact record that lands in a bank of SET A with full records needs a full
    // record of its chunk id as a model, from either set. Without one the copy is stopped by a
    // problem.
    void checkCompactRecords()
    {
        for (const SoundCopyItem& item : m_plan->sounds) {
            if (item.action != kCopy || !formats::isCompactKorfRecord(item.sound->entry.record) || !m_target)
                continue;
            // The first Sound found in the bank stands for the record form of the whole bank.
            const auto first = std::find_if(m_target->sounds.begin(), m_target->sounds.end(),
                                            [&](const SoundEntry& s) { return s.bank() == item.bank; });
            // A bank that SET A does not have yet, or one with compact records, takes the compact
            // record without a model.
            if (first == m_target->sounds.end() || formats::isCompactKorfRecord(first->entry.record))
                continue;
            const std::uint16_t chunkId = item.sound->entry.chunkId();
            const auto isModel = [&](const SoundEntry& s) {
                return !formats::isCompactKorfRecord(s.entry.record) && s.entry.chunkId() == chunkId;
            };
            if (std::none_of(m_target->sounds.begin(), m_target->sounds.end(), isModel) &&
                std::none_of(m_source.sounds.begin(), m_source.sounds.end(), isModel))
                problem(shell::translate("{sound} është në formatin e ngjeshur dhe s'ka asnjë Sound të njëjtit lloj "
                                         "për ta shkruar në bankën ekzistuese të A-së",
                                         {{"sound", inQuotes(item.sound->name())}}));
        }
    }

    // The merged multisample file keeps SET A's rows and appends what is copied. Its counts and row indexes are as
    // wide as the layout's fields (16 bits in the Pa4X form); a table that outgrows them would be written truncated
    // and point zones at the wrong samples, so it stops the copy instead.
    void checkKmpTableSizes()
    {
        // Reuse adds no rows, so a plan without copied multisamples or drum samples cannot outgrow
        // the tables.
        const bool copiesKmpRows = std::any_of(m_plan->multisamples.begin(), m_plan->multisamples.end(),
                                               [](const auto& item) { return item.action == kCopy; }) ||
                                   std::any_of(m_plan->drumSamples.begin(), m_plan->drumSamples.end(),
                                               [](const auto& item) { return item.action == kCopy; });
        if (!copiesKmpRows || !m_source.kmpFile)
            return;
        const KmpLayout& kmpLayout = *m_source.kmpFile->layout;
        const KmpFile* targetKmp = m_target && m_target->kmpFile ? &*m_target->kmpFile : nullptr;
        // A set, because a sample row used by several zones is brought once: two zones on row 7
        // add two zones to T3 but one row to T1.
        std::set<std::uint32_t> broughtRows;
        std::uint64_t zones = 0;
        std::uint64_t multisamples = 0;
        std::uint64_t drumRows = 0;
        for (const auto& item : m_plan->multisamples) {
            if (item.action != kCopy)
                continue;
            ++multisamples;
            zones += item.multisample->zones.size();
            for (const auto& zone : item.multisample->zones)
                if (zone.sampleIndex)
                    broughtRows.insert(*zone.sampleIndex);
        }
        for (const auto& item : m_plan->drumSamples) {
            if (item.action != kCopy)
                continue;
            ++drumRows;
            for (const std::uint32_t index : formats::kmpDrumSampleRowIndexes(kmpLayout, item.drumSample->record))
                broughtRows.insert(index);
        }
        const std::uint64_t countMax = kmpLayout.countMaximum();
        // The highest row index must stay below the all-ones "no sample" value.
        const std::uint64_t sampleRowMax = kmpLayout.emptyIndex();
        // Reports a table whose merged count goes past its maximum; a count equal to the maximum
        // is still accepted.
        const auto check = [&](const char* table, std::uint64_t count, std::uint64_t max) {
            if (count > max)
                problem(shell::translate(
                    "Tabela {table} e KMP-së do të kishte {n} rreshta, më shumë se {max} që mban formati; s'kopjohet",
                    {{"table", table}, {"n", std::to_string(count)}, {"max", std::to_string(max)}}));
        };
        check("T1", (targetKmp ? targetKmp->sampleRows.size() : 0) + broughtRows.size(), sampleRowMax);
        check("T2", (targetKmp ? targetKmp->drumSampleRows.size() : 0) + drumRows, countMax);
        // Zones are limited twice, by the count field and by the layout's limit for first zones,
        // so the smaller one applies.
        check("T3", (targetKmp ? targetKmp->sampleEntries().size() : 0) + zones,
              std::min<std::uint64_t>(countMax, kmpLayout.firstZoneMaximum()));
        check("T4", (targetKmp ? targetKmp->multisamples.size() : 0) + multisamples, countMax);
    }

    // Why a compressed sample of B whose row keeps a pair of its own cannot arrive in SET A as 16-bit linear data;
    // none when it can, with item->toLinear set. The body is judged by its header and length, which the index holds.
    std::optional<std::string> takeAsLinear(SampleCopyItem* item, formats::PredictorCoefficients pair)
    {
        // A reused item leaves SET A's own compressed data in place, so there is nothing that
        // could be decoded on the way.
        if (item->action != kCopy)
            return shell::translate("A ka tashmë të njëjtin sample të kompresuar, që do të luhej me çiftin fiks");
        formats::PcmSampleHeader header;
        try {
            // Reading the header may throw on damaged data; that becomes a reason in the plan and
            // does not end the planning.
            header = item->sample->header();
        }
        catch (const std::exception&) {
            return shell::translate("koka e sample-it s'lexohet");
        }
        // The sizes are unsigned, so a data offset past the end must give 0 and not wrap round to
        // a huge length.
        const std::uint64_t dataLength =
            item->sample->size > header.dataOffset ? item->sample->size - header.dataOffset : 0;
        // Counts single values over all channels: 1000 stereo frames make 2000.
        const std::uint64_t frames =
            std::uint64_t{header.frameCount} * static_cast<std::uint64_t>(header.channelCount());
        if (!header.canDecode())
            return shell::translate("formati {f} i sample-it s'njihet", {{"f", std::to_string(header.formatByte)}});
        // Compressed data needs at least one byte per value and linear data two, so those 2000
        // values need 2000 or 4000 bytes.
        if (dataLength < (header.isCompressed() ? frames : frames * 2))
            return shell::translate(
                "të dhënat e tij mbajnë {have} bajt, më pak se sa duan {frames} korniza",
                {{"have", std::to_string(dataLength)}, {"frames", std::to_string(header.frameCount)}});
        // Set only after the checks above have passed; a filled toLinear also tells
        // checkRowLengths that this sample is done.
        item->toLinear = pair;
        return std::nullopt;
    }

    // Null when the plan holds no such sample, as when planSample refused it. The pointer is good
    // only while the plan's samples are not added to.
    SampleCopyItem* sampleItemOfId(const std::string& idHex)
    {
        for (SampleCopyItem& item : m_plan->samples)
            if (item.sample->idHex() == idHex)
                return &item;
        return nullptr;
    }

    // Sample rows of the other row length are converted into SET A's (the Pa600's 99 bytes, the 111 of the others).
    // What only the longer row holds cannot be carried: a compressed sample that decodes with a pair of its own would
    // sound wrong with the fixed pair of the shorter row, so it arrives decoded to 16-bit linear data instead, named
    // in a line of `carried`, and stops the copy only where it cannot be decoded; bytes that merely take the plain
    // form are named in a line of `carried`.
    void checkRowLengths()
    {
        if (!m_target || !m_target->kmpFile || !m_source.kmpFile)
            return;
        const KmpLayout& from = *m_source.kmpFile->layout;
        const KmpLayout& to = *m_target->kmpFile->layout;
        // Equal layouts need no conversion, so nothing is reported.
        if (from == to)
            return;
        // The source's row indexes that the copied items use, without repeats and ascending, which
        // also sets the order of the names in the notes.
        std::set<std::uint32_t> rows;
        for (const MultisampleCopyItem* item : m_plan->multisamplesToCopy())
            for (const auto& zone : item->multisample->zones)
                if (zone.sampleIndex)
                    rows.insert(*zone.sampleIndex);
        for (const DrumSampleCopyItem* item : m_plan->drumSamplesToCopy())
            for (const std::uint32_t index : formats::kmpDrumSampleRowIndexes(from, item->drumSample->record))
                rows.insert(index);
        std::vector<std::string> changed;
        std::vector<std::string> decoded;
        std::size_t converted = 0;
        for (const std::uint32_t index : rows) {
            // An index past the end of the table has no row to convert.
            if (index >= m_source.kmpFile->sampleRows.size())
                continue;
            const ByteVector& row = m_source.kmpFile->sampleRows[index];
            ++converted;
            const std::string name = inQuotes(formats::readName16(row, from.sampleNameOffset));
            // The three conditions together mean a loss: the data is compressed, SET A's rows have
            // no field for a pair, and this row's pair is not the default one.
            if (formats::kmpSampleRowIsCompressed(from, row) && !to.sampleCoefficientsOffset &&
                formats::kmpSampleRowDecodingPair(from, row) != formats::kDefaultPredictor) {
                // A sample B lacks is refused where its Sounds are planned; there is nothing here to decode.
                SampleCopyItem* item = sampleItemOfId(formats::kmpSampleRowIdHex(from, row));
                if (item != nullptr && !item->toLinear) { // once for a sample that several rows play
                    if (const std::optional<std::string> reason =
                            takeAsLinear(item, formats::kmpSampleRowDecodingPair(from, row))) {
                        problem(shell::translate(
                            kOwnPredictorPairProblem,
                            {{"name", name}, {"n", std::to_string(to.sampleRowSize)}, {"reason", *reason}}));
                        // A refused row is not listed as changed either, since its problem already
                        // names it.
                        continue;
                    }
                    decoded.push_back(name);
                }
            }
            // Tested separately from the decoding above, so a row may be named in both lists.
            if (!formats::kmpSampleRowMiddleIsPlain(from, row))
                changed.push_back(name);
        }
        if (converted == 0)
            return;
        m_plan->carried.push_back(
            shell::translate("{n} rreshta samplerash shkruhen te A me {to} bajt në vend të {from} bajtëve të B-së.",
                             {{"n", std::to_string(converted)},
                              {"to", std::to_string(to.sampleRowSize)},
                              {"from", std::to_string(from.sampleRowSize)}}));
        if (!changed.empty())
            m_plan->carried.push_back(shell::translate(
                "Pjesa e rreshtit para emrit, që rreshtat e A-së e mbajnë ndryshe (çifti i parashikimit, vendi në "
                "memorie), merr formën e thjeshtë te {n} samplera: {names}",
                {{"n", std::to_string(changed.size())}, {"names", shell::joined(changed, ", ")}}));
        if (!decoded.empty())
            m_plan->carried.push_back(shell::translate(kDecodedOwnPairNote, {{"n", std::to_string(decoded.size())},
                                                                             {"to", std::to_string(to.sampleRowSize)},
                                                                             {"names", shell::joined(decoded, ", ")}}));
    }

    void addNotes()
    {
        auto& notes = m_plan->notes;
        // Clears first, so that fixedNotes' first line is at the front when it is replaced below.
        notes.clear();
        for (const std::string& note : fixedNotes())
            notes.push_back(shell::translate(note));
        // A target whose multisample file says its model is named as that model, not as Pa4X.
        if (m_target && m_target->kmpFile && m_target->kmpFile->layout &&
            std::string_view(m_target->kmpFile->layout->name) != "Pa4X")
            notes.front() = shell::translate("Shkrimi i KMP/PCG/PCM nuk është provuar ende në {m} ose në Pa Manager.",
                                             {{"m", m_target->kmpFile->layout->name}});
        for (const SoundCopyItem& item : m_plan->sounds) {
            if (item.action != kCopy)
                continue;
            // Counts the places in the Sound's data whose id is neither a multisample nor a drum
            // sample of the source. An id that stands at two places counts twice.
            int missing = 0;
            for (std::size_t at : m_source.resourceRefOffsets(item.sound->data)) {
                const std::string id = formats::resourceIdHexAt(item.sound->data, at);
                if (!m_source.multisampleById(id) && !m_source.drumSampleById(id))
                    ++missing;
            }
            if (missing > 0)
                notes.push_back(
                    shell::translate("Sound {name}: {n} lidhje mungojnë edhe te seti burim; kopjohet siç është.",
                                     {{"name", inQuotes(item.sound->name())}, {"n", std::to_string(missing)}}));
        }
        if (const int relocated = m_plan->relocatedEntryCount(); relocated > 0)
            notes.push_back(shell::translate(
                "{n} hyrje burimesh marrin bankë/slot tjetër nga B (checksum-i i hyrjes rillogaritet).",
                {{"n", std::to_string(relocated)}}));
        // A single line covers the rewritten Sounds, however many there are.
        if (std::any_of(m_plan->sounds.begin(), m_plan->sounds.end(), [](const auto& item) { return item.rewrite; }))
            notes.push_back(shell::translate(
                "Disa Sounds rishkruhen (ID multisample-i i A-së) dhe rikompresohen me koduesin OC31 të Brovane."));
    }

    const ResourceIndex* m_target;
    const ResourceIndex& m_source;
    const ResourcePlanOptions& m_options;
    ResourceSignatures m_sourceSignatures;
    std::optional<ResourceSignatures> m_targetSignatures;
    std::shared_ptr<ResourceMergeState> m_state;
    ResourcePlan* m_plan = nullptr;
    // Placeholders until run sets both from the layout.
    int m_limit = 99;
    int m_slotsPerFile = 152;

    std::unordered_map<const SoundEntry*, std::optional<ResourceKey>> m_targetSoundSignatures;
    std::unordered_map<ResourceKey, std::vector<const Multisample*>> m_targetMultisamplesByShape; // in SET A's order
    std::set<std::pair<int, int>> m_takenSounds;
    PlaceBits m_takenSamples;
    // Samples per file, at file number + 1 like PlaceBits, so go through fileCount.
    std::array<int, kPlaceByteValues> m_fileCounts{};
    std::vector<bool> m_sourceFiles = std::vector<bool>(kPlaceByteValues, false);

    int& fileCount(int file) { return m_fileCounts[static_cast<std::size_t>(file + 1)]; }
    std::set<std::string> m_plannedDrums;
    // From the source's multisample id to its position in the plan's multisamples. Refused ones
    // are not entered.
    std::map<std::string, std::size_t> m_plannedMultisamples;
    std::set<std::string> m_plannedSamples;
};

// The pointers lead into the given list and are valid only while that list lives and is not
// changed.
template <typename Item> std::vector<const Item*> copied(const std::vector<Item>& items)
{
    std::vector<const Item*> out;
    for (const Item& item : items)
        if (item.action == kCopy)
            out.push_back(&item);
    return out;
}

// Copied items first, then the rest, which are the reused ones: 5 items with 2 copies give {2, 3}.
template <typename Item> std::pair<std::size_t, std::size_t> counts(const std::vector<Item>& items)
{
    const auto copies = copied(items).size();
    return {copies, items.size() - copies};
}

} // namespace

// The last plans made for one pair of indexes, most recent first, each with what it was asked for. The plan is
// kept without its index pointers (the state must not keep its own indexes alive); they are set again when served.
struct ResourcePlanMemo {
    // What a plan was asked for. digestOnly is not part of it, since the state that holds the memo
    // is itself requested with that option.
    struct Entry {
        // Compared as pointers and in order, so the same Sounds chosen in another order count as a
        // different request.
        std::vector<const SoundEntry*> sounds;
        std::map<const SoundEntry*, std::set<int>> usedKeys;
        std::map<std::pair<int, int>, SoundPlacement> placement;
        ResourcePlan plan;
    };
    static constexpr std::size_t kPlans = 8;
    std::list<Entry> entries;
};

namespace {

// The choice's earlier plan for the pair, moved to the front, or null.
const ResourcePlan* rememberedPlan(ResourcePlanMemo& memo, const std::vector<const SoundEntry*>& sounds,
                                   const ResourcePlanOptions& options)
{
    for (auto it = memo.entries.begin(); it != memo.entries.end(); ++it)
        if (it->sounds == sounds && it->usedKeys == options.usedKeys && it->placement == options.placement) {
            // splice moves the list node without copying the plan. The returned pointer lasts
            // until the entry is pushed out, so the caller copies the plan while it holds the
            // lock.
            memo.entries.splice(memo.entries.begin(), memo.entries, it);
            return &memo.entries.front().plan;
        }
    return nullptr;
}

// Takes the plan by value, so clearing its index pointers leaves the caller's plan whole. The
// state's lock must be held.
void remember(ResourcePlanMemo& memo, const std::vector<const SoundEntry*>& sounds, const ResourcePlanOptions& options,
              ResourcePlan plan)
{
    plan.source.reset();
    plan.target.reset();
    memo.entries.push_front({sounds, options.usedKeys, options.placement, std::move(plan)});
    // The back of the list is the plan that has gone longest without being made or served.
    if (memo.entries.size() > ResourcePlanMemo::kPlans)
        memo.entries.pop_back();
}

} // namespace

namespace {

// Rows copied into SET A's multisample file need that file read whole: one that was not (a version or a table cover
// no reader here knows, or a multisample left out for its damaged key map) is kept as it is, and the copy says why it
// brings no multisamples.
void refuseRowsIntoAnUnreadFile(const ResourceIndex* target, ResourcePlan& plan)
{
    // Nothing to refuse when SET A's file was read whole or when the plan copies no multisample or
    // drum rows.
    if (!target || (target->kmpFile && target->leftOutMultisamples().empty()) ||
        (plan.multisamplesToCopy().empty() && plan.drumSamplesToCopy().empty()))
        return;
    // A target with no multisample file at all has no unread .KMP path, so it gets no problem
    // here.
    for (const std::string& path : target->unreadPaths()) {
        if (!shell::upperAscii(path).ends_with(".KMP"))
            continue;
        // The problem ends with the file's own warning, which begins with its path; if there is
        // none, the path alone is shown.
        std::string line = path;
        for (const std::string& warning : target->warnings)
            if (warning.starts_with(path + ": "))
                line = warning;
        plan.problems.push_back(shell::translate(kUnreadMultisampleFileProblem) + line);
    }
}

} // namespace

// The source must not be null. A null target plans a copy into nothing: whatever is found in the
// source is copied.
ResourcePlan planResourceCopy(const ResourceIndexPtr& target, const ResourceIndexPtr& source,
                              const std::vector<const SoundEntry*>& sounds, const ResourcePlanOptions& options)
{
    ResourcePlan plan;
    plan.source = source;
    plan.target = target;
    // The tables of the two layouts must be compatible before rows can be merged. This plan
    // returns with the problem alone and is not remembered.
    if (target && target->kmpFile && source->kmpFile &&
        !formats::kmpLayoutsShareTables(*target->kmpFile->layout, *source->kmpFile->layout)) {
        plan.problems.push_back(std::string(kLayoutsDifferProblem));
        return plan;
    }
    // The same choice between the same two indexes gives the same plan: it is made once.
    const auto state = resourceMergeState(source, target, options.digestOnly);
    {
        // This lock ends with the block, because Planner::run takes the lock of the same pair's
        // state itself.
        std::lock_guard guard(state->lock);
        if (!state->planMemo)
            state->planMemo = std::make_shared<ResourcePlanMemo>();
        if (const ResourcePlan* known = rememberedPlan(*state->planMemo, sounds, options)) {
            // The copy must be made under the lock; the index pointers that remember removed are
            // then set again.
            plan = *known;
            plan.source = source;
            plan.target = target;
            return plan;
        }
    }
    Planner(target, source, options).run(sounds, plan);
    // Must come before remember, so that a plan served again still contains this problem.
    refuseRowsIntoAnUnreadFile(target.get(), plan);
    std::lock_guard guard(state->lock);
    remember(*state->planMemo, sounds, options, plan);
    return plan;
}

std::string ResourcePlan::summary() const
{
    const auto [a, b] = counts(sounds);
    const auto [c, d] = counts(multisamples);
    const auto [e, f] = counts(drumSamples);
    const auto [g, h] = counts(samples);
    const auto n = [](std::size_t v) { return std::to_string(v); };
    return shell::translate(
        "Sounds: {a} kopjohen, {b} ekzistojnë te A · Multisamples: {c} kopjohen, {d} ripërdoren · "
        "Drum samples: {e} kopjohen, {f} ripërdoren · Samples PCM: {g} kopjohen, {h} ripërdoren",
        {{"a", n(a)}, {"b", n(b)}, {"c", n(c)}, {"d", n(d)}, {"e", n(e)}, {"f", n(f)}, {"g", n(g)}, {"h", n(h)}});
}

// Also looks at reused Sounds, which count as moved when SET A keeps them at another place than
// the source.
bool ResourcePlan::movesSounds() const
{
    return std::any_of(sounds.begin(), sounds.end(), [](const SoundCopyItem& item) {
        return item.bank != item.sound->bank() || item.slot != item.sound->slot();
    });
}

// Counts copied Sounds and samples whose bank or slot changes; reused ones write no entry and are
// left out. Each comparison adds 0 or 1.
int ResourcePlan::relocatedEntryCount() const
{
    int count = 0;
    for (const SoundCopyItem* item : soundsToCopy())
        count += item->bank != item->sound->bank() || item->slot != item->sound->slot();
    for (const SampleCopyItem* item : samplesToCopy())
        count += item->bank != formats::korfRecordBank(item->sample->entry.record) ||
                 item->slot != formats::korfRecordSlot(item->sample->entry.record);
    return count;
}

// This list and the three below point into the plan's own items, so they must not outlive the plan
// or a change to it.
std::vector<const SoundCopyItem*> ResourcePlan::soundsToCopy() const
{
    return copied(sounds);
}
std::vector<const MultisampleCopyItem*> ResourcePlan::multisamplesToCopy() const
{
    return copied(multisamples);
}
std::vector<const DrumSampleCopyItem*> ResourcePlan::drumSamplesToCopy() const
{
    return copied(drumSamples);
}
std::vector<const SampleCopyItem*> ResourcePlan::samplesToCopy() const
{
    return copied(samples);
}

} // namespace brovane::merge
