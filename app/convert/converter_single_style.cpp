// The converter page's single-style actions: choosing a style and a template of the other model, then converting
// one style into SET A of the workspace (to Pa4X) or into a new ".stg" file on disk (to Pa5X).
#include "app/convert/converter_screen_state.h"
#include "app/shell/translate.h"

#include "app/convert/bank_rules.h"
#include "app/convert/file_name_rules.h"
#include "app/convert/kst_style_to_pa4x.h"
#include "app/convert/style_to_kst.h"
#include "app/formats/korf_record.h"
#include "app/formats/kst_style.h"
#include "app/formats/set_folder.h"
#include "app/players/style_names.h"
#include "app/shell/text_helpers.h"
#include "app/shell/user_error.h"
#include "platform/safe_file.h"

#include <set>
#include <stdexcept>

namespace brovane::convert {

namespace fs = std::filesystem;

namespace {

// The stem drops the folder part and the extension of the key, so "user01.sty" is shown as
// "USER01".
std::string bankLabel(const std::string& key)
{
    return shell::upperAscii(fs::path(key).stem().string());
}

} // namespace

// Builds the pick list from both workspace slots, SET A before SET B, in bank order and then slot
// order. The items are copied into the result, so a picked style no longer depends on the document
// it came from.
std::vector<std::pair<std::string, formats::KorfItem>> ConverterScreenState::listMergeSetStyles() const
{
    std::vector<std::pair<std::string, formats::KorfItem>> styles;
    for (const auto& [side, slot] : {std::pair{"A", &m_workspace.setA()}, std::pair{"B", &m_workspace.setB()}}) {
        if (!slot->document)
            continue;
        for (const formats::StyleBank& bank : slot->document->banks) {
            std::vector<const formats::KorfItem*> items;
            for (const formats::KorfItem& item : bank.file.items)
                items.push_back(&item);
            // The pointers are sorted, not the items, so the open document keeps its own order.
            // The stable sort leaves items that share a slot in file order.
            std::stable_sort(items.begin(), items.end(), [](const formats::KorfItem* a, const formats::KorfItem* b) {
                return a->slot() < b->slot();
            });
            for (const formats::KorfItem* item : items) {
                // An item without entries has no record to take a name from, and front() on an
                // empty vector is undefined. convertSingleToPa5x relies on this filter too, since
                // it reads the first entry of the picked style.
                if (item->entries.empty())
                    continue;
                const std::string name = formats::korfRecordName(item->entries.front().record);
                // Slots count from 0 in the file and from 1 on screen: the item at slot 4 of
                // USER01 in SET A is labelled "A · USER01/5" followed by its name.
                styles.emplace_back(std::string(side) + " \u00b7 " + bankLabel(bank.key) + "/" +
                                        std::to_string(item->slot() + 1) + "  " + name,
                                    *item);
            }
        }
    }
    return styles;
}

// Gives nothing both when there is no style to offer and when the question is cancelled. The first
// case leaves a hint in m_message, while a cancel leaves the page as it was.
std::optional<std::pair<std::string, formats::KorfItem>>
ConverterScreenState::pickMergeSetStyle(const std::string& title)
{
    auto styles = listMergeSetStyles();
    if (styles.empty()) {
        m_message = ConverterMessage{"Hap një SET Pa4X te Merge Pa4X.", {}};
        changed();
        return std::nullopt;
    }
    shell::Question question;
    question.key = "convStyleChoice";
    question.title = title;
    for (std::size_t i = 0; i < styles.size(); ++i)
        question.choices.push_back({std::to_string(i), styles[i].first});
    const std::optional<std::string> answer = m_context.interaction.ask(question);
    if (!answer)
        return std::nullopt;
    // The choice keys are the decimal positions in `styles`, so the answer turns straight back
    // into an index. The list is not rebuilt between asking and indexing, which keeps the two in
    // step.
    const std::size_t index = std::stoul(*answer);
    if (index >= styles.size())
        return std::nullopt;
    return std::move(styles[index]);
}

void ConverterScreenState::pickPa4xStyle()
{
    if (m_busy)
        return;
    if (auto chosen = pickMergeSetStyle("Stili Pa4X që konvertohet")) {
        m_pa4xStyleLabel = chosen->first;
        // Label and item are replaced together, so the page does not show the name of one style
        // while holding another.
        m_pa4xStyle = std::move(chosen->second);
        changed();
    }
}

void ConverterScreenState::pickPa4xTemplateStyle()
{
    if (m_busy)
        return;
    if (auto chosen = pickMergeSetStyle("Shablloni Pa4X (struktura e stilit të ri)")) {
        m_pa4xTemplateStyleLabel = chosen->first;
        m_pa4xTemplateStyle = std::move(chosen->second);
        changed();
    }
}

// Last step of both routes through pickPa5xStyle: the set already loaded and the one just read.
// Styles that carry a read error are not offered.
void ConverterScreenState::choosePa5xStyleOf(const formats::KstDocument& kst)
{
    std::vector<const formats::KstStyle*> readable;
    for (const formats::KstStyle& style : kst.styles)
        if (!style.error)
            readable.push_back(&style);
    if (readable.empty()) {
        m_message = ConverterMessage{"Ky KST s'ka stile USER.", {}};
        changed();
        return;
    }
    shell::Question question;
    question.key = "convStyleChoice";
    question.title = "Stili Pa5X që konvertohet";
    // The keys number the readable styles, not kst.styles. If the second of three styles has an
    // error, answer "1" means the third.
    for (std::size_t i = 0; i < readable.size(); ++i)
        question.choices.push_back(
            {std::to_string(i), readable[i]->name + "  \u00b7  " +
                                    shell::fillPlaceholders(m_context.translate("{n} {n|element|elemente}"),
                                                            {{"n", std::to_string(readable[i]->elements.size())}})});
    const std::optional<std::string> answer = m_context.interaction.ask(question);
    if (!answer)
        return;
    const std::size_t index = std::stoul(*answer);
    if (index < readable.size()) {
        // Copied out of the document, because `readable` holds pointers that are valid only as
        // long as `kst` is.
        m_pa5xStyle = *readable[index];
        changed();
    }
}

// Asks at once when a KST is already loaded. Otherwise the picked folder is read in a background
// task, and the question follows in its completion handler, so this method returns before a style
// is chosen.
void ConverterScreenState::pickPa5xStyle()
{
    if (m_busy)
        return;
    if (const std::shared_ptr<const formats::KstDocument> kst = converterKst()) {
        choosePa5xStyleOf(*kst);
        return;
    }
    const std::optional<std::string> picked = m_context.fileDialogs.pickFolder("Zgjidh dosjen .KST të Pa5X");
    if (!picked)
        return;
    // Set before the task starts, so the other pick and convert actions here return early until
    // the completion handler clears it.
    m_busy = true;
    changed();
    // A weak reference lets the page be closed while the set is being read: the handler then finds
    // no state and drops the result. The reader is copied for the same reason, so the task does
    // not touch this object.
    std::weak_ptr<ConverterScreenState> self = weak_from_this();
    auto readKst = m_readers.readKst;
    shell::runTask<std::shared_ptr<const formats::KstDocument>>(
        m_context.tasks,
        [readKst, picked = *picked](const shell::ProgressReport&) {
            return std::make_shared<const formats::KstDocument>(readKst(formats::findSetFolder(picked)));
        },
        {},
        [self](shell::TaskResult<std::shared_ptr<const formats::KstDocument>> result) {
            const auto state = self.lock();
            if (!state)
                return;
            // Cleared before the result is taken, because get() may throw and the page has to
            // become usable again either way.
            state->m_busy = false;
            try {
                state->m_workspace.setConverterKst(result.get());
            }
            catch (const std::exception& e) {
                state->fail(e);
                state->changed();
                return;
            }
            state->changed();
            const std::shared_ptr<const formats::KstDocument> kst = state->converterKst();
            state->choosePa5xStyleOf(*kst);
        });
}

// Stores a path, not a parsed style, since convertSingleToPa5x needs the raw bytes of the template
// file. The path comes from the loaded KST or from a file dialog.
void ConverterScreenState::pickPa5xTemplateStyle()
{
    if (m_busy)
        return;
    std::vector<const formats::KstStyle*> readable;
    const std::shared_ptr<const formats::KstDocument> kst = converterKst();
    if (kst)
        for (const formats::KstStyle& style : kst->styles)
            if (!style.error)
                readable.push_back(&style);
    std::optional<fs::path> chosen;
    // Without a loaded KST, or with no readable style in it, the question is skipped and the file
    // dialog opens directly.
    bool pickFile = readable.empty();
    if (!readable.empty()) {
        shell::Question question;
        question.key = "convTemplateChoice";
        question.title = "Shablloni Pa5X (struktura e stilit të ri)";
        for (std::size_t i = 0; i < readable.size(); ++i)
            question.choices.push_back({std::to_string(i), readable[i]->name});
        question.choices.push_back({"other", "Zgjidh një skedar .stg tjetër..."});
        const std::optional<std::string> answer = m_context.interaction.ask(question);
        if (!answer)
            return;
        // "other" has to be tested before the number conversion, as std::stoul throws on text
        // without digits.
        if (*answer == "other") {
            pickFile = true;
        }
        else {
            const std::size_t index = std::stoul(*answer);
            if (index >= readable.size())
                return;
            // The file name comes from the set's own data, so it is checked before being joined to
            // the set folder. When no confined path results, the earlier template stays chosen.
            const std::optional<std::string> relative = formats::confinedRelativePath(readable[index]->fileName);
            if (!relative)
                return;
            chosen = kst->path / *relative;
        }
    }
    if (pickFile) {
        const std::optional<std::string> picked = m_context.fileDialogs.pickFile("Zgjidh një stil Pa5X (.stg)");
        if (!picked)
            return;
        chosen = fs::path(*picked);
    }
    m_pa5xTemplateStylePath = chosen;
    changed();
}

// Runs the action on the calling thread and hands its exceptions to fail(), so actions report
// problems simply by throwing. The old message is cleared before the action, not after, so that a
// new one is not wiped.
void ConverterScreenState::runBusy(const std::function<void()>& action)
{
    m_busy = true;
    m_message.reset(); // an earlier hint no longer applies
    changed();
    try {
        action();
    }
    catch (const std::exception& e) {
        fail(e);
    }
    m_busy = false;
    changed();
}

// Does nothing until both a Pa5X style and a Pa4X template are picked. SET A must also be open,
// because the result is added to it and not written to disk here.
void ConverterScreenState::convertSingleToPa4x()
{
    if (m_busy || !m_pa5xStyle || !m_pa4xTemplateStyle)
        return;
    const std::shared_ptr<formats::SetDocument>& setA = m_workspace.setA().document;
    if (!setA) {
        m_message = ConverterMessage{"Hap ose krijo SET A te Merge Pa4X: stili i konvertuar shtohet aty.", {}};
        changed();
        return;
    }
    runBusy([&] {
        // The name as the keyboard shows it: plain characters first (a name with "ë" is refused otherwise), then at
        // most 16 of them.
        const std::string name = players::safeStyleFileName(m_pa5xStyle->name);
        Pa4xStyleConversion converted = convertKstStyleToPa4x(*m_pa5xStyle, *m_pa4xTemplateStyle, name);
        const std::string bank = setA->banks.empty() ? std::string("USER01.STY") : setA->banks.front().key;
        int slot = -1;
        // A null `held` means SET A has no banks yet: every slot then counts as free, and the
        // style goes to slot 0 of USER01.STY.
        const formats::StyleBank* held = setA->banks.empty() ? nullptr : &setA->banks.front();
        // Stops at the first free slot: with slots 0 and 1 filled it picks 2, reported to the user
        // as 3. Only the first bank is searched, so a full one ends in the error below before
        // anything is added.
        for (int s = 0; s < kPa4xBankItems && slot < 0; ++s)
            if (!held || !held->file.itemAtSlot(s))
                slot = s;
        if (slot < 0)
            throw std::runtime_error(shell::fillPlaceholders("S'ka slot të lirë te {b}", {{"b", bank}}));
        // Read back from the converted record, so the step label, log and dialog show the name as
        // it was stored.
        const std::string storedName = formats::korfRecordName(converted.style.entries.front().record);
        m_workspace.addStyle(bank, slot, converted.style,
                             merge::StepLabel("Pa5X \u2192 Pa4X: \"{n}\"", {{"n", storedName}}));
        const shell::TextParams where{{"n", storedName}, {"b", bank}, {"s", std::to_string(slot + 1)}};
        m_workspace.log(m_context.translate("Pa5X \u2192 Pa4X: \"{n}\" u shtua te A {b}/{s}", where));
        if (m_dialogs)
            m_dialogs->showStyleConversionResult(
                "Pa5X \u2192 Pa4X", converted.report,
                m_context.translate("\"{n}\" u shtua te SET A, {b}/{s}. Hape te Style Editor për ta dëgjuar dhe për të "
                                    "rregulluar tingujt; ruaje me \"Ruaj SET A si...\".",
                                    where));
    });
}

// The destination is asked before runBusy, so a cancel leaves the current message in place.
void ConverterScreenState::convertSingleToPa5x()
{
    if (m_busy || !m_pa4xStyle || !m_pa5xTemplateStylePath)
        return;
    const std::optional<std::string> destination = m_context.fileDialogs.pickFolder("Ku të ruhet stili Pa5X?");
    if (!destination)
        return;
    runBusy([&] {
        const formats::SharedBytes templateBytes = formats::readFileBytes(*m_pa5xTemplateStylePath);
        ConvertedStyle converted = convertStyleToKst(*m_pa4xStyle, templateBytes);
        const std::string name = cleanFileName(formats::korfRecordName(m_pa4xStyle->entries.front().record));
        // An existing folder is reused, so repeated conversions to the same destination collect in
        // one KST.
        const fs::path folder = fs::path(*destination) / "Brovane_Konvertim.KST" / "STYLE" / "User 01";
        fs::create_directories(folder);
        // Holds the first three characters of each name in the folder, such as "007" for "007
        // Pop.stg".
        std::set<std::string> taken;
        for (const auto& entry : fs::directory_iterator(folder))
            taken.insert(entry.path().filename().string().substr(0, 3));
        int counter = 0;
        // Pads to three digits: 7 becomes "007". The size test keeps the unsigned subtraction from
        // wrapping for longer numbers.
        const auto numbered = [](int n) {
            std::string text = std::to_string(n);
            return std::string(text.size() < 3 ? 3 - text.size() : 0, '0') + text;
        };
        // Takes the lowest free number, filling gaps: with 000, 001 and 003 present the new file
        // gets 002.
        while (taken.count(numbered(counter)))
            ++counter;
        const fs::path file = folder / (numbered(counter) + " " + name + ".stg");
        platform::writeNewFileSafely(file, converted.archive);
        // Parsed again from the disk, not from the archive in memory, so the dialog reports on the
        // file as written. A parse error becomes a warning there; the file stays and the log still
        // records the save.
        const formats::KstStyle reread = formats::readKstStyle(file.filename().string(), formats::readFileBytes(file));
        m_workspace.log(m_context.translate("Pa4X \u2192 Pa5X: u ruajt {f}", {{"f", file.string()}}));
        if (m_dialogs) {
            const std::string message =
                reread.error
                    ? "KUJDES: " + *reread.error
                    : m_context.translate("U ruajt dhe u rilexua: {f} ({n} elemente).",
                                          {{"f", file.string()}, {"n", std::to_string(reread.elements.size())}});
            m_dialogs->showStyleConversionResult("Pa4X \u2192 Pa5X", converted.report, message);
        }
    });
}

} // namespace brovane::convert
