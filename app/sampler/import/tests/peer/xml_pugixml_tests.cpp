// Well-formed documents read by pugixml and by the program's own XML reader: the same element tree, names and
// decoded attribute values.
#include "app/sampler/import/xml_parser.h"

#include <pugixml.hpp>

#include <gtest/gtest.h>

#include <string>

namespace brovane::sampler {
namespace {

// Each document is parsed by both readers, and the two trees are walked together from the root
// element, comparing name, attributes and child elements at every level. Children are paired by
// position, so their order matters, while attributes meet in a map, where it doesn't. Text content
// is not compared.
void expectSameTree(const XmlElement& ours, const pugi::xml_node& peer)
{
    SCOPED_TRACE(ours.name);
    EXPECT_EQ(ours.name, peer.name());
    std::map<std::string, std::string> attributes;
    for (const pugi::xml_attribute& a : peer.attributes()) {
        attributes[a.name()] = a.value();
    }
    EXPECT_EQ(ours.attributes, attributes);
    std::vector<pugi::xml_node> children;
    for (const pugi::xml_node& child : peer.children()) {
        // pugixml also lists text and CDATA as child nodes; they are skipped so that the counts
        // and positions cover elements alone.
        if (child.type() == pugi::node_element) {
            children.push_back(child);
        }
    }
    // A mismatch returns from this call only, before the loop could index past the shorter list;
    // the caller goes on with the next sibling.
    ASSERT_EQ(ours.children.size(), children.size());
    for (std::size_t i = 0; i < children.size(); ++i) {
        expectSameTree(ours.children[i], children[i]);
    }
}

TEST(XmlPugixmlPeer, WellFormedDocumentsGiveTheSameTree)
{
    // Between them the documents cover entities, character references, both quote styles, a tab
    // before an attribute and non-ASCII names. For example, "C4 &#x41;&#66;.wav" must decode to
    // "C4 AB.wav", and the sample tag inside CDATA must not become a child.
    const char* documents[] = {
        R"(<?xml version="1.0" encoding="UTF-8"?>
<!-- a preset -->
<DecentSampler minVersion="1.0.0">
  <ui width="812" height="375"><tab name="main"><labeled-knob x="10" label="Tone &amp; Body"/></tab></ui>
  <groups attack="0.0" release='0.5' volume="-3dB">
    <group name="A &lt;soft&gt;" tuning="0.5">
      <sample path="Samples/C4 &#x41;&#66;.wav" rootNote="60" loNote="58" hiNote="62" loopEnabled="true"/>
      <sample path='Samples/"quoted".wav' rootNote="C4" />
    </group>
    <group><![CDATA[ <sample path="not.wav"/> ]]>text between</group>
  </groups>
  <effects><effect type="lowpass" frequency="22000"/></effects>
</DecentSampler>)",
        R"(<?xml version="1.0"?>
<multisample name="Grand &quot;Piano&quot;">
  <generator>Recorder</generator>
  <category>Piano</category>
  <group name="g" color="d92e24"/>
  <sample file="Samples/a&gt;b.wav" sample-start="0.000" sample-stop="88200.000" tune="0.0" gain="-6.0" group="0">
    <key high="B3" low="C3" root="F#3" track="1.0" tune="0.0"/>
    <velocity high="127" low="1"/>
    <loop fade="0.0" mode="sustain" start="1000" stop="80000"/>
  </sample>
</multisample>)",
        "<r\tname='x'><a/><b><c><d e=\"f\"/></c></b><é attribut=\"été\"/></r>",
    };
    for (const char* document : documents) {
        SCOPED_TRACE(std::string(document).substr(0, 60));
        pugi::xml_document peer;
        ASSERT_TRUE(peer.load_string(document));
        expectSameTree(parseXml(document), peer.document_element());
    }
}

} // namespace
} // namespace brovane::sampler
