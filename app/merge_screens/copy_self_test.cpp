#include "app/merge_screens/copy_self_test.h"

#include "app/formats/hashing.h"
#include "app/formats/korf_record.h"
#include "app/formats/set_document.h"
#include "app/merge/merge_self_test.h"
#include "app/merge/merge_workspace.h"
#include "app/merge/pad_banks.h"
#include "app/merge/sound_copy.h"
#include "app/merge_screens/file_copy_action.h"
#include "app/merge_screens/pad_copy_action.h"
#include "app/merge_screens/set_element_lists.h"
#include "app/shell/text_helpers.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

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

// Saves SET A with the copy into the work folder, as a merge ends, and checks what was written: no difference on
// reading back, every record of every bank file the copy wrote with the number of its bank. `found` then looks for
// the copy in the set read back.
void checkSavedCopy(merge::MergeWorkspace& workspace, const std::filesystem::path& saved,
                    const std::function<void(const formats::SetDocument&)>& found)
{
    const auto outcome = workspace.saveVerifyAndReport(saved);
    require(!outcome.error, outcome.error.value_or(""));
    require(outcome.differences.empty(), shell::joined(outcome.differences, "; "));
    const formats::SetDocument reopened = formats::readSetDocument(saved);
    found(reopened);
    const std::vector<std::string> misnumbered = merge::misnumberedWrittenRecords(*workspace.setA().document, saved);
    require(misnumbered.empty(), shell::joined(misnumbered, "; "));
}

// A copied Pad may call its Sound at another place than in SET B: it is known by its name.
bool sameName(const formats::KorfItem& a, const formats::KorfItem& b)
{
    return formats::korfEntryName(a.entries.front().record) == formats::korfEntryName(b.entries.front().record);
}

// The Pad of the set at the file and slot, compared ignoring the case of the path.
const formats::KorfItem* padAt(const merge::PadBanks& banks, const std::string& file, int slot)
{
    for (const auto& [path, bank] : banks)
        if (formats::pathKey(path) == formats::pathKey(file))
            if (const formats::KorfItem* item = bank.itemAtSlot(slot); item && merge::isPad(*item))
                return item;
    return nullptr;
}

std::optional<merge::PadPick> firstPad(const formats::SetDocument& set)
{
    for (const auto& [path, bank] : merge::padBanks(set))
        for (const formats::KorfItem& item : bank.items)
            if (merge::isPad(item))
                return merge::PadPick{path, item.slot()};
    return std::nullopt;
}

// The rows of the first Keyboard Set bank of the set that holds any.
std::vector<merge::ElementListItem> firstKeyboardSetBank(const merge::MergeWorkspace& workspace)
{
    for (const merge::SoundListItem& bank :
         listPa4xElements(merge::SetElementKind::keyboardSet, *workspace.setB().document, workspace.setB().index))
        if (!bank.items.empty())
            return bank.items;
    return {};
}

void checkKeyboardSetCopy(const shell::SelfTestSets& sets)
{
    auto opened = merge::openSelfTestPair(sets);
    const auto rows = firstKeyboardSetBank(*opened);
    const std::string file = *rows.front().file;
    const StagedFiles before = opened->setA().document->fileBytes;
    const int revision = opened->revision();
    // The Sounds it calls, known by their names: they may land at other numbers in SET A.
    std::vector<std::string> called;
    for (const auto& [bank, slot] : userSoundsOfCopiedFiles(*opened, merge::SetElementKind::keyboardSet, rows))
        for (const formats::SoundEntry& sound : opened->setB().index->sounds)
            if (sound.bank() == bank && sound.slot() == slot)
                called.push_back(sound.name());
    const std::string outcome = copyFilesFromB(*opened, merge::SetElementKind::keyboardSet, rows);
    bool staged = false;
    for (const auto& [path, bytes] : opened->setA().document->fileBytes)
        staged = staged || formats::pathKey(path) == formats::pathKey(file);
    require(staged && opened->revision() > revision, outcome);
    for (const std::string& name : called) {
        bool found = false;
        for (const formats::SoundEntry& sound : opened->setA().index->sounds)
            found = found || sound.name() == name;
        require(found, "SET A holds no Sound \"" + name + "\" that the Keyboard Sets call");
    }
    undoAndRedo(*opened, opened->revision() - revision, before);
}

// Why the program refuses to copy the Sound by its own rule (the plan names a problem of the sets, or the copy would
// go into a bank of SET A its index could not read): that is the rule at work, not a fault of the copy. None when the
// copy may go ahead, or when something else goes wrong, which the check itself then meets and reports.
std::optional<std::string> soundCopyRefusal(const shell::SelfTestSets& sets, const formats::SoundEntry& sound)
{
    try {
        const auto workspace = merge::openSelfTestPair(sets);
        const auto planned = merge::planSoundCopyFromB(*workspace, {{sound.bank(), sound.slot()}});
        if (const auto* text = std::get_if<std::string>(&planned))
            return "the program refuses the copy by its rule: " + *text;
        (void)merge::buildSoundCopyFiles(*workspace, std::get<merge::SoundCopyPlan>(planned));
    }
    catch (const merge::SoundCopyRefused& refused) {
        if (std::string_view(refused.what()).starts_with(merge::kSoundCopyUnreadBankText))
            return "the program refuses the copy by its rule: " + std::string(refused.what());
    }
    catch (const std::exception&) {
    }
    return std::nullopt;
}

} // namespace

