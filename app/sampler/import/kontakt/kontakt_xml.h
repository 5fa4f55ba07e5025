// The XML-era Kontakt instruments (Kontakt 1 to 4.1): their zlib payload, inflated with recovery of what decodes
// before damage, and the programs, groups, envelopes and zones of the XML description.
#pragma once

#include "app/formats/bytes.h"
#include "app/sampler/import/kontakt/kontakt_preset.h"
#include "app/sampler/import/xml_parser.h"

#include <map>
#include <string>

namespace brovane::sampler {

inline constexpr const char* kontaktXmlUnreadableText = "Instrumenti .nki nuk u hap: i dëmtuar ose i mbrojtur";
inline constexpr const char* kontaktXmlNoInstrumentText = "Skedari nuk përmban instrument Kontakt";

// A zlib stream; a damaged or cut one gives what decoded before the damage, nothing decoded is an error. The output
// stops at the instrument size limit.
formats::ByteVector inflateInstrumentData(formats::ByteView bytes);

// The "V" children of an element (none for no element): name to value, "" for a missing value, later names win.
std::map<std::string, std::string> parameterMap(const XmlElement* element);

KontaktInstrument parseKontaktXml(const std::string& label, formats::ByteView xml,
                                  std::map<std::string, KontaktSampleBytes> embeddedSamples = {});

} // namespace brovane::sampler
