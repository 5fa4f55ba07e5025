#include "app/merge_screens/sample_removal.h"

#include "app/convert/multisample_prune.h"
#include "app/formats/hashing.h"
#include "app/formats/kmp_file.h"
#include "app/formats/korf_container.h"
#include "app/formats/korg_format_exception.h"
#include "app/formats/unread_files.h"
#include "app/merge/resource_apply.h"
#include "app/merge/resource_delete.h"
#include "app/merge_screens/sample_actions.h"
#include "app/shell/translator.h"
#include "app/shell/user_error.h"

#include <utility>

namespace brovane::merge_screens {

namespace {

bool sameRecord(const formats::KorfEntry& entry, const formats::SoundEntry& sound)
{
    return formats::bytesEqual(entry.record.view(), sound.entry.record.view());
}

} // namespace

formats::ByteVector replaceSoundEntryData(const formats::SharedBytes& bank, const formats::SoundEntry& sound,
                                          formats::ByteView data)
{
    const formats::KorfListing listing = formats::readKorfListing(bank);
    for (const formats::KorfEntry& entry : listing.entries) {
        if (!sameRecord(entry, sound))
            continue;
        const formats::ByteVector chunk = formats::packKorfChunk(entry, data);
        if (formats::isCompactKorfRecord(entry.record))
            return formats::replaceKorfEntryChunk(bank, entry, chunk);
        formats::KorfContainer container = merge::readKorfContainerVerified(bank);
        for (formats::KorfItem& item : container.items)
            for (formats::KorfEntry& held : item.entries)
                if (sameRecord(held, sound))
                    held.chunk = formats::SharedBytes(chunk);
        return container.encode();
    }
    throw formats::KorgFormatException(sound.path + ": Sound " + sound.name() + " mungon në bankë");
}

std::map<std::string, formats::SharedBytes> removeSamples(const merge::ResourceIndex& index,
                                                          const std::set<std::string>& chosen)
{
    std::map<std::string, formats::SharedBytes> result;
    const formats::KmpFile* kmp = index.kmpFile ? &*index.kmpFile : nullptr;

    // 1. Drum samples that play a chosen sample.
    std::set<std::string> hitDrums;
    if (kmp != nullptr)
        for (const formats::KmpDrumSample& drum : kmp->drumSamples)
            for (const std::string& id : drum.sampleIds())
                if (chosen.contains(id))
                    hitDrums.insert(drum.idHex());

    // 2. The layers of the USER Drum Kits that name them.
    if (!hitDrums.empty()) {
        for (const formats::SoundEntry& sound : index.sounds) {
            if (!sound.isUserDrumKit())
                continue;
            const std::optional<formats::DrumKitLayout> layout = merge::findDrumKitLayout(sound.data);
            if (!layout)
                continue;
            formats::ByteVector data = sound.data;
            bool cleared = false;
            for (const auto& layers : layout->keys)
                for (const formats::DrumLayer& layer : layers)
                    if (layer.sampleId && hitDrums.contains(*layer.sampleId) && layer.idOffset + 8 <= data.size()) {
                        std::fill(data.begin() + static_cast<long>(layer.idOffset),
                                  data.begin() + static_cast<long>(layer.idOffset) + 8, std::uint8_t{0});
                        cleared = true;
                    }
            if (!cleared)
                continue;
            std::optional<formats::SharedBytes> bank;
            if (const auto held = result.find(sound.path); held != result.end())
                bank = held->second;
            else
                bank = index.readFile(sound.path);
            if (bank)
                result[sound.path] = formats::SharedBytes(replaceSoundEntryData(*bank, sound, data));
        }
    }

    // 3. The multisample file without the chosen sample rows and the drum samples that played them.
    if (kmp != nullptr && index.kmpPath) {
        if (const std::optional<formats::SharedBytes> file = index.readFile(*index.kmpPath)) {
            std::set<std::string> keepSamples;
            for (const formats::ByteVector& row : kmp->sampleRows) {
                const std::string id = formats::kmpSampleRowIdHex(*kmp->layout, row);
                if (!chosen.contains(id))
                    keepSamples.insert(id);
            }
            std::set<std::string> keepDrums;
            for (const formats::KmpDrumSample& drum : kmp->drumSamples)
                if (!hitDrums.contains(drum.idHex()))
                    keepDrums.insert(drum.idHex());
            const formats::ByteVector payload =
                convert::pruneMultisampleFile(kmp->toBytes(), std::nullopt, keepDrums, keepSamples);
            result[*index.kmpPath] = formats::SharedBytes(merge::rewriteSingleEntryFile(*file, payload));
        }
    }

    // 4. The sample banks without the chosen samples.
    std::vector<std::string> banks;
    std::set<std::string> bankKeys;
    for (const formats::PcmSampleRef& sample : index.samples)
        if (chosen.contains(sample.idHex()) && bankKeys.insert(formats::pathKey(sample.path)).second)
            banks.push_back(sample.path);
    for (const std::string& path : banks) {
        const std::optional<formats::SharedBytes> bytes = index.readFile(path);
        if (!bytes)
            continue;
        const std::optional<formats::SharedBytes> rest =
            merge::removeKorfEntries(*bytes, [&](formats::ByteView, formats::ByteView chunk) {
                return chunk.size() >= 8 + 8 && chosen.contains(merge::sampleChunkId(chunk.subspan(8)));
            });
        result[path] = rest ? *rest : formats::SharedBytes(formats::newKorfBank({}));
    }
    return result;
}

SampleActions::SampleActions(merge::MergeWorkspace& workspace, shell::PageContext& context, const PendingEdits& pending,
                             const MergePageServices& services, RenameActions& renames, Links links)
    : m_workspace(workspace), m_context(context), m_pending(pending), m_services(services), m_renames(renames),
      m_links(std::move(links))
{
}

void SampleActions::reportStatus(const std::string& text)
{
    m_links.page.setStatus(clipLongText(text));
    m_links.page.refresh();
}

void SampleActions::scanAndDeleteSamples()
{
    if (m_links.page.busy())
        return;
    const merge::ResourceIndexPtr index = m_links.page.resourceIndex(false);
    if (!index) {
        reportStatus(m_context.translate(
            m_pending.changeCount() == 0
                ? "Seti në të djathtë është bosh: s'ka çfarë të skanohet."
                : "Seti i ri ende s'është ruajtur. Shtyp Save Set As, hape dhe pastaj Skano setin. Kopjimi merr vetëm "
                  "burimet që përdoren."));
        return;
    }
    // A multisample or sample bank that did not read would make the samples it names look unused, and the user could
    // delete samples that Sounds play: no scan then.
    for (const std::string& warning : index->warnings) {
        const std::string path = warning.substr(0, warning.find(": "));
        const std::string key = formats::pathKey(path);
        if (key.ends_with(".KMP") || key.ends_with(".PCM")) {
            reportStatus(m_context.translate(
                "Seti s'mund të skanohet: {f} s'u lexua, prandaj samples do të dukeshin të papërdorura.",
                {{"f", path}}));
            return;
        }
    }
    std::shared_ptr<const merge::SoundUsageGraph> graph;
    try {
        graph = m_links.freshUsage(false);
    }
    catch (const std::exception&) {
        graph.reset();
    }
    if (!graph) {
        reportStatus(m_context.translate("Seti s'mund të skanohet: mungojnë stilet ose burimet e tij."));
        return;
    }
    if (!m_services.scanDialog)
        return;
    const std::optional<std::set<std::string>> chosen = m_services.scanDialog(graph);
    if (!chosen || chosen->empty() || !m_links.page.shown())
        return;
    const std::string count = std::to_string(chosen->size());
    try {
        m_renames.stageFiles(removeSamples(*index, *chosen), "Fshi " + count + " samples");
    }
    catch (const std::exception& error) {
        // A bank that does not parse stops the removal before anything is staged, and the user hears why.
        reportStatus(m_context.translate(
            "Gabim: {e}", {{"e", clipLongText(shell::translatedUserError(m_context.translator, error))}}));
        return;
    }
    reportStatus(m_context.translate("{n} samples u fshinë. Kalon te seti kur shtyp Save Set As.", {{"n", count}}));
}

} // namespace brovane::merge_screens
