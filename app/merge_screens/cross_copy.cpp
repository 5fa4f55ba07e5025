/*
 * Turns chosen elements of a Pa4X set into a KST set, and chosen styles of a KST into a Pa4X set.
 * The Pa4X direction first gathers the chosen elements, with the Sounds and pads they need, in a
 * private workspace, saves that as a small parts set, reads it back and hands it to the writer;
 * the KST direction only thins out the loaded document before converting. Both jobs fill a
 * CrossConversionResult, from which the note, problem and count helpers build what is shown. The
 * run functions put the same jobs on a task runner. The last functions work on set documents and
 * paths directly: clearing pad links, testing folder containment and collecting what changed
 * between two documents.
 */
#include "app/merge_screens/cross_copy.h"

#include "app/convert/file_name_rules.h"
#include "app/convert/keyboard_set_sounds.h"
#include "app/convert/kst_samples_to_pa4x.h"
#include "app/convert/kst_set_writer.h"
#include "app/convert/kst_template_style.h"
#include "app/convert/kst_to_pa4x_set.h"
#include "app/convert/pad_conversion.h"
#include "app/convert/style_pad_links.h"
#include "app/convert/style_pads.h"
#include "app/convert/template_style.h"
#include "app/formats/bank_tables.h"
#include "app/formats/korf_container.h"
#include "app/formats/korf_record.h"
#include "app/formats/kst_document.h"
#include "app/formats/oc31.h"
#include "app/formats/set_folder.h"
#include "app/formats/unread_files.h"
#include "app/merge/element_copy.h"
#include "app/merge/pad_banks.h"
#include "app/merge/pad_content.h"
#include "app/merge/sound_copy.h"
#include "app/merge/style_bank_ops.h"
#include "app/merge_screens/pad_copy_action.h"
#include "app/shell/text_helpers.h"
#include "app/shell/translate.h"
#include "app/shell/user_error.h"

#include <algorithm>
#include <map>
#include <stdexcept>
#include <system_error>

namespace brovane::merge_screens {

namespace fs = std::filesystem;
using merge::SetElementKind;

namespace {

// The blanks belong to the separator, so the text textAfterArrow returns has no leading space.
// Report lines must use exactly these bytes, or no path is read from them.
constexpr std::string_view kArrow = " → ";
// Both ends are inclusive: stripUserPadLinks clears links to banks 20 to 29 and leaves 19 and 30
// alone.
constexpr int kFirstUserPadBank = 20;
constexpr int kLastUserPadBank = 29;

void append(std::vector<std::string>& lines, const std::vector<std::string>& more)
{
    lines.insert(lines.end(), more.begin(), more.end());
}

// Drops the folders and raises ASCII letters to upper case, so two paths compare equal when only
// their folder or ASCII letter case differs.
std::string upperFileName(const std::string& path)
{
    return shell::upperAscii(fs::path(formats::pathKey(path)).filename().string());
}

// "<file name without extension>/<slot + 1> ": how the writers begin the line of a Pa4X pad or keyboard set.
std::string entryLinePrefix(const std::string& file, int slot)
{
    // "PAD/USER01.PAD" with slot 4 gives "USER01/5 ". The closing blank matters: without it the
    // prefix for slot 0, "USER01/1", would also match the line of slot 9, "USER01/10".
    return fs::path(file).stem().string() + "/" + std::to_string(slot + 1) + " ";
}

// The stored data of an entry: its chunk body, OC31-decoded when it is a block.
formats::ByteVector entryData(const formats::KorfEntry& entry)
{
    return formats::chunkPayload(entry);
}

// The private workspace of the Pa4X to Pa5X job: SET B the source set with its index, SET A a new empty set.
struct PartsBuilder {
    merge::MergeWorkspace workspace;
    // A reference to the caller's list, which must outlive the builder.
    std::vector<std::string>& notes;

