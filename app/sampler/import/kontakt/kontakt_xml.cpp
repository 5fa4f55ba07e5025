#include "app/sampler/import/kontakt/kontakt_xml.h"

#include "app/formats/korg_format_exception.h"
#include "app/sampler/import/import_text.h"
#include "app/sampler/import/kontakt/kontakt_container.h"
#include "app/sampler/import/xml_parser.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>

namespace brovane::sampler {

using formats::ByteVector;
using formats::ByteView;
using formats::KorgFormatException;

namespace {

using Parameters = std::map<std::string, std::string>;

const XmlElement* firstChildNamed(const XmlElement* element, const std::string& name)
{
    if (element == nullptr) {
        return nullptr;
    }
    for (const XmlElement& child : element->children) {
        if (child.name == name) {
            return &child;
        }
    }
    return nullptr;
}

std::vector<const XmlElement*> childrenNamed(const XmlElement* element, const std::string& name)
{
    std::vector<const XmlElement*> found;
    if (element != nullptr) {
        for (const XmlElement& child : element->children) {
            if (child.name == name) {
                found.push_back(&child);
            }
        }
    }
    return found;
}

std::optional<std::string> attribute(const XmlElement& element, const std::string& name)
{
    const auto found = element.attributes.find(name);
    return found == element.attributes.end() ? std::nullopt : std::optional<std::string>(found->second);
}

std::optional<std::string> lookup(const Parameters& parameters, const std::string& name)
{
    const auto found = parameters.find(name);
    return found == parameters.end() ? std::nullopt : std::optional<std::string>(found->second);
}

double numberOr(const Parameters& parameters, const std::string& name, double fallback)
{
    const std::optional<std::string> text = lookup(parameters, name);
    const std::optional<double> value = text ? decimalNumber(*text) : std::nullopt;
    return value.value_or(fallback);
}

int integerOr(const Parameters& parameters, const std::string& name, int fallback)
{
    const double value = std::round(numberOr(parameters, name, fallback));
    return static_cast<int>(std::clamp(value, -2147483648.0, 2147483647.0));
}

int keyOr(const Parameters& parameters, const std::string& name, int fallback)
{
    return std::clamp(integerOr(parameters, name, fallback), 0, 127);
}

// Programs, groups and zones keep their values under a "Parameters" child.
Parameters elementParameters(const XmlElement& element)
{
    return parameterMap(firstChildNamed(&element, "Parameters"));
}

struct Dialect {
    std::string prefix;
    bool tuneInOctaves = false;

