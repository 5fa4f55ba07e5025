// Pa5X style archives that carry their pads inside: a "Main.ssn" whose pad scene holds one branch per pad, built
// node by node; and Pa4X styles with pad records to link them to.
#pragma once

#include "app/formats/bytes.h"
#include "app/formats/korf_types.h"
#include "app/formats/kst_archive.h"
#include "app/formats/kst_xml.h"

#include <string>
#include <vector>

namespace brovane::testing {

struct StylePadSpec {
    std::string name;             // the branch is this name + ".pdc"
    bool midi = true;             // a "Main.mid" leaf (holding the name's bytes) beside its ClipDescription.xml
    formats::ByteVector midiData; // the leaf's bytes when not empty: a real MIDI file for a pad that converts
};

// The pad branch as the style holds it.
formats::KstNode stylePadBranch(const StylePadSpec& pad);
// The pad scene of a style: the pad branches in order and a SceneDescription.xml naming them on tracks 17 ...
formats::KstNode kstPadScene(const std::vector<StylePadSpec>& pads, const std::string& scene = "PadSet1.scn");
// A style archive whose "Main.ssn" holds a first scene of no pads, then `scene` with the pads in order.
formats::ByteVector kstStyleWithPads(const std::vector<StylePadSpec>& pads, const std::string& scene = "PadSet1.scn");

// A Pa4X style whose settings assign `assignments` pads (none assigned yet), with the records a link is written
// into, the first of them a USER pad's link.
formats::KorfItem pa4xStyleWithPadRecords(int assignments);

} // namespace brovane::testing
