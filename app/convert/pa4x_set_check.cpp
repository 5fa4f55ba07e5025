#include "app/convert/pa4x_set_check.h"

#include "app/formats/bank_tables.h"
#include "app/formats/korf_container.h"
#include "app/formats/korf_record.h"
#include "app/formats/korg_format_exception.h"
#include "app/formats/pcm_bank.h"
#include "app/formats/style_content.h"
#include "app/formats/style_events.h"
#include "app/formats/style_layout.h"
#include "app/merge/element_sound_addresses.h"
#include "app/shell/translate.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <optional>
#include <set>

namespace brovane::convert {

namespace fs = std::filesystem;

namespace {

constexpr std::uint8_t kSequenceMeta = 0x7E;
constexpr std::uint8_t kStartCommand = 3;

std::string upper(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::toupper(c); });
    return out;
}

// The sub-folder of that name in any letter case; of two spellings the first in sorted order.
std::optional<fs::path> folderAnyCase(const fs::path& parent, std::string_view name)
{
    std::optional<fs::path> found;
    std::error_code ec;
    if (!fs::is_directory(parent, ec))
        return std::nullopt;
    for (const fs::directory_entry& entry : fs::directory_iterator(parent)) {
        if (!entry.is_directory() || entry.is_symlink() || upper(entry.path().filename().string()) != upper(name))
            continue;
        if (!found || entry.path().filename() < found->filename())
            found = entry.path();
    }
    return found;
}

// The regular files directly inside the folder whose extension is the given one in any case, sorted by name.
std::vector<fs::path> filesWithExtension(const fs::path& folder, std::string_view extension)
{
    std::vector<fs::path> out;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        if (entry.is_regular_file() && !entry.is_symlink() &&
            upper(entry.path().extension().string()) == upper(extension))
            out.push_back(entry.path());
    std::sort(out.begin(), out.end());
    return out;
}

std::string quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

void checkLongName(const std::string& label, const std::string& name, std::vector<std::string>& problems)
{
    if (name.size() > kPa4xShownNameLength)
        problems.push_back(
            shell::translate("{l}: emri {n} ka mbi {m} shkronja",
                             {{"l", label}, {"n", quoted(name)}, {"m", std::to_string(kPa4xShownNameLength)}}));
}

// The reader's own words, without the exception's class name: these lines are shown to the user.
std::string shown(const formats::KorgFormatException& e)
{
    return e.message();
}

// The USER bank (a row of the table) a style's Sound address points into; null for any other address.
const formats::UserBank* userBankOf(const formats::SoundAddress& address)
{
    for (const formats::UserBank& bank : formats::pa4xUserBanks())
        if (bank.msb == address.msb && bank.lsb == address.lsb)
            return &bank;
    return nullptr;
}

// The USER Sounds and Drum Kits the set's USER banks hold, by the address styles call them at. A bank that does not
// read holds none here; the bank check names it.
std::set<formats::SoundAddress> heldUserSounds(const fs::path& setFolder)
{
    std::set<formats::SoundAddress> held;
    const std::optional<fs::path> folder = folderAnyCase(setFolder, "SOUND");
    if (!folder)
        return held;
    for (const fs::path& file : filesWithExtension(*folder, ".PCG")) {
        const std::optional<int> bank = formats::userPcgBank(file.filename().string());
        if (!bank)
            continue;
        try {
            for (const formats::KorfEntry& entry : formats::readKorfListing(formats::readFileBytes(file)).entries)
                if (const auto address = formats::userSoundAddress(*bank, formats::korfRecordSlot(entry.record)))
                    held.insert(*address);
        }
        catch (const formats::KorgFormatException&) {
        }
    }
    return held;
}

// A style or keyboard set that calls USER Sounds the set does not hold plays those parts with nothing the keyboard
// can find.
void checkUserSounds(const std::string& label, const std::vector<formats::SoundAddress>& called,
                     const std::set<formats::SoundAddress>& held, std::vector<std::string>& problems)
{
    std::vector<std::string> missing;
    for (const formats::SoundAddress& address : called)
        if (const formats::UserBank* bank = userBankOf(address); bank != nullptr && !held.contains(address))
            missing.push_back(std::string(bank->pcgFile) + "/" + std::to_string(address.program + 1));
    if (missing.empty())
        return;
    std::string list;
    for (const std::string& sound : missing)
        list += (list.empty() ? "" : ", ") + sound;
    problems.push_back(shell::translate("{l} thërret tinguj USER që seti nuk i ka ({x}); organoja nuk i gjen",
                                        {{"l", label}, {"x", list}}));
}

