#include "app/merge_screens/copy_self_test.h"

#include "app/formats/hashing.h"
#include "app/formats/korf_record.h"
#include "app/formats/set_document.h"
#include "app/merge/merge_self_test.h"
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

using StagedFiles = std::map<std::string, formats::SharedBytes>;

// Undoes every step of the copy, compares with the state before, redoes them and compares with the state after.
void undoAndRedo(merge::MergeWorkspace& workspace, int steps, const StagedFiles& before)
{
    const StagedFiles after = workspace.setA().document->fileBytes;
    for (int i = 0; i < steps; ++i)
        require(workspace.undo(), "undo refused");
    require(workspace.setA().document->fileBytes == before, "SET A differs from before the copy after undo");
    for (int i = 0; i < steps; ++i)
        require(workspace.redo(), "redo refused");
    require(workspace.setA().document->fileBytes == after, "SET A differs from after the copy after redo");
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
    run.check("open SET A and SET B for the copies", [&] { probe = merge::openSelfTestPair(sets); });
    if (!probe)
        return;

    if (const auto pick = firstPad(*probe->setB().document)) {
        run.check("copy a Pad of SET B into SET A", [&] {
            auto workspace = merge::openSelfTestPair(sets);
            const StagedFiles before = workspace->setA().document->fileBytes;
            const int revision = workspace->revision();
            copyPadsFromB(*workspace, {*pick});
            const PadBankScan scan = scanPadBanks(*workspace->setA().document);
            const merge::PadBanks banksB = padBanks(*workspace->setB().document);
            const formats::KorfItem* source = banksB.at(pick->file).itemAtSlot(pick->slot);
            const formats::KorfItem* landed = nullptr;
            for (const auto& [path, bank] : scan.banks)
                if (formats::pathKey(path) == formats::pathKey(pick->file))
                    landed = bank.itemAtSlot(pick->slot);
            require(landed && merge::isPad(*landed) &&
                        formats::korfEntryName(landed->entries.front().record) ==
                            formats::korfEntryName(source->entries.front().record),
                    "the Pad is not at " + pick->file + "/" + std::to_string(pick->slot + 1) + " of SET A");
            undoAndRedo(*workspace, workspace->revision() - revision, before);
        });
    }

    if (probe->setB().index && !probe->setB().index->sounds.empty()) {
        const formats::SoundEntry& sound = probe->setB().index->sounds.front();
        run.check("copy a Sound of SET B into SET A", [&] {
            auto workspace = merge::openSelfTestPair(sets);
            const StagedFiles before = workspace->setA().document->fileBytes;
            const auto text = merge::copySoundsFromB(*workspace, {{sound.bank(), sound.slot()}});
            require(!text, text.value_or(""));
            const auto index = merge::resourceIndexOfDocument(*workspace->setA().document);
            bool found = false;
            for (const formats::SoundEntry& copied : index ? index->sounds : std::vector<formats::SoundEntry>{})
                found = found || copied.name() == sound.name();
            require(found, "SET A holds no Sound \"" + sound.name() + "\"");
            undoAndRedo(*workspace, 1, before);
        });
    }
}

} // namespace brovane::merge_screens