void addCopySelfTests(const shell::SelfTestSets& sets, shell::SelfTestRun& run)
{
    std::unique_ptr<merge::MergeWorkspace> probe;
    run.check("open SET A and SET B for the copies", [&] { probe = merge::openSelfTestPair(sets); });
    if (!probe)
        return;

    const char* padCopy = "copy a Pad of SET B into SET A";
    const char* padSaved = "save the Pad copy and find it again";
    if (const auto pick = firstPad(*probe->setB().document)) {
        std::unique_ptr<merge::MergeWorkspace> workspace;
        run.check(padCopy, [&] {
            auto opened = merge::openSelfTestPair(sets);
            const StagedFiles before = opened->setA().document->fileBytes;
            const int revision = opened->revision();
            copyPadsFromB(*opened, {*pick});
            const merge::PadBanks banksB = merge::padBanks(*opened->setB().document);
            const formats::KorfItem* source = padAt(banksB, pick->file, pick->slot);
            const merge::PadBankScan scan = merge::scanPadBanks(*opened->setA().document);
            const formats::KorfItem* landed = padAt(scan.banks, pick->file, pick->slot);
            require(landed && source && sameName(*landed, *source),
                    "the Pad is not at " + pick->file + "/" + std::to_string(pick->slot + 1) + " of SET A");
            undoAndRedo(*opened, opened->revision() - revision, before);
            workspace = std::move(opened);
        });
        if (workspace)
            run.check(padSaved, [&] {
                checkSavedCopy(*workspace, sets.workFolder / "pad_copy.SET", [&](const formats::SetDocument& saved) {
                    const merge::PadBanks banksB = merge::padBanks(*workspace->setB().document);
                    const merge::PadBanks banksSaved = merge::padBanks(saved);
                    const formats::KorfItem* source = padAt(banksB, pick->file, pick->slot);
                    const formats::KorfItem* landed = padAt(banksSaved, pick->file, pick->slot);
                    require(landed && source && sameName(*landed, *source),
                            "the saved set has no Pad at " + pick->file + "/" + std::to_string(pick->slot + 1));
                });
            });
    }
    else {
        run.skip(padCopy, "SET B has no Pad");
        run.skip(padSaved, "SET B has no Pad");
    }

    const char* keyboardSetCopy = "copy a Keyboard Set of SET B into SET A";
    if (!firstKeyboardSetBank(*probe).empty())
        run.check(keyboardSetCopy, [&] { checkKeyboardSetCopy(sets); });
    else
        run.skip(keyboardSetCopy, "SET B has no Keyboard Set");

    const char* soundCopy = "copy a Sound of SET B into SET A";
    const char* soundSaved = "save the Sound copy and find it again";
    const std::optional<std::string> soundRefusal = probe->setB().index && !probe->setB().index->sounds.empty()
                                                        ? soundCopyRefusal(sets, probe->setB().index->sounds.front())
                                                        : std::nullopt;
    if (soundRefusal) {
        run.skip(soundCopy, *soundRefusal);
        run.skip(soundSaved, *soundRefusal);
    }
    else if (probe->setB().index && !probe->setB().index->sounds.empty()) {
        const formats::SoundEntry& sound = probe->setB().index->sounds.front();
        const auto holdsSound = [&sound](const merge::ResourceIndexPtr& index) {
            for (const formats::SoundEntry& copied : index ? index->sounds : std::vector<formats::SoundEntry>{})
                if (copied.name() == sound.name())
                    return true;
            return false;
        };
        std::unique_ptr<merge::MergeWorkspace> workspace;
        run.check(soundCopy, [&] {
            auto opened = merge::openSelfTestPair(sets);
            const StagedFiles before = opened->setA().document->fileBytes;
            const auto text = merge::copySoundsFromB(*opened, {{sound.bank(), sound.slot()}});
            require(!text, text.value_or(""));
            // Found twice in memory: in SET A's files read afresh, and in the index the pages show.
            require(holdsSound(merge::resourceIndexOfDocument(*opened->setA().document)),
                    "SET A holds no Sound \"" + sound.name() + "\"");
            require(holdsSound(opened->setA().index), "SET A's index holds no Sound \"" + sound.name() + "\"");
            undoAndRedo(*opened, 1, before);
            workspace = std::move(opened);
        });
        if (workspace)
            run.check(soundSaved, [&] {
                const auto saved = sets.workFolder / "sound_copy.SET";
                checkSavedCopy(*workspace, saved, [&](const formats::SetDocument&) {
                    require(holdsSound(merge::readResourceIndexOfFolder(saved)),
                            "the saved set holds no Sound \"" + sound.name() + "\"");
                });
            });
    }
    else {
        run.skip(soundCopy, "SET B has no USER Sound");
        run.skip(soundSaved, "SET B has no USER Sound");
    }
}

} // namespace brovane::merge_screens