void checkStyleFile(const std::string& label, const fs::path& file, const std::set<formats::SoundAddress>& userSounds,
                    std::vector<std::string>& problems)
{
    try {
        const formats::KorfContainer bank = formats::readKorfContainer(formats::readFileBytes(file));
        for (const formats::KorfItem& item : bank.items) {
            const formats::KorfEntry* data = formats::styleDataEntry(item);
            if (data == nullptr)
                throw formats::KorgFormatException("Style data chunk missing");
            const formats::KorfEntry* settings = formats::styleSettingsEntry(item);
            if (settings == nullptr)
                throw formats::KorgFormatException("Style settings chunk missing");
            const formats::SetStyle style =
                formats::decodeSetStyleChecked(formats::chunkPayload(*data), formats::chunkPayload(*settings));
            const std::string styleLabel = label + ": " + quoted(formats::korfEntryName(item.entries.front()));
            checkWrittenStyle(styleLabel, style, problems);
            const std::set<formats::SoundAddress> called = style.soundAddresses();
            checkUserSounds(styleLabel, {called.begin(), called.end()}, userSounds, problems);
        }
    }
    catch (const formats::KorgFormatException& e) {
        problems.push_back(label + ": " + shown(e));
    }
}

// The four part Sounds of every keyboard set of the bank. A bank that does not read is left to the bank check, which
// names it; a keyboard set whose parts do not read has no call to follow.
void checkKeyboardSetFile(const std::string& label, const fs::path& file,
                          const std::set<formats::SoundAddress>& userSounds, std::vector<std::string>& problems)
{
    try {
        for (const formats::KorfEntry& entry : formats::readKorfListing(formats::readFileBytes(file)).entries) {
            const std::string entryLabel = label + "/" + std::to_string(formats::korfRecordSlot(entry.record) + 1) +
                                           " " + quoted(formats::korfEntryName(entry));
            std::array<formats::SoundAddress, 4> parts;
            try {
                parts = merge::keyboardSetSounds(formats::storedChunkPayload(entry).view());
            }
            catch (const formats::KorgFormatException&) {
                continue; // no part calls that this check could follow
            }
            checkUserSounds(entryLabel, {parts.begin(), parts.end()}, userSounds, problems);
        }
    }
    catch (const formats::KorgFormatException&) {
    }
}

} // namespace

bool refsOutOfTrackOrder(const formats::StyleChordVariation& cv)
{
    for (std::size_t i = 1; i < cv.refs.size(); ++i)
        if (cv.refs[i].track < cv.refs[i - 1].track)
            return true;
    return false;
}

bool patternWithoutStartMarker(const formats::StyleChordVariation& cv)
{
    const std::vector<formats::PatternEvent>& events = cv.metaTrack.events;
    for (std::size_t j = 0; j < cv.refs.size(); ++j) {
        const bool started = std::any_of(events.begin(), events.end(), [&](const formats::PatternEvent& e) {
            return e.isMeta() && e.metaType == kSequenceMeta && e.data.size() >= 2 && e.data[0] == kStartCommand &&
                   e.data[1] == j;
        });
        if (!started)
            return true;
    }
    return false;
}

bool variationHasNotes(const formats::StyleChordVariation& cv, const std::vector<formats::StylePattern>& patterns)
{
    return std::any_of(cv.refs.begin(), cv.refs.end(), [&](const formats::ChordVariationRef& ref) {
        if (ref.pattern < 1 || static_cast<std::size_t>(ref.pattern) > patterns.size())
            return false;
        const formats::StyleEventList& events = patterns[static_cast<std::size_t>(ref.pattern - 1)].data.events;
        return std::any_of(events.begin(), events.end(), [](const formats::PatternEvent& e) { return !e.isMeta(); });
    });
}