    PartsBuilder(const fs::path& workFolder, const fs::path& sourceSet, std::vector<std::string>& notesOut)
        : workspace(workFolder / "sesioni.json", false), notes(notesOut)
    {
        // The index has to be built before the document is moved into the workspace, because
        // source no longer holds its content after the move.
        formats::SetDocument source = formats::readSetDocument(sourceSet);
        merge::ResourceIndexPtr index = merge::resourceIndexOfDocument(source);
        workspace.finishIndexB(workspace.openSetB(std::move(source)), std::move(index));
        workspace.openSetA(formats::newEmptySetDocument());
    }
    const formats::SetDocument& setB() const { return *workspace.setB().document; }

    // The USER Sounds of SET B that answer the addresses, copied into the parts set.
    void copySoundsAnswering(const std::vector<formats::SoundAddress>& addresses, const std::string& label)
    {
        const merge::ResourceIndexPtr& index = workspace.setB().index;
        if (!index)
            return;
        std::vector<std::array<int, 2>> pairs;
        // Walks the index rather than the addresses, so an address given twice still yields one
        // pair per Sound. Sounds without a USER address are passed over, and with no match nothing
        // is copied or noted.
        for (const formats::SoundEntry& sound : index->sounds) {
            const auto address = formats::userSoundAddress(sound.bank(), sound.slot());
            if (address && std::find(addresses.begin(), addresses.end(), *address) != addresses.end())
                pairs.push_back({sound.bank(), sound.slot()});
        }
        if (pairs.empty())
            return;
        // A text that comes back is kept as a note under the caller's label; it does not stop the
        // conversion.
        if (const auto text = merge::copySoundsFromB(workspace, pairs))
            notes.push_back(label + ": " + *text);
    }

