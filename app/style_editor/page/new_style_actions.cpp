// "New Style" and "MIDI → Stil" of the toolbar and the empty page.
#include "app/style_editor/page/new_style_actions.h"

#include "app/convert/style_to_kst.h"
#include "app/formats/set_folder.h"
#include "app/formats/style_content.h"
#include "app/merge/style_bank_ops.h"
#include "app/midi_editor/midi_editor_context.h"
#include "app/shell/safe_write.h"
#include "app/shell/text_helpers.h"
#include "app/shell/user_error.h"
#include "app/style_editor/new_style.h"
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

constexpr const char* kNewSetNote = "S'kishte set të hapur: stili u vu te një SET i ri. Ruaje me Save.";
constexpr const char* kConverting = "Duke e kthyer këngën në stil...";
constexpr const char* kSongFailed = "Kënga nuk u kthye në stil: {e}";
constexpr const char* kMadeFromSong = "Stili \"{n}\" u krijua te {b}/{s} nga kënga ({t} BPM, {m}/{d}).";
const formats::KstStyle* kstTemplate(const formats::KstDocument& kst, const std::optional<std::string>& file)
{
    for (const formats::KstStyle& style : kst.styles)
        if (file && style.fileName == *file)
            return &style;
    return kst.styles.empty() ? nullptr : &kst.styles.front();
}

std::string folderName(const std::string& folder)
{
    return fs::path(folder).filename().string();
}

} // namespace

bool NewStyleActions::onlyKstAOpen() const
{
    const formats::KstDocument* kstA = m_links.workspace.kstA().document.get();
    return !m_links.workspace.setA().document && kstA != nullptr && !kstA->styles.empty();
}

std::optional<NewStyleActions::Pa4xPlace> NewStyleActions::pa4xTargetPlace()
{
    Pa4xPlace place;
    place.newSet = !m_links.workspace.setA().document;
    if (place.newSet) {
        const std::uint64_t ticket = m_links.workspace.openSetA(formats::newEmptySetDocument());
        m_links.workspace.finishIndexA(ticket, m_links.workspace.loadResourceIndex(*m_links.workspace.setA().document));
    }
    const formats::SetDocument& set = *m_links.workspace.setA().document;
    const formats::StyleBank* bank = nullptr;
    if (set.banks.empty()) {
        try {
            place.bankKey = merge::newBankKey(set);
        }
        catch (const std::exception& e) {
            m_links.page.say("Gabim: {e}", {{"e", shell::userErrorText(e)}});
            return std::nullopt;
        }
    }
    else if (m_links.choice.source != kSourceSetA || place.newSet || m_links.onScreen.currentBank() == nullptr)
        bank = &set.banks.front();
    else
        bank = m_links.onScreen.currentBank();
    if (bank != nullptr)
        place.bankKey = bank->key;
    int slot = 0;
    while (slot < 48 && bank != nullptr && bank->file.itemAtSlot(slot) != nullptr)
        ++slot;
    if (slot >= 48) {
        m_links.page.say("Kjo bankë s'ka vend të lirë.");
        return std::nullopt;
    }
    place.slot = slot;
    place.templateStyle = merge::newStyleTemplateFor(set, place.bankKey);
    place.bankName = shell::upperAscii(fs::path(place.bankKey).stem().string());
    return place;
}

void NewStyleActions::selectNewPa4xStyle(const Pa4xPlace& place)
{
    m_links.choice.source = kSourceSetA;
    const auto& banks = m_links.workspace.setA().document->banks;
    for (std::size_t b = 0; b < banks.size(); ++b)
        if (banks[b].key == place.bankKey)
            m_links.choice.bankIndex = static_cast<int>(b);
    m_links.choice.slot = place.slot;
    m_links.choice.elementIndex = 0;
    m_links.choice.chordVariation = 0;
    m_links.choice.trackIndex.reset();
    ++m_links.choice.generation;
}

void NewStyleActions::newStyle()
{
    if (onlyKstAOpen()) {
        m_links.choice.source = kSourceKstA;
        newKstStyle();
        return;
    }
    m_links.link.runCommitHook();
    const std::optional<Pa4xPlace> place = pa4xTargetPlace();
    if (!place)
        return;
    try {
        const std::string number = std::to_string(place->slot + 1);
        const formats::KorfItem style =
            style_ops::renameStyle(style_ops::clearMusic(place->templateStyle), "NEW STYLE " + number);
        m_links.workspace.addStyle(place->bankKey, place->slot, style,
                                   merge::StepLabel("New Style {b}/{n}", {{"b", place->bankName}, {"n", number}}));
        selectNewPa4xStyle(*place);
        std::string text =
            m_links.context.translate("U krijua stil bosh te {b}/{s}.", {{"b", place->bankName}, {"s", number}}) + " " +
            m_links.context.translate(
                "Zgjidh gjurmën dhe pjesën (Var 1...) dhe regjistro ose vizato notat te piano roll.");
        if (place->newSet)
            text += " " + m_links.context.translate(kNewSetNote);
        m_links.choice.message = text;
    }
    catch (const std::exception& e) {
        m_links.page.setMessage("Gabim: {e}", {{"e", shell::userErrorText(e)}});
    }
    m_links.page.rebuild();
}

