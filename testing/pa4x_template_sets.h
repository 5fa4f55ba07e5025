// Template Pa4X sets that a Pa5X set is poured into: a pad bank in the long form, in the compact form only or none at
// all, a keyboard-set bank, and the resource banks a whole conversion also needs. The banks are built byte by byte from
// the keyboard's layouts (the template pad and keyboard-set fixtures), never through the converters under test.
#pragma once

#include "app/formats/set_document.h"
#include "testing/korf_builder.h"
#include "testing/scratch_folder.h"

#include <filesystem>
#include <optional>

namespace brovane::testing {

enum class TemplatePadForm {
    longRecords, // PAD/USER01.PAD: "Template Pad" (slot 0) and "Other Pad" (slot 5), kind 9, bank 20, long directory
    compactOnly, // PAD/USER01.PAD: "Template Pad" (slot 0), kind 9, bank 20, compact directory without index
    none,        // no PAD folder
};

// The template pad is pa4xTemplatePad(); the template keyboard set holds eight style tracks and four keyboard parts
// (Sounds 121/64/1 .. 121/64/4). Compressed: their data chunks are stored as OC31 blocks.
Bytes templatePadBank(TemplatePadForm form, bool compressed = false);
// KEYBOARDSET/USER01.PRF: "Template Set" at slot 0, kind 1, bank 11, long directory.
Bytes templateKeyboardSetBank(bool compressed = false);

struct Pa4xTemplateSetSpec {
    TemplatePadForm pads = TemplatePadForm::longRecords;
    bool keyboardSets = true;       // KEYBOARDSET/USER01.PRF
    bool compressed = false;        // the pad and keyboard-set data chunks as OC31 blocks
    bool resources = true;          // PCM/RAM01.PCM (long records) and MULTISMP/RAM.KMP of sampleFixtureResources(Pa4X)
    std::optional<Bytes> styleBank; // STYLE/USER01.STY; none: a long-directory bank without styles
};

FileTree pa4xTemplateSetFiles(const Pa4xTemplateSetSpec& spec = {});
// Writes the set into the folder and reads it back as the converter does.
formats::SetDocument writePa4xTemplateSet(const std::filesystem::path& folder, const Pa4xTemplateSetSpec& spec = {});

} // namespace brovane::testing
