/*
 * Turns chord segments and scan results into display names, pitch classes and JSON, all resting on
 * one read-only table of chord qualities. Data read back by fromJson is limited to the int range
 * but not to a pitch class. The naming code therefore folds a root or bass into 0..11 before it
 * indexes the twelve names, and handles negative values as "none" first.
 */
#include "app/stems/chord_segment.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace brovane::stems {

const std::array<std::string_view, 12> rootNames = {"C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B"};

const std::vector<ChordQuality>& chordQualities()
{
    // Row index × 12 + root is the scan's candidate number: "m7" is row 4, so with root 9 it is
    // 57. The nine rows fill exactly the 108 candidates, so adding a row means changing
    // chordCandidateCount too.
    static const std::vector<ChordQuality> table = {
        {"", {0, 4, 7}, 1.0},          {"m", {0, 3, 7}, 1.0},       {"7", {0, 4, 7, 10}, 0.96},
        {"maj7", {0, 4, 7, 11}, 0.96}, {"m7", {0, 3, 7, 10}, 0.96}, {"dim", {0, 3, 6}, 0.95},
        {"aug", {0, 4, 8}, 0.94},      {"sus4", {0, 5, 7}, 0.95},   {"sus2", {0, 2, 7}, 0.94},
    };
    return table;
}

// The empty name counts as major, and a segment without a chord has that name too, so check the
// root first. The two sus qualities, which have no third, are neither major nor minor.
bool isMajorQuality(std::string_view quality)
{
    return quality.empty() || quality == "7" || quality == "maj7" || quality == "aug";
}

bool isMinorQuality(std::string_view quality)
{
    return quality == "m" || quality == "m7" || quality == "dim";
}

int truncatedInt(const nlohmann::ordered_json& value)
{
    if (!value.is_number())
        throw nlohmann::ordered_json::type_error::create(302, "a number is needed", &value);
    if (value.is_number_integer()) {
        // Widening before the comparison lets 3000000000 be checked against the int limits and
        // come back as 2147483647.
        const auto wide = value.is_number_unsigned() ? static_cast<long double>(value.get<std::uint64_t>())
                                                     : static_cast<long double>(value.get<std::int64_t>());
        if (wide > std::numeric_limits<int>::max())
            return std::numeric_limits<int>::max();
        if (wide < std::numeric_limits<int>::min())
            return std::numeric_limits<int>::min();
        return static_cast<int>(wide);
    }
    const double number = std::trunc(value.get<double>());
    // NaN would pass both limit checks below and reach a cast that is undefined for it; infinities
    // are caught by those checks.
    if (std::isnan(number))
        throw nlohmann::ordered_json::type_error::create(302, "a number is needed", &value);
    if (number >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (number <= static_cast<double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(number);
}

namespace {

int pitchClass(int value)
{
    // In C++ -1 % 12 is -1, hence the added 12: -1 gives 11 and 14 gives 2.
    return ((value % 12) + 12) % 12;
}

double numberAt(const nlohmann::ordered_json& object, const char* key)
{
    const auto& value = object.at(key);
    if (!value.is_number())
        throw nlohmann::ordered_json::type_error::create(302, std::string(key) + " is no number", &value);
    return value.get<double>();
}

} // namespace

std::string ChordSegment::label() const
{
    if (root < 0)
        return "N";
    std::string text = std::string(rootNames[static_cast<std::size_t>(pitchClass(root))]) + quality;
    if (bass >= 0 && bass != root)
        text += "/" + std::string(rootNames[static_cast<std::size_t>(pitchClass(bass))]);
    return text;
}

std::vector<int> ChordSegment::pitchClasses() const
{
    if (root < 0)
        return {};
    const auto& table = chordQualities();
    // An unknown quality keeps this first row, the major triad. Root 9 with "m" gives 9, 0, 4.
    const ChordQuality* row = &table.front();
    for (const auto& candidate : table)
        if (candidate.name == quality) {
            row = &candidate;
            break;
        }
    std::vector<int> classes;
    for (int interval : row->intervals)
        classes.push_back(pitchClass(root + interval));
    return classes;
}

nlohmann::ordered_json ChordSegment::toJson() const
{
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["start"] = start;
    object["end"] = end;
    object["root"] = root;
    object["quality"] = quality;
    object["bass"] = bass;
    return object;
}

ChordSegment ChordSegment::fromJson(const nlohmann::ordered_json& object)
{
    if (!object.is_object())
        throw nlohmann::ordered_json::type_error::create(302, "a chord segment is an object", &object);
    ChordSegment segment;
    segment.start = numberAt(object, "start");
    segment.end = numberAt(object, "end");
    segment.root = truncatedInt(object.at("root"));
    // Bass and quality may be absent or null and then keep their defaults; a quality of another
    // type throws.
    const auto bass = object.find("bass");
    segment.bass = bass == object.end() || bass->is_null() ? -1 : truncatedInt(*bass);
    const auto quality = object.find("quality");
    if (quality != object.end() && !quality->is_null())
        segment.quality = quality->get<std::string>();
    return segment;
}

std::string ChordSegment::toString() const
{
    char times[64];
    std::snprintf(times, sizeof times, "%.2f-%.2f ", start, end);
    return times + label();
}

std::string ChordScan::keyName() const
{
    if (key < 0)
        return {};
    return std::string(rootNames[static_cast<std::size_t>(key % 12)]) + (minor ? "m" : "");
}

} // namespace brovane::stems