void checkWrittenStyle(const std::string& label, const formats::SetStyle& style, std::vector<std::string>& problems)
{
    const formats::ByteView payload = style.dataPayload;
    if (const auto at = formats::elementMaskOffset(payload);
        at && payload.size() >= 2 && payload[0] == 1 && payload[1] == 5 && *at + 2 <= payload.size()) {
        const unsigned mask = formats::readBe16(payload.data() + *at);
        std::string named;
        for (const formats::StyleElement& element : style.elements) {
            if (mask & (1u << element.index))
                continue;
            const bool heard = std::any_of(
                element.chordVariations.begin(), element.chordVariations.end(),
                [&](const formats::StyleChordVariation& cv) { return variationHasNotes(cv, style.patterns); });
            if (heard)
                named += (named.empty() ? "" : ", ") + std::string(formats::kStyleElementNames[element.index]);
        }
        if (!named.empty())
            problems.push_back(
                shell::translate("{l} ka nota te {x}, por koka e stilit nuk i shënon; organoja nuk i luan",
                                 {{"l", label}, {"x", named}}));
    }

    std::vector<int> order;
    std::set<int> seen;
    for (const int n : style.referenceTable)
        if (seen.insert(n).second)
            order.push_back(n);
    bool inOrder = order.size() == style.patterns.size();
    for (std::size_t j = 0; inOrder && j < order.size(); ++j)
        inOrder = order[j] == static_cast<int>(j) + 1;
    if (!inOrder)
        problems.push_back(shell::translate(
            "{l} i ka pattern-et jashtë radhës së përdorimit; organoja i numëron sipas radhës", {{"l", label}}));

    for (const formats::StyleElement& element : style.elements) {
        const std::string prefix = label + " " + formats::kStyleElementNames[element.index];
        const auto& cvs = element.chordVariations;
        if (std::any_of(cvs.begin(), cvs.end(), patternWithoutStartMarker))
            problems.push_back(
                shell::translate("{l} ka pattern pa komandë nisjeje; organoja e shkruan gjithmonë", {{"l", prefix}}));
        if (std::any_of(cvs.begin(), cvs.end(), refsOutOfTrackOrder))
            problems.push_back(shell::translate("{l} i ka track-et jashtë radhës; organoja i shkruan nga Drum te Acc5",
                                                {{"l", prefix}}));
    }
}

void checkBankFolder(const fs::path& setFolder, std::string_view folder, std::string_view extension, int slotLimit,
                     std::vector<std::string>& problems)
{
    const std::optional<fs::path> found = folderAnyCase(setFolder, folder);
    if (!found)
        return;
    std::map<int, std::string> owners; // bank number -> label of the file that last used it
    for (const fs::path& file : filesWithExtension(*found, extension)) {
        const std::string label = std::string(folder) + "/" + file.filename().string();
        formats::KorfListing listing;
        try {
            listing = formats::readKorfListing(formats::readFileBytes(file));
        }
        catch (const formats::KorgFormatException& e) {
            problems.push_back(label + ": " + shown(e));
            continue;
        }
        std::vector<int> banks;
        for (const formats::KorfEntry& entry : listing.entries)
            if (const int bank = formats::korfRecordBank(entry.record);
                bank >= 0 && std::find(banks.begin(), banks.end(), bank) == banks.end())
                banks.push_back(bank);
        if (banks.size() >= 2) {
            std::string list;
            for (const int bank : banks)
                list += (list.empty() ? "" : ", ") + std::to_string(bank);
            problems.push_back(
                shell::translate("{l}: përzien banka të ndryshme ({x})", {{"l", label}, {"x", "{" + list + "}"}}));
        }
        for (const int bank : banks) {
            if (const auto owner = owners.find(bank); owner != owners.end())
                problems.push_back(shell::translate("{l} dhe {o} kanë të njëjtin numër banke ({b})",
                                                    {{"l", label}, {"o", owner->second}, {"b", std::to_string(bank)}}));
            owners[bank] = label;
        }
        for (const formats::KorfEntry& entry : listing.entries) {
            const std::string name = formats::korfEntryName(entry);
            checkLongName(label, name, problems);
            if (const int slot = formats::korfRecordSlot(entry.record); slot >= slotLimit)
                problems.push_back(shell::translate("{l}: {n} është në vendin {s}, mbi kufirin {m}",
                                                    {{"l", label},
                                                     {"n", quoted(name)},
                                                     {"s", std::to_string(slot + 1)},
                                                     {"m", std::to_string(slotLimit)}}));
        }
    }
}

