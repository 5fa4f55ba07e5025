/*
 * Builds the pad side of style conversions: Pa5X archives with pads inside them, and a Pa4X style
 * with records to link pads into. The Pa5X helpers nest, from pad branch to scene to whole
 * archive, so a pad spec passes unchanged down to the innermost one. The Pa4X style starts from
 * the shared conversion fixture and changes only its settings records.
 */
#include "testing/pa5x_style_pad_fixtures.h"

#include "app/formats/style_content.h"
#include "testing/style_conversion_fixtures.h"
#include "testing/style_fixtures.h"

namespace brovane::testing {

formats::KstNode stylePadBranch(const StylePadSpec& pad)
{
    std::vector<formats::KstNode> children;
    // Without MIDI data the leaf is only the text "MThd " and the pad's name, enough to tell pads
    // apart but nothing to convert.
    if (pad.midi)
        children.push_back(formats::KstNode::leaf("Main.mid", pad.midiData.empty()
                                                                  ? formats::bytesOfText("MThd " + pad.name)
                                                                  : formats::SharedBytes(pad.midiData)));
    children.push_back(formats::KstNode::leaf("ClipDescription.xml", formats::bytesOfText("<CLIP/>")));
    return formats::KstNode::branch(pad.name + ".pdc", std::move(children));
}

formats::KstNode kstPadScene(const std::vector<StylePadSpec>& pads, const std::string& scene)
{
    std::vector<formats::KstNode> padBranches;
    std::string description = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<SCENE>\n";
    for (std::size_t i = 0; i < pads.size(); ++i) {
        padBranches.push_back(stylePadBranch(pads[i]));
        // The track follows the pad's place in the list: the first pad is on 17, the third on 19.
        // The name must match the branch's, ".pdc" included.
        description += "  <RESOURCE name=\"" + pads[i].name + ".pdc\" type=\"PadClip\" track=\"" +
                       std::to_string(17 + i) + "\"/>\n";
    }
    description += "</SCENE>\n";
    padBranches.push_back(formats::KstNode::leaf("SceneDescription.xml", formats::bytesOfText(description)));
    return formats::KstNode::branch(scene, std::move(padBranches));
}

formats::ByteVector kstStyleWithPads(const std::vector<StylePadSpec>& pads, const std::string& scene)
{
    const formats::KstNode main = formats::KstNode::branch(
        "Main.ssn", {formats::KstNode::branch("Style.scn", {formats::KstNode::leaf("x", formats::bytesOfText("x"))}),
                     kstPadScene(pads, scene)});
    return formats::KstNode::root({main}).encode();
}

formats::KorfItem pa4xStyleWithPadRecords(int assignments)
{
    // Assignment records come first, then as many link records: 3 assignments give 3 + 3 records,
    // with the filled link fourth.
    std::vector<ByteVector> records;
    for (int k = 0; k < assignments; ++k)
        records.push_back(padAssignmentRecord(255, 255, 100, 64));
    // The other kind of pad record, one with a USER pad's link that new links are modelled on.
    const auto link = [](const ByteVector& linkBody) {
        // A link's body lies three chunks deep: 0x0800 holds 0x2300, which holds 0x0100 with the
        // body.
        ByteVector chunk = formats::makeStyleChunk(0x0100, 0, 8, linkBody);
        formats::appendBytes(chunk, formats::makeStyleChunk(0x0200, 0, 8, ByteVector{7, 7}));
        ByteVector body = formats::makeStyleChunk(0x0100, 0, 8, ByteVector{1, 2, 3});
        formats::appendBytes(body, formats::makeStyleChunk(0x2300, 0, 0, chunk));
        return formats::makeStyleChunk(0x0800, 1, 0, body);
    };
    records.push_back(link({9, 2, 21, 1, 'U', 's', 'e', 'r', '0', '2', 0, 0xAA, 0xBB}));
    // Starts at 1 because the filled link above already stands for the first assignment.
    for (int k = 1; k < assignments; ++k)
        records.push_back(link({255, 255, 255, 255, 0, 0, 0, 0, 0, 0}));
    const StyleFixture fixture = conversionStyleFixture();
    return styleItem(fixture.name, fixture.dataPayload(), withSettingsRecords(fixture.settingsPayload(), records));
}

} // namespace brovane::testing
