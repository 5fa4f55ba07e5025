#include "app/merge/style_bank_ops.h"

#include "app/formats/bank_tables.h"
#include "app/formats/korf_container.h"
#include "app/formats/korf_record.h"
#include "app/merge/set_relative_path.h"
#include "app/shell/text_helpers.h"
#include "app/shell/translate.h"
#include "app/shell/user_error.h"
#include "app/style_ops/style_templates.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <stdexcept>

namespace brovane::merge {

using formats::KorfContainer;
using formats::KorfItem;
using formats::SetDocument;
using formats::StyleBank;

namespace {

using shell::upperAscii;

constexpr const char* kInvalidBankName = "Emër banke i pavlefshëm: {bank}";
constexpr const char* kKeptFile =
    "{bank} e setit nuk lexohet si bankë stilesh; mbetet siç është dhe asgjë nuk vendoset aty.";

// Both types are named by the caller, so one body serves the const and the mutable overload. The
// first match in list order wins.
template <typename Document, typename Bank> Bank* findIn(Document& document, std::string_view key)
{
    const std::string wanted = upperAscii(key);
    for (Bank& bank : document.banks)
        if (upperAscii(bank.key) == wanted)
            return &bank;
    return nullptr;
}

} // namespace

StyleBank* findBank(SetDocument& document, std::string_view key)
{
    return findIn<SetDocument, StyleBank>(document, key);
}

const StyleBank* findBank(const SetDocument& document, std::string_view key)
{
    return findIn<const SetDocument, const StyleBank>(document, key);
}

// The key is joined to the style folder, when the set has one, and both sides go through pathKey
// so that they are compared in the same form.
bool keptFileAt(const SetDocument& document, std::string_view key)
{
    const std::string path =
        document.styleFolderName.empty() ? std::string(key) : document.styleFolderName + "/" + std::string(key);
    return std::any_of(document.files.begin(), document.files.end(), [&path](const formats::SetFileRef& file) {
        return formats::pathKey(file.relativePath) == formats::pathKey(path);
    });
}

std::string keptFileText(std::string_view key)
{
    return shell::translate(kKeptFile, {{"bank", std::string(key)}});
}

std::string newBankKey(const SetDocument& document)
{
    for (int n = 1; n <= 99; ++n) {
        const std::string key = std::string("USER") + (n < 10 ? "0" : "") + std::to_string(n) + ".STY";
        if (findBank(document, key) == nullptr && !keptFileAt(document, key))
            return key;
    }
    throw shell::UserError("S'ka emër të lirë banke për stilin e ri");
}

StyleBank& bankFor(SetDocument& document, std::string_view key)
{
    if (StyleBank* found = findBank(document, key))
        return *found;
    if (!isSafeFileName(key))
        throw shell::UserError(kInvalidBankName, {{"bank", std::string(key)}});
    // A new bank there would be written over the file, which the set keeps byte for byte.
    if (keptFileAt(document, key))
        throw shell::UserError(kKeptFile, {{"bank", std::string(key)}});
    KorfContainer container = formats::emptyKorfContainer();
    if (newBanksAreCompact(document)) {
        const auto compact = std::find_if(document.banks.begin(), document.banks.end(),
                                          [](const StyleBank& bank) { return bank.file.fromCompactDirectory; });
        const KorfContainer heads = compact != document.banks.end()
                                        ? compact->file
                                        : formats::readKorfContainer(formats::SharedBytes(formats::newKorfBank({})));
        container.rootTag = heads.rootTag;
        container.header = heads.header;
        container.directoryHead = heads.directoryHead;
        container.indexHead = heads.indexHead;
        container.fromCompactDirectory = true;
    }
    document.banks.push_back(StyleBank{std::string(key), std::move(container), true});
    std::stable_sort(document.banks.begin(), document.banks.end(),
                     [](const StyleBank& a, const StyleBank& b) { return a.key < b.key; });
    return *findBank(document, key);
}

std::vector<const KorfItem*> allStyles(const SetDocument& document)
{
    // The pointers refer to items inside the banks; use them before any edit that inserts, removes
    // or sorts items.
    std::vector<const KorfItem*> styles;
    for (const StyleBank& bank : document.banks)
        for (const KorfItem& style : bank.file.items)
            styles.push_back(&style);
    return styles;
}

bool hasCompactBank(const SetDocument& document)
{
    return std::any_of(document.banks.begin(), document.banks.end(),
                       [](const StyleBank& bank) { return bank.file.fromCompactDirectory; });
}

namespace {

// The directory kind of a Korg file of the set: its staged bytes, else the file it was staged from, else the file
// below the set's folder (as its head read when the set was opened, when it was); none when it cannot be read or is
// no Korg bank.
std::optional<std::uint16_t> directoryKindOf(const SetDocument& document, const formats::SetFileRef& file)
{
    constexpr std::size_t kHeadBytes = 64;
    // Staged bytes come first because they stand for the file's current content. The view is cut
    // to the smaller of its size and 64 bytes, so a shorter file is passed whole.
    for (const auto& [path, bytes] : document.fileBytes)
        if (formats::pathKey(path) == formats::pathKey(file.relativePath))
            return formats::korfDirectoryKindOfHead(bytes.view().first(std::min(bytes.size(), kHeadBytes)));
    std::optional<std::filesystem::path> disk;
    for (const auto& [path, source] : document.fileSources)
        if (formats::pathKey(path) == formats::pathKey(file.relativePath))
            disk = source;
    // The head recorded at opening is used when no staged source was found, which saves reading
    // the disk again. A staged source skips this step, since the recorded head describes the file
    // in the set's folder.
    if (!disk && document.path && file.headRead)
        return file.directoryKind;
    if (!disk && document.path && file.isKorf)
        disk = *document.path / file.relativePath;
    if (!disk)
        return std::nullopt;
    std::ifstream in(*disk, std::ios::binary);
    formats::ByteVector head(kHeadBytes);
    in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
    // A short file sets the stream's fail state but still reports what it read, and a file that
    // did not open reports 0. Trimming to that count keeps the zero filler of the buffer out of
    // the check.
    head.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    return formats::korfDirectoryKindOfHead(head);
}

} // namespace

bool newBanksAreCompact(const SetDocument& document)
{
    if (!document.banks.empty())
        return hasCompactBank(document);
    // A file whose kind could not be found yields an empty optional, which does not equal the
    // compact kind and so does not count.
    return std::any_of(document.files.begin(), document.files.end(), [&document](const formats::SetFileRef& file) {
        return directoryKindOf(document, file) == formats::kCompactDirectory;
    });
}

KorfItem newStyleTemplateFor(const SetDocument& document, std::string_view key)
{
    const StyleBank* target = findBank(document, key);
    const bool compact = target != nullptr ? target->file.fromCompactDirectory : newBanksAreCompact(document);
    // Empty banks of the right kind are passed over, so the search may end in a different bank
    // than the target. The style is returned as a copy.
    for (const StyleBank& bank : document.banks)
        if (bank.file.fromCompactDirectory == compact && !bank.file.items.empty())
            return bank.file.items.front();
    return compact ? style_ops::newStyleTemplateV5() : style_ops::newStyleTemplateV4();
}

std::optional<int> bankNumberFor(const KorfContainer& container, std::string_view fileName)
{
    const std::optional<int> named = formats::bankNumberOfFile(fileName);
    // Votes are counted per record, not per style, and a record whose number reads as negative has
    // no vote.
    std::map<int, int> counts;
    for (const KorfItem& style : container.items)
        for (const formats::KorfEntry& entry : style.entries)
            if (const int number = formats::korfRecordBank(entry.record.view()); number >= 0)
                ++counts[number];
    if (counts.empty())
        return named ? named : formats::userPcgBank(fileName);
    // The map is ordered, so the first of the tied is the lowest.
    const auto most = std::max_element(counts.begin(), counts.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; });
    // With two records of 20 and two of 21, a file name that gives 21 wins the tie. If the name
    // gives 30, or 21 has one record fewer, the result is 20.
    if (named && counts.contains(*named) && counts.at(*named) == most->second)
        return named;
    return most->first;
}

