#include "app/convert/style_to_kst.h"

#include "app/convert/clip_midi.h"
#include "app/convert/clip_parameters.h"
#include "app/convert/keyboard_set_scene.h"
#include "app/convert/kst_text.h"
#include "app/convert/pa5x_scene_tables.h"
#include "app/convert/text_edits.h"
#include "app/formats/korf_record.h"
#include "app/formats/korg_format_exception.h"
#include "app/formats/kst_archive.h"
#include "app/formats/kst_xml.h"
#include "app/formats/set_style.h"
#include "app/formats/style_content.h"
#include "app/shell/translate.h"

#include <algorithm>
#include <array>

namespace brovane::convert {

using formats::KstNode;
using formats::TextPattern;

namespace {

constexpr std::string_view kSceneDescription = "SceneDescription.xml";
constexpr std::string_view kClipDescription = "ClipDescription.xml";
constexpr std::string_view kMainMid = "Main.mid";
constexpr std::string_view kMainSession = "Main.ssn";
constexpr std::int64_t kMicrosecondsPerMinute = 60'000'000;

struct StylePatterns {
    TextPattern timeSignature{R"re(<TimeSignature numerator="\d+" denominator="\d+")re"};
    TextPattern styleTempo{R"re(<Tempo bpm="\d+")re"};
    TextPattern stageTempo{R"re(<Tempo value="\d+")re"};
    TextPattern drumMap{R"(<DrumMap\b[^>]*/>)"};
    TextPattern padResource{R"re([ \t]*<RESOURCE [^>]*name="PadSet\d+\.scn"[^>]*/>\r?\n?)re"};
    TextPattern songStyleResource{R"re(([ \t]*<RESOURCE [^>]*name="SongStyle\d+\.scn"[^>]*/>\r?\n))re"};
};

const StylePatterns& patterns()
{
    static const StylePatterns kPatterns;
    return kPatterns;
}

[[noreturn]] void missingInTemplate(const std::string& what)
{
    throw formats::KorgFormatException("Shablloni .stg s'ka " + what);
}

// "PadSet<digits>.scn".
bool isPadSceneName(std::string_view name)
{
    constexpr std::string_view kPrefix = "PadSet";
    constexpr std::string_view kSuffix = ".scn";
    if (name.size() <= kPrefix.size() + kSuffix.size() || !name.starts_with(kPrefix) || !name.ends_with(kSuffix))
        return false;
    const std::string_view digits = name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
    return std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string replaceEvery(std::string_view text, const TextPattern& pattern, const std::string& replacement)
{
    return replaceEveryMatch(text, pattern, [&](const MatchedText&) { return replacement; });
}

KstNode withText(const KstNode& leaf, const std::string& text)
{
    return leaf.withData(formats::bytesOfText(text));
}

// Every occurrence of either name form replaced by `to` in one pass, so a new name that contains the old one is
// never replaced again.
std::string replacedNames(std::string_view text, std::string_view escaped, std::string_view plain, std::string_view to)
{
    std::string out;
    std::size_t position = 0;
    while (position < text.size()) {
        const std::string_view rest = text.substr(position);
        if (!escaped.empty() && rest.starts_with(escaped)) {
            out += to;
            position += escaped.size();
        }
        else if (!plain.empty() && rest.starts_with(plain)) {
            out += to;
            position += plain.size();
        }
        else {
            out += text[position++];
        }
    }
    return out;
}

class StyleConverter {
  public:
    StyleConverter(const formats::SetStyle& style, StyleConversionReport& report) : m_style(style), m_report(report) {}

    KstNode convertScene(const KstNode& scene, std::string_view sceneName, int element) const
    {
        const formats::StyleElement& e = m_style.elements[static_cast<std::size_t>(element)];
        std::optional<std::string> drumMap;
        if (const KstNode* drum = scene.child("Drum.pdc")) {
            const KstNode* description = drum->child(kClipDescription);
            if (hasData(description)) {
                const std::string text(formats::textOf(description->data));
                if (const std::optional<formats::TextMatch> match = patterns().drumMap.search(text))
                    drumMap = std::string(MatchedText(text, *match).group(0));
            }
        }
        std::array<bool, 8> named{};
        std::vector<KstNode> children;
        children.reserve(scene.children.size());
        for (const KstNode& child : scene.children) {
            const std::optional<int> track = child.isBranch() ? clipTrackIndex(child.name) : std::nullopt;
            if (track)
                named[static_cast<std::size_t>(*track)] = true;
            if (child.name == kSceneDescription && hasData(&child)) {
                const std::string replacement = "<TimeSignature numerator=\"" + std::to_string(e.meterByte >> 3) +
                                                "\" denominator=\"" + std::to_string(e.meterByte & 7) + "\"";
                children.push_back(
                    withText(child, replaceEvery(formats::textOf(child.data), patterns().timeSignature, replacement)));
                continue;
            }
            if (!track || !hasData(child.child(kMainMid))) {
                children.push_back(child);
                continue;
            }
            const int t = *track;
            const KstNode* midi = child.child(kMainMid);
            KstNode clip = child.withChildReplaced(
                kMainMid, KstNode::leaf(std::string(kMainMid), buildClipMidi(midi->data.view(), m_style, element, t)));
            if (const KstNode* description = child.child(kClipDescription); hasData(description)) {
                std::string text = applyChordVariationXml(formats::textOf(description->data), m_style, element, t);
                text = applyTrackClipParameters(text, m_style, element, t, drumMap);
                clip = clip.withChildReplaced(kClipDescription, withText(*description, text));
            }
            children.push_back(std::move(clip));
            m_report.converted.push_back(std::string(sceneName) + " " +
                                         std::string(formats::kStyleTrackNames[static_cast<std::size_t>(t)]) + ": " +
                                         std::to_string(noteCount(element, t)) + " nota");
        }
        for (int t = 0; t < 8; ++t)
            if (!named[static_cast<std::size_t>(t)] && noteCount(element, t) > 0)
                m_report.notConverted.push_back(
                    shell::translate("{e} {t}: shablloni Pa5X s'ka clip për këtë track",
                                     {{"e", std::string(sceneName)},
                                      {"t", std::string(formats::kStyleTrackNames[static_cast<std::size_t>(t)])}}));
        return scene.withChildren(std::move(children));
    }

    KstNode emptyScene(const KstNode& scene, std::string_view sceneName) const
    {
        m_report.notConverted.push_back(shell::translate("{e}: stili Pa4X s'ka nota për këtë element; mbetet bosh",
                                                         {{"e", std::string(sceneName)}}));
        std::vector<KstNode> children;
        children.reserve(scene.children.size());
        for (const KstNode& child : scene.children) {
            const KstNode* midi = child.isBranch() && clipTrackIndex(child.name) ? child.child(kMainMid) : nullptr;
            if (hasData(midi))
                children.push_back(child.withChildReplaced(
                    kMainMid, KstNode::leaf(std::string(kMainMid), stripClipNotes(midi->data.view()))));
            else
                children.push_back(child);
        }
        return scene.withChildren(std::move(children));
    }

  private:
    int noteCount(int element, int track) const
    {
        const auto events = elementTrackNoteEvents(m_style, element, track, formats::kStyleTicksPerQuarter);
        return static_cast<int>(std::count_if(events.begin(), events.end(),
                                              [](const formats::MidiEvent& ev) { return ev.status == 0x90; }));
    }

    const formats::SetStyle& m_style;
    StyleConversionReport& m_report;
};

} // namespace

std::string rewriteSessionPadSets(std::string_view text, bool hasPads)
{
    std::string out = replaceEvery(text, patterns().padResource, "");
    if (hasPads)
        out = replaceFirstMatch(out, patterns().songStyleResource, [](const MatchedText& m) {
            return std::string(m.group(1)) + "  <RESOURCE scenenum=\"15\" name=\"PadSet01.scn\"/>\n";
        });
    return out;
}

ConvertedStyle convertStyleToKst(const formats::KorfItem& style, const formats::SharedBytes& templateStyle,
                                 const StyleConversionOptions& options)
{
    ConvertedStyle result;
    StyleConversionReport& report = result.report;
    const formats::SetStyle setStyle = formats::decodeSetStyle(style);
    const std::optional<int> tempo = setStyle.tempo();

    std::string name = options.name.value_or(std::string());
    if (!options.name && !style.entries.empty())
        name = formats::kstNameToText(formats::korfRecordName(style.entries.front().record.view()));
    const std::string cleanName = replacedCharacters(name, kFileNameForbidden);

    const KstNode root = formats::parseKstArchive(templateStyle);
    const KstNode* outer = root.child(kMainSession);
    if (!outer)
        missingInTemplate("Main.ssn");
    const KstNode* styleScene = outer->childWhere([](std::string_view n) { return n.starts_with("SongStyle"); });
    if (!styleScene)
        missingInTemplate("skenën SongStyle");
    const KstNode* styleNode =
        styleScene->childWhere([](std::string_view n) { return endsWithIgnoringCase(n, ".stc"); });
    if (!styleNode)
        missingInTemplate("stilin .stc");
    const KstNode* body = styleNode->child(kMainSession);
    if (!body)
        missingInTemplate("Main.ssn te stili");

    // Element scenes.
    const StyleConverter converter(setStyle, report);
    std::vector<KstNode> scenes;
    scenes.reserve(body->children.size());
    for (const KstNode& child : body->children) {
        if (!child.isBranch() || !child.name.ends_with(".scn")) {
            scenes.push_back(child);
            continue;
        }
        const std::string sceneName = formats::kstNameToText(child.name.substr(0, child.name.size() - 4));
        const std::optional<int> element = sceneElementIndex(sceneName);
        if (element && !setStyle.elements[static_cast<std::size_t>(*element)].chordVariations.empty())
            scenes.push_back(converter.convertScene(child, sceneName, *element));
        else
            scenes.push_back(converter.emptyScene(child, sceneName));
    }

    // The style node: new body, tempo, name.
    std::vector<KstNode> styleChildren;
    for (const KstNode& child : styleNode->children) {
        if (&child == body)
            styleChildren.push_back(body->withChildren(std::move(scenes)));
        else if (child.name == kClipDescription && hasData(&child) && tempo)
            styleChildren.push_back(withText(child, replaceEvery(formats::textOf(child.data), patterns().styleTempo,
                                                                 "<Tempo bpm=\"" + std::to_string(*tempo) + "\"")));
        else
            styleChildren.push_back(child);
    }
    KstNode newStyle = KstNode::branch(formats::kstNameFromText(cleanName + ".stc"), std::move(styleChildren));
    newStyle.version = styleNode->version;

    // The style scene: the new style, and its description naming it.
    const std::string oldStyleName = formats::kstNameToText(styleNode->name);
    const std::string newStyleName = escapedAmpersands(cleanName) + ".stc";
    std::vector<KstNode> styleSceneChildren;
    for (const KstNode& child : styleScene->children) {
        if (&child == styleNode)
            styleSceneChildren.push_back(newStyle);
        else if (child.name == kSceneDescription && hasData(&child))
            styleSceneChildren.push_back(
                withText(child, replacedNames(formats::textOf(child.data), escapedAmpersands(oldStyleName),
                                              oldStyleName, newStyleName)));
        else
            styleSceneChildren.push_back(child);
    }
    const KstNode newStyleScene = styleScene->withChildren(std::move(styleSceneChildren));

    // Pads.
    std::optional<KstNode> padScene;
    if (options.padSource) {
        padScene = buildStylePadSet(style, options.padSource, report);
    }
    else {
        const std::vector<StylePadRef> pads = stylePadRefs(style);
        if (std::any_of(pads.begin(), pads.end(), [](const StylePadRef& p) { return p.bank != kNoPadBank; }))
            report.notes.push_back(
                shell::translate("Pads kalojnë kur konverton gjithë setin; ky stil i vetëm del pa to."));
    }

    // The outer session: template pad scenes out, the style scene and its pads in, keyboard sets converted.
    std::vector<KstNode> outerChildren;
    for (const KstNode& child : outer->children) {
        if (isPadSceneName(child.name))
            continue;
        if (&child == styleScene) {
            outerChildren.push_back(newStyleScene);
            if (padScene)
                outerChildren.push_back(*padScene);
        }
        else if (child.name == "SessionDescription.xml" && hasData(&child)) {
            outerChildren.push_back(
                withText(child, rewriteSessionPadSets(formats::textOf(child.data), padScene.has_value())));
        }
        else {
            outerChildren.push_back(convertStyleKeyboardSetScene(child, setStyle));
        }
    }

    std::vector<KstNode> rootChildren;
    for (const KstNode& child : root.children) {
        if (&child == outer) {
            rootChildren.push_back(outer->withChildren(std::move(outerChildren)));
        }
        else if (child.name == "StageDescription.xml" && hasData(&child) && tempo) {
            const std::int64_t period = (2 * kMicrosecondsPerMinute + *tempo) / (2 * *tempo);
            rootChildren.push_back(withText(child, replaceEvery(formats::textOf(child.data), patterns().stageTempo,
                                                                "<Tempo value=\"" + std::to_string(period) + "\"")));
        }
        else {
            rootChildren.push_back(child);
        }
    }
    report.dropped = kstDroppedEvents(setStyle);
    if (report.dropped.total() > 0)
        report.notes.push_back(droppedEventsLine(report.dropped));
    report.notes.push_back(shell::translate("Tingujt e Pa4X u vendosën me të njëjtat numra MSB/LSB/PC në çdo clip; "
                                            "struktura, efektet dhe tabelat e akordeve vijnë nga shablloni Pa5X."));
    result.archive = root.withChildren(std::move(rootChildren)).encode();
    return result;
}

} // namespace brovane::convert
