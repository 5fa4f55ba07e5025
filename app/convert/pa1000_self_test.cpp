#include "app/convert/pa1000_self_test.h"

#include "app/convert/pa1000_conversion.h"
#include "app/formats/set_style.h"
#include "app/formats/style_events.h"
#include "app/merge/style_bank_ops.h"
#include "app/shell/text_helpers.h"

#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace brovane::convert {

namespace {

namespace fs = std::filesystem;

// Per (element, chord variation, track): every note event as (tick in the element, kind, key, velocity).
using StyleNotes = std::map<std::tuple<int, int, int>, std::vector<std::tuple<std::int64_t, int, int, int>>>;

StyleNotes notesOf(const formats::SetStyle& style)
{
    StyleNotes notes;
    for (const formats::StyleElement& element : style.elements)
        for (const formats::StyleChordVariation& cv : element.chordVariations)
            for (const formats::ChordVariationRef& ref : cv.refs) {
                if (ref.pattern < 1 || static_cast<std::size_t>(ref.pattern) > style.patterns.size())
                    continue;
                auto& list = notes[{element.index, cv.number, ref.track}];
                for (const formats::PatternEvent& event :
                     style.patterns[static_cast<std::size_t>(ref.pattern - 1)].data.events)
                    if (event.kind == formats::kStyleKindNoteOn || event.kind == formats::kStyleKindNoteOff)
                        list.emplace_back(ref.start + event.tick, event.kind,
                                          event.data.size() > 0 ? event.data[0] : -1,
                                          event.data.size() > 1 ? event.data[1] : -1);
            }
    return notes;
}

// What differs between a style of SET A and the one that came back, "" when nothing does.
std::string styleDifference(const formats::KorfItem& original, const formats::KorfItem& back)
{
    const formats::SetStyle a = formats::decodeSetStyle(original);
    const formats::SetStyle b = formats::decodeSetStyle(back);
    std::vector<std::string> found;
    if (merge::styleName(original) != merge::styleName(back))
        found.push_back("name \"" + merge::styleName(back) + "\"");
    if (a.tempo() != b.tempo())
        found.push_back("tempo");
    for (std::size_t e = 0; e < std::min(a.elements.size(), b.elements.size()); ++e)
        if (a.elements[e].meterByte != b.elements[e].meterByte)
            found.push_back("meter of " + a.elements[e].name);
    if (notesOf(a) != notesOf(b))
        found.push_back("notes");
    return shell::joined(found, ", ");
}

} // namespace

void addPa1000RoundTripCheck(const shell::SelfTestSets& sets, shell::SelfTestRun& run)
{
    const std::string name(kPa1000RoundTripCheck);
    std::optional<formats::SetDocument> setA;
    try {
        setA = formats::readSetDocument(sets.setA);
    }
    catch (const std::exception&) {
        run.skip(name, "SET A did not open");
        return;
    }
    if (setA->styleCount() == 0) {
        run.skip(name, "SET A has no style");
        return;
    }
    // A style the program cannot open cannot be converted either; it is named, not compared.
    std::vector<std::string> warnings;
    std::set<std::pair<std::string, int>> opened;
    for (const formats::StyleBank& bank : setA->banks)
        for (const formats::KorfItem& style : bank.file.items) {
            try {
                formats::decodeSetStyle(style);
                opened.emplace(bank.key, style.slot());
            }
            catch (const std::exception& e) {
                warnings.push_back(bank.key + "/" + std::to_string(style.slot() + 1) + " does not open: " + e.what());
            }
        }
    if (opened.empty()) {
        run.skip(name, "SET A has no style that opens");
        return;
    }
    run.check(name, [&] {
        const Pa1000ConversionResult there = convertPa4xPa1000Set(*setA);
        warnings.insert(warnings.end(), there.messages.begin(), there.messages.end());
        const fs::path target = pa1000ConversionTarget(sets.workFolder, "round_trip", there.toPa1000);
        if (!writeConvertedSet(there, target))
            throw std::runtime_error("the converted set did not read back as written");
        const Pa1000ConversionResult back = convertPa4xPa1000Set(formats::readSetDocument(target));
        warnings.insert(warnings.end(), back.messages.begin(), back.messages.end());
        if (back.toPa1000 == there.toPa1000)
            throw std::runtime_error("the written set converted back into its own form");

        std::vector<std::string> failures;
        int compared = 0;
        for (const formats::StyleBank& bank : setA->banks)
            for (const formats::KorfItem& style : bank.file.items) {
                if (!opened.contains({bank.key, style.slot()}))
                    continue;
                const std::string place = bank.key + "/" + std::to_string(style.slot() + 1);
                const formats::StyleBank* returned = merge::findBank(back.newSet, bank.key);
                const formats::KorfItem* found =
                    returned != nullptr ? returned->file.itemAtSlot(style.slot()) : nullptr;
                if (found == nullptr) {
                    // Left out for a reason one of the conversions gave (a warning below), or lost.
                    if (there.messages.empty() && back.messages.empty())
                        failures.push_back(place + " did not come back");
                    continue;
                }
                ++compared;
                if (const std::string difference = styleDifference(style, *found); !difference.empty())
                    failures.push_back(place + ": " + difference);
            }
        if (compared == 0 && failures.empty())
            failures.push_back("no style came back");
        if (!failures.empty())
            throw std::runtime_error(shell::joined(failures, "; "));
    });
    for (const std::string& warning : warnings)
        run.warn(name, warning);
}

} // namespace brovane::convert