void NewStyleActions::newKstStyle()
{
    const formats::KstDocument* kstA = m_links.workspace.kstA().document.get();
    if (kstA == nullptr || kstA->styles.empty())
        return;
    m_links.link.runCommitHook();
    const formats::KstStyle* templateStyle = kstTemplate(*kstA, m_links.choice.kstStyleFile);
    const auto [folder, number] = nextKstStyleNumber(*kstA, *templateStyle);
    const std::string name = "NEW STYLE " + std::to_string(number + 1);
    const std::string file = kstStyleFileName(folder, number, name);
    try {
        formats::SharedBytes bytes(
            emptyKstStyleBytes(m_links.workspace.readKstBytes(*kstA, templateStyle->fileName), name));
        m_links.workspace.addKstStyle(file, std::move(bytes));
        m_links.choice.source = kSourceKstA;
        m_links.choice.kstStyleFile = file;
        m_links.choice.elementIndex = 0;
        m_links.choice.trackIndex.reset();
        ++m_links.choice.generation;
        m_links.page.setMessage("U krijua stil bosh te {b}/{s}.",
                                {{"b", folderName(folder)}, {"s", std::to_string(number + 1)}});
    }
    catch (const std::exception& e) {
        m_links.page.setMessage("Gabim: {e}", {{"e", shell::userErrorText(e)}});
    }
    m_links.page.rebuild();
}

namespace {

std::string takesText(const shell::PageContext& context, const style_ops::SongStyleResult& result)
{
    std::string takes;
    for (const style_ops::StyleElementTake& take : result.takes) {
        if (!takes.empty())
            takes += ", ";
        takes += context.translate(
            "{e} masa {b}",
            {{"e", formats::kStyleElementNames[static_cast<std::size_t>(std::clamp(take.element, 0, 14))]},
             {"b", std::to_string(take.firstBar + 1)}});
    }
    return context.translate("Pjesët: {p}.", {{"p", takes}});
}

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

void NewStyleActions::midiToStyle()
{
    if (onlyKstAOpen() || m_links.choice.source == kSourceKstA || m_links.choice.source == kSourceKstB) {
        midiToKstStyle();
        return;
    }
    const std::optional<std::string> picked = m_links.context.fileDialogs.pickFile("Zgjidh këngën MIDI (.mid)");
    if (!picked)
        return;
    m_links.link.runCommitHook();
    const std::optional<Pa4xPlace> place = pa4xTargetPlace();
    if (!place)
        return;
    m_links.page.say(kConverting);
    try {
        const style_ops::SongStyleResult result = style_ops::styleFromSong(readMidiFileAt(*picked));
        const std::string name = songStyleName(fs::path(*picked).stem().string(), false);
        const formats::KorfItem style = style_ops::buildStyleFromSongTakes(place->templateStyle, result, name);
        m_links.workspace.addStyle(place->bankKey, place->slot, style,
                                   merge::StepLabel("MIDI → Stil \"{n}\"", {{"n", name}}));
        selectNewPa4xStyle(*place);
        std::string text = madeFromSongText(m_links.context, name, place->bankName, place->slot + 1, result);
        for (const std::string& note : result.messages)
            text += " " + m_links.context.translate(note);
        if (place->newSet)
            text += " " + m_links.context.translate(kNewSetNote);
        m_links.choice.message = text;
    }
    catch (const std::exception& e) {
        m_links.page.setMessage(kSongFailed, {{"e", shell::userErrorText(e)}});
    }
    m_links.page.rebuild();
}

void NewStyleActions::midiToKstStyle()
{
    const formats::KstDocument* kstA = m_links.workspace.kstA().document.get();
    if (kstA == nullptr || kstA->styles.empty()) {
        m_links.page.say("Hap fillimisht setin KST (Merge Pa5X ose Open Set), pastaj MIDI → Stil.");
        return;
    }
    const std::optional<std::string> picked = m_links.context.fileDialogs.pickFile("Zgjidh këngën MIDI (.mid)");
    if (!picked)
        return;
    m_links.link.runCommitHook();
    m_links.page.say(kConverting);
    try {
        const style_ops::SongStyleResult result = style_ops::styleFromSong(readMidiFileAt(*picked));
        const std::string name = songStyleName(fs::path(*picked).stem().string(), true);
        const formats::KorfItem pa4x =
            style_ops::buildStyleFromSongTakes(style_ops::newStyleTemplateV4(), result, name);
        const formats::KstStyle* templateStyle = kstTemplate(*kstA, m_links.choice.kstStyleFile);
        convert::StyleConversionOptions options;
        options.name = name;
        convert::ConvertedStyle converted =
            convert::convertStyleToKst(pa4x, m_links.workspace.readKstBytes(*kstA, templateStyle->fileName), options);
        const auto [folder, number] = nextKstStyleNumber(*kstA, *templateStyle);
        const std::string file = kstStyleFileName(folder, number, name);
        m_links.workspace.addKstStyle(file, formats::SharedBytes(std::move(converted.archive)));
        m_links.choice.source = kSourceKstA;
        m_links.choice.kstStyleFile = file;
        m_links.choice.elementIndex = 0;
        m_links.choice.trackIndex.reset();
        ++m_links.choice.generation;
        m_links.choice.message = madeFromSongText(m_links.context, name, folderName(folder), number + 1, result);
    }
    catch (const std::exception& e) {
        m_links.page.setMessage(kSongFailed, {{"e", shell::userErrorText(e)}});
    }
    m_links.page.rebuild();
}

} // namespace brovane::style_editor
