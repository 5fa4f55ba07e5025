#include "app/convert/kst_pads_keyboard_sets_to_pa4x.h"

#include "app/convert/bank_rules.h"
#include "app/convert/file_name_rules.h"
#include "app/convert/kst_keyboard_sets.h"
#include "app/convert/kst_pad_to_pa4x.h"
#include "app/convert/kst_set_files.h"
#include "app/convert/kst_to_pa4x_set.h"
#include "app/convert/set_pads_keyboard_sets.h"
#include "app/formats/korf_container.h"
#include "app/formats/korf_record.h"
#include "app/formats/korg_format_exception.h"
#include "app/merge/style_bank_ops.h"
#include "app/players/style_names.h"
#include "app/shell/text_helpers.h"
#include "app/shell/translate.h"
#include "app/shell/user_error.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <regex>
#include <stdexcept>
#include <utility>

namespace brovane::convert {

namespace {

namespace fs = std::filesystem;
using formats::ByteVector;
using formats::KorfEntry;
using formats::KstFileRef;
using formats::SharedBytes;

constexpr std::size_t kCompactPadNameSize = 16;

struct KindRules {
    std::string_view folder;
    std::string_view extension;
    std::string_view label;
};

KindRules rulesOf(KstBankKind kind)
{
    return kind == KstBankKind::pads ? KindRules{"PAD", ".PAD", "Pads"}
                                     : KindRules{"KEYBOARDSET", ".PRF", "Keyboard Sets"};
}

std::vector<std::string>& reportListOf(SetConversionReport& report, KstBankKind kind)
{
    return kind == KstBankKind::pads ? report.convertedPads : report.convertedKeyboardSets;
}

const std::map<std::string, std::string>* placedBanksOf(const std::optional<Pa4xPlacement>& placement, KstBankKind kind)
{
    if (!placement)
        return nullptr;
    return kind == KstBankKind::pads ? &placement->padBanks : &placement->keyboardSetBanks;
}

// The extension of a '/'-separated path with its dot, in upper case; "" without one.
std::string upperExtension(std::string_view path)
{
    const std::size_t slash = path.find_last_of('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.find_last_of('.');
    return dot == std::string_view::npos ? std::string() : shell::upperAscii(name.substr(dot));
}

bool isFileOf(const formats::SetFileRef& file, const KindRules& rules)
{
    return shell::upperAscii(file.folder) == shell::upperAscii(rules.folder) &&
           upperExtension(file.relativePath) == shell::upperAscii(rules.extension);
}

std::string inQuotes(std::string_view text)
{
    return "\"" + std::string(text) + "\"";
}

// Where one Pa5X file goes, once the rules every route shares have let it through.
struct PlacedFile {
    const KstFileRef* file = nullptr;
    std::string label;
    std::string bankFile;
    std::optional<std::uint8_t> bankNumber; // the placement's, when it has one for the bank
};

// The files in the converter's order that go anywhere: with a placement only those it holds (one that did not read is
// still reported), never one that did not read. Each kept file goes to `put`; what `put` throws becomes the file's
// notConverted line and the next file follows.
template <typename Put>
void forEachPlacedFile(const KstBankRun& run, const std::vector<KstFileRef>& files, KstBankKind kind, Put put)
{
    std::vector<const KstFileRef*> ordered;
    ordered.reserve(files.size());
    for (const KstFileRef& file : files)
        ordered.push_back(&file);
    std::stable_sort(ordered.begin(), ordered.end(), [](const KstFileRef* a, const KstFileRef* b) {
        return compareKstFilePaths(a->relativePath, b->relativePath) < 0;
    });

    const KindRules rules = rulesOf(kind);
    const std::map<std::string, std::string>* placedBanks = placedBanksOf(run.placement, kind);
    for (const KstFileRef* file : ordered) {
        PlacedFile placed{file, inQuotes(file->name), {}, {}};
        std::optional<std::string> placedBank;
        if (placedBanks) {
            if (const auto bank = placedBanks->find(file->relativePath); bank != placedBanks->end())
                placedBank = bank->second;
            else if (!file->error)
                continue;
        }
        if (file->error) {
            run.report.notConverted.push_back(placed.label + ": " + *file->error);
            continue;
        }
        placed.bankFile = placedBank ? *placedBank : bankFileName(kstBankFolder(file->relativePath), rules.extension);
        if (run.placement) {
            const auto number = run.placement->bankNumbers.find(shell::upperAscii(placed.bankFile));
            if (number != run.placement->bankNumbers.end())
                placed.bankNumber = static_cast<std::uint8_t>(number->second);
        }
        try {
            put(placed, std::string(rules.folder) + "/" + placed.bankFile);
        }
        catch (const std::exception& e) {
            run.report.notConverted.push_back(placed.label + ": " + shell::translatedUserError(e));
        }
    }
}

std::runtime_error noFreeSlot(const std::string& bankPath)
{
    return std::runtime_error(std::string(kNoFreeSlotText) + bankPath);
}

// The name a keyboard set is stored under: the Pa5X file name without the number it is sorted by.
std::string keyboardSetName(const std::string& name)
{
    static const std::regex leadingNumber(R"(^\d+\s+)");
    return std::regex_replace(name, leadingNumber, "", std::regex_constants::format_first_only);
}

// The template's payload, decoded once on first use; a template that does not decode fails every file that needs it.
class TemplatePayload {
  public:
    explicit TemplatePayload(const KorfEntry& entry) : m_entry(entry) {}
    const ByteVector& get()
    {
        if (!m_payload)
            m_payload = formats::chunkPayload(m_entry);
        return *m_payload;
    }

  private:
    const KorfEntry& m_entry;
    std::optional<ByteVector> m_payload;
};

// A new bank that keeps the template's head, header and directory form and none of its items.
formats::KorfContainer emptyBankLike(const formats::KorfContainer& model)
{
    formats::KorfContainer bank;
    bank.rootTag = model.rootTag;
    bank.header = model.header;
    bank.directoryHead = model.directoryHead;
    bank.indexHead = model.indexHead;
    bank.fromCompactDirectory = false;
    return bank;
}

std::optional<int> firstFreeSlot(const formats::KorfContainer& bank)
{
    for (int slot = 0; slot < kPa4xBankItems; ++slot)
        if (!bank.itemAtSlot(slot))
            return slot;
    return std::nullopt;
}

std::uint8_t recordByte(int value)
{
    return static_cast<std::uint8_t>(value < 0 ? 0 : value);
}

// Pads written as 24-byte records into new compact banks, for a template set whose only pad bank is compact.
void convertPadsToCompactBanks(const KstBankRun& run, const std::vector<KstFileRef>& files,
                               const KorfEntry& templatePad, const KstContentConverter& convert)
{
    using RecordAndChunk = std::pair<SharedBytes, SharedBytes>;
    std::map<std::string, std::vector<RecordAndChunk>> banks;
    TemplatePayload templatePayload(templatePad);
    const std::uint8_t kind = recordByte(formats::korfRecordKind(templatePad.record));
    const std::uint8_t templateBank = recordByte(formats::korfRecordBank(templatePad.record));

    forEachPlacedFile(run, files, KstBankKind::pads, [&](const PlacedFile& placed, const std::string& bankPath) {
        std::vector<RecordAndChunk>& bank = banks[bankPath];
        // A Pa4X pad bank holds 48 pads whatever its directory form.
        if (bank.size() >= static_cast<std::size_t>(kPa4xBankItems))
            throw noFreeSlot(bankPath);
        const int slot = static_cast<int>(bank.size());
        const ByteVector payload = convert(readKstFileRefBytes(run.kst, *placed.file), templatePayload.get());

        const std::string name = players::safeStyleFileName(placed.file->name);
        ByteVector record(formats::kCompactRecordSize, 0);
        std::copy_n(name.begin(), std::min(name.size(), kCompactPadNameSize), record.begin());
        record[18] = kind;
        record[19] = placed.bankNumber.value_or(templateBank);
        record[20] = static_cast<std::uint8_t>(slot);
        bank.emplace_back(SharedBytes(std::move(record)), SharedBytes(formats::packKorfChunk(templatePad, payload)));
        run.report.convertedPads.push_back(placed.label + " → " + placed.bankFile + "/" + std::to_string(slot + 1) +
                                           " " + inQuotes(name));
    });

    for (const auto& [bankPath, entries] : banks)
        if (!entries.empty())
            run.output.fileBytes[bankPath] = SharedBytes(formats::newKorfBank(entries));
}

// Over the template set's files of that folder and extension, in list order, the first that `take` accepts.
template <typename Result, typename Take>
std::optional<Result> firstTemplateFile(const formats::SetDocument& templateSet, const KindRules& rules, Take take)
{
    for (const formats::SetFileRef& file : templateSet.files) {
        if (!isFileOf(file, rules))
            continue;
        const std::optional<SharedBytes> bytes = fileBytesOf(templateSet, file.relativePath);
        if (!bytes)
            continue;
        if (std::optional<Result> result = take(*bytes))
            return result;
    }
    return std::nullopt;
}

bool hasParentSegment(const fs::path& path)
{
    return std::any_of(path.begin(), path.end(), [](const fs::path& segment) { return segment == ".."; });
}

// The bank route on the template found for the kind.
void convertBankFilesOn(const KstBankRun& run, const std::vector<KstFileRef>& files, KstBankKind kind,
                        const std::optional<TemplateBank>& model, const KstContentConverter& convert)
{
    if (!model) {
        run.report.closingNotes.push_back(shell::translate(kNoTemplateBankText, noTemplateBankParams(kind)));
        return;
    }

    std::map<std::string, formats::KorfContainer> banks;
    TemplatePayload templatePayload(model->entry);
    std::vector<std::string>& reportList = reportListOf(run.report, kind);
    forEachPlacedFile(run, files, kind, [&](const PlacedFile& placed, const std::string& bankPath) {
        formats::KorfContainer& bank = banks.try_emplace(bankPath, emptyBankLike(model->container)).first->second;
        const std::optional<int> slot = firstFreeSlot(bank);
        if (!slot)
            throw noFreeSlot(bankPath);
        const ByteVector payload = convert(readKstFileRefBytes(run.kst, *placed.file), templatePayload.get());

        const std::string name =
            kind == KstBankKind::keyboardSets ? keyboardSetName(placed.file->name) : placed.file->name;
        KorfEntry entry = model->entry.withPayload(payload).withName(players::safeStyleFileName(name));
        if (formats::korfRecordSlot(entry.record) != *slot || placed.bankNumber)
            entry.record = formats::patchKorfRecord(entry.record, placed.bankNumber, static_cast<std::uint8_t>(*slot));
        merge::putStyleAtSlot(bank, formats::KorfItem{{entry}}, *slot);
        reportList.push_back(placed.label + " → " + placed.bankFile + "/" + std::to_string(*slot + 1) + " " +
                             inQuotes(formats::korfRecordName(entry.record)));
    });

    for (const auto& [bankPath, bank] : banks)
        if (!bank.items.empty())
            run.output.fileBytes[bankPath] = SharedBytes(bank.encode());
}

} // namespace

std::optional<TemplateBank> findTemplateBank(const formats::SetDocument& templateSet, std::string_view folder,
                                             std::string_view extension)
{
    return firstTemplateFile<TemplateBank>(
        templateSet, {folder, extension, {}}, [](const SharedBytes& bytes) -> std::optional<TemplateBank> {
            formats::KorfContainer container;
            try {
                container = formats::readKorfContainer(bytes);
            }
            catch (const formats::KorgFormatException&) {
                return std::nullopt;
            }
            if (container.fromCompactDirectory || container.items.empty() || container.items[0].entries.empty())
                return std::nullopt;
            KorfEntry first = container.items[0].entries[0];
            return TemplateBank{std::move(container), std::move(first)};
        });
}

std::optional<formats::KorfListingEntry> findCompactTemplatePad(const formats::SetDocument& templateSet)
{
    return firstTemplateFile<KorfEntry>(
        templateSet, rulesOf(KstBankKind::pads), [](const SharedBytes& bytes) -> std::optional<KorfEntry> {
            const std::optional<formats::KorfListing> listing = tryReadKorfListing(bytes);
            if (!listing || listing->directoryKind != formats::kCompactDirectory || listing->entries.empty())
                return std::nullopt;
            return listing->entries.front();
        });
}

bool templateHoldsBankFor(const formats::SetDocument& templateSet, KstBankKind kind)
{
    const KindRules rules = rulesOf(kind);
    if (findTemplateBank(templateSet, rules.folder, rules.extension))
        return true;
    return kind == KstBankKind::pads && findCompactTemplatePad(templateSet).has_value();
}

shell::TextParams noTemplateBankParams(KstBankKind kind)
{
    const KindRules rules = rulesOf(kind);
    return {{"k", std::string(rules.label)}, {"f", std::string(rules.folder)}};
}

formats::SharedBytes readKstFileRefBytes(const formats::KstDocument& kst, const formats::KstFileRef& file)
{
    // Only the writer marks a file as lying in its own work folder, and always by an absolute path; every other
    // path comes from the set and is read below its folder or not at all.
    if (file.inWorkFolder) {
        const fs::path path = fs::u8path(file.relativePath);
        if (path.is_absolute() && !hasParentSegment(path))
            return formats::readFileBytes(path);
    }
    return readKstSetFile(kst, file.relativePath);
}

void convertKstBankFiles(const KstBankRun& run, const std::vector<formats::KstFileRef>& files, KstBankKind kind,
                         const KstContentConverter& convert)
{
    if (files.empty())
        return;
    const KindRules rules = rulesOf(kind);
    convertBankFilesOn(run, files, kind, findTemplateBank(run.templateSet, rules.folder, rules.extension), convert);
}

void convertKstPadsAndKeyboardSets(const formats::KstDocument& kst, const formats::SetDocument& templateSet,
                                   formats::SetDocument& output, SetConversionReport& report,
                                   const std::optional<Pa4xPlacement>& placement,
                                   const std::map<formats::SoundAddress, formats::SoundAddress>& soundMap)
{
    const KstBankRun run{kst, templateSet, output, report, placement};

    const KstContentConverter padConverter = [&soundMap](formats::ByteView archive, formats::ByteView payload) {
        return convertKstPadToPa4x(archive, payload, soundMap);
    };
    if (!kst.padFiles.empty()) {
        const KindRules pads = rulesOf(KstBankKind::pads);
        const std::optional<TemplateBank> padBank = findTemplateBank(templateSet, pads.folder, pads.extension);
        std::optional<KorfEntry> compactTemplate;
        if (!padBank)
            compactTemplate = findCompactTemplatePad(templateSet);
        if (compactTemplate)
            convertPadsToCompactBanks(run, kst.padFiles, *compactTemplate, padConverter);
        else
            convertBankFilesOn(run, kst.padFiles, KstBankKind::pads, padBank, padConverter);
    }

    convertKstBankFiles(run, kst.keyboardSetFiles, KstBankKind::keyboardSets,
                        [&soundMap](formats::ByteView archive, formats::ByteView payload) {
                            return convertKstKeyboardSetToPa4x(archive, payload, soundMap);
                        });
}

} // namespace brovane::convert
