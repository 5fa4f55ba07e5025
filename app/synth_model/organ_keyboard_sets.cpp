/*
 * Walks the two SET sides and then the two KST sides of the Merge workspace and flattens what they
 * hold into one list of selectable entries. A SET side goes from file to bytes to record listing,
 * and one file can give many entries; a KST side gives at most one entry per file. Reading errors
 * are caught inside the loops, so a damaged file or record costs its own entry and the rest of the
 * list still arrives.
 */
#include "app/synth_model/organ_keyboard_sets.h"

#include "app/formats/korf_container.h"
#include "app/formats/korf_record.h"
#include "app/shell/text_helpers.h"

#include <algorithm>
#include <cctype>
#include <exception>

namespace brovane::synth_model {

namespace {

std::string upperCase(std::string text)
{
    // The lambda takes unsigned char because std::toupper is undefined for negative values, which
    // a plain char holding a non-ASCII byte can have.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// The last component of a "/"-separated path.
std::string lastComponent(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void addPa4xSide(std::vector<OrganKeyboardSet>& out, const std::string& side, const merge::SetSlot& slot)
{
    if (!slot.document)
        return;
    const formats::SetDocument& document = *slot.document;
    for (const formats::SetFileRef& file : document.files) {
        if (!isKeyboardSetOrPerformanceFile(file))
            continue;
        formats::KorfListing listing;
        // This try covers reading the whole file: without a listing there are no entries to walk,
        // so a failure moves on to the next file.
        try {
            const auto bytes = formats::documentFileBytes(document, file.relativePath);
            if (!bytes)
                continue;
            listing = formats::readKorfListing(*bytes);
        }
        catch (const std::exception&) {
            continue;
        }
        const std::string fileName = lastComponent(file.relativePath);
        for (const formats::KorfEntry& entry : listing.entries) {
            // A second try for each record, so that one bad record does not drop its neighbours in
            // the same bank.
            try {
                const int slotNumber = formats::korfRecordSlot(entry.record);
                if (slotNumber < 0)
                    continue;
                OrganKeyboardSet set;
                // Slots count from 0 in the record and from 1 in the label: slot 0 of
                // PERFORM/A.PRF on SET B reads "SET B · A.PRF/1".
                set.label = side + " · " + fileName + "/" + std::to_string(slotNumber + 1);
                set.name = shell::trimmed(formats::korfEntryName(entry));
                const auto sounds = merge::keyboardSetSounds(formats::chunkPayload(entry));
                // std::copy checks no bounds, so keyboardSetSounds must not return more elements
                // than set.sounds holds.
                std::copy(sounds.begin(), sounds.end(), set.sounds.begin());
                set.index = slot.index;
                out.push_back(std::move(set));
            }
            catch (const std::exception&) {
                // An entry that does not read is simply not offered.
            }
        }
    }
}

void addPa5xSide(std::vector<OrganKeyboardSet>& out, const std::string& side, const merge::KstSlot& slot,
                 const merge::MergeWorkspace& workspace)
{
    if (!slot.document)
        return;
    for (const formats::KstFileRef& file : slot.document->keyboardSetFiles) {
        try {
            const auto bytes = workspace.readKstFile(*slot.document, file.relativePath);
            if (!bytes)
                continue;
            OrganKeyboardSet set;
            const std::size_t slash = file.relativePath.find_last_of('/');
            // Drops the file name, then takes the last folder: "X/User 01/data" becomes "X/User
            // 01" and then "User 01". A path with no slash leaves nothing after the dot.
            set.label = side + " · " +
                        lastComponent(slash == std::string::npos ? std::string() : file.relativePath.substr(0, slash));
            set.name = shell::trimmed(file.name);
            set.sounds = merge::kstKeyboardSetSounds(formats::parseKstArchive(*bytes));
            set.index = slot.index;
            out.push_back(std::move(set));
        }
        catch (const std::exception&) {
            // As for a Pa4X entry: left out.
        }
    }
}

} // namespace

bool isKeyboardSetOrPerformanceFile(const formats::SetFileRef& file)
{
    const std::string folder = upperCase(file.folder);
    return folder == "KEYBOARDSET" || folder == "PERFORM";
}

std::vector<OrganKeyboardSet> listOrganKeyboardSets(const merge::MergeWorkspace& workspace)
{
    std::vector<OrganKeyboardSet> sets;
    addPa4xSide(sets, "SET A", workspace.setA());
    addPa4xSide(sets, "SET B", workspace.setB());
    addPa5xSide(sets, "KST A", workspace.kstA(), workspace);
    addPa5xSide(sets, "KST B", workspace.kstB(), workspace);
    return sets;
}

} // namespace brovane::synth_model
