// The page's copies: the Copy tabs of both views and the menus' "Copy From..." and "Copy All".
#include "app/style_editor/page/copy_actions.h"

#include "app/formats/korf_record.h"
#include "app/formats/set_style.h"
#include "app/shell/user_error.h"
#include "app/style_editor/style_copy.h"
#include "app/style_ops/style_structure.h"

#include <algorithm>
#include <stdexcept>

namespace brovane::style_editor {
namespace {

// An item without entries gets an empty name, since front() on an empty list is undefined.
std::string itemName(const formats::KorfItem& item)
{
    return item.entries.empty() ? std::string() : formats::korfRecordName(item.entries.front().record.view());
}

// Bit c of the mask stands for number c, so a mask of binary 101 gives 0 and 2, in rising order.
// An empty mask gives an empty list, which later makes copyElementChordVariations return its
// target unchanged.
std::vector<int> chordVariationsOf(const formats::StyleElement& element)
{
    std::vector<int> numbers;
    for (int c = 0; c < 8; ++c)
        if ((element.chordVariationMask >> c) & 1)
            numbers.push_back(c);
    return numbers;
}

// Copies every chord variation in `numbers` of one element into the same numbers of `to`, all tracks, each copy on
// the previous result.
formats::KorfItem copyElementChordVariations(const formats::KorfItem& target, const formats::KorfItem& source, int from,
                                             int to, const std::vector<int>& numbers)
{
    formats::KorfItem result = target;
    for (const int c : numbers) {
        style_ops::MusicCopySelection selection;
        selection.fromElement = from;
        selection.toElement = to;
        selection.fromCv = c;
        selection.toCv = c;
        result = style_ops::copyMusicFrom(result, source, selection);
    }
    return result;
}

std::string quoted(const std::string& name)
{
    return "\"" + name + "\"";
}

} // namespace

// The choices point into the open documents and own no items, so they hold only while those
// documents keep their items in place. The callers here copy the chosen item by value before they
// start an edit.
std::vector<Pa4xStyleChoice> CopyActions::pa4xCopySources() const
{
    std::vector<Pa4xStyleChoice> choices;
    // A set without a document is skipped but keeps its number, so a reference to SET B carries 1
    // even when SET A is not open.
    for (int set = 0; set < 2; ++set) {
        const formats::SetDocument* document =
            set == 0 ? m_links.workspace.setA().document.get() : m_links.workspace.setB().document.get();
        if (document == nullptr)
            continue;
        for (std::size_t b = 0; b < document->banks.size(); ++b) {
            // Pointers are sorted instead of items, which leaves the document's own order alone
            // and keeps the addresses usable for comparison. The stable sort keeps file order
            // among items with equal slots.
            std::vector<const formats::KorfItem*> items;
            for (const formats::KorfItem& item : document->banks[b].file.items)
                items.push_back(&item);
            std::stable_sort(items.begin(), items.end(), [](const formats::KorfItem* x, const formats::KorfItem* y) {
                return x->slot() < y->slot();
            });
            for (const formats::KorfItem* item : items)
                choices.push_back({Pa4xStyleRef{set, b, item->slot()}, item, itemName(*item)});
        }
    }
    return choices;
}

void CopyActions::runMusicCopy()
{
    if (isReadOnlySource(m_links.selection.source))
        return;
    // Held by value because the lambda below captures it; the edit then needs no pointer into a
    // document.
    std::optional<formats::KorfItem> source;
    if (m_links.settings.copySourceItem)
        for (const Pa4xStyleChoice& choice : pa4xCopySources())
            if (choice.ref == *m_links.settings.copySourceItem)
                source = *choice.item;
    style_ops::MusicCopySelection selection;
    selection.fromElement = m_links.settings.copyElementFrom;
    selection.toElement = m_links.settings.copyElementTo;
    selection.fromTrack = m_links.settings.copyTrackFrom;
    selection.toTrack = m_links.settings.copyTrackTo;
    selection.fromCv = m_links.settings.copyCvFrom;
    selection.toCv = m_links.settings.copyCvTo;
    m_links.page.editCurrentStyle("Copy", [source, selection](const formats::KorfItem& style) {
        // Without a source item, the style handed to the edit is its own source, so the copy runs
        // from one place to another within that style.
        return style_ops::copyMusicFrom(style, source ? *source : style, selection);
    });
}

void CopyActions::runTrackSettingsCopy()
{
    if (isReadOnlySource(m_links.selection.source))
        return;
    const int element = m_links.selection.elementIndex;
    const std::optional<int> track = m_links.selection.trackIndex;
    // The links hold the settings by reference. This copy fixes the choices as they are now, and
    // the lambda works from it. The track stays optional, so "no track selected" is passed on as
    // such.
    const SectionSettings copy = m_links.settings;
    m_links.page.editCurrentStyle("Copy Track Settings", [element, track, copy](const formats::KorfItem& style) {
        return copyTrackSettingsToElements(style, element, track, settingsScopeElements(copy.settingsCopyScope),
                                           copy.settingsCopyExpression, copy.settingsCopyRange, copy.settingsCopySound);
    });
}

// Asks for a source style, then copies the shown element's chord variations into the same element
// of the current style. The source's mask decides which numbers are copied; no copy is made for a
// number whose bit is clear there.
void CopyActions::copyFromStyleAction()
{
    if (isReadOnlySource(m_links.selection.source) || m_links.onScreen.currentStyle() == nullptr ||
        !m_links.dialogs.chooseOption)
        return;
    const int element = m_links.selection.elementIndex;
    const std::vector<Pa4xStyleChoice> sources = pa4xCopySources();
    std::vector<std::string> names;
    // Filled in the order of the sources, so the dialog's answer is an index into both lists.
    for (const Pa4xStyleChoice& choice : sources)
        names.push_back(choice.name);
    const std::optional<int> picked = m_links.dialogs.chooseOption(
        m_links.context.translate("Kopjo te {e} nga cili stil?",
                                  {{"e", kElementNames[static_cast<std::size_t>(element)]}}),
        names);
    // A dialog closed without a choice ends here silently. The range check must come before the
    // cast, which would turn a negative answer into a huge index.
    if (!picked || *picked < 0 || *picked >= static_cast<int>(sources.size()))
        return;
    const Pa4xStyleChoice& chosen = sources[static_cast<std::size_t>(*picked)];
    // Compared by address and not by name, so another style that shares the current one's name can
    // still be copied.
    if (chosen.item == m_links.onScreen.currentStyle()) {
        m_links.page.say("Asgjë s'ndryshoi.");
        return;
    }
    std::vector<int> numbers;
    // Decoding may throw, and at() throws when the source has too few elements. Either way the
    // user gets a message and no edit is started.
    try {
        numbers =
            chordVariationsOf(formats::decodeSetStyle(*chosen.item).elements.at(static_cast<std::size_t>(element)));
    }
    catch (const std::exception& e) {
        m_links.page.say("Gabim: {e}", {{"e", shell::userErrorText(e)}});
        return;
    }
    // A copy, so that the lambda owns its source and does not depend on the document's list while
    // the edit changes a style.
    const formats::KorfItem source = *chosen.item;
    m_links.page.editCurrentStyle("Copy From " + quoted(chosen.name),
                                  [source, element, numbers](const formats::KorfItem& style) {
                                      return copyElementChordVariations(style, source, element, element, numbers);
                                  });
}

// Works like copyFromStyleAction, but inside one style: the shown element is the source and the
// user picks the target element from those that copyAllTargets allows.
void CopyActions::copyAllAction()
{
    const formats::KorfItem* current = m_links.onScreen.currentStyle();
    if (isReadOnlySource(m_links.selection.source) || current == nullptr || !m_links.dialogs.chooseOption)
        return;
    const int element = m_links.selection.elementIndex;
    const std::vector<int> targets = copyAllTargets(element);
    std::vector<std::string> names;
    for (const int target : targets)
        names.emplace_back(kElementNames[static_cast<std::size_t>(target)]);
    const std::string shown = kElementNames[static_cast<std::size_t>(element)];
    const std::optional<int> picked =
        m_links.dialogs.chooseOption(m_links.context.translate("Kopjo {e} te cili element?", {{"e", shown}}), names);
    if (!picked || *picked < 0 || *picked >= static_cast<int>(targets.size()))
        return;
    // The answer is a place in the offered list, not an element number, so it has to go through
    // targets: with targets 1, 2, 3, answer 0 means element 1.
    const int target = targets[static_cast<std::size_t>(*picked)];
    std::vector<int> numbers;
    try {
        // The mask is read from the source element, so the numbers are those it has, whatever the
        // target element holds.
        numbers = chordVariationsOf(formats::decodeSetStyle(*current).elements.at(static_cast<std::size_t>(element)));
    }
    catch (const std::exception& e) {
        m_links.page.say("Gabim: {e}", {{"e", shell::userErrorText(e)}});
        return;
    }
    m_links.page.editCurrentStyle("Copy All " + shown + " → " + names[static_cast<std::size_t>(*picked)],
                                  [element, target, numbers](const formats::KorfItem& style) {
                                      // The style is both target and source.
                                      // copyElementChordVariations gathers its changes in a
                                      // separate result, so every step reads the style as it was
                                      // before the first copy.
                                      return copyElementChordVariations(style, style, element, target, numbers);
                                  });
}

namespace {

// The entries of a list of the side's KST, then, editing KST A, of the same list of KST B.
template <class T>
std::vector<const T*> entriesOfBoth(const formats::KstDocument* current, const formats::KstDocument* kstB,
                                    std::vector<T> formats::KstDocument::*list)
{
    // The member pointer selects the list, which lets styles and pads share this loop. Entries of
    // the current document come first, so those of KST B never shift their indexes. The addresses
    // returned are those of the documents' own entries, which is what kstHolding later needs to
    // find the owner.
    std::vector<const T*> entries;
    for (const formats::KstDocument* document : {current, kstB})
        if (document != nullptr)
            for (const T& entry : document->*list)
                entries.push_back(&entry);
    return entries;
}

} // namespace

std::vector<const formats::KstStyle*> CopyActions::kstCopyStyles() const
{
    // KST B joins only while KST A is edited; otherwise null is passed, so that KST B's entries
    // are not listed twice when it is itself the side on screen.
    return entriesOfBoth(m_links.onScreen.kstDocument(),
                         m_links.selection.source == kSourceKstA ? m_links.workspace.kstB().document.get() : nullptr,
                         &formats::KstDocument::styles);
}

std::vector<const formats::KstFileRef*> CopyActions::kstCopyPads() const
{
    return entriesOfBoth(m_links.onScreen.kstDocument(),
                         m_links.selection.source == kSourceKstA ? m_links.workspace.kstB().document.get() : nullptr,
                         &formats::KstDocument::padFiles);
}

// Callers pass one pointer and null for the other. Whatever is not found in the current document
// is taken to be from KST B without a search there, so pass only entries that came from
// kstCopyStyles or kstCopyPads. The result is null when KST B has no document, and callers must
// check for that.
const formats::KstDocument* CopyActions::kstHolding(const formats::KstStyle* style,
                                                    const formats::KstFileRef* pad) const
{
    const formats::KstDocument* current = m_links.onScreen.kstDocument();
    if (current != nullptr) {
        // Tests the address of each entry, because both documents may hold entries with equal
        // names or paths.
        const auto holds = [](const auto& list, const auto* entry) {
            return std::any_of(list.begin(), list.end(), [entry](const auto& e) { return &e == entry; });
        };
        if ((style != nullptr && holds(current->styles, style)) || (pad != nullptr && holds(current->padFiles, pad)))
            return current;
    }
    return m_links.workspace.kstB().document.get();
}

std::optional<KstCopyChoices> CopyActions::kstCopyChoices() const
{
    const Pa5xView view = m_links.pa5xView();
    if (!view.style || view.element == nullptr)
        return std::nullopt;
    // The style and pad indexes in the result refer to these two lists. They fit a list fetched
    // again only as long as the documents and the edited side stay the same.
    return resolveKstCopyChoices(m_links.settings.kstCopy, kstCopyStyles(), kstCopyPads(), *view.style, *view.element);
}

void CopyActions::runKstStyleCopy()
{
    const auto choices = kstCopyChoices();
    // Choices without a source track leave nothing to copy, so no edit is started.
    if (isReadOnlySource(m_links.selection.source) || !choices || choices->sourceTrack.empty())
        return;
    // Fetches the list again and applies the index resolved a moment ago; nothing between the two
    // calls alters the documents, so the order is the same.
    const formats::KstStyle* style = kstCopyStyles()[static_cast<std::size_t>(choices->sourceStyle)];
    const formats::KstDocument* document = kstHolding(style, nullptr);
    if (document == nullptr)
        return;
    // The element and file names are copied as strings for the lambda. The document is captured as
    // a pointer, so it has to stay open until the edit has run.
    const std::string element = m_links.pa5xView().element->name;
    const std::string file = style->fileName;
    m_links.kstEdits.editCurrentStyle(
        "Copy", [this, document, file, element, c = *choices](const formats::SharedBytes& bytes) {
            // The source archive is read inside the edit, while `bytes` is the archive being
            // changed; the two may be different files of different documents.
            return copyKstTrack(bytes, element, c.targetTrack, m_links.workspace.readKstBytes(*document, file),
                                c.sourceElement, c.sourceTrack);
        });
}

void CopyActions::runKstPadCopy()
{
    const auto choices = kstCopyChoices();
    // A negative pad index means that no pad is chosen.
    if (isReadOnlySource(m_links.selection.source) || !choices || choices->pad < 0)
        return;
    const formats::KstFileRef* pad = kstCopyPads()[static_cast<std::size_t>(choices->pad)];
    const formats::KstDocument* document = kstHolding(nullptr, pad);
    if (document == nullptr)
        return;
    std::vector<std::string> elements;
    const Pa5xView view = m_links.pa5xView();
    // "all" takes every element of the style on screen; any other value takes just the shown one.
    // Names are collected now, so the lambda does not need the view.
    if (m_links.settings.copyPadTarget == "all")
        for (const formats::KstElement& element : view.style->elements)
            elements.push_back(element.name);
    else
        elements.push_back(view.element->name);
    const std::string path = pad->relativePath;
    m_links.kstEdits.editCurrentStyle("Copy from Pad", [this, document, path, elements, track = choices->targetTrack](
                                                           const formats::SharedBytes& bytes) {
        // The pad is read once for all elements. Each copy starts from the previous result, so the
        // final bytes hold every element's change and the whole loop counts as a single edit.
        const formats::SharedBytes padBytes = m_links.workspace.readKstBytes(*document, path);
        formats::SharedBytes result = bytes;
        for (const std::string& element : elements)
            result = copyPadToKstTrack(result, element, track, padBytes);
        return result;
    });
}

// The Pa5X counterpart of copyFromStyleAction. It offers the styles of kstCopyStyles and copies
// the tracks of the element that has the same name as the shown one.
void CopyActions::copyFromKstStyleAction()
{
    const Pa5xView view = m_links.pa5xView();
    if (isReadOnlySource(m_links.selection.source) || view.element == nullptr || !m_links.dialogs.chooseOption)
        return;
    const std::vector<const formats::KstStyle*> styles = kstCopyStyles();
    std::vector<std::string> names;
    for (const formats::KstStyle* style : styles)
        names.push_back(style->name);
    const std::string shown = view.element->name;
    const std::optional<int> picked =
        m_links.dialogs.chooseOption(m_links.context.translate("Kopjo te {e} nga cili stil?", {{"e", shown}}), names);
    if (!picked || *picked < 0 || *picked >= static_cast<int>(styles.size()))
        return;
    const formats::KstStyle* chosen = styles[static_cast<std::size_t>(*picked)];
    const formats::KstDocument* document = kstHolding(chosen, nullptr);
    if (document == nullptr)
        return;
    // Elements are matched by name, so a style that lacks this one is turned down with a message
    // before any edit starts.
    if (std::none_of(chosen->elements.begin(), chosen->elements.end(),
                     [&](const formats::KstElement& e) { return e.name == shown; })) {
        m_links.page.say("Ky stil s'e ka këtë element.");
        return;
    }
    m_links.kstEdits.editCurrentStyle("Copy From " + quoted(chosen->name), [this, document, file = chosen->fileName,
                                                                            shown](const formats::SharedBytes& bytes) {
        return copyKstElementTracks(bytes, shown, m_links.workspace.readKstBytes(*document, file), shown);
    });
}

void CopyActions::copyAllKstAction()
{
    const Pa5xView view = m_links.pa5xView();
    if (isReadOnlySource(m_links.selection.source) || view.element == nullptr || !m_links.dialogs.chooseOption)
        return;
    // The shown element is left out by address, so a place in this list can differ from the place
    // in the style: with the first element shown, answer 0 is the style's second. The answer must
    // therefore be looked up in names.
    std::vector<std::string> names;
    for (const formats::KstElement& element : view.style->elements)
        if (&element != view.element)
            names.push_back(element.name);
    const std::string shown = view.element->name;
    const std::optional<int> picked =
        m_links.dialogs.chooseOption(m_links.context.translate("Kopjo {e} te cili element?", {{"e", shown}}), names);
    if (!picked || *picked < 0 || *picked >= static_cast<int>(names.size()))
        return;
    const std::string target = names[static_cast<std::size_t>(*picked)];
    m_links.kstEdits.editCurrentStyle("Copy All " + shown + " → " + target,
                                      [shown, target](const formats::SharedBytes& bytes) {
                                          // The same bytes serve as target and source: tracks are
                                          // taken from the shown element and written to the picked
                                          // one.
                                          return copyKstElementTracks(bytes, target, bytes, shown);
                                      });
}

} // namespace brovane::style_editor