std::optional<int> bankNumberFor(const StyleBank& bank)
{
    return bankNumberFor(bank.file, bank.key);
}

namespace {

// The numbers the other style banks of the set hold: their records' and the number each takes.
std::map<int, std::vector<std::string>> numbersHeldBesides(const SetDocument& document, std::string_view key)
{
    std::map<int, std::vector<std::string>> held;
    const std::string own = upperAscii(key);
    for (const StyleBank& other : document.banks) {
        if (upperAscii(other.key) == own)
            continue;
        // Collecting into a set first lists a bank once under a number, however many of its
        // records carry it. Minority numbers count too: records 20, 20 and 25 make the bank a
        // holder of both 20 and 25.
        std::set<int> numbers;
        for (const KorfItem& style : other.file.items)
            for (const formats::KorfEntry& entry : style.entries)
                numbers.insert(formats::korfRecordBank(entry.record.view()));
        // This matters for a bank without records, which holds the number its file name gives.
        if (const std::optional<int> number = bankNumberFor(other))
            numbers.insert(*number);
        for (const int number : numbers)
            held[number].push_back(other.key);
    }
    return held;
}

} // namespace

std::vector<std::string> sharedTableNumberHolders(const SetDocument& document, std::string_view key)
{
    // A key that is not a style bank's name is turned away first, since bankNumberOfFile is also
    // applied to other kinds of file here.
    const std::optional<int> named = formats::isStyleBankFileName(key) ? formats::bankNumberOfFile(key) : std::nullopt;
    if (!named)
        return {};
    const auto held = numbersHeldBesides(document, key);
    const auto found = held.find(*named);
    return found == held.end() ? std::vector<std::string>{} : found->second;
}

