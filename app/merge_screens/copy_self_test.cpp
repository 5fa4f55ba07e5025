#include "app/merge_screens/copy_self_test.h"

#include "app/formats/hashing.h"
#include "app/formats/korf_record.h"
#include "app/formats/set_document.h"
#include "app/merge/merge_workspace.h"
#include "app/merge/sound_copy.h"
#include "app/merge_screens/pad_copy_action.h"
#include "app/merge_screens/set_element_lists.h"

#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace brovane::merge_screens {

namespace {

void require(bool condition, const std::string& detail)
{
    if (!condition)
        throw std::runtime_error(detail);
}

std::unique_ptr<merge::MergeWorkspace> openBoth(const shell::SelfTestSets& sets, const std::string& journalName)
{
    auto workspace = std::make_unique<merge::MergeWorkspace>(sets.workFolder / journalName, false);
    const auto ticketB = workspace->openSetB(formats::readSetDocument(sets.setB));
    workspace->finishIndexB(ticketB, workspace->loadResourceIndex(*workspace->setB));
    const auto ticketA = workspace->openSetA(formats::readSetDocument(sets.setA));
    workspace->finishIndexA(ticketA, workspace->loadResourceIndex(*workspace->setA));
    return workspace;
}

using StagedFiles = std::map<std::string, formats::SharedBytes>;

// Undoes every step of the copy, compares with the state before, redoes them and compares with the state after.
void undoAndRedo(merge::MergeWorkspace& workspace, int steps, const StagedFiles& before)
{
    const StagedFiles after = workspace.setA->fileBytes;
    for (int i = 0; i < steps; ++i)
        require(workspace.undo(), "undo refused");
    require(workspace.setA->fileBytes == before, "SET A differs from before the copy after undo");
    for (int i = 0; i < steps; ++i)
        require(workspace.redo(), "redo refused");
    require(workspace.setA->fileBytes == after, "SET A differs from after the copy after redo");
}

std::optional<merge::PadPick> firstPad(const formats::SetDocument& set)
{
    for (const auto& [path, bank] : padBanks(set))
        for (const formats::KorfItem& item : bank.items)
            if (merge::isPad(item))
                return merge::PadPick{path, item.slot()};
    return std::nullopt;
}

} // namespace

void addCopySelfTests(const shell::SelfTestSets& sets, shell::SelfTestRun& run)
{
    std::unique_ptr<merge::MergeWorkspace> probe;
    run.check("open SET A and SET B for the copies", [&] { probe = openBoth(sets, "copies.json"); });
    if (!probe)
        return;

    if (const auto pick = firstPad(*probe->setB)) {
        run.check("copy a Pad of SET B into SET A", [&] {
            auto workspace = openBoth(sets, "pad_copy.json");
            const StagedFiles before = workspace->setA->fileBytes;
            const int revision = workspace->revision;
            copyPadsFromB(*workspace, {*pick});
            const PadBankScan scan = scanPadBanks(*workspace->setA);
            const merge::PadBanks banksB = padBanks(*workspace->setB);
            const formats::KorfItem* source = banksB.at(pick->file).itemAtSlot(pick->slot);
            const formats::KorfItem* landed = nullptr;
            for (const auto& [path, bank] : scan.banks)
                if (formats::pathKey(path) == formats::pathKey(pick->file))
                    landed = bank.itemAtSlot(pick->slot);
            require(landed && merge::isPad(*landed) &&
                        formats::korfEntryName(landed->entries.front().record) ==
                            formats::korfEntryName(source->entries.front().record),
                    "the Pad is not at " + pick->file + "/" + std::to_string(pick->slot + 1) + " of SET A");
            undoAndRedo(*workspace, workspace->revision - revision, before);
        });
    }

    if (probe->indexB && !probe->indexB->sounds.empty()) {
        const formats::SoundEntry& sound = probe->indexB->sounds.front();
        run.check("copy a Sound of SET B into SET A", [&] {
            auto workspace = openBoth(sets, "sound_copy.json");
            const StagedFiles before = workspace->setA->fileBytes;
            const auto text = merge::copySoundsFromB(*workspace, {{sound.bank(), sound.slot()}});
            require(!text, text.value_or(""));
            const auto index = merge::resourceIndexOfDocument(*workspace->setA);
            bool found = false;
            for (const formats::SoundEntry& copied : index ? index->sounds : std::vector<formats::SoundEntry>{})
                found = found || copied.name() == sound.name();
            require(found, "SET A holds no Sound \"" + sound.name() + "\"");
            undoAndRedo(*workspace, 1, before);
        });
    }
}

} // namespace brovane::merge_screens