std::vector<std::string> checkWrittenPa4xSet(const fs::path& setFolder)
{
    std::vector<std::string> problems;
    checkBankFolder(setFolder, "STYLE", ".STY", kPa4xBankSlots, problems);
    if (const auto styles = folderAnyCase(setFolder, "STYLE")) {
        const std::set<formats::SoundAddress> userSounds = heldUserSounds(setFolder);
        for (const fs::path& file : filesWithExtension(*styles, ".STY"))
            checkStyleFile("STYLE/" + file.filename().string(), file, userSounds, problems);
    }
    checkBankFolder(setFolder, "KEYBOARDSET", ".PRF", kPa4xBankSlots, problems);
    if (const auto keyboardSets = folderAnyCase(setFolder, "KEYBOARDSET")) {
        const std::set<formats::SoundAddress> userSounds = heldUserSounds(setFolder);
        for (const fs::path& file : filesWithExtension(*keyboardSets, ".PRF"))
            checkKeyboardSetFile("KEYBOARDSET/" + file.filename().string(), file, userSounds, problems);
    }
    checkBankFolder(setFolder, "PAD", ".PAD", kPa4xBankSlots, problems);
    checkBankFolder(setFolder, "SOUND", ".PCG", kPa4xSoundBankSlots, problems);

    const std::optional<fs::path> pcm = folderAnyCase(setFolder, "PCM");
    if (!pcm)
        return problems;
    std::int64_t samples = 0;
    std::int64_t bytes = 0;
    for (const fs::path& file : filesWithExtension(*pcm, ".PCM")) {
        const std::string label = "PCM/" + file.filename().string();
        std::string digits;
        for (const char c : file.stem().string())
            if (std::isdigit(static_cast<unsigned char>(c)))
                digits += c;
        // Leading zeros aside, more than two digits is beyond 99 whatever they say.
        const std::size_t first = std::min(digits.find_first_not_of('0'), digits.size());
        const int number = digits.empty()              ? -1
                           : digits.size() - first > 2 ? 100
                                                       : std::stoi("0" + digits.substr(first));
        if (number < 1 || number > 99)
            problems.push_back(shell::translate("{l}: emër i palejuar", {{"l", label}}));
        bytes += static_cast<std::int64_t>(fs::file_size(file));
        // Only the directory and the sample heads are read: the banks of a full set hold over a gigabyte of audio.
        std::vector<formats::PcmSampleRef> listed;
        try {
            listed = formats::listPcmSampleHeaders(file, label);
        }
        catch (const formats::KorgFormatException& e) {
            problems.push_back(label + ": " + shown(e));
            continue;
        }
        for (const formats::PcmSampleRef& sample : listed) {
            ++samples;
            const std::string name = formats::korfEntryName(sample.entry);
            if (const int slot = formats::korfRecordSlot(sample.entry.record); slot >= kPa4xSampleSlots)
                problems.push_back(shell::translate("{l}: sample {n} në vendin {s}, kufiri {m}",
                                                    {{"l", label},
                                                     {"n", quoted(name)},
                                                     {"s", std::to_string(slot)},
                                                     {"m", std::to_string(kPa4xSampleSlots)}}));
            checkLongName(label, name, problems);
        }
    }
    if (samples > kPa4xMaxSamples)
        problems.push_back(shell::translate("Samples: {n}, kufiri i Pa4X është {m}",
                                            {{"n", std::to_string(samples)}, {"m", std::to_string(kPa4xMaxSamples)}}));
    if (bytes > kPa4xMaxSampleBytes)
        problems.push_back(
            shell::translate("Samples: {n} MB, kufiri i Pa4X është 1536 MB", {{"n", std::to_string(bytes / 1048576)}}));
    return problems;
}

} // namespace brovane::convert
