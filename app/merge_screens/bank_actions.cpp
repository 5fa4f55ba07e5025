// Banks and folders of the right-hand side of the Merge pages: renaming a bank (SET A, undoable and journalled) or a
// folder (pending until the Pa5X save), and adding a style bank, a Keyboard Set bank or a folder.
#include "app/merge_screens/bank_actions.h"

#include "app/convert/file_name_rules.h"
#include "app/formats/hashing.h"
#include "app/merge/keyboard_set_move.h"
#include "app/merge_screens/merge_screen_state.h"
#include "app/players/style_names.h"
#include "app/shell/text_helpers.h"

#include <algorithm>
#include <cstdio>

namespace brovane::merge_screens {

namespace {

std::string twoDigits(int n)
{
    char text[16];
    std::snprintf(text, sizeof text, "%02d", n);
    return text;
}

std::string extensionOf(const std::string& label)
{
    const std::string base = merge::pathBaseName(label);
    const auto dot = base.rfind('.');
    return dot == std::string::npos ? std::string() : base.substr(dot);
}

std::string withoutExtension(const std::string& label)
{
    const std::string base = merge::pathBaseName(label);
    const auto dot = base.rfind('.');
    return dot == std::string::npos ? base : base.substr(0, dot);
}

bool sameIgnoringCase(const std::string& a, const std::string& b)
{
    return shell::upperAscii(a) == shell::upperAscii(b);
}

// The place of the group of that label in a list, 0 when none has it: where the right pane goes after an action.
int groupIndex(const std::vector<SoundListItem>& groups, const std::string& label)
{
    const auto found = std::find_if(groups.begin(), groups.end(),
                                    [&label](const SoundListItem& group) { return group.label == label; });
    return found == groups.end() ? 0 : static_cast<int>(found - groups.begin());
}

bool holdsFolders(SetElementKind kind)
{
    return kind == SetElementKind::style || kind == SetElementKind::keyboardSet || kind == SetElementKind::pad;
}

} // namespace

std::string bankRulesText(bool pa4xPage, SetElementKind kind)
{
    if (kind == SetElementKind::sound)
        return "Bankat e Sound i ka të ngulitura organoja (USER dhe USERDK). Zgjidh bankën djathtas dhe tërhiqe "
               "tingullin aty.";
    if (pa4xPage)
        return "Te Pa4X banka të reja shtohen te Style dhe Keyboard Set; pjesët e tjera kanë skedarë me emra të "
               "ngulitur nga organoja.";
    return "Kjo pjesë e setit ka skedarë me emra të ngulitur nga organoja; dosje të reja kanë Style, Keyboard Set "
           "dhe Pad.";
}

std::optional<std::string> nextUserStyleBank(const std::vector<std::string>& keys)
{
    for (int n = 1; n <= kLastNewStyleBank; ++n) {
        const std::string name = "USER" + twoDigits(n) + ".STY";
        if (std::none_of(keys.begin(), keys.end(),
                         [&name](const std::string& key) { return sameIgnoringCase(key, name); }))
            return name;
    }
    return std::nullopt;
}

std::vector<std::string> freeKeyboardSetBanks(const std::vector<std::string>& labels)
{
    std::vector<std::string> free;
    for (int n = 1; n <= kLastNewKeyboardSetBank; ++n) {
        const std::string name = "USER" + twoDigits(n) + ".PRF";
        if (std::none_of(labels.begin(), labels.end(),
                         [&name](const std::string& label) { return sameIgnoringCase(label, name); }))
            free.push_back(name);
    }
    return free;
}

std::string proposedFolderName(const std::vector<std::string>& names)
{
    for (int n = 1;; ++n) {
        const std::string name = "User " + twoDigits(n);
        if (std::find(names.begin(), names.end(), name) == names.end())
            return name;
    }
}

std::string typedBankName(const std::string& answer)
{
    return convert::cleanFileName(players::safeStyleFileName(answer));
}

const std::set<std::string>& MergeScreenState::newKeyboardSetBanks()
{
    const auto& a = m_workspace.setA().document;
    if (m_newKeyboardSetBanksOf.lock() != a) {
        m_newKeyboardSetBanks.clear();
        m_newKeyboardSetBanksOf = a;
    }
    return m_newKeyboardSetBanks;
}

void MergeScreenState::renameShownBank()
{
    const PaneView view = buildPane(false);
    if (const SoundListItem* group = view.selectedGroup())
        renameBankOrFolder(*group);
}

void MergeScreenState::renameBankOrFolder(const SoundListItem& bank)
{
    if (m_busy)
        return;
    const bool pa4x = isPa4xPage();
    if (!bank.flag) {
        setStatus(m_context.translate(pa4x ? std::string(kPa4xRenameRulesText) : bankRulesText(false, m_panes.kind())));
        notify();
        return;
    }
    runBusy([this, bank, pa4x](const std::function<void(std::exception_ptr)>& done) {
        const std::optional<std::string> answer =
            promptName(pa4x ? "Riemërto bankën" : "Riemërto dosjen", pa4x ? withoutExtension(bank.label) : bank.label);
        if (!m_shown || !answer)
            return done(nullptr);
        const std::string name = typedBankName(*answer);
        const std::string full = pa4x ? name + extensionOf(bank.label) : name;
        if (full == bank.label)
            return done(nullptr);
        const auto& groups = elementsOfKind(false);
        const bool taken = std::any_of(groups.begin(), groups.end(), [&](const SoundListItem& other) {
            return other.label != bank.label && sameIgnoringCase(other.label, full);
        });
        if (answer->empty() || convert::isUnsafeFileName(name) || taken) {
            setStatus(m_context.translate(kBadBankNameText));
            return done(nullptr);
        }
        if (!pa4x) {
            m_pending.pushUndo();
            m_pending.edit().folderRenames[pendingItemKey(m_panes.kind(), realFolderName(m_panes.kind(), bank.label))] =
                name;
            notify();
        }
        else if (m_panes.kind() == SetElementKind::style) {
            m_workspace.renameBank(bank.label, name);
        }
        else if (bank.file) {
            if (!merge::keepsKeyboardSetBankNumber(*bank.file, full)) {
                setStatus(m_context.translate(merge::kKeyboardSetBankNumberText));
                return done(nullptr);
            }
            m_workspace.renameBankFile(*bank.file, name);
        }
        else {
            return done(nullptr);
        }
        m_panes.pane(false).bankIndex = groupIndex(elementsOfKind(false), full);
        m_panes.pane(false).slotPage = -1;
        setStatus(
            m_context.translate("Banka u riemërtua \"{n}\". Emri kalon te seti kur shtyp Save Set As.", {{"n", name}}));
        done(nullptr);
    });
}

void MergeScreenState::addBankOrFolder()
{
    if (m_busy)
        return;
    const bool pa4x = isPa4xPage();
    const SetElementKind kind = m_panes.kind();
    auto show = [this](const std::string& text) {
        setStatus(m_context.translate(text));
        notify();
    };
    if (pa4x && kind == SetElementKind::style) {
        const auto& a = m_workspace.setA().document;
        if (!a)
            return;
        std::vector<std::string> keys;
        for (const formats::StyleBank& bank : a->banks)
            keys.push_back(bank.key);
        const std::optional<std::string> key = nextUserStyleBank(keys);
        if (!key)
            return show(std::string(kNoMoreBanksText));
        runBusy([this, key](const std::function<void(std::exception_ptr)>& done) {
            m_workspace.addStyleBank(*key);
            setStatus(m_context.translate("U shtua banka {b}.", {{"b", *key}}));
            done(nullptr);
        });
        return;
    }
    if (pa4x && kind == SetElementKind::keyboardSet) {
        const auto& banks = elementsOfKind(false);
        std::vector<std::string> labels;
        for (const SoundListItem& bank : banks)
            labels.push_back(bank.label);
        // New banks go beside the first bank file listed.
        std::string folder = "KEYBOARDSET";
        const auto withFile =
            std::find_if(banks.begin(), banks.end(), [](const SoundListItem& bank) { return bank.file.has_value(); });
        if (withFile != banks.end()) {
            const auto cut = withFile->file->find_last_of('/');
            folder = cut == std::string::npos ? std::string() : withFile->file->substr(0, cut);
        }
        const std::vector<std::string> free = freeKeyboardSetBanks(labels);
        if (free.empty())
            return show(std::string(kNoMoreBanksText));
        if (std::all_of(banks.begin(), banks.end(), [](const SoundListItem& bank) { return bank.items.empty(); }))
            return show("Kopjo fillimisht një bankë Keyboard Set nga e majta; pastaj shto banka të reja dhe zhvendos "
                        "me Zhvendos.");
        newKeyboardSetBanks();
        m_newKeyboardSetBanks.insert(folder.empty() ? free.front() : folder + "/" + free.front());
        m_panes.pane(false).bankIndex = groupIndex(elementsOfKind(false), free.front());
        m_panes.pane(false).slotPage = -1;
        setStatus(m_context.translate("U shtua banka {b}. Mbushet me Zhvendos; bankat bosh nuk ruhen te seti.",
                                      {{"b", free.front()}}));
        notify();
        return;
    }
    if (pa4x || !holdsFolders(kind))
        return show(bankRulesText(pa4x, kind));

    runBusy([this, kind](const std::function<void(std::exception_ptr)>& done) {
        std::vector<std::string> names;
        for (const SoundListItem& group : elementsOfKind(false))
            names.push_back(group.label);
        const std::optional<std::string> answer = promptName("Dosje e re", proposedFolderName(names));
        if (!m_shown || !answer || answer->empty() || m_panes.kind() != kind)
            return done(nullptr);
        const std::string name = typedBankName(*answer);
        const bool taken = std::any_of(names.begin(), names.end(),
                                       [&name](const std::string& other) { return sameIgnoringCase(other, name); });
        if (convert::isUnsafeFileName(name) || taken) {
            setStatus(m_context.translate(kBadBankNameText));
            return done(nullptr);
        }
        m_pending.pushUndo();
        m_pending.edit().createdFolders.insert(pendingItemKey(kind, name));
        m_panes.pane(false).bankIndex = groupIndex(elementsOfKind(false), name);
        m_panes.pane(false).slotPage = 0;
        m_panes.pane(false).selection.clear();
        setStatus(m_context.translate("Dosja \"{n}\" u shtua. Kalon te seti kur shtyp Save Set As.", {{"n", name}}));
        done(nullptr);
    });
}

} // namespace brovane::merge_screens
