// Banks and folders of the right-hand side of the Merge pages: renaming a bank (SET A, undoable and journalled) or a
// folder (pending until the Pa5X save), and adding a style bank, a Keyboard Set bank or a folder.
#include "app/merge_screens/bank_actions.h"

#include "app/convert/file_name_rules.h"
#include "app/formats/hashing.h"
#include "app/merge/keyboard_set_move.h"
#include "app/merge_screens/rename_actions.h"
#include "app/players/style_names.h"
#include "app/shell/text_helpers.h"

#include <algorithm>
#include <cstdio>
#include <utility>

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
int groupIndex(const std::vector<merge::SoundListItem>& groups, const std::string& label)
{
    const auto found = std::find_if(groups.begin(), groups.end(),
                                    [&label](const merge::SoundListItem& group) { return group.label == label; });
    return found == groups.end() ? 0 : static_cast<int>(found - groups.begin());
}

bool holdsFolders(merge::SetElementKind kind)
{
    return kind == merge::SetElementKind::style || kind == merge::SetElementKind::keyboardSet ||
           kind == merge::SetElementKind::pad;
}

} // namespace

std::string bankRulesText(bool pa4xPage, merge::SetElementKind kind)
{
    if (kind == merge::SetElementKind::sound)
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

BankActions::BankActions(bool pa4xPage, merge::MergeWorkspace& workspace, shell::PageContext& context,
                         MergePanes& panes, PendingEdits& pending, const MergePageServices& services, Links links)
    : m_pa4xPage(pa4xPage), m_workspace(workspace), m_context(context), m_panes(panes), m_pending(pending),
      m_services(services), m_links(std::move(links))
{
}

const std::set<std::string>& BankActions::newKeyboardSetBanks()
{
    const auto& a = m_workspace.setA().document;
    if (m_newKeyboardSetBanksOf.lock() != a) {
        m_newKeyboardSetBanks.clear();
        m_newKeyboardSetBanksOf = a;
    }
    return m_newKeyboardSetBanks;
}

void BankActions::renameShownBank()
{
    const PaneView view = m_links.pane(false);
    if (const SoundListItem* group = view.selectedGroup())
        renameBankOrFolder(*group);
}

void BankActions::renameBankOrFolder(const merge::SoundListItem& bank)
{
    if (m_links.busy())
        return;
    const bool pa4x = m_pa4xPage;
    if (!bank.flag) {
        m_links.setStatus(
            m_context.translate(pa4x ? std::string(kPa4xRenameRulesText) : bankRulesText(false, m_panes.kind())));
        m_links.refresh();
        return;
    }
    m_links.runBusy([this, bank, pa4x](const std::function<void(std::exception_ptr)>& done) {
        const std::optional<std::string> answer = askTrimmedName(
            m_services, pa4x ? "Riemërto bankën" : "Riemërto dosjen", pa4x ? withoutExtension(bank.label) : bank.label);
        if (!m_links.shown() || !answer)
            return done(nullptr);
        const std::string name = typedBankName(*answer);
        const std::string full = pa4x ? name + extensionOf(bank.label) : name;
        if (full == bank.label)
            return done(nullptr);
        const auto groupList = m_links.groups(m_panes.kind(), false);
        const auto& groups = *groupList;
        const bool taken = std::any_of(groups.begin(), groups.end(), [&](const merge::SoundListItem& other) {
            return other.label != bank.label && sameIgnoringCase(other.label, full);
        });
        if (answer->empty() || convert::isUnsafeFileName(name) || taken) {
            m_links.setStatus(m_context.translate(kBadBankNameText));
            return done(nullptr);
        }
        if (!pa4x) {
            m_pending.pushUndo();
            m_pending.edit()
                .folderRenames[pendingItemKey(m_panes.kind(), m_pending.realFolderName(m_panes.kind(), bank.label))] =
                name;
            m_links.refresh();
        }
        else if (m_panes.kind() == merge::SetElementKind::style) {
            m_workspace.renameBank(bank.label, name);
        }
        else if (bank.file) {
            if (!merge::keepsKeyboardSetBankNumber(*bank.file, full)) {
                m_links.setStatus(m_context.translate(merge::kKeyboardSetBankNumberText));
                return done(nullptr);
            }
            m_workspace.renameBankFile(*bank.file, name);
        }
        else {
            return done(nullptr);
        }
        m_panes.pane(false).bankIndex = groupIndex(*m_links.groups(m_panes.kind(), false), full);
        m_panes.pane(false).slotPage = -1;
        m_links.setStatus(
            m_context.translate("Banka u riemërtua \"{n}\". Emri kalon te seti kur shtyp Save Set As.", {{"n", name}}));
        done(nullptr);
    });
}

void BankActions::addBankOrFolder()
{
    if (m_links.busy())
        return;
    const bool pa4x = m_pa4xPage;
    const merge::SetElementKind kind = m_panes.kind();
    auto show = [this](const std::string& text) {
        m_links.setStatus(m_context.translate(text));
        m_links.refresh();
    };
    if (pa4x && kind == merge::SetElementKind::style) {
        const auto& a = m_workspace.setA().document;
        if (!a)
            return;
        std::vector<std::string> keys;
        for (const formats::StyleBank& bank : a->banks)
            keys.push_back(bank.key);
        const std::optional<std::string> key = nextUserStyleBank(keys);
        if (!key)
            return show(std::string(kNoMoreBanksText));
        m_links.runBusy([this, key](const std::function<void(std::exception_ptr)>& done) {
            m_workspace.addStyleBank(*key);
            m_links.setStatus(m_context.translate("U shtua banka {b}.", {{"b", *key}}));
            done(nullptr);
        });
        return;
    }
    if (pa4x && kind == merge::SetElementKind::keyboardSet) {
        const auto bankList = m_links.groups(kind, false);
        const auto& banks = *bankList;
        std::vector<std::string> labels;
        for (const merge::SoundListItem& bank : banks)
            labels.push_back(bank.label);
        // New banks go beside the first bank file listed.
        std::string folder = "KEYBOARDSET";
        const auto withFile = std::find_if(banks.begin(), banks.end(),
                                           [](const merge::SoundListItem& bank) { return bank.file.has_value(); });
        if (withFile != banks.end()) {
            const auto cut = withFile->file->find_last_of('/');
            folder = cut == std::string::npos ? std::string() : withFile->file->substr(0, cut);
        }
        const std::vector<std::string> free = freeKeyboardSetBanks(labels);
        if (free.empty())
            return show(std::string(kNoMoreBanksText));
        if (std::all_of(banks.begin(), banks.end(),
                        [](const merge::SoundListItem& bank) { return bank.items.empty(); }))
            return show("Kopjo fillimisht një bankë Keyboard Set nga e majta; pastaj shto banka të reja dhe zhvendos "
                        "me Zhvendos.");
        newKeyboardSetBanks();
        m_newKeyboardSetBanks.insert(folder.empty() ? free.front() : folder + "/" + free.front());
        m_panes.pane(false).bankIndex = groupIndex(*m_links.groups(m_panes.kind(), false), free.front());
        m_panes.pane(false).slotPage = -1;
        m_links.setStatus(m_context.translate("U shtua banka {b}. Mbushet me Zhvendos; bankat bosh nuk ruhen te seti.",
                                              {{"b", free.front()}}));
        m_links.refresh();
        return;
    }
    if (pa4x || !holdsFolders(kind))
        return show(bankRulesText(pa4x, kind));

    m_links.runBusy([this, kind](const std::function<void(std::exception_ptr)>& done) {
        std::vector<std::string> names;
        const auto groups = m_links.groups(kind, false);
        for (const merge::SoundListItem& group : *groups)
            names.push_back(group.label);
        const std::optional<std::string> answer = askTrimmedName(m_services, "Dosje e re", proposedFolderName(names));
        if (!m_links.shown() || !answer || answer->empty() || m_panes.kind() != kind)
            return done(nullptr);
        const std::string name = typedBankName(*answer);
        const bool taken = std::any_of(names.begin(), names.end(),
                                       [&name](const std::string& other) { return sameIgnoringCase(other, name); });
        if (convert::isUnsafeFileName(name) || taken) {
            m_links.setStatus(m_context.translate(kBadBankNameText));
            return done(nullptr);
        }
        m_pending.pushUndo();
        m_pending.edit().createdFolders.insert(pendingItemKey(kind, name));
        m_panes.pane(false).bankIndex = groupIndex(*m_links.groups(m_panes.kind(), false), name);
        m_panes.pane(false).slotPage = 0;
        m_panes.pane(false).selection.clear();
        m_links.setStatus(
            m_context.translate("Dosja \"{n}\" u shtua. Kalon te seti kur shtyp Save Set As.", {{"n", name}}));
        done(nullptr);
    });
}

} // namespace brovane::merge_screens
