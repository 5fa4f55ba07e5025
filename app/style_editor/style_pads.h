// The pads of a Pa4X style and of its set: which pad each pad button of the style plays with its volume and pan,
// the pads of the set's ".PAD" banks, and a pad's pattern rewritten inside its bank file.
#pragma once

#include "app/formats/korf_types.h"
#include "app/formats/set_document.h"
#include "app/formats/style_events.h"

#include <optional>
#include <string>
#include <vector>

namespace brovane::style_editor {

struct SetPad {
    std::string file; // the bank file, relative to the set
    formats::KorfEntry entry;
};
// "USER01.PAD#3": the bank file's name in upper case and the record's slot.
std::string padChoiceKey(const SetPad& pad);
// "USER01/4 Name".
std::string padLabel(const SetPad& pad);

// The pads of the set's ".PAD" banks, its changed files first and the folder's for the rest, by file and slot; a bank
// that does not read adds none.
std::vector<SetPad> listSetPads(const formats::SetDocument& set);

// The choice key of a style's pad record: empty for no pad, "USERnn.PAD#slot" for the USER banks, else
// "F<bank>#<slot>".
std::string stylePadChoice(int bank, int slot);

// Pad `pad`'s volume and/or pan (each clamped to 0..127) in both groups of pad records of the style's settings.
// shell::UserError "Ky stil s'ka këtë Pad." outside the records. The same style when no byte changes.
formats::KorfItem setStylePadMix(const formats::KorfItem& style, int pad, std::optional<int> volume,
                                 std::optional<int> pan);

// The pad payload with its first track's pattern replaced, read back to prove it. shell::UserError "Gjatësia e
// pattern-it të Pad-it nuk ndryshohet" for another length; KorgFormatException "Pad-i nuk rilexohet njësoj".
formats::ByteVector rewritePadPattern(formats::ByteView payload, const formats::PatternData& pattern);

// The bank file with the pad of that slot holding the payload (compressed as it was). std::logic_error "Pad-i nuk u
// gjet" without such a pad, "Banka e Pads nuk u rilexua njësoj" when the rewritten bank lists other pads.
formats::ByteVector rewritePadBank(const formats::SharedBytes& bank, int slot, formats::ByteView payload);

} // namespace brovane::style_editor