std::optional<int> newStyleBankNumber(const SetDocument& document, std::string_view key)
{
    if (!formats::isStyleBankFileName(key))
        return std::nullopt;
    if (const std::optional<int> named = formats::bankNumberOfFile(key))
        return named;
    const auto held = numbersHeldBesides(document, key);
    // The search stops at 0xFF because the number is stored in one byte of the record. If 17 is
    // held and 18 belongs to the table, 19 is tried next. Nothing is reserved: the number is
    // worked out again on each call, and it counts as held once a record in a bank carries it.
    for (int number = kFirstUserStyleBankNumber; number <= 0xFF; ++number)
        if (!held.contains(number) && !formats::isTableStyleBankNumber(number))
            return number;
    return std::nullopt;
}

std::optional<int> bankNumberIn(const SetDocument& document, const StyleBank& bank)
{
    // Records outrank the name: a bank whose records say 30 goes on giving 30, even if its file
    // name would now give another number.
    if (!bank.file.items.empty())
        return bankNumberFor(bank);
    return newStyleBankNumber(document, bank.key);
}

std::map<int, std::vector<std::string>> styleBanksByNumber(const SetDocument& document)
{
    // A bank appears once here, under its prevailing number, and banks without styles are left
    // out. That is narrower than numbersHeldBesides, which also counts stray records and empty
    // banks.
    std::map<int, std::vector<std::string>> holders;
    for (const StyleBank& bank : document.banks)
        if (!bank.file.items.empty())
            if (const std::optional<int> number = bankNumberFor(bank))
                holders[*number].push_back(bank.key);
    return holders;
}

std::vector<std::string> styleBankNumberClashes(const SetDocument& document)
{
    std::vector<std::string> clashes;
    // Two banks numbered 23 give one line such as "23: FAVORITE04.STY, USER07.STY". The map puts
    // the lines in ascending order of number.
    for (const auto& [number, keys] : styleBanksByNumber(document))
        if (keys.size() > 1)
            clashes.push_back(std::to_string(number) + ": " + shell::joined(keys, ", "));
    return clashes;
}

std::string invalidBankNameText(std::string_view key)
{
    return shell::translate(kInvalidBankName, {{"bank", std::string(key)}});
}

