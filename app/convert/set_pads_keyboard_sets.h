// The pads and keyboard sets of a Pa4X set on their way into a Pa5X set: each Keyboard Set entry becomes a ".ksc"
// archive on a template, each USER pad a ".pdc" (once per conversion, however many styles call it), and the banks
// that hold them are read from the set's staged bytes or its folder.
#pragma once

#include "app/convert/style_pads.h"
#include "app/formats/bytes.h"
#include "app/formats/korf_container.h"
#include "app/formats/set_document.h"

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brovane::convert {

// The template ".ksc" with the four part Sounds of the Keyboard Set payload (its chunk body, OC31-decoded) in its
// real-time tracks; everything else comes from the template. KorgFormatException "Keyboard Set-i s'ka 4 pjesë
// tastiere" and the chunk walk's errors for the payload, the archive reader's and "Shablloni .ksc s'ka RTTracks" for
// the template.
formats::ByteVector keyboardSetToKsc(formats::ByteView keyboardSetPayload, formats::ByteView templateKsc);

// A file of the set by its path relative to the set folder: bytes staged for it (any letter case), else a file on
// disk staged in its place, else the file below the set's folder; none without any, for a file that cannot be read
// and for a path that would leave the folder.
std::optional<formats::SharedBytes> fileBytesOf(const formats::SetDocument& set, std::string_view relativePath);

// The listing of a Korg bank; none for bytes that are no Korg container (other errors pass).
std::optional<formats::KorfListing> tryReadKorfListing(const formats::SharedBytes& bytes);

using NamedKorfListing = std::pair<std::string, formats::KorfListing>;

// The readable Korg banks of one folder of the set: each file whose first folder and extension match in upper case
// (folder "PAD", extension ".PAD" with its dot), as (its file name, its listing). Files of the set's list come in
// list order, then files only staged, by path. Files without bytes or that do not read as banks are left out.
std::vector<NamedKorfListing> korfListingsIn(const formats::SetDocument& set, std::string_view upperFolder,
                                             std::string_view upperExtension);

// Whether the bank holds any entry.
bool listingHasEntries(const NamedKorfListing& bank);

// File names (without extension) of converted entries inside the Pa5X folders: a pad by its name, a Keyboard Set by
// its slot + 1, a blank and its name, as UTF-8 text (kstPadFileBase, kstKeyboardSetFileBase): the one rule the set
// writer names its files by. Characters Windows forbids in file names become "_", so a name never reaches outside
// its folder.
std::string padEntryFileName(const formats::KorfEntry& entry);
std::string keyboardSetEntryFileName(const formats::KorfEntry& entry);

// Whether the entry lies in the slot (its record's slot byte).
bool padSlotMatches(const formats::KorfEntry& entry, int slot);

// Where a pad of a USER pad bank lies, as a style's pad link names it: the bank index (USER01.PAD is 0, USER10.PAD
// is 9) and the entry's slot. None for a file name that is not "USER" + two digits + ".PAD" (any case) of one of the
// ten USER banks, or an entry without a slot.
struct UserPadPlace {
    int bankIndex = 0;
    int slot = 0;
    friend bool operator==(const UserPadPlace&, const UserPadPlace&) = default;
};
std::optional<UserPadPlace> userPadFileSlot(std::string_view fileName, const formats::KorfEntry& entry);

// The USER pads of one set conversion made into Pa5X pads on demand: the set's pad banks by upper-case file name,
// the ".pdc" template, and every pad converted so far. A pad that several styles call is converted once. Safe to call
// from several threads.
class ConvertedUserPads {
  public:
    // `padBanks` as korfListingsIn gives them; none for the template: no pad converts.
    ConvertedUserPads(const std::vector<NamedKorfListing>& padBanks, std::optional<formats::SharedBytes> padTemplate);
    // The pad banks of the set's "PAD" folder.
    static ConvertedUserPads ofSet(const formats::SetDocument& set, std::optional<formats::SharedBytes> padTemplate);

    ConvertedUserPads(const ConvertedUserPads&) = delete;
    ConvertedUserPads& operator=(const ConvertedUserPads&) = delete;

    // The pad's name and its ".pdc", or none: for a link to no USER bank, without a template, for a bank the set
    // lacks or a slot it does not hold, and for a pad that does not convert (the reason is not kept; the style's
    // report then lists the pad as not converted).
    std::optional<PadArchive> convertedUserPad(const StylePadRef& ref);
    // convertedUserPad as the pad source of a style conversion; this object must outlive it.
    PadSource source();

  private:
    std::map<std::string, formats::KorfListing> m_banks; // by upper-case file name
    std::optional<formats::SharedBytes> m_template;
    std::mutex m_mutex;
    std::map<std::string, std::optional<PadArchive>> m_cache; // file name, "#", slot
};

} // namespace brovane::convert