    double pan(const Parameters& parameters, const std::string& name) const
    {
        return prefix == "NiSS" ? (numberOr(parameters, name, 0.5) - 0.5) / 0.5 : numberOr(parameters, name, 0);
    }
    double tune(const Parameters& parameters) const
    {
        return tuneInOctaves ? std::pow(2.0, numberOr(parameters, "tune", 0)) : numberOr(parameters, "tune", 1);
    }
};

void readStartCriteria(KontaktGroup& group, const XmlElement& groupElement)
{
    for (const XmlElement* criterion : childrenNamed(firstChildNamed(&groupElement, "GroupStart"), "StartCriteria")) {
        const Parameters parameters = parameterMap(criterion);
        const std::string mode = lookup(parameters, "mode").value_or("");
        if (lookup(parameters, "sequencerOnly") == "yes") {
            group.sequencerOnly = true;
        }
        if (mode.rfind("cycle", 0) == 0 && !group.roundRobinPosition) {
            group.roundRobinPosition = integerOr(parameters, "cycleClass", 0);
        }
        if (mode == "on_key" && !group.keyswitch) {
            group.keyswitch = keyOr(parameters, "key_min", 0);
        }
    }
}

void readEnvelope(KontaktGroup& group, const XmlElement& groupElement, const std::string& prefix)
{
    for (const XmlElement* modulator :
         childrenNamed(firstChildNamed(&groupElement, "IntModulators"), prefix + "_IntMod")) {
        const Parameters parameters = parameterMap(modulator);
        if (lookup(parameters, "bypass") == "yes") {
            continue;
        }
        std::optional<std::string> target = lookup(parameters, "target");
        double intensity = numberOr(parameters, "intensity", 1);
        for (const XmlElement* targetElement : childrenNamed(firstChildNamed(modulator, "Targets"), "Target")) {
            const Parameters targetParameters = parameterMap(targetElement);
            if (const std::optional<std::string> named = lookup(targetParameters, "target")) {
                target = named;
                intensity = numberOr(targetParameters, "intensity", 1);
                break;
            }
        }
        const XmlElement* envelope = firstChildNamed(modulator, "Envelope");
        if (target != "volume" || intensity == 0 || envelope == nullptr) {
            continue;
        }
        const Parameters values = parameterMap(envelope);
        const auto has = [&](const char* name) { return values.count(name) != 0; };
        const auto seconds = [&](const char* name) { return numberOr(values, name, 0) / 1000.0; };
        const std::string type = attribute(*envelope, "type").value_or("");
        if (type == "ahdsr" && has("attack") && has("decay") && has("release") && has("sustain")) {
            setGroupEnvelope(group, seconds("attack"), seconds("hold"), seconds("decay"),
                             numberOr(values, "sustain", 1), seconds("release"));
        }
        else if (type == "ahd" && has("attack") && has("decay")) {
            setGroupEnvelope(group, seconds("attack"), seconds("hold"), seconds("decay"), 0, seconds("decay"));
        }
        else if (type == "dbd" && has("decay1")) {
            const double decay = seconds("decay1") + (numberOr(values, "break", 0) > 0 ? seconds("decay2") : 0.0);
            setGroupEnvelope(group, 0, 0, decay, 0, 0.05);
        }
    }
}

std::optional<KontaktZone> readZone(const XmlElement& zoneElement, const Dialect& dialect)
{
    const Parameters sample = parameterMap(firstChildNamed(&zoneElement, "Sample"));
    std::optional<std::string> path = lookup(sample, "file_ex2");
    for (const char* key : {"file", "file_ex"}) {
        if (!path) {
            path = lookup(sample, key);
        }
    }
    if (!path || path->empty()) {
        return std::nullopt;
    }
    const Parameters parameters = elementParameters(zoneElement);
    KontaktZone zone;
    zone.groupIndex = integerOr({{"groupIdx", attribute(zoneElement, "groupIdx").value_or("")}}, "groupIdx", 0);
    zone.rootKey = keyOr(parameters, "rootKey", 60);
    zone.lowKey = keyOr(parameters, "lowKey", 0);
    zone.highKey = keyOr(parameters, "highKey", 127);
    zone.lowVelocity = keyOr(parameters, "lowVelocity", 1);
    zone.highVelocity = keyOr(parameters, "highVelocity", 127);
    zone.sampleStart = std::max(0, integerOr(parameters, "sampleStart", 0));
    zone.sampleEnd = integerOr(parameters, "sampleEnd", 0);
    zone.volume = numberOr(parameters, "zoneVolume", 1);
    zone.pan = dialect.pan(parameters, "zonePan");
    zone.tune = numberOr(parameters, "zoneTune", 1);
    const KontaktSamplePath decoded = decodeKontaktSamplePath(*path);
    zone.samplePath = decoded.path;
    zone.pathAbsolute = decoded.absolute;
    zone.inLibraryArchive = decoded.inLibraryArchive;
    for (const XmlElement* loop : childrenNamed(firstChildNamed(&zoneElement, "Loops"), "Loop")) {
        const Parameters values = parameterMap(loop);
        const std::optional<std::string> mode = lookup(values, "mode");
        if (!mode) {
            continue;
        }
        const int start = integerOr(values, "loopStart", -1);
        const int length = integerOr(values, "loopLength", 0);
        if (*mode != "oneshot" && start >= 0 && length > 0) {
            zone.loop = std::make_pair(std::int64_t{start}, std::int64_t{start} + length);
            break;
        }
    }
    return zone;
}

KontaktProgram readProgram(const XmlElement& element, const std::string& prefix)
{
    Dialect dialect{prefix, false};
    if (prefix == "K2") {
        const std::optional<double> version = decimalNumber(attribute(element, "version").value_or(""));
        dialect.tuneInOctaves = version && *version >= 0.8;
    }
    const bool niss = prefix == "NiSS";
    KontaktProgram program;
    program.name = attribute(element, "name").value_or("");
    const Parameters parameters = elementParameters(element);
    program.volume = numberOr(parameters, niss ? "masterVolume" : "volume", 1);
    program.pan = dialect.pan(parameters, niss ? "masterPan" : "pan");
    if (niss) {
        program.tune = numberOr(parameters, "masterTune", 1);
    }
    else {
        program.tune = dialect.tune(parameters);
    }
    for (const XmlElement* groupElement : childrenNamed(firstChildNamed(&element, "Groups"), prefix + "_Group")) {
        const std::optional<std::string> indexText = attribute(*groupElement, "index");
        const std::optional<double> index = indexText ? decimalNumber(*indexText) : std::nullopt;
        if (!index || *index != std::floor(*index) || std::abs(*index) > 1e9) {
            continue;
        }
        const Parameters groupParameters = elementParameters(*groupElement);
        KontaktGroup group;
        group.name = attribute(*groupElement, "name").value_or("");
        group.volume = numberOr(groupParameters, "volume", 1);
        group.pan = dialect.pan(groupParameters, "pan");
        group.tune = dialect.tune(groupParameters);
        group.releaseTrigger = lookup(groupParameters, "releaseTrigger") == "yes";
        readStartCriteria(group, *groupElement);
        readEnvelope(group, *groupElement, prefix);
        program.groups[static_cast<int>(*index)] = std::move(group);
    }
    for (const XmlElement* zoneElement : childrenNamed(firstChildNamed(&element, "Zones"), prefix + "_Zone")) {
        if (std::optional<KontaktZone> zone = readZone(*zoneElement, dialect)) {
            program.zones.push_back(std::move(*zone));
        }
    }
    return program;
}

} // namespace

std::map<std::string, std::string> parameterMap(const XmlElement* element)
{
    std::map<std::string, std::string> values;
    for (const XmlElement* value : childrenNamed(element, "V")) {
        if (const std::optional<std::string> name = attribute(*value, "name")) {
            values[*name] = attribute(*value, "value").value_or("");
        }
    }
    return values;
}

ByteVector inflateInstrumentData(ByteView bytes)
{
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) {
        throw KorgFormatException(kontaktXmlUnreadableText);
    }
    stream.next_in = const_cast<Bytef*>(bytes.data());
    stream.avail_in = static_cast<uInt>(std::min<std::size_t>(bytes.size(), UINT32_MAX));
    ByteVector output;
    int status = Z_OK;
    while (status == Z_OK) {
        const std::size_t before = output.size();
        if (before >= static_cast<std::size_t>(maxKontaktInstrumentBytes)) {
            inflateEnd(&stream);
            throw KorgFormatException(kontaktDamagedText);
        }
        const std::size_t room = std::min<std::size_t>(1 << 16, maxKontaktInstrumentBytes - before);
        output.resize(before + room);
        stream.next_out = output.data() + before;
        stream.avail_out = static_cast<uInt>(room);
        status = inflate(&stream, Z_NO_FLUSH);
        output.resize(before + room - stream.avail_out);
        if (status == Z_BUF_ERROR && stream.avail_in == 0) {
            break; // cut short: keep what came out
        }
    }
    inflateEnd(&stream);
    if (output.empty()) {
        throw KorgFormatException(kontaktXmlUnreadableText);
    }
    return output;
}