    // A chosen pad or keyboard-set file of SET B: its own file, else the file named like its group.
    std::string fileOf(const ConversionItem& item) const
    {
        return item.file ? *item.file : setFileWithSameName(setB(), item.group);
    }
};

// Names one entry by its file and zero-based slot; keyboard sets use it as well as pads. Equality
// compares the path text exactly, so both sides need the same spelling, which setFileWithSameName
// supplies from the set's own file list.
struct PadChoice {
    std::string file;
    int slot = 0;
    bool operator==(const PadChoice&) const = default;
};

} // namespace

// The Sound key is filled only for rows that carry a Sound. The conversion job skips a Sound item
// without a key, since it looks Sounds up by bank and slot and not by the row's group.
ConversionItem toConversionItem(SetElementKind kind, const merge::ElementListItem& row)
{
    ConversionItem item{kind, row.group, row.slot, row.name, row.file, std::nullopt};
    if (row.sound)
        item.soundKey = std::pair{row.sound->bank(), row.sound->slot()};
    return item;
}

// Puts what was not converted first and is never empty: with nothing to report it returns one line
// saying there are no notes.
std::vector<std::string> conversionProblemLines(const CrossConversionResult& result)
{
    std::vector<std::string> lines = result.report.notConverted;
    append(lines, result.notes);
    append(lines, result.report.closingNotes);
    append(lines, result.report.details);
    append(lines, result.report.problems);
    if (lines.empty())
        lines.push_back(shell::translate("pa shënime"));
    return lines;
}

// stereoCopied tells how many of the stereo samples were really copied. Without a value the
// report's own stereo line stays; with 0 it is dropped; otherwise it is rewritten. For a report of
// 5 stereo samples and a value of 2, the line for 5 is replaced by the line for 2. Unlike
// conversionProblemLines, this may return an empty list.
std::vector<std::string> conversionNoteLines(const CrossConversionResult& result, int strippedPadLinks,
                                             std::optional<std::size_t> stereoCopied)
{
    std::vector<std::string> lines = result.report.notConverted;
    append(lines, result.notes);
    append(lines, result.report.problems);
    const std::size_t stereo = result.report.stereoSampleIds.size();
    // The report's line is recognised by building the same sentence from the same count and
    // comparing the texts, so a line worded otherwise passes through unchanged.
    const std::string stereoLine = stereo > 0 ? convert::stereoMadeMonoLine(stereo) : std::string();
    for (const std::string& line : result.report.details) {
        if (!stereoCopied || stereo == 0 || line != stereoLine)
            lines.push_back(line);
        else if (*stereoCopied > 0)
            lines.push_back(convert::stereoMadeMonoLine(*stereoCopied));
    }
    if (strippedPadLinks > 0)
        lines.push_back(
            shell::translate("{n} lidhje me Pads USER u hoqën nga stilet: Pads e stilit nuk kalojnë te Merge PA4X.",
                             {{"n", std::to_string(strippedPadLinks)}}));
    append(lines, result.report.closingNotes);
    return lines;
}

// Adds up the report's whole lists and not convertedNames, so pads that came along with a style
// can make the count larger than the number of chosen elements.
int convertedCount(const CrossConversionResult& result)
{
    return static_cast<int>(result.report.convertedStyles.size() + result.report.convertedPads.size() +
                            result.report.convertedKeyboardSets.size() + result.soundKeys.size());
}

std::string crossOutputName(const fs::path& source, bool toKst)
{
    // A path ending in a separator has an empty file name, so the name is then taken from its
    // parent: "sets/LIVE.SET/" gives "LIVE.SET", and from it "LIVE PA4X.KST" or "LIVE PA5X.SET".
    const fs::path name = source.filename().empty() ? source.parent_path().filename() : source.filename();
    return convert::cleanFileName(name.stem().string()) + (toKst ? " PA4X.KST" : " PA5X.SET");
}

// Cuts at the first arrow, so "A → B → C" gives "B → C"; a line without an arrow gives no value.
std::optional<std::string> textAfterArrow(const std::string& line)
{
    const auto at = line.find(kArrow);
    if (at == std::string::npos)
        return std::nullopt;
    return line.substr(at + kArrow.size());
}

// The first file in the set's order wins when several folders hold the same name. With no match
// the path comes back as given, so a caller can't take the result as proof that the file exists.
std::string setFileWithSameName(const formats::SetDocument& set, const std::string& path)
{
    const std::string wanted = upperFileName(path);
    for (const formats::SetFileRef& file : set.files)
        if (upperFileName(file.relativePath) == wanted)
            return file.relativePath;
    return path;
}

// An element that can't be copied usually costs only itself: it leaves a note and the job goes on.
// A source that can't be read, a template without a style or a failing writer ends the whole job
// with an exception.
CrossConversionResult pa4xToKstConversionJob(const fs::path& sourceSet, const std::vector<ConversionItem>& items,
                                             const fs::path& templateKst, const fs::path& workFolder)
{
    // Must be declared before parts, which keeps a reference to its notes.
    CrossConversionResult result;
    PartsBuilder parts(workFolder, sourceSet, result.notes);
    // Returns pointers into items, in the order of items, so that vector must stay unchanged while
    // they are in use.
    const auto ofKind = [&items](SetElementKind kind) {
        std::vector<const ConversionItem*> found;
        for (const ConversionItem& item : items)
            if (item.kind == kind)
                found.push_back(&item);
        return found;
    };
    const merge::ResourceIndexPtr indexB = parts.workspace.setB().index;

    // Sounds, with the name each had, to find them again after the conversion.
    std::vector<std::array<int, 2>> chosenSounds;
    std::map<std::pair<int, int>, std::string> soundNames;
    for (const ConversionItem* item : ofKind(SetElementKind::sound))
        if (item->soundKey) {
            chosenSounds.push_back({item->soundKey->first, item->soundKey->second});
            // Without an index no name is recorded; the search at the end then can't find the
            // Sound and names it in its note as "bank/slot".
            if (indexB)
                for (const formats::SoundEntry& sound : indexB->sounds)
                    if (std::pair{sound.bank(), sound.slot()} == *item->soundKey)
                        soundNames[*item->soundKey] = sound.name();
        }
    if (!chosenSounds.empty())
        if (const auto text = merge::copySoundsFromB(parts.workspace, chosenSounds))
            result.notes.push_back("Sounds: " + *text);

    // Styles, bank by bank in first-seen order, with the USER pads each chosen style calls.
    std::vector<std::pair<std::string, std::vector<int>>> banks;
    for (const ConversionItem* item : ofKind(SetElementKind::style)) {
        // A linear search over a vector keeps the banks in the order they were first chosen, which
        // a map keyed by name would lose.
        auto bank = std::find_if(banks.begin(), banks.end(), [&](const auto& b) { return b.first == item->group; });
        if (bank == banks.end())
            bank = banks.insert(banks.end(), {item->group, {}});
        bank->second.push_back(item->slot);
    }
    std::vector<PadChoice> calledPads;
    for (auto& [bank, slots] : banks) {
        // Slots chosen as 4, 1, 4 become 1, 4, so a style chosen twice is requested once.
        std::sort(slots.begin(), slots.end());
        slots.erase(std::unique(slots.begin(), slots.end()), slots.end());
        merge::StyleCopyRequest request{bank, slots, bank, std::nullopt, std::nullopt, false};
        const auto& a = parts.workspace.setA();
        const auto& b = parts.workspace.setB();
        // Planned inside the loop, against SET A as it stands now, so the plan sees what the banks
        // before this one have already put there.
        const merge::StyleCopyPlan plan =
            request.plan(*a.document, *b.document, parts.workspace.styleMarks(), a.index, b.index);
        std::vector<std::string> problems = plan.problems;
        if (plan.resources)
            append(problems, plan.resources->problems);
        // One problem skips the whole bank, including the pads its styles call. The note shows at
        // most the first five problems; the resize never lengthens the list.
        if (!problems.empty()) {
            problems.resize(std::min<std::size_t>(problems.size(), 5));
            result.notes.push_back(bank + ": " + shell::joined(problems, "; "));
            continue;
        }
        parts.workspace.executeStyleCopy(plan, request);
        // The links are read from the style in SET B, not from its copy in SET A.
        const formats::StyleBank* source = merge::findBank(parts.setB(), bank);
        for (const int slot : slots) {
            const formats::KorfItem* style = source != nullptr ? source->file.itemAtSlot(slot) : nullptr;
            if (style == nullptr)
                continue;
            std::vector<convert::StylePadRef> refs;
            try {
                refs = convert::stylePadRefs(*style);
            }
            catch (const std::exception&) {
                continue; // a style whose settings do not read names no pad
            }
            // References that give no USER pad file are passed over. The "PAD/" folder matters
            // only when the set has no file of that name, since the lookup compares file names
            // alone. Repeats are allowed here and dropped when the lists are joined.
            for (const convert::StylePadRef& ref : refs)
                if (const auto file = ref.userPadFile())
                    calledPads.push_back({setFileWithSameName(parts.setB(), "PAD/" + *file), ref.slot});
        }
    }

    // Pads: the chosen ones, then those the styles call that were not chosen too.
    std::vector<PadChoice> chosenPads;
    for (const ConversionItem* item : ofKind(SetElementKind::pad))
        chosenPads.push_back({parts.fileOf(*item), item->slot});
    // chosenPads is kept apart from the list to copy, because only chosen pads may enter
    // convertedNames later; pads a style brought along are converted without being listed there.
    std::vector<PadChoice> padChoices = chosenPads;
    // Each called pad is checked against the growing list, so a pad that two styles call, or that
    // was also chosen, is added no second time.
    for (const PadChoice& called : calledPads)
        if (std::find(padChoices.begin(), padChoices.end(), called) == padChoices.end())
            padChoices.push_back(called);
    std::vector<merge::PadPick> kept;
    for (const PadChoice& choice : padChoices) {
        const formats::KorfEntry* found = nullptr;
        // Declared outside the block that fills it, because found points into its entries and is
        // still used after that block ends.
        formats::KorfListing listing;
        if (const auto bytes = formats::documentFileBytes(parts.setB(), choice.file)) {
            // A file that doesn't read leaves the listing empty, so its pad ends in the same "not
            // found" note as a missing file or slot.
            try {
                listing = formats::readKorfListing(*bytes);
            }
            catch (const std::exception&) {
            }
            for (const formats::KorfEntry& entry : listing.entries)
                if (formats::korfRecordSlot(entry.record.view()) == choice.slot) {
                    found = &entry;
                    break;
                }
        }
        if (found == nullptr) {
            result.notes.push_back(shell::translate(
                "Pad-i {pad} nuk u gjet te seti.",
                {{"pad", fs::path(choice.file).stem().string() + "/" + std::to_string(choice.slot + 1)}}));
            continue;
        }
        kept.push_back({choice.file, choice.slot});
        // A pad whose content can't be read stays in kept and is still copied; only its Sound is
        // not fetched.
        std::optional<merge::PadContent> content;
        try {
            content = merge::padContentOfPa4xPad(*found);
        }
        catch (const std::exception&) {
        }
        if (content && content->sound)
            parts.copySoundsAnswering({*content->sound}, "Pad \"" + formats::korfEntryName(*found) + "\"");
    }
    if (!kept.empty()) {
        // All kept pads go in one call, so a failure gives a single note for them together, and
        // the keyboard sets still follow.
        try {
            merge::copyPads(parts.workspace, kept);
        }
        catch (const std::exception& e) {
            result.notes.push_back(std::string("Pads: ") + shell::userErrorText(e));
        }
    }

    // Keyboard sets: each chosen bank file whole, with the Sounds of the chosen entries.
    std::vector<PadChoice> chosenKeyboardSets;
    std::vector<std::string> keyboardSetFiles;
    for (const ConversionItem* item : ofKind(SetElementKind::keyboardSet)) {
        chosenKeyboardSets.push_back({parts.fileOf(*item), item->slot});
        if (std::find(keyboardSetFiles.begin(), keyboardSetFiles.end(), chosenKeyboardSets.back().file) ==
            keyboardSetFiles.end())
            keyboardSetFiles.push_back(chosenKeyboardSets.back().file);
    }
    for (const std::string& file : keyboardSetFiles) {
        try {
            // A returned text or an exception skips the rest of this file, so no Sounds are
            // fetched for a bank that gave a problem.
            if (const auto text = merge::copyFileFromB(parts.workspace, file)) {
                result.notes.push_back(file + ": " + *text);
                continue;
            }
        }
        catch (const std::exception& e) {
            result.notes.push_back(file + ": " + shell::userErrorText(e));
            continue;
        }
        const auto bytes = formats::documentFileBytes(parts.setB(), file);
        formats::KorfListing listing;
        try {
            // value() throws when the file has no bytes, so a missing file takes the same path as
            // an unreadable one.
            listing = formats::readKorfListing(bytes.value());
        }
        catch (const std::exception& e) {
            result.notes.push_back(file + ": " + shell::userErrorText(e));
            continue;
        }
        for (const formats::KorfEntry& entry : listing.entries) {
            const PadChoice at{file, formats::korfRecordSlot(entry.record.view())};
            if (std::find(chosenKeyboardSets.begin(), chosenKeyboardSets.end(), at) == chosenKeyboardSets.end())
                continue;
            const std::string label = "Keyboard Set \"" + formats::korfEntryName(entry) + "\"";
            // By now the bank file is already copied, so a failure here costs only this entry's
            // Sounds.
            try {
                const auto sounds = convert::keyboardSetSounds(entryData(entry));
                parts.copySoundsAnswering({sounds.begin(), sounds.end()}, label);
            }
            catch (const std::exception& e) {
                result.notes.push_back(label + ": " + shell::userErrorText(e));
            }
        }
    }

    // The parts set on disk, read back as the writer reads any set, then converted on the template.
    const fs::path partsFolder = workFolder / kPartsSetName;
    parts.workspace.setA().document->saveTo(partsFolder);
    // Deletes the parts folder when the job returns or a later step throws. The error_code form
    // keeps the removal from throwing inside a destructor. partsSet is declared after this guard
    // and is therefore destroyed before the folder goes.
    struct RemoveParts {
        fs::path folder;
        ~RemoveParts()
        {
            std::error_code ignored;
            fs::remove_all(folder, ignored);
        }
    } removeParts{partsFolder};
    const formats::SetDocument partsSet = formats::readSetDocument(partsFolder);

    const std::optional<fs::path> templateStyle = convert::pickTemplateStg(templateKst);
    // A template style is required, while the keyboard set and pad templates may be absent and are
    // then passed on as no value.
    if (!templateStyle)
        throw std::runtime_error("KST-ja shabllon s'ka asnjë stil Pa5X.");
    const convert::KstPartTemplates partTemplates = convert::findKstPartTemplates(templateKst);
    const auto shared = [](const std::optional<formats::ByteVector>& bytes) -> std::optional<formats::SharedBytes> {
        if (!bytes)
            return std::nullopt;
        return formats::SharedBytes(*bytes);
    };
    result.outputPath = workFolder / crossOutputName(sourceSet, true);
    result.report =
        convert::writeKstSetFromPa4x(partsSet, formats::readFileBytes(*templateStyle), result.outputPath,
                                     shared(partTemplates.keyboardSet), templateKst, shared(partTemplates.pad));

    // What came out that was chosen.
    if (!ofKind(SetElementKind::style).empty())
        for (const std::string& line : result.report.convertedStyles)
            if (const auto path = textAfterArrow(line))
                result.convertedNames.insert(*path);
    // A line counts when it starts with the prefix of a chosen entry, and the text after its arrow
    // is what gets recorded. For "PAD/USER01.PAD" slot 4, the line "USER01/5 Clap → X" adds "X"; a
    // line without an arrow adds nothing.
    const auto chosenLines = [&result](const std::vector<std::string>& lines, const std::vector<PadChoice>& chosen) {
        for (const std::string& line : lines)
            for (const PadChoice& choice : chosen)
                if (line.starts_with(entryLinePrefix(choice.file, choice.slot)))
                    if (const auto path = textAfterArrow(line))
                        result.convertedNames.insert(*path);
    };
    chosenLines(result.report.convertedPads, chosenPads);
    chosenLines(result.report.convertedKeyboardSets, chosenKeyboardSets);

    std::error_code ec;
    // The error_code form returns false instead of throwing when the output can't be examined, and
    // the Sounds are then not looked up at all.
    if (!chosenSounds.empty() && fs::is_directory(result.outputPath, ec)) {
        const merge::ResourceIndexPtr output = merge::readResourceIndexOfFolder(result.outputPath);
        for (const auto& [bank, slot] : chosenSounds) {
            const std::pair key{bank, slot};
            const auto name = soundNames.find(key);
            const formats::SoundEntry* found = nullptr;
            // A Sound with the same bank, slot and name is preferred; failing that, the first one
            // with the same name is taken. If 3/7 "Piano" was chosen and the output has "Organ" at
            // 3/7 and "Piano" at 5/2, the key 5/2 is recorded. The recorded key is thus the place
            // in the output, not in the source.
            if (output && name != soundNames.end()) {
                for (const formats::SoundEntry& sound : output->sounds)
                    if (sound.bank() == bank && sound.slot() == slot && sound.name() == name->second) {
                        found = &sound;
                        break;
                    }
                // A Sound the conversion put elsewhere keeps its name.
                for (const formats::SoundEntry& sound : output->sounds)
                    if (found == nullptr && sound.name() == name->second)
                        found = &sound;
            }
            if (found != nullptr) {
                result.soundKeys.insert({found->bank(), found->slot()});
                continue;
            }
            const std::string shown =
                name != soundNames.end() ? name->second : std::to_string(bank) + "/" + std::to_string(slot);
            result.notes.push_back(shell::translate("Sound-i \"{n}\" s'u gjet pas konvertimit.", {{"n", shown}}));
        }
    }
    return result;
}

// Keeps only the styles whose file was asked for and throws when none is left or when the Pa4X set
// has no style to serve as template. Both checks come before anything is written to workFolder.
CrossConversionResult kstToPa4xConversionJob(const fs::path& sourceKst, const std::vector<std::string>& styleFiles,
                                             const fs::path& templateSet, const fs::path& workFolder)
{
    formats::KstDocument kst = formats::readKstDocument(sourceKst);
    std::set<std::string> wanted;
    // Both sides of the comparison go through pathKey, so the requested names needn't be spelled
    // exactly as in the KST.
    for (const std::string& file : styleFiles)
        wanted.insert(formats::pathKey(file));
    std::erase_if(kst.styles, [&wanted](const formats::KstStyle& style) {
        return !wanted.contains(formats::pathKey(style.fileName));
    });
    if (kst.styles.empty())
        throw std::logic_error("Asnjë stil i zgjedhur nuk u gjet te KST-ja.");
    // Only the styles travel, with the pads they hold; keyboard sets and loose pads stay behind.
    kst.keyboardSetFiles.clear();
    kst.padFiles.clear();

    const formats::SetDocument templateDocument = formats::readSetDocument(templateSet);
    const std::optional<formats::KorfItem> templateStyle = convert::pickTemplateStyle(templateDocument);
    if (!templateStyle)
        throw std::logic_error("Seti Pa4X në të djathtë s'ka asnjë stil që të shërbejë si shabllon.");

    CrossConversionResult result;
    result.outputPath = workFolder / crossOutputName(sourceKst, false);
    result.report = convert::convertKstToPa4xSet(kst, *templateStyle, result.outputPath, false, templateDocument);
    // These are the styles' file names in the source KST, whereas the other direction records the
    // text after the arrow in the report lines.
    for (const formats::KstStyle& style : kst.styles)
        result.convertedNames.insert(style.fileName);
    return result;
}

namespace {

// Fits a job without progress reporting to the runner's task form; the progress argument is
// ignored, and done is handed on for the result.
void runConversion(shell::TaskRunner& runner, std::function<CrossConversionResult()> job, CrossConversionDone done)
{
    shell::runTask<CrossConversionResult>(
        runner, [job = std::move(job)](const shell::ProgressReport&) { return job(); }, {}, std::move(done));
}

} // namespace

void runPa4xToKstConversion(shell::TaskRunner& runner, fs::path sourceSet, std::vector<ConversionItem> items,
                            fs::path templateKst, fs::path workFolder, CrossConversionDone done)
{
    // Captures by value, so the job owns copies of its inputs and doesn't depend on this
    // function's parameters, which are gone once it returns.
    runConversion(
        runner, [=] { return pa4xToKstConversionJob(sourceSet, items, templateKst, workFolder); }, std::move(done));
}

void runKstToPa4xConversion(shell::TaskRunner& runner, fs::path sourceKst, std::vector<std::string> styleFiles,
                            fs::path templateSet, fs::path workFolder, CrossConversionDone done)
{
    runConversion(
        runner, [=] { return kstToPa4xConversionJob(sourceKst, styleFiles, templateSet, workFolder); },
        std::move(done));
}

// Returns the number of links cleared, not of styles: two styles with 3 and 1 such links give 4.
int stripUserPadLinks(formats::SetDocument& set)
{
    int removed = 0;
    for (formats::StyleBank& bank : set.banks) {
        // Changed styles are collected first and put back after the loop, because writing into
        // bank.file while iterating over its items could invalidate the iteration.
        std::vector<std::pair<int, formats::KorfItem>> changed;
        for (const formats::KorfItem& item : bank.file.items) {
            // A style whose links can't be read is left as it is and adds nothing to the count.
            std::vector<convert::StylePadRef> refs;
            try {
                refs = convert::stylePadRefs(item);
            }
            catch (const std::exception&) {
                continue;
            }
            formats::KorfItem style = item;
            bool touched = false;
            try {
                // Looks at no more than the first four links; the position in the list is also the
                // number of the link to clear.
                for (std::size_t i = 0; i < std::min<std::size_t>(refs.size(), 4); ++i) {
                    if (refs[i].bank < kFirstUserPadBank || refs[i].bank > kLastUserPadBank)
                        continue;
                    // Each call starts from the result of the one before, so several cleared links
                    // add up in one style.
                    style = convert::setStylePadRef(style, static_cast<int>(i), std::nullopt, std::nullopt);
                    touched = true;
                    ++removed;
                }
            }
            catch (const std::exception&) {
                // What was cleared before the failure stays cleared.
            }
            if (touched)
                changed.emplace_back(item.slot(), std::move(style));
        }
        for (const auto& [slot, style] : changed)
            merge::putStyleAtSlot(bank.file, style, slot);
        // Set only when a style was really replaced, so an untouched bank keeps the flag it had.
        if (!changed.empty())
            bank.changed = true;
    }
    return removed;
}

// Compares whole path components, so "work/ab" does not lie inside "work/a" as a plain text prefix
// would suggest. The test is on the text alone: "." and ".." are folded, but the disk isn't
// consulted and links aren't followed.
bool liesInside(const fs::path& path, const fs::path& folder)
{
    const fs::path p = path.lexically_normal();
    const fs::path f = folder.lexically_normal();
    auto pi = p.begin();
    for (auto fi = f.begin(); fi != f.end(); ++fi, ++pi) {
        if (fi->empty())
            continue; // a trailing separator
        if (pi == p.end() || *pi != *fi)
            return false;
    }
    return true;
}

// Collects the styles and files of after that are new or differ from before. It walks only after,
// so a style or file that was removed leaves no trace in the result.
merge::PlacedCopy placedDifference(const formats::SetDocument& before, const formats::SetDocument& after,
                                   std::string label)
{
    merge::PlacedCopy placed;
    placed.label = std::move(label);
    for (const formats::StyleBank& bank : after.banks) {
        // A bank that before lacks gives a null pointer here, and all its styles then count as
        // placed.
        const formats::StyleBank* old = merge::findBank(before, bank.key);
        for (const formats::KorfItem& item : bank.file.items) {
            const formats::KorfItem* was = old != nullptr ? old->file.itemAtSlot(item.slot()) : nullptr;
            // The sizes must be compared first, because std::equal takes no end for its second
            // range and would read past a shorter one.
            const bool same = was != nullptr && was->entries.size() == item.entries.size() &&
                              std::equal(was->entries.begin(), was->entries.end(), item.entries.begin(),
                                         [](const formats::KorfEntry& x, const formats::KorfEntry& y) {
                                             return x.record.isSameSliceAs(y.record) && x.chunk.isSameSliceAs(y.chunk);
                                         });
            if (!same)
                placed.styles.push_back({bank.key, item.slot(), item});
        }
    }
    // Files are matched by their exact key in the map, so the same content under a new path counts
    // as a new file.
    for (const auto& [path, bytes] : after.fileBytes) {
        const auto old = before.fileBytes.find(path);
        if (old == before.fileBytes.end() || !old->second.isSameSliceAs(bytes))
            placed.files[path] = bytes;
    }
    return placed;
}

} // namespace brovane::merge_screens
