#include "app/merge/style_bank_ops.h"

#include "app/formats/korf_record.h"
#include "app/merge/set_relative_path.h"
#include "app/shell/text_helpers.h"

#include <algorithm>
#include <stdexcept>

namespace brovane::merge {

using formats::KorfContainer;
using formats::KorfItem;
using formats::SetDocument;
using formats::StyleBank;

namespace {

using shell::upperAscii;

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

StyleBank& bankFor(SetDocument& document, std::string_view key)
{
    if (StyleBank* found = findBank(document, key))
        return *found;
    if (!isSafeFileName(key))
        throw std::invalid_argument("Emër banke i pavlefshëm: " + std::string(key));
    KorfContainer container = formats::emptyKorfContainer();
    for (const StyleBank& bank : document.banks) {
        if (bank.file.fromCompactDirectory) {
            container.rootTag = bank.file.rootTag;
            container.header = bank.file.header;
            container.directoryHead = bank.file.directoryHead;
            container.indexHead = bank.file.indexHead;
            container.fromCompactDirectory = true;
            break;
        }
    }
    document.banks.push_back(StyleBank{std::string(key), std::move(container), true});
    std::stable_sort(document.banks.begin(), document.banks.end(),
                     [](const StyleBank& a, const StyleBank& b) { return a.key < b.key; });
    return *findBank(document, key);
}

std::vector<const KorfItem*> allStyles(const SetDocument& document)
{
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
            index[fingerprint->hash].emplace_back(formats::SlotRef{bank.key, style.slot()}, std::move(fingerprint));
        }
    }
    return index;
}

bool sameContent(const formats::StyleFingerprint& a, const formats::StyleFingerprint& b)
{
    if (a.hash != b.hash)
        return false;
    if (a.style && b.style)
        return formats::bytesEqual(a.style->dataPayload, b.style->dataPayload) &&
               formats::bytesEqual(a.style->settingsPayload, b.style->settingsPayload);
    if (a.style || b.style)
        return false;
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
    KorfItem placed;
    placed.entries.reserve(style.entries.size());
    for (const auto& entry : style.entries)
        placed.entries.push_back(entry.withSlot(static_cast<std::uint8_t>(slot)));
    return placed;
}

void putStyleAtSlot(KorfContainer& container, const KorfItem& style, int slot)
{
    removeSlot(container, slot);
    container.items.push_back(styleAtSlot(style, slot));
    std::stable_sort(container.items.begin(), container.items.end(),
                     [](const KorfItem& a, const KorfItem& b) { return a.slot() < b.slot(); });
}

void removeSlot(KorfContainer& container, int slot)
{
    std::erase_if(container.items, [slot](const KorfItem& item) { return item.slot() == slot; });
}

std::string styleName(const KorfItem& style)
{
    return style.entries.empty() ? std::string() : formats::korfEntryName(style.entries.front());
}

} // namespace brovane::merge
