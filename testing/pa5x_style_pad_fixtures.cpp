#include "testing/pa5x_style_pad_fixtures.h"

namespace brovane::testing {

formats::KstNode stylePadBranch(const StylePadSpec& pad)
{
    std::vector<formats::KstNode> children;
    if (pad.midi)
        children.push_back(formats::KstNode::leaf("Main.mid", formats::bytesOfText("MThd " + pad.name)));
    children.push_back(formats::KstNode::leaf("ClipDescription.xml", formats::bytesOfText("<CLIP/>")));
    return formats::KstNode::branch(pad.name + ".pdc", std::move(children));
}

formats::ByteVector kstStyleWithPads(const std::vector<StylePadSpec>& pads, const std::string& scene)
{
    std::vector<formats::KstNode> padBranches;
    for (const StylePadSpec& pad : pads)
        padBranches.push_back(stylePadBranch(pad));
    padBranches.push_back(formats::KstNode::leaf("SceneDescription.xml", formats::bytesOfText("<SCENE/>")));
    const formats::KstNode main = formats::KstNode::branch(
        "Main.ssn", {formats::KstNode::branch("Style.scn", {formats::KstNode::leaf("x", formats::bytesOfText("x"))}),
                     formats::KstNode::branch(scene, std::move(padBranches))});
    return formats::KstNode::root({main}).encode();
}

} // namespace brovane::testing
