// Renaming on the Merge pages: USER Sounds of the right-hand set (the name written into the Sound's bank file and
// staged as a changed file) and elements (a Pa4X style in SET A, a Pa5X style, Keyboard Set or Pad as a pending
// rename), with the page's text prompt and the staging of one changed file.
#include "app/merge_screens/rename_actions.h"

#include "app/formats/korf_record.h"
#include "app/merge/pa4x_style_name.h"
#include "app/merge/sound_rename.h"
#include "app/merge_screens/name_prompt.h"
#include "app/shell/text_helpers.h"
#include "app/style_ops/style_names.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace brovane::merge_screens {

std::optional<std::string> askTrimmedName(const MergePageServices& services, const std::string& title,
                                          const std::string& initial)
{
    if (!services.namePrompt)
        return std::nullopt;
    const std::optional<std::string> answer = services.namePrompt->askName(title, initial);
    if (!answer)
        return std::nullopt;
    return shell::trimmed(*answer);
}

RenameActions::RenameActions(bool pa4xPage, merge::MergeWorkspace& workspace, shell::PageContext& context,
                             const MergePanes& panes, PendingEdits& pending, const MergePageServices& services,
                             Links links)
    : m_pa4xPage(pa4xPage), m_workspace(workspace), m_context(context), m_panes(panes), m_pending(pending),
      m_services(services), m_links(std::move(links))
{
}

void RenameActions::stageFile(const std::string& path, const formats::SharedBytes& bytes, const std::string& label)
{
    stageFiles({{path, bytes}}, label);
}

void RenameActions::stageFiles(const std::map<std::string, formats::SharedBytes>& files, const std::string& label)
{
    if (m_pa4xPage) {
        m_workspace.commitFiles(label, files);
        return;
    }
    // While the page holds resource changes of its own, the files join them, so that a save of the page sees one
    // consistent set of staged banks; else the workspace holds them and copies stay possible meanwhile. Among the
    // page's staged files they are a page step of their own: restoring an earlier snapshot would otherwise drop them
    // unasked.
    if (m_pending.hasResourceChanges()) {
        m_pending.pushUndo();
        for (const auto& [path, bytes] : files)
            m_pending.edit().stagedFiles[path] = bytes;
        m_links.refresh();
    }
    else {
        std::vector<std::pair<std::string, std::optional<formats::SharedBytes>>> edits;
        for (const auto& [path, bytes] : files)
            edits.emplace_back(path, bytes);
        m_workspace.applyPendingKstFiles(edits);
    }
}

void RenameActions::renameSound(const merge::ElementListItem& row)
{
    // A queued row's Sound still lives in its source set: the right-hand bank of that name holds another one.
    if (m_links.busy() || row.pending)
        return;
    const merge::ResourceIndexPtr index = m_links.resourceIndex(false);
    if (!index || !row.sound || row.sound->path.empty())
        return;
    m_links.runBusy([this, row, index](const std::function<void(std::exception_ptr)>& done) {
        const formats::SoundEntry& sound = *row.sound;
        const std::string stored = formats::korfEntryName(sound.entry);
        const std::optional<std::string> answer =
            askTrimmedName(m_services, "Riemërto tingullin", shell::trimmed(stored));
        // A stored name with blanks at its end differs from the one shown: confirming it writes it without them.
        if (!m_links.shown() || !answer || answer->empty() || *answer == stored)
            return done(nullptr);
        std::optional<std::string> error = style_ops::validateStyleName(*answer);
        if (!error && answer->size() > merge::kSoundNameMaxCharacters)
            error = std::string(merge::kSoundNameTooLongText);
        if (error) {
            m_links.setStatus(m_context.translate(*error));
            return done(nullptr);
        }
        const std::optional<formats::SharedBytes> bytes = index->readFile(sound.path);
        if (!bytes)
            throw std::runtime_error(m_context.translate("Skedari {f} nuk u gjet", {{"f", sound.path}}));
        const formats::ByteVector renamed = merge::renameBankVerified(*bytes, sound, *answer);
        stageFile(sound.path, formats::SharedBytes(renamed),
                  "Riemërto " + shell::inQuotes(stored) + " → " + shell::inQuotes(*answer));
        m_links.setStatus(m_context.translate("Tingulli u riemërtua \"{n}\". Kalon te seti kur shtyp Save Set As.",
                                              {{"n", *answer}}));
        done(nullptr);
    });
}

void RenameActions::renameElement(const merge::ElementListItem& row)
{
    if (m_links.busy() || row.pending)
        return;
    const bool pa4x = m_pa4xPage;
    if (pa4x && !row.pa4xStyle)
        return;
    if (!pa4x && (!row.file || (m_panes.kind() != merge::SetElementKind::style &&
                                m_panes.kind() != merge::SetElementKind::keyboardSet &&
                                m_panes.kind() != merge::SetElementKind::pad)))
        return;
    m_links.runBusy([this, row, pa4x](const std::function<void(std::exception_ptr)>& done) {
        const bool style = row.pa4xStyle || row.kstStyle;
        const std::optional<std::string> answer =
            askTrimmedName(m_services, style ? "Riemërto stilin" : "Riemërto", row.name);
        if (!m_links.shown() || !answer || answer->empty() || *answer == row.name)
            return done(nullptr);
        if (const auto error = pa4x ? merge::pa4xStyleNameError(*answer) : style_ops::validateStyleName(*answer)) {
            m_links.setStatus(m_context.translate(*error));
            return done(nullptr);
        }
        if (pa4x) {
            // The workspace journals it as "rename"; the list shows the outcome, so there is no status of its own.
            m_workspace.renameStyle(row.group, row.slot, *answer);
            return done(nullptr);
        }
        if (!row.kstStyle) {
            const std::string wanted = shell::lowerAscii(*answer);
            const auto groups = m_links.groups(m_panes.kind(), false);
            for (const merge::SoundListItem& group : *groups) {
                if (group.label != row.group)
                    continue;
                const bool clash =
                    std::any_of(group.items.begin(), group.items.end(), [&](const merge::ElementListItem& other) {
                        return other.file != row.file && shell::lowerAscii(other.name) == wanted;
                    });
                if (clash) {
                    m_links.setStatus(m_context.translate("Në këtë dosje ka një element tjetër me këtë emër."));
                    return done(nullptr);
                }
            }
        }
        m_pending.pushUndo();
        m_pending.edit().elementRenames[*row.file] = *answer;
        m_links.setStatus(m_context.translate("Emri kalon te seti kur shtyp Save Set As."));
        done(nullptr);
    });
}

} // namespace brovane::merge_screens
