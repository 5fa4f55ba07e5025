#include "app/convert/kst_pad_to_pa4x.h"

#include "app/convert/kst_pads_keyboard_sets_to_pa4x.h"
#include "app/convert/kst_set_files.h"
#include "app/convert/pad_conversion.h"
#include "app/formats/korg_format_exception.h"
#include "app/formats/kst_archive.h"
#include "app/formats/pad_layout.h"
#include "app/style_ops/editor_tracks.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace brovane::convert {

using formats::ByteVector;
using formats::ByteView;
using formats::ChunkRef;
using formats::KorgFormatException;

namespace {

constexpr std::uint16_t kPadRoot = formats::kPadRootChunk;
constexpr std::uint16_t kPatternSection = formats::kPadTrackChunk;
constexpr std::uint16_t kPatternHead = formats::kPadTrackHeadChunk;
constexpr std::uint16_t kElement = formats::kPadSoundChunk;
constexpr std::uint16_t kTrackSettings = formats::kPadSoundBodyChunk;
constexpr std::uint16_t kChordVariation = formats::kPadChordVariationChunk;
// Chunk offsets of the Sound in a track settings chunk: body bytes 1, 2 and 3.
constexpr std::size_t kSettingsMsb = 9;
constexpr std::int64_t kMaxPadLength = 65535;

void putBe32(ByteVector& out, std::size_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>((value >> shift) & 0xFF));
}

// The chunk that starts at the parent's body, which must end inside the parent.
ChunkRef firstInnerChunk(const ChunkRef& parent)
{
    const ChunkRef inner(parent.source(), parent.bodyOffset());
    if (inner.end() > parent.end())
        throw KorgFormatException("Chunk overrun at " + std::to_string(inner.offset()),
                                  {"pad chunk", inner.offset(), {}});
    return inner;
}

std::int64_t eventChunkLength(const ChunkRef& chunk)
{
    return (std::int64_t{chunk.version()} << 8) | chunk.flags();
}

// The old event chunk's id, the pattern's length (its low 16 bits) as the attribute bytes, the encoded events.
ByteVector eventChunk(const ChunkRef& old, const formats::PatternData& pattern)
{
    const ByteVector body = formats::encodePatternEvents(pattern);
    ByteVector out(old.chunkBytes().begin(), old.chunkBytes().begin() + 2);
    out.push_back(static_cast<std::uint8_t>((pattern.length >> 8) & 0xFF));
    out.push_back(static_cast<std::uint8_t>(pattern.length & 0xFF));
    putBe32(out, body.size());
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

ByteView between(ByteView bytes, std::size_t from, std::size_t to)
{
    return bytes.subspan(from, to - from);
}

ByteVector rebuildPatternSection(const ChunkRef& section, const formats::PatternData& pattern)
{
    std::vector<ByteVector> owned;
    std::vector<ByteView> blocks;
    bool rebuilt = false;
    for (const ChunkRef& child : section.children()) {
        if (child.id() == kPatternHead || rebuilt) {
            blocks.push_back(child.chunkBytes());
            continue;
        }
        rebuilt = true;
        const ChunkRef events = firstInnerChunk(child);
        const ByteVector fresh = eventChunk(events, pattern);
        owned.push_back(assembleChunk(child, {fresh, between(child.source(), events.end(), child.end())}));
        blocks.push_back(owned.back());
    }
    return assembleChunk(section, blocks);
}

// A chord variation with track references takes the new length: every event at or after the smaller of its old
// length and the new one moves to the new length, order kept, so the end marker stays last.
ByteVector retimedChordVariation(const ChunkRef& variation, std::int64_t length)
{
    const ChunkRef meta = firstInnerChunk(variation);
    const ByteView rest = between(variation.source(), meta.end(), variation.end());
    if (rest.empty() || rest[0] == 0)
        return ByteVector(variation.chunkBytes().begin(), variation.chunkBytes().end());
    const std::int64_t oldLength = eventChunkLength(meta);
    formats::PatternData events = formats::parseStyleEventStream(oldLength, meta.body());
    const std::int64_t cut = std::min(oldLength, length);
    for (formats::PatternEvent& event : events.events)
        if (event.tick >= cut)
            event.tick = length;
    events.length = length;
    return assembleChunk(variation, {eventChunk(meta, events), rest});
}

ByteVector rebuildElement(const ChunkRef& element, std::int64_t length,
                          const std::optional<formats::SoundAddress>& sound)
{
    std::vector<ByteVector> owned;
    std::vector<ByteView> blocks;
    for (const ChunkRef& child : element.children()) {
        if (child.id() == kTrackSettings) {
            ByteVector copy(child.chunkBytes().begin(), child.chunkBytes().end());
            if (sound) {
                if (copy.size() < kSettingsMsb + 3)
                    throw KorgFormatException("Chunk overrun at " + std::to_string(child.offset()),
                                              {"pad track settings", child.offset(), {}});
                copy[kSettingsMsb] = static_cast<std::uint8_t>(sound->msb);
                copy[kSettingsMsb + 1] = static_cast<std::uint8_t>(sound->lsb);
                copy[kSettingsMsb + 2] = static_cast<std::uint8_t>(sound->program);
            }
            owned.push_back(std::move(copy));
        }
        else if (child.id() == kChordVariation) {
            owned.push_back(retimedChordVariation(child, length));
        }
        else {
            owned.emplace_back(child.chunkBytes().begin(), child.chunkBytes().end());
        }
    }
    for (const ByteVector& block : owned)
        blocks.push_back(block);
    return assembleChunk(element, blocks);
}

// The template's tracks; none when it has no pattern section or no pattern in it.
std::vector<formats::PatternData> templateTracks(ByteView templatePayload)
{
    try {
        return readPa4xPadTracks(templatePayload);
    }
    catch (const KorgFormatException& e) {
        if (e.message() == "Pad-i s'ka pattern")
            return {};
        throw;
    }
}

std::int64_t greatestTick(const formats::MidiFile& file)
{
    std::int64_t greatest = 0;
    for (const formats::MidiTrack& track : file.tracks)
        for (const formats::MidiEvent& event : track.events)
            greatest = std::max(greatest, event.tick);
    return greatest;
}

} // namespace

