// The rules of banks and folders on the Merge pages: which texts explain why a group takes no new name or why no bank
// can be added, and the names new banks take.
#pragma once

#include "app/formats/set_document.h"
#include "app/merge/element_listing.h"
#include "app/merge/merge_workspace.h"
#include "app/merge_screens/merge_page_links.h"
#include "app/merge_screens/merge_page_services.h"
#include "app/merge_screens/merge_panes.h"
#include "app/merge_screens/pending_edits.h"
#include "app/shell/page_context.h"

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace brovane::merge_screens {

// The explanation shown when nothing can be added for a kind, or when a group takes no new name on the Merge Pa5X
// page: the Sound banks are the keyboard's own on both pages; else what each page can add.
std::string bankRulesText(bool pa4xPage, merge::SetElementKind kind);
// The refusal of a bank rename on the Merge Pa4X page, whatever the kind.
inline constexpr std::string_view kPa4xRenameRulesText =
    "Te Pa4X riemërtohen bankat Favorite të stileve dhe Performancat.";
inline constexpr std::string_view kBadBankNameText = "Ky emër banke nuk vlen ose ekziston.";
inline constexpr std::string_view kNoMoreBanksText = "Ky set ka arritur numrin maksimal të bankave.";

// New Pa4X style banks are USER01.STY to USER99.STY; new Keyboard Set banks USER01.PRF to USER11.PRF.
inline constexpr int kLastNewStyleBank = 99;
inline constexpr int kLastNewKeyboardSetBank = 11;
// The first "USERnn.STY" (nn from 01 to 99) that no key names, ignoring case; none when all 99 are taken.
std::optional<std::string> nextUserStyleBank(const std::vector<std::string>& keys);
// "USER01.PRF" to "USER11.PRF" without the names among the labels (ignoring case), in order.
std::vector<std::string> freeKeyboardSetBanks(const std::vector<std::string>& labels);
// "User " and the smallest number from 1 up, at least two digits, that is not among the names (exact comparison).
std::string proposedFolderName(const std::vector<std::string>& names);
// A typed bank or folder name as a file name: short plain ASCII, the characters Windows forbids as "_", trimmed.
std::string typedBankName(const std::string& answer);

// Renaming and adding banks and folders on the right-hand side. Each runs under the busy runner and ends in the
// status line; refusals of the workspace show as "Gabim: {e}" and change nothing.
class BankActions {
  public:
    using Links = MergePageLinks;
    // `pa4xPage`: the right-hand set is SET A of the workspace; else the right KST with its pending edits.
    BankActions(bool pa4xPage, merge::MergeWorkspace& workspace, shell::PageContext& context, MergePanes& panes,
                PendingEdits& pending, const MergePageServices& services, Links links);

    // "Riemërto bankën" / "Riemërto dosjen" on a group of the right pane, and the same on the group shown there.
    void renameBankOrFolder(const merge::SoundListItem& bank);
    void renameShownBank();
    // "Bankë e re" / "Dosje e re" for the current kind of the right pane.
    void addBankOrFolder();
    // Keyboard Set bank files added on the Merge Pa4X page and not filled yet (relative paths), shown as empty banks
    // until a move fills them; forgotten when the workspace holds another SET A.
    const std::set<std::string>& newKeyboardSetBanks();

  private:
    bool m_pa4xPage;
    merge::MergeWorkspace& m_workspace;
    shell::PageContext& m_context;
    MergePanes& m_panes;
    PendingEdits& m_pending;
    const MergePageServices& m_services;
    Links m_links;
    std::set<std::string> m_newKeyboardSetBanks;
    std::weak_ptr<const formats::SetDocument> m_newKeyboardSetBanksOf;
};

} // namespace brovane::merge_screens