namespace {

// Shared by the two checks below, which differ in the expected number and in the records they
// excuse. Without an expected number there is nothing to compare with, and the result is empty.
std::vector<BankNumberDisagreement> recordsNotNumbered(const KorfContainer& container, std::string_view fileName,
                                                       std::optional<int> number,
                                                       const std::function<bool(const formats::KorfEntry&)>& exempt)
{
    std::vector<BankNumberDisagreement> found;
    if (!number)
        return found;
    for (const KorfItem& item : container.items)
        for (const formats::KorfEntry& entry : item.entries) {
            const int own = formats::korfRecordBank(entry.record.view());
            // The exemption is asked for disagreeing records alone, which spares
            // misnumberedRecords a copy of each matching record. A record with a negative number
            // is reported like any other mismatch.
            if (own == *number || exempt(entry))
                continue;
            // Slots count from 0 but labels from 1, so slot 2 of USER01.STY is labelled
            // "USER01.STY/3" followed by the quoted name.
            found.push_back({std::string(fileName) + "/" + std::to_string(item.slot() + 1) + " \"" +
                                 formats::korfEntryName(entry) + "\"",
                             own, *number});
        }
    return found;
}

std::vector<std::string> textsOf(const std::vector<BankNumberDisagreement>& found)
{
    std::vector<std::string> texts;
    texts.reserve(found.size());
    for (const BankNumberDisagreement& d : found)
        texts.push_back(d.text());
    return texts;
}

} // namespace

std::string BankNumberDisagreement::text() const
{
    return label + ": banka " + std::to_string(own) + " në vend të " + std::to_string(expected);
}

std::vector<BankNumberDisagreement> bankNumberDisagreementsOf(const KorfContainer& container, std::string_view fileName)
{
    // The expected number comes from the same records, so it is the minority that gets reported:
    // with 20, 20 and 21, the record of 21.
    return recordsNotNumbered(container, fileName, bankNumberFor(container, fileName),
                              [](const formats::KorfEntry&) { return false; });
}

std::vector<std::string> bankNumberDisagreements(const KorfContainer& container, std::string_view fileName)
{
    return textsOf(bankNumberDisagreementsOf(container, fileName));
}

std::vector<std::string> misnumberedRecords(const KorfContainer* before, const KorfContainer& written,
                                            std::string_view fileName)
{
    // Records are matched by their bytes, wherever they stand in the written bank. Since a record
    // also carries its slot, an old disagreeing record that moved to another slot no longer
    // matches and is reported.
    std::set<formats::ByteVector> kept;
    if (before)
        for (const KorfItem& item : before->items)
            for (const formats::KorfEntry& entry : item.entries)
                kept.insert(entry.record.toVector());
    // Taking the number from the earlier bank keeps newly written records from outvoting it. If it
    // held 20 once and the written bank has 20, 21 and 21, the expected number stays 20 and both
    // records of 21 are reported. A null `before` leaves the decision to the file name.
    std::optional<int> number = bankNumberFor(before ? *before : KorfContainer{}, fileName);
    if (!number)
        number = bankNumberFor(written, fileName);
    return textsOf(recordsNotNumbered(written, fileName, number, [&kept](const formats::KorfEntry& entry) {
        return kept.contains(entry.record.toVector());
    }));
}

std::set<formats::SoundAddress> styleSoundAddresses(const SetDocument& document, StyleMarks& marks)
{
    std::set<formats::SoundAddress> addresses;
    for (const KorfItem* style : allStyles(document)) {
        const auto fingerprint = marks.fingerprint(*style);
        addresses.insert(fingerprint->soundAddresses().begin(), fingerprint->soundAddresses().end());
    }
    return addresses;
}

FingerprintIndex stylesByFingerprint(const SetDocument& document, StyleMarks& marks)
{
    FingerprintIndex index;
    for (const StyleBank& bank : document.banks) {
        for (const KorfItem& style : bank.file.items) {
            auto fingerprint = marks.fingerprint(style);
            // The hash is read before emplace_back takes over the pointer. Styles under one hash
            // are candidates for being equal; sameContent settles it.
            index[fingerprint->hash].emplace_back(formats::SlotRef{bank.key, style.slot()}, std::move(fingerprint));
        }
    }
    return index;
}

bool sameContent(const formats::StyleFingerprint& a, const formats::StyleFingerprint& b)
{
    if (a.hash != b.hash)
        return false;
    // Payloads are compared without the directory records, so the same style in another slot or
    // under another bank number still counts as equal.
    if (a.style && b.style)
        return formats::bytesEqual(a.style->dataPayload, b.style->dataPayload) &&
               formats::bytesEqual(a.style->settingsPayload, b.style->settingsPayload);
    // One style parsed and the other not: there is no common form to compare, so they count as
    // different.
    if (a.style || b.style)
        return false;
    // The fingerprint does not keep its item alive. If either item is gone the chunks can't be
    // compared, and the answer is false instead of a guess based on the hash.
    const auto left = a.item.lock();
    const auto right = b.item.lock();
    if (!left || !right || left->entries.size() != right->entries.size())
        return false;
    for (std::size_t i = 0; i < left->entries.size(); ++i)
        if (!formats::bytesEqual(left->entries[i].chunk, right->entries[i].chunk))
            return false;
    return true;
}

