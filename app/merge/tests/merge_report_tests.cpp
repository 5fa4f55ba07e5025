// The report beside a saved set counts the files of the folder as saved, not of the set the work was read from.
#include "app/merge/merge_report.h"

#include "app/formats/set_document.h"
#include "testing/merge_copy_fixtures.h"
#include "testing/scratch_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string>

namespace brovane::merge {
namespace {

namespace fs = std::filesystem;
namespace bt = brovane::testing;

// "Dosja X: n skedar(ë)" lines of the report (one file, or more), by folder.
std::map<std::string, int> reportedCounts(const std::string& text)
{
    std::map<std::string, int> counts;
    static const std::regex line(R"(Dosja (.+): (\d+) skedar(?:ë)?)");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), line); it != std::sregex_iterator(); ++it)
        counts[(*it)[1].str() == "(rrënja)" ? std::string() : (*it)[1].str()] = std::stoi((*it)[2].str());
    return counts;
}

// The files of the folder by their top folder, the style banks (which have a line of their own) left out.
std::map<std::string, int> folderCounts(const fs::path& set)
{
    std::map<std::string, int> counts;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(set))
        if (entry.is_regular_file() && entry.path().extension() != ".STY") {
            const fs::path relative = entry.path().lexically_relative(set);
            ++counts[relative.has_parent_path() ? relative.begin()->string() : std::string()];
        }
    return counts;
}

TEST(MergeReport, FileCountsAreThoseOfTheSavedFolder)
{
    bt::ScratchFolder scratch;
    bt::writeCopyPair(scratch / "A.SET", scratch / "B.SET");
    formats::SetDocument document = formats::readSetDocument(scratch / "A.SET");
    const auto before = folderCounts(scratch / "A.SET");
    // Files a copy staged: two sample banks in a folder the set did not have, and one more Sound bank.
    for (const char* path : {"PCM/RAM01.PCM", "PCM/RAM02.PCM", "SOUND/USER02.PCG"})
        document.fileBytes[path] = formats::SharedBytes(formats::ByteVector{1, 2, 3});
    const fs::path saved = scratch / "Merged.SET";
    document.saveTo(saved);
    StyleMarks marks;
    const auto counts = folderCounts(saved);
    EXPECT_EQ(counts.at("PCM"), 2);
    EXPECT_EQ(counts.at("SOUND"), before.at("SOUND") + 1);
    EXPECT_EQ(reportedCounts(setReportText(document, marks, saved)), counts);
    // Without a saved folder the report speaks of the set as read.
    EXPECT_EQ(reportedCounts(setReportText(formats::readSetDocument(scratch / "A.SET"), marks)), before);
}

} // namespace
} // namespace brovane::merge