ByteVector assembleChunk(const ChunkRef& old, const std::vector<ByteView>& blocks)
{
    std::size_t total = 0;
    for (const ByteView block : blocks)
        total += block.size();
    ByteVector out(old.chunkBytes().begin(), old.chunkBytes().begin() + 4);
    out.reserve(8 + total);
    putBe32(out, total);
    for (const ByteView block : blocks)
        out.insert(out.end(), block.begin(), block.end());
    return out;
}

std::optional<formats::SoundAddress> midiSoundAddress(const formats::MidiFile& file)
{
    return formats::firstSoundSelection(file).address();
}

std::optional<formats::SoundAddress> kstPadSound(const formats::KstDocument& kst, const formats::KstFileRef& pad)
{
    try {
        const formats::SharedBytes bytes = readKstFileRefBytes(kst, pad);
        const formats::KstNode root = formats::parseKstArchive(bytes);
        const formats::KstNode* midi = root.child("Main.mid");
        if (!midi || midi->data.empty())
            return std::nullopt;
        return midiSoundAddress(formats::readMidiFile(midi->data.view()));
    }
    catch (const std::exception&) {
        return std::nullopt;
    }
}

ByteVector rebuildPa4xPad(ByteView templatePayload, const formats::PatternData& pattern,
                          const std::optional<formats::SoundAddress>& sound)
{
    const ChunkRef root(templatePayload, 0);
    if (root.id() != kPadRoot)
        throw KorgFormatException("Pad-i s'ka rrënjën 0105");
    const std::int64_t length = pattern.length;
    std::vector<ByteVector> owned;
    for (const ChunkRef& child : root.children()) {
        if (child.id() == kPatternSection)
            owned.push_back(rebuildPatternSection(child, pattern));
        else if (child.id() == kElement)
            owned.push_back(rebuildElement(child, length, sound));
        else
            owned.emplace_back(child.chunkBytes().begin(), child.chunkBytes().end());
    }
    ByteVector result = assembleChunk(root, std::vector<ByteView>(owned.begin(), owned.end()));
    const std::vector<formats::PatternData> readBack = readPa4xPadTracks(result);
    if (readBack.empty() || readBack.front().length != length)
        throw KorgFormatException("Pad-i nuk rilexohet njësoj");
    return result;
}

ByteVector convertKstPadToPa4x(ByteView archive, ByteView templatePayload, const formats::SoundAddressMap& soundMap)
{
    const formats::KstNode root = formats::parseKstArchive(archive);
    const formats::KstNode* main = root.child("Main.mid");
    if (!main || main->data.empty())
        throw KorgFormatException("Pad-i Pa5X s'ka Main.mid");
    const ByteVector midiBytes(main->data.view().begin(), main->data.view().end());
    const formats::MidiFile file = formats::readMidiFile(midiBytes);

    std::vector<style_ops::SmfTrackSummary> parts = style_ops::listSmfTracks(file);
    std::stable_sort(parts.begin(), parts.end(),
                     [](const auto& a, const auto& b) { return a.noteCount > b.noteCount; });
    const std::int64_t maxTick = greatestTick(file);

    const std::vector<formats::PatternData> tracks = templateTracks(templatePayload);
    if (tracks.empty())
        throw KorgFormatException("Shablloni i Pad-it s'ka pattern");

    std::int64_t length = tracks.front().length;
    if (maxTick > 0) {
        const double scaled = std::round(static_cast<double>(maxTick) * 384.0 / file.division);
        length = std::clamp(static_cast<std::int64_t>(scaled), std::int64_t{1}, kMaxPadLength);
    }

    formats::NoteClip clip;
    clip.length = length;
    if (!parts.empty())
        clip.notes = style_ops::smfTrackNotes(file, parts.front(), length);

    std::optional<formats::SoundAddress> sound = midiSoundAddress(file);
    if (sound)
        if (const auto mapped = soundMap.find(*sound); mapped != soundMap.end())
            sound = mapped->second;
    return rebuildPa4xPad(templatePayload, style_ops::patternFromEditorTrack(clip), sound);
}

} // namespace brovane::convert