KorfItem styleAtSlot(const KorfItem& style, int slot)
{
    // Without a bank number, each record keeps the one it has.
    return styleAtPlace(style, std::nullopt, slot);
}

KorfItem styleAtPlace(const KorfItem& style, std::optional<int> bank, int slot)
{
    KorfItem placed;
    placed.entries.reserve(style.entries.size());
    for (const auto& entry : style.entries) {
        const formats::ByteView record = entry.record.view();
        // A record that already has the right bank number needs its slot set and nothing more.
        // Otherwise the record is rebuilt with both values while the chunk is passed on unchanged:
        // moving from bank 20, slot 5 to bank 23, slot 2 changes the record alone. Bank and slot
        // are narrowed to one byte, so callers must pass values from 0 to 255.
        const bool bankHeld = !bank || formats::korfRecordBank(record) == *bank;
        if (bankHeld) {
            placed.entries.push_back(entry.withSlot(static_cast<std::uint8_t>(slot)));
            continue;
        }
        placed.entries.push_back(
            formats::KorfEntry{formats::SharedBytes(formats::patchKorfRecord(record, static_cast<std::uint8_t>(*bank),
                                                                             static_cast<std::uint8_t>(slot))),
                               entry.chunk});
    }
    return placed;
}

void putStyleAtPlace(KorfContainer& container, const KorfItem& style, std::optional<int> bank, int slot)
{
    // Built before the slot is emptied: the style may be the very item that holds it.
    KorfItem placed = styleAtPlace(style, bank, slot);
    // From here on `style` may refer to an erased or shifted item, so the code below works with
    // `placed` alone.
    removeSlot(container, slot);
    // Reading an item's slot parses its record: a bank kept in slot order takes the style at its place, and only a
    // bank out of order is sorted whole.
    const auto bySlot = [](const KorfItem& a, const KorfItem& b) { return a.slot() < b.slot(); };
    if (std::is_sorted(container.items.begin(), container.items.end(), bySlot)) {
        // With slots 0, 3 and 7, a style for slot 5 goes in before 7. When no slot is higher, the
        // search gives the end and the style is appended.
        const auto at = std::find_if(container.items.begin(), container.items.end(),
                                     [slot](const KorfItem& item) { return item.slot() > slot; });
        container.items.insert(at, std::move(placed));
        return;
    }
    container.items.push_back(std::move(placed));
    std::stable_sort(container.items.begin(), container.items.end(), bySlot);
}

void putStyleAtSlot(KorfContainer& container, const KorfItem& style, int slot)
{
    putStyleAtPlace(container, style, std::nullopt, slot);
}

void putStyleInBank(const SetDocument& document, StyleBank& bank, const KorfItem& style, int slot)
{
    // The number is worked out as an argument, before the other overload empties the slot. If the
    // bank's sole style is being replaced, its records can still be read at this point.
    putStyleInBank(bank, style, slot, bankNumberIn(document, bank));
}

void putStyleInBank(StyleBank& bank, const KorfItem& style, int slot, std::optional<int> heldNumber)
{
    if (!heldNumber)
        throw shell::UserError(kInvalidBankName, {{"bank", bank.key}});
    putStyleAtPlace(bank.file, style, heldNumber, slot);
}

void removeSlot(KorfContainer& container, int slot)
{
    // Removes every item that reports the slot, duplicates included, and does nothing when the
    // slot is empty.
    std::erase_if(container.items, [slot](const KorfItem& item) { return item.slot() == slot; });
}

std::string styleName(const KorfItem& style)
{
    // A style without entries has no record to take a name from and gets an empty one.
    return style.entries.empty() ? std::string() : formats::korfEntryName(style.entries.front());
}

} // namespace brovane::merge
