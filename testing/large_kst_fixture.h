// A KST folder of 3,000 files for benchmarks: 1,500 one-element styles, 500 Pads, 500 Keyboard Sets and plain files
// of five folder kinds spread over seven sub-folders each.
#pragma once

#include "testing/pa5x_kst_fixture.h"
#include "testing/scratch_folder.h"

#include <filesystem>
#include <string>
#include <vector>

namespace brovane::testing {

inline void writeLargeKstFolder(const std::filesystem::path& folder)
{
    KstFolderSpec spec;
    const auto clip = kstClipMidi({{{0, 36, 100, 96}}});
    for (int i = 0; i < 1500; ++i) {
        KstStyleSpec style;
        style.name = "Style " + std::to_string(i);
        style.elements = {{"Var1", 4, 2, {{"Drum.pdc", clip, kstClipDescription()}}}};
        spec.styles.push_back(std::move(style));
    }
    for (int i = 0; i < 500; ++i)
        spec.pads.push_back("Pad " + std::to_string(i));
    for (int i = 0; i < 500; ++i)
        spec.keyboardSets.push_back("Set " + std::to_string(i));
    std::size_t files = writeKstFolder(folder, spec).size();
    const std::vector<std::string> folders = {"CHORDSEQUENCE", "SONGBOOK", "GLOBAL", "VOICEPRESET", "MIDIPRESET"};
    FileTree extra;
    for (int i = 0; files < 3000; ++i, ++files)
        extra[folders[static_cast<std::size_t>(i) % folders.size()] + "/User " + std::to_string(i % 7) + "/File " +
              std::to_string(i) + ".bin"] = bytesOf("element " + std::to_string(i));
    writeTree(folder, extra);
}

} // namespace brovane::testing