KontaktInstrument parseKontaktXml(const std::string& label, ByteView xml,
                                  std::map<std::string, KontaktSampleBytes> embeddedSamples)
{
    const std::string text = validUtf8(std::string_view(reinterpret_cast<const char*>(xml.data()), xml.size()));
    XmlElement root;
    try {
        root = parseXml(text);
    }
    catch (const KorgFormatException&) {
        throw KorgFormatException(kontaktXmlUnreadableText);
    }
    std::string prefix;
    if (root.name == "NiSS_Program" || root.name == "NiSS_Bank") {
        prefix = "NiSS";
    }
    else if (root.name == "K2_Container" || root.name == "K2_Bank") {
        prefix = "K2";
    }
    else {
        throw KorgFormatException(kontaktXmlNoInstrumentText);
    }
    KontaktInstrument instrument;
    instrument.version = label;
    instrument.embeddedSamples = std::move(embeddedSamples);
    const std::string programName = prefix + "_Program";
    if (root.name == programName) {
        instrument.programs.push_back(readProgram(root, prefix));
    }
    for (const XmlElement* element : xmlDescendants(root)) {
        if (element->name == programName) {
            instrument.programs.push_back(readProgram(*element, prefix));
        }
    }
    return instrument;
}

} // namespace brovane::sampler
