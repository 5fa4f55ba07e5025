#include "app/style_editor/style_pads.h"

#include "app/convert/pad_conversion.h"
#include "app/convert/style_pads.h"
#include "app/formats/chunk_sequence.h"
#include "app/formats/korf_container.h"
#include "app/formats/korf_record.h"
#include "app/formats/korg_format_exception.h"
#include "app/formats/pad_layout.h"
#include "app/formats/set_folder.h"
#include "app/formats/style_layout.h"
#include "app/shell/text_helpers.h"
#include "app/shell/user_error.h"
#include "app/style_ops/style_settings.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>

namespace brovane::style_editor {
namespace fs = std::filesystem;

namespace {

// Body offsets: the volume and pan of a pad assignment, and their copies in the 0x2400 chunk of a pad record.
constexpr std::size_t kVolume = 8;
constexpr std::size_t kPan = 9;
constexpr std::size_t kCopyVolume = 4;
constexpr std::size_t kCopyPan = 5;

bool isPadFile(const std::string& path)
{
    return shell::upperAscii(fs::path(path).extension().string()) == ".PAD";
}

void addBankPads(std::vector<SetPad>& pads, const std::string& file, const formats::SharedBytes& bytes)
{
    try {
        for (const formats::KorfEntry& entry : formats::readKorfListing(bytes).entries)
            if (!formats::korfEntryName(entry).empty())
                pads.push_back({file, entry});
    }
    catch (const std::exception&) {
        // A bank that does not read offers no pads.
    }
}

formats::SharedBytes readFileBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    formats::ByteVector bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return formats::SharedBytes(std::move(bytes));
}

} // namespace

std::string padChoiceKey(const SetPad& pad)
{
    return shell::upperAscii(fs::path(pad.file).filename().string()) + "#" +
           std::to_string(formats::korfRecordSlot(pad.entry.record.view()));
}

std::string padLabel(const SetPad& pad)
{
    return fs::path(pad.file).stem().string() + "/" +
           std::to_string(formats::korfRecordSlot(pad.entry.record.view()) + 1) + " " +
           formats::korfEntryName(pad.entry);
}

std::vector<SetPad> listSetPads(const formats::SetDocument& set)
{
    std::vector<SetPad> pads;
    std::set<std::string> staged;
    for (const auto& [path, bytes] : set.fileBytes) {
        if (!isPadFile(path))
            continue;
        staged.insert(shell::upperAscii(fs::path(path).lexically_normal().generic_string()));
        addBankPads(pads, path, bytes);
    }
    if (set.path)
        for (const formats::SetFileRef& file : set.files)
            if (isPadFile(file.relativePath) &&
                !staged.contains(shell::upperAscii(fs::path(file.relativePath).lexically_normal().generic_string())))
                addBankPads(pads, file.relativePath, readFileBytes(*set.path / file.relativePath));
    std::stable_sort(pads.begin(), pads.end(), [](const SetPad& a, const SetPad& b) {
        if (a.file != b.file)
            return a.file < b.file;
        return formats::korfRecordSlot(a.entry.record.view()) < formats::korfRecordSlot(b.entry.record.view());
    });
    return pads;
}

std::string stylePadChoice(int bank, int slot)
{
    if (bank == convert::kNoPadBank)
        return {};
    if (bank >= 20 && bank <= 29) {
        const int number = bank - 19;
        return std::string("USER") + (number < 10 ? "0" : "") + std::to_string(number) + ".PAD#" + std::to_string(slot);
    }
    return "F" + std::to_string(bank) + "#" + std::to_string(slot);
}

