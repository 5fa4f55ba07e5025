// "New Style" and "MIDI → Stil" of the toolbar and the empty page.
#include "app/convert/style_to_kst.h"
#include "app/formats/set_folder.h"
#include "app/merge/style_bank_ops.h"
#include "app/shell/safe_write.h"
#include "app/shell/user_error.h"
#include "app/style_editor/new_style.h"
#include "app/style_editor/style_editor_state.h"
#include "app/style_ops/song_style.h"
#include "app/style_ops/style_names.h"
#include "app/style_ops/style_structure.h"
#include "app/style_ops/style_templates.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace brovane::style_editor {
namespace fs = std::filesystem;

namespace {

// Creates a style, either empty or built from a MIDI song, and selects it for editing. Each
// command first chooses between the Pa4X route, which fills a free bank slot of SET A, and the
// Pa5X route, which adds a style file to KST A. Both start from a template style, run the commit
// hook, build the new style, add it to the workspace and only then move the selection. Errors
// while building or adding become a message, and the page is rebuilt either way. Slots and style
// numbers count from 0 inside and are shown from 1.
constexpr const char* kNewSetNote = "S'kishte set të hapur: stili u vu te një SET i ri. Ruaje me Save.";
constexpr const char* kConverting = "Duke e kthyer këngën në stil...";
constexpr const char* kSongFailed = "Kënga nuk u kthye në stil: {e}";
constexpr const char* kMadeFromSong = "Stili \"{n}\" u krijua te {b}/{s} nga kënga ({t} BPM, {m}/{d}).";
// Indexed by element number, so the order matters: 4 is Intro1, 10 is Break and 14 is Fill4. The
// clamp in takesText relies on there being 15 entries.
constexpr std::array<const char*, 15> kTakeNames = {"Var1",   "Var2",    "Var3",   "Var4",    "Intro1",
                                                    "Intro2", "Fill1",   "Fill2",  "Ending1", "Ending2",
                                                    "Break",  "Ending3", "Intro3", "Fill3",   "Fill4"};

std::string upper(std::string text)
{
    // The characters are taken as unsigned because toupper is undefined for negative values, which
    // letters outside ASCII can give.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

const formats::KstStyle* kstTemplate(const formats::KstDocument& kst, const std::optional<std::string>& file)
{
    // Prefers the style with the given file name and falls back to the first one. The result is
    // null only when the KST has no styles, and it points into the document passed in.
    for (const formats::KstStyle& style : kst.styles)
        if (file && style.fileName == *file)
            return &style;
    return kst.styles.empty() ? nullptr : &kst.styles.front();
}

std::string folderName(const std::string& folder)
{
    // Takes the last part of the path, so "STYLE/USER01" gives "USER01".
    return fs::path(folder).filename().string();
}

} // namespace

bool StyleEditorState::onlyKstAOpen() const
{
    const formats::KstDocument* kstA = m_workspace.kstA().document.get();
    // A KST without styles doesn't count, because the Pa5X route needs one as its template.
    return !m_workspace.setA().document && kstA != nullptr && !kstA->styles.empty();
}

// Finds where a new Pa4X style goes and which style it is made from. It changes the workspace when
// no SET A is open, since it then opens an empty one, so call it only once the user has committed
// to the action. An empty result means the bank is full and the message has already been shown.
std::optional<StyleEditorState::Pa4xPlace> StyleEditorState::pa4xTargetPlace()
{
    Pa4xPlace place;
    place.newSet = !m_workspace.setA().document;
    if (place.newSet) {
        // The ticket from opening the set is handed back with the finished index, which is built
        // here from the document just opened.
        const std::uint64_t ticket = m_workspace.openSetA(formats::newEmptySetDocument());
        m_workspace.finishIndexA(ticket, m_workspace.loadResourceIndex(*m_workspace.setA().document));
    }
    const formats::SetDocument& set = *m_workspace.setA().document;
    // The first style of the set serves as template, so the new one matches the set's own format.
    // With no styles at all, a built-in template is chosen by whether the set has a compact bank.
    const std::vector<const formats::KorfItem*> styles = merge::allStyles(set);
    if (!styles.empty())
        place.templateStyle = *styles.front();
    else
        place.templateStyle =
            merge::hasCompactBank(set) ? style_ops::newStyleTemplateV5() : style_ops::newStyleTemplateV4();
    const formats::StyleBank* bank = nullptr;
    // Without any bank, the pointer stays null and the loop below stops at slot 0. Otherwise the
    // bank on screen is used if it belongs to an already open SET A, and the first bank if not.
    if (set.banks.empty())
        place.bankKey = "USER01.STY";
    else if (source != kSourceSetA || place.newSet || currentBank() == nullptr)
        bank = &set.banks.front();
    else
        bank = currentBank();
    if (bank != nullptr)
        place.bankKey = bank->key;
    int slot = 0;
    // Finds the first free slot of 48: with slots 0 to 2 taken, it stops at 3, which the messages
    // show as 4. The bound is tested first, so slot 48 is never asked for.
    while (slot < 48 && bank != nullptr && bank->file.itemAtSlot(slot) != nullptr)
        ++slot;
    if (slot >= 48) {
        say("Kjo bankë s'ka vend të lirë.");
        return std::nullopt;
    }
    place.slot = slot;
    // The display name is the bank key without its extension, so "USER01.STY" gives "USER01".
    place.bankName = upper(fs::path(place.bankKey).stem().string());
    return place;
}

// Points the page at the style just added. Call it after addStyle, because the bank is looked up
// by key in the current document. Element, chord variation and track start afresh, as the old
// choices belonged to another style.
void StyleEditorState::selectNewPa4xStyle(const Pa4xPlace& place)
{
    source = kSourceSetA;
    const auto& banks = m_workspace.setA().document->banks;
    for (std::size_t b = 0; b < banks.size(); ++b)
        if (banks[b].key == place.bankKey)
            bankIndex = static_cast<int>(b);
    slot = place.slot;
    elementIndex = 0;
    chordVariation = 0;
    trackIndex.reset();
    ++generation;
}

void StyleEditorState::newStyle()
{
    if (onlyKstAOpen()) {
        source = kSourceKstA;
        newKstStyle();
        return;
    }
    // The commit hook runs before the target is chosen, so anything it writes is in the document
    // when free slots are looked up.
    link.runCommitHook();
    const std::optional<Pa4xPlace> place = pa4xTargetPlace();
    if (!place)
        return;
    try {
        const std::string number = std::to_string(place->slot + 1);
        // The template is emptied of music before it gets the new name: slot 3 makes "NEW STYLE
        // 4".
        const formats::KorfItem style =
            style_ops::renameStyle(style_ops::clearMusic(place->templateStyle), "NEW STYLE " + number);
        m_workspace.addStyle(place->bankKey, place->slot, style,
                             merge::StepLabel("New Style {b}/{n}", {{"b", place->bankName}, {"n", number}}));
        // The selection moves only after the style was added; if that throws, the page stays on
        // the old one.
        selectNewPa4xStyle(*place);
        std::string text =
            m_context.translate("U krijua stil bosh te {b}/{s}.", {{"b", place->bankName}, {"s", number}}) + " " +
            m_context.translate("Zgjidh gjurmën dhe pjesën (Var 1...) dhe regjistro ose vizato notat te piano roll.");
        if (place->newSet)
            text += " " + m_context.translate(kNewSetNote);
        message = text;
    }
    catch (const std::exception& e) {
        setMessage("Gabim: {e}", {{"e", shell::userErrorText(e)}});
    }
    rebuild();
}

void StyleEditorState::newKstStyle()
{
    const formats::KstDocument* kstA = m_workspace.kstA().document.get();
    if (kstA == nullptr || kstA->styles.empty())
        return;
    link.runCommitHook();
    // Not null here, because the check above ensures at least one style.
    const formats::KstStyle* templateStyle = kstTemplate(*kstA, kstStyleFile);
    const auto [folder, number] = nextKstStyleNumber(*kstA, *templateStyle);
    // The number counts from 0, so 4 gives the name "NEW STYLE 5", while the file name function
    // below receives the 4 itself.
    const std::string name = "NEW STYLE " + std::to_string(number + 1);
    const std::string file = kstStyleFileName(folder, number, name);
    try {
        // The name is written into the bytes as well as used for the file name, so both come from
        // the same string.
        formats::SharedBytes bytes(emptyKstStyleBytes(m_workspace.readKstBytes(*kstA, templateStyle->fileName), name));
        m_workspace.addKstStyle(file, std::move(bytes));
        source = kSourceKstA;
        // A KST style is selected by its file name, where a Pa4X style needs a bank and a slot.
        kstStyleFile = file;
        elementIndex = 0;
        trackIndex.reset();
        ++generation;
        setMessage("U krijua stil bosh te {b}/{s}.", {{"b", folderName(folder)}, {"s", std::to_string(number + 1)}});
    }
    catch (const std::exception& e) {
        setMessage("Gabim: {e}", {{"e", shell::userErrorText(e)}});
    }
    rebuild();
}

namespace {

std::string takesText(const shell::PageContext& context, const style_ops::SongStyleResult& result)
{
    std::string takes;
    // Lists the bar each part was taken from, counting from 1: elements 0 and 6 with first bars 4
    // and 8 give "Var1 masa 5, Fill1 masa 9". An element number outside 0 to 14 is clamped to the
    // nearest name.
    for (const style_ops::StyleElementTake& take : result.takes) {
        if (!takes.empty())
            takes += ", ";
        takes += context.translate("{e} masa {b}",
                                   {{"e", kTakeNames[static_cast<std::size_t>(std::clamp(take.element, 0, 14))]},
                                    {"b", std::to_string(take.firstBar + 1)}});
    }
    return context.translate("Pjesët: {p}.", {{"p", takes}});
}

// The place is printed as given, so callers pass the slot or number already raised by one.
std::string madeFromSongText(const shell::PageContext& context, const std::string& name, const std::string& bank,
                             int place, const style_ops::SongStyleResult& result)
{
    return context.translate(kMadeFromSong, {{"n", name},
                                             {"b", bank},
                                             {"s", std::to_string(place)},
                                             {"t", std::to_string(result.tempo)},
                                             {"m", std::to_string(result.numerator)},
                                             {"d", std::to_string(result.denominator)}}) +
           " " + takesText(context, result);
}

} // namespace

void StyleEditorState::midiToStyle()
{
    // Wider than the test in newStyle: a KST source on screen takes the Pa5X route even when SET A
    // is open. With KST B on screen the style still goes to KST A.
    if (onlyKstAOpen() || source == kSourceKstA || source == kSourceKstB) {
        midiToKstStyle();
        return;
    }
    // The file is asked for first, so cancelling leaves the workspace untouched and opens no new
    // set.
    const std::optional<std::string> picked = m_context.fileDialogs.pickFile("Zgjidh këngën MIDI (.mid)");
    if (!picked)
        return;
    link.runCommitHook();
    const std::optional<Pa4xPlace> place = pa4xTargetPlace();
    if (!place)
        return;
    say(kConverting);
    try {
        const style_ops::SongStyleResult result = style_ops::styleFromSong(readMidiFileAt(*picked));
        const std::string name = songStyleName(fs::path(*picked).stem().string(), false);
        const formats::KorfItem style = style_ops::buildStyleFromSongTakes(place->templateStyle, result, name);
        m_workspace.addStyle(place->bankKey, place->slot, style,
                             merge::StepLabel("MIDI → Stil \"{n}\"", {{"n", name}}));
        selectNewPa4xStyle(*place);
        std::string text = madeFromSongText(m_context, name, place->bankName, place->slot + 1, result);
        // Remarks from the song analysis follow the summary, each translated on its own.
        for (const std::string& note : result.messages)
            text += " " + m_context.translate(note);
        if (place->newSet)
            text += " " + m_context.translate(kNewSetNote);
        message = text;
    }
    catch (const std::exception& e) {
        setMessage(kSongFailed, {{"e", shell::userErrorText(e)}});
    }
    rebuild();
}

void StyleEditorState::midiToKstStyle()
{
    const formats::KstDocument* kstA = m_workspace.kstA().document.get();
    // The conversion fills the archive of an existing style, so an empty KST can't take a song.
    if (kstA == nullptr || kstA->styles.empty()) {
        say("Hap fillimisht setin KST (Merge Pa5X ose Open Set), pastaj MIDI → Stil.");
        return;
    }
    const std::optional<std::string> picked = m_context.fileDialogs.pickFile("Zgjidh këngën MIDI (.mid)");
    if (!picked)
        return;
    link.runCommitHook();
    say(kConverting);
    try {
        const style_ops::SongStyleResult result = style_ops::styleFromSong(readMidiFileAt(*picked));
        const std::string name = songStyleName(fs::path(*picked).stem().string(), true);
        // The song becomes a Pa4X style in memory first, on the built-in template, and is then
        // converted. This way both routes share the same song analysis and style builder.
        const formats::KorfItem pa4x =
            style_ops::buildStyleFromSongTakes(style_ops::newStyleTemplateV4(), result, name);
        const formats::KstStyle* templateStyle = kstTemplate(*kstA, kstStyleFile);
        convert::StyleConversionOptions options;
        options.name = name;
        // The converter gets the bytes of the selected KST style, or of the first one, as the
        // archive to build on.
        convert::ConvertedStyle converted =
            convert::convertStyleToKst(pa4x, m_workspace.readKstBytes(*kstA, templateStyle->fileName), options);
        const auto [folder, number] = nextKstStyleNumber(*kstA, *templateStyle);
        const std::string file = kstStyleFileName(folder, number, name);
        // The converted archive is moved into the workspace, so it must not be read after this
        // line.
        m_workspace.addKstStyle(file, formats::SharedBytes(std::move(converted.archive)));
        source = kSourceKstA;
        kstStyleFile = file;
        elementIndex = 0;
        trackIndex.reset();
        ++generation;
        message = madeFromSongText(m_context, name, folderName(folder), number + 1, result);
    }
    catch (const std::exception& e) {
        setMessage(kSongFailed, {{"e", shell::userErrorText(e)}});
    }
    rebuild();
}

} // namespace brovane::style_editor
