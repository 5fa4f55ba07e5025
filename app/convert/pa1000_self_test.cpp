#include "app/convert/pa1000_self_test.h"

#include "app/convert/pa1000_conversion.h"
#include "app/formats/set_style.h"
#include "app/formats/style_events.h"
#include "app/merge/style_bank_ops.h"
#include "app/shell/text_helpers.h"

#include <algorithm>
#include <cstdlib>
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

// A note as heard: (tick in the element, on or off, key, velocity).
using HeardNote = std::tuple<std::int64_t, bool, int, int>;

// Per (element, chord variation, track): the notes the keyboard plays, each reference's pattern repeated over the
// reference's length (what reaches its end is cut), in time order. The stored patterns are not compared: a pattern
// shorter than its reference may come back written out in full.
using HeardStyle = std::map<std::tuple<int, int, int>, std::vector<HeardNote>>;

HeardStyle heardNotesOf(const formats::SetStyle& style)
{
    HeardStyle heard;
    for (const formats::StyleElement& element : style.elements)
        for (const formats::StyleChordVariation& cv : element.chordVariations)
            for (const formats::ChordVariationRef& ref : cv.refs) {
                if (ref.pattern < 1 || static_cast<std::size_t>(ref.pattern) > style.patterns.size())
                    continue;
                auto& list = heard[{element.index, cv.number, ref.track}];
                const formats::StoredPatternData& pattern =
                    style.patterns[static_cast<std::size_t>(ref.pattern - 1)].data;
                const std::int64_t end = std::min(ref.start + ref.length, cv.length);
                if (pattern.length <= 0)
                    continue;
                for (std::int64_t loop = ref.start; loop < end; loop += pattern.length)
                    for (const formats::PatternEvent& event : pattern.events) {
                        if (event.kind != formats::kStyleKindNoteOn && event.kind != formats::kStyleKindNoteOff)
                            continue;
                        // The stored operands carry a 0x80 mark on their last byte; a note-on of velocity 0 ends
                        // its note.
                        const int key = event.data.size() > 0 ? event.data[0] & 0x7F : -1;
                        const int velocity = event.data.size() > 1 ? event.data[1] & 0x7F : -1;
                        const bool on = event.kind == formats::kStyleKindNoteOn && velocity != 0;
                        std::int64_t tick = loop + event.tick;
                        // A note that ends exactly where the reference ends is released on its last tick.
                        if (tick == end && !on)
                            tick = end - 1;
                        else if (tick >= end)
                            continue;
                        list.emplace_back(tick, on, key, velocity);
                    }
            }
    for (auto& [place, list] : heard)
        std::sort(list.begin(), list.end());
    return heard;
}

// The same notes: note-ons exactly, note-offs of each key and velocity one for one within a tick of each other. A
// pattern whose last note ends exactly at its end may come back written out in full with that note-off one tick
// earlier, where the next repeat begins; a keyboard plays the two alike.
bool sameHeardNotes(const std::vector<HeardNote>& a, const std::vector<HeardNote>& b)
{
    if (a.size() != b.size())
        return false;
    const auto split = [](const std::vector<HeardNote>& notes, std::vector<HeardNote>& ons,
                          std::vector<std::tuple<int, int, std::int64_t>>& offs) {
        for (const auto& [tick, on, key, velocity] : notes)
            if (on)
                ons.emplace_back(tick, on, key, velocity);
            else
                offs.emplace_back(key, velocity, tick);
        std::sort(offs.begin(), offs.end());
    };
    std::vector<HeardNote> onsA, onsB;
    std::vector<std::tuple<int, int, std::int64_t>> offsA, offsB;
    split(a, onsA, offsA);
    split(b, onsB, offsB);
    if (onsA != onsB || offsA.size() != offsB.size())
        return false;
    for (std::size_t i = 0; i < offsA.size(); ++i) {
        const auto& [keyA, velocityA, tickA] = offsA[i];
        const auto& [keyB, velocityB, tickB] = offsB[i];
        if (keyA != keyB || velocityA != velocityB || std::abs(tickA - tickB) > 1)
            return false;
    }
    return true;
}

bool sameHeardStyle(const HeardStyle& a, const HeardStyle& b)
{
    if (a.size() != b.size())
        return false;
    for (auto left = a.begin(), right = b.begin(); left != a.end(); ++left, ++right)
        if (left->first != right->first || !sameHeardNotes(left->second, right->second))
            return false;
    return true;
}

} // namespace

std::string pa1000StyleDifference(const formats::KorfItem& original, const formats::KorfItem& back)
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
    if (!sameHeardStyle(heardNotesOf(a), heardNotesOf(b)))
        found.push_back("notes");
    return shell::joined(found, ", ");
}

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
        const formats::SetDocument written = formats::readSetDocument(target);
        if (const auto clashes = merge::styleBankNumberClashes(written); !clashes.empty())
            throw std::runtime_error("style banks of the written set share a number: " + shell::joined(clashes, "; "));
        const Pa1000ConversionResult back = convertPa4xPa1000Set(written);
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
                if (const std::string difference = pa1000StyleDifference(style, *found); !difference.empty())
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