formats::KorfItem setStylePadMix(const formats::KorfItem& style, int pad, std::optional<int> volume,
                                 std::optional<int> pan)
{
    const formats::ByteVector before = style_ops::settingsBytes(style);
    formats::ByteVector settings = before;
    const std::vector<formats::ChunkRef> records = convert::styleSettingsRecords(settings, 0);
    if (pad < 0 || pad >= static_cast<int>(records.size()))
        throw shell::UserError("Ky stil s'ka këtë Pad.");
    const auto put = [&](std::size_t at, std::optional<int> value) {
        if (value && at < settings.size())
            settings[at] = static_cast<std::uint8_t>(std::clamp(*value, 0, 127));
    };
    const formats::ChunkRef& record = records[static_cast<std::size_t>(pad)];
    if (record.bodySize() <= kPan)
        throw shell::UserError("Ky stil s'ka këtë Pad.");
    put(record.bodyOffset() + kVolume, volume);
    put(record.bodyOffset() + kPan, pan);
    const std::vector<formats::ChunkRef> copies = convert::styleSettingsRecords(settings, 1);
    if (pad < static_cast<int>(copies.size()))
        if (const std::optional<formats::ChunkRef> mix =
                copies[static_cast<std::size_t>(pad)].findChild(formats::kStylePadMixCopyChunk);
            mix && mix->bodySize() > kCopyPan) {
            put(mix->bodyOffset() + kCopyVolume, volume);
            put(mix->bodyOffset() + kCopyPan, pan);
        }
    return style_ops::replaceStyleSettings(style, before, settings);
}

formats::ByteVector rewritePadPattern(formats::ByteView payload, const formats::PatternData& pattern)
{
    const formats::ChunkRef root(payload, 0);
    const std::optional<formats::ChunkRef> tracks = root.findChild(formats::kPadTrackChunk);
    if (!tracks)
        throw formats::KorgFormatException("Pad-i s'ka pattern");
    const std::vector<formats::ChunkRef> children = tracks->children();
    if (children.size() < 2)
        throw formats::KorgFormatException("Pad-i s'ka pattern");
    const formats::ChunkRef& track = children[1];
    const std::size_t at = track.bodyOffset();
    const formats::ChunkRef old(payload, at);
    if (pattern.length != formats::readBe16(payload.data() + at + 2))
        throw shell::UserError("Gjatësia e pattern-it të Pad-it nuk ndryshohet");
    const formats::ByteVector events = formats::encodePatternEvents(pattern);
    formats::ByteVector result(payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(at));
    result.insert(result.end(), payload.begin() + static_cast<std::ptrdiff_t>(at),
                  payload.begin() + static_cast<std::ptrdiff_t>(at + 4));
    result.resize(result.size() + 4);
    formats::writeBe32(result.data() + result.size() - 4, static_cast<std::uint32_t>(events.size()));
    result.insert(result.end(), events.begin(), events.end());
    result.insert(result.end(), payload.begin() + static_cast<std::ptrdiff_t>(old.end()), payload.end());
    const std::int64_t delta = static_cast<std::int64_t>(events.size()) - static_cast<std::int64_t>(old.bodySize());
    for (const std::size_t head : {root.offset(), tracks->offset(), track.offset()})
        formats::writeBe32(result.data() + head + 4,
                           static_cast<std::uint32_t>(formats::readBe32(result.data() + head + 4) + delta));
    const std::vector<formats::PatternData> back = convert::readPa4xPadTracks(result);
    if (back.empty() || formats::encodePatternEvents(back.front()) != events)
        throw formats::KorgFormatException("Pad-i nuk rilexohet njësoj");
    return result;
}

formats::ByteVector rewritePadBank(const formats::SharedBytes& bank, int slot, formats::ByteView payload)
{
    const formats::KorfListing listing = formats::readKorfListing(bank);
    const auto found = std::find_if(listing.entries.begin(), listing.entries.end(), [&](const formats::KorfEntry& e) {
        return formats::korfRecordSlot(e.record.view()) == slot;
    });
    if (found == listing.entries.end())
        throw std::logic_error("Pad-i nuk u gjet");
    const formats::KorfEntry rebuilt = found->withPayload(payload);
    formats::ByteVector result;
    if (!listing.entries.empty() && listing.entries.front().record.size() == 24) {
        result = formats::replaceKorfEntryChunk(bank, *found, rebuilt.chunk.view());
    }
    else {
        formats::KorfContainer container = formats::readKorfContainer(bank);
        formats::KorfItem* item = container.itemAtSlot(slot);
        if (item == nullptr || item->entries.empty())
            throw std::logic_error("Pad-i nuk u gjet");
        item->entries.front() = item->entries.front().withPayload(payload);
        result = container.encode();
    }
    if (formats::readKorfListing(formats::SharedBytes::copyOf(result)).entries.size() != listing.entries.size())
        throw std::logic_error("Banka e Pads nuk u rilexua njësoj");
    return result;
}

} // namespace brovane::style_editor
