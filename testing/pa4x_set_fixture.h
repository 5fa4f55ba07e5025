// Pa4X set folders built in code: style banks of opaque styles, damaged banks and any other files, written to a
// folder or kept as a file tree to compare with what a save wrote. Later builders add real styles, sounds,
// multisamples and samples on top.
#pragma once

#include "testing/korf_builder.h"
#include "testing/scratch_folder.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace brovane::testing {

// A style as the bank holds it: a data chunk (0x0600) and a settings chunk (0x0900) of patterned bytes.
struct FixtureStyle {
    std::string name;
    std::uint8_t slot = 0;
    std::size_t dataSize = 600;
    std::size_t settingsSize = 200;
    bool compressed = false; // the data chunk as an OC31 block
};

class Pa4xSetBuilder {
  public:
    // A bank in the STYLE folder.
    Pa4xSetBuilder& styleBank(const std::string& fileName, const std::vector<FixtureStyle>& styles,
                              KorfBankBuilder::Form form = KorfBankBuilder::Form::Long);
    // Bytes that no container reader accepts, under a bank's name.
    Pa4xSetBuilder& damagedBank(const std::string& fileName);
    Pa4xSetBuilder& file(const std::string& relativePath, Bytes bytes);

    const FileTree& files() const { return m_files; }
    void writeTo(const std::filesystem::path& folder) const { writeTree(folder, m_files); }

  private:
    FileTree m_files;
    std::uint32_t m_seed = 1;
};

// A small set: two banks (one with a compressed style), a damaged bank, sound, pad and top-level files.
Pa4xSetBuilder smallPa4xSet();

} // namespace brovane::testing
