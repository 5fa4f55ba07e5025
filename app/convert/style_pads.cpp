#include "app/convert/style_pads.h"

#include "app/convert/clip_midi.h"
#include "app/convert/file_name_rules.h"
#include "app/convert/kst_text.h"
#include "app/formats/korg_format_exception.h"
#include "app/formats/kst_xml.h"
#include "app/formats/midi_file.h"
#include "app/formats/set_style.h"
#include "app/formats/style_layout.h"
#include "app/shell/translate.h"
#include "app/style_ops/style_settings.h"

#include <algorithm>

namespace brovane::convert {

using formats::ChunkRef;

namespace {

constexpr std::uint16_t kStyleRecordChunk = formats::kStyleSettingsRecordChunk;
constexpr int kPadAssignmentKind = 0;
// Body bytes of a pad assignment record.
constexpr std::size_t kPadBank = 5;
constexpr std::size_t kPadSlot = 7;
constexpr std::size_t kPadVolume = 8;
constexpr std::size_t kPadPan = 9;

constexpr int kPadPositions = 4;
constexpr int kFirstPadTrack = 16;
constexpr int kFirstUserPadBank = 20;
constexpr int kLastUserPadBank = 29;
// The record a pad's MIDI takes its volume and pan from: the track settings form, volume at 16 and pan at 17.
constexpr std::size_t kPadRecordSize = 18;

formats::KstNode padArchiveRoot(const formats::SharedBytes& bytes)
{
    formats::KstParsedNode parsed = formats::parseKstNode(bytes, 0);
    if (parsed.end != bytes.size())
        throw formats::KorgFormatException("KST: pema mbaron te " + std::to_string(parsed.end) + " nga " +
                                               std::to_string(bytes.size()),
                                           {"pad archive", parsed.end, {}});
    return std::move(parsed.node);
}

formats::ByteVector withVolumeAndPan(const formats::SharedBytes& midiBytes, const StylePadRef& ref)
{
    formats::ByteVector record(kPadRecordSize, 0);
    record[formats::kTrackSettingsVolumeInBody] = static_cast<std::uint8_t>(ref.volume & 0x7F);
    record[formats::kTrackSettingsPanInBody] = static_cast<std::uint8_t>(ref.pan & 0x7F);
    formats::MidiFile file = formats::readMidiFile(midiBytes.view());
    if (!file.tracks.empty())
        file.tracks.front().events = applyControllerSettingsToTrack(std::move(file.tracks.front().events), record);
    return formats::writeMidiFile(file);
}

} // namespace

bool StylePadRef::isUserBank() const
{
    return bank >= kFirstUserPadBank && bank <= kLastUserPadBank;
}

std::optional<std::string> StylePadRef::userPadFile() const
{
    if (!isUserBank())
        return std::nullopt;
    const int number = bank - kFirstUserPadBank + 1;
    return std::string("USER") + (number < 10 ? "0" : "") + std::to_string(number) + ".PAD";
}

std::vector<ChunkRef> styleSettingsRecords(formats::ByteView settings, int kind)
{
    const std::optional<ChunkRef> root = formats::styleSettingsRoot(settings);
    if (!root)
        return {};
    const ChunkRef accompaniment = root->child(formats::kSettingsAccompanimentChunk);
    std::vector<ChunkRef> records;
    for (const ChunkRef& group : accompaniment.children()) {
        if (group.id() != formats::kSettingsTrackListChunk && group.id() != formats::kSettingsOldTrackListChunk)
            continue;
        for (const ChunkRef& record : group.children())
            if (record.id() == kStyleRecordChunk && record.version() == kind)
                records.push_back(record);
        break;
    }
    return records;
}

std::vector<StylePadRef> stylePadRefs(const formats::KorfItem& style)
{
    const formats::ByteVector settings = style_ops::settingsBytes(style);
    std::vector<StylePadRef> refs;
    for (const ChunkRef& record : styleSettingsRecords(settings, kPadAssignmentKind)) {
        const formats::ByteView body = record.body();
        StylePadRef ref;
        if (body.size() > kPadPan) {
            if (body[kPadBank] != kNoPadBank) {
                ref.bank = body[kPadBank];
                ref.slot = body[kPadSlot];
            }
            ref.volume = body[kPadVolume];
            ref.pan = body[kPadPan];
        }
        refs.push_back(ref);
    }
    return refs;
}

std::optional<formats::KstNode> buildStylePadSet(const formats::KorfItem& style, const PadSource& source,
                                                 StyleConversionReport& report)
{
    const std::vector<StylePadRef> refs = stylePadRefs(style);
    std::vector<formats::KstNode> clips;
    std::vector<std::string> usedNames; // lower case
    std::string resources;
    for (int position = 1; position <= kPadPositions && static_cast<std::size_t>(position) <= refs.size(); ++position) {
        const StylePadRef& ref = refs[static_cast<std::size_t>(position - 1)];
        if (ref.bank == kNoPadBank)
            continue;
        const std::optional<PadArchive> pad = source(ref);
        if (!pad) {
            report.notConverted.push_back(shell::translate(ref.isUserBank() ? "Pad {p}: mungon te seti; nuk kaloi"
                                                                            : "Pad {p}: është Pad fabrike; nuk kaloi",
                                                           {{"p", std::to_string(position)}}));
            continue;
        }
        const formats::KstNode root = padArchiveRoot(pad->archive);

        const std::string cleaned = cleanFileName(pad->name);
        std::string name = cleaned;
        for (int n = 2; std::find(usedNames.begin(), usedNames.end(), lowerAscii(name)) != usedNames.end(); ++n)
            name = cleaned + " " + std::to_string(n);
        usedNames.push_back(lowerAscii(name));

        std::vector<formats::KstNode> children = root.children;
        for (formats::KstNode& child : children)
            if (child.name == "Main.mid" && hasData(&child))
                child = formats::KstNode::leaf("Main.mid", withVolumeAndPan(child.data, ref));
        clips.push_back(formats::KstNode::branch(formats::kstNameFromText(name + ".pdc"), std::move(children)));
        resources += "  <RESOURCE name=\"" + formats::xmlEscape(name) + ".pdc\" type=\"PadClip\" track=\"" +
                     std::to_string(kFirstPadTrack + position) + "\"/>\n";
    }
    if (clips.empty())
        return std::nullopt;
    const std::string description = "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\n<SCENE>\n" +
                                    resources + "  <PARAMS>\n    <OctaveTuning tracks=\"0\"/>\n  </PARAMS>\n</SCENE>\n";
    clips.push_back(formats::KstNode::leaf("SceneDescription.xml", formats::bytesOfText(description)));
    return formats::KstNode::branch("PadSet01.scn", std::move(clips));
}

} // namespace brovane::convert
