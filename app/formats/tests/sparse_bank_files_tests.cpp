// Bank files of gigabytes with kilobytes of data: the readers never take them whole, and a set saved with them keeps
// their holes, on the plain road and on the one that records what it wrote for the check after.
#include "app/formats/bank_file_reads.h"
#include "app/formats/korf_container.h"
#include "app/formats/korf_record.h"
#include "app/formats/korg_format_exception.h"
#include "app/formats/set_document.h"
#include "platform/file_io.h"

#include "testing/pa4x_pad_fixtures.h"
#include "testing/pa4x_set_fixture.h"
#include "testing/peak_memory.h"
#include "testing/scratch_folder.h"
#include "testing/sparse_banks.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace brovane::formats {
namespace {

namespace bt = brovane::testing;
namespace fs = std::filesystem;

constexpr std::uint64_t MiB = std::uint64_t{1} << 20;

void writeSparse(const fs::path& file, const bt::Bytes& bank, std::uint64_t length)
{
    const SharedBytes bytes{bt::Bytes(bank)};
    const SharedBytes last = readKorfListing(bytes).entries.back().chunk;
    const auto at = static_cast<std::size_t>(last.data() - bytes.data());
    bt::writeSparseBank(file, bank, at, at + last.size(), length);
}

struct SparseBankFiles : ::testing::Test {
    void SetUp() override
    {
        bt::Pa4xSetBuilder set;
        set.styleBank("USER01.STY", {{"Pop", 0}}).file("PAD/USER01.PAD", bt::pa4xPadBank({{"Hit", 3}}));
        set.writeTo(folder);
        fs::create_directories(folder / "KEYBOARDSET");
        writeSparse(folder / "KEYBOARDSET/USER01.PRF", bt::pa4xPadBank({{"Piano", 1}}, 11), 64 * MiB);
        writeSparse(folder / "KEYBOARDSET/USER02.PRF", bt::pa4xPadBank({{"Organ", 2}}, 12), 3072 * MiB);
        bt::writeCutBank(folder / "PAD/USER02.PAD", bt::pa4xPadBank({{"Roll", 0}}), 1024 * MiB);
        if (platform::allocatedBytes(folder / "KEYBOARDSET/USER02.PRF") > MiB)
            GTEST_SKIP() << "the scratch folder's file system keeps no holes";
    }
    bt::ScratchFolder scratch;
    fs::path folder = scratch / "A.SET";
};

// The directory of a bank of a lawful size reads without its chunks; past its kind's limit nothing is read, and the
// whole-file readers give none or only the head.
TEST_F(SparseBankFiles, ReadersTakeTheDirectoryOrNothingNeverTheWholeFile)
{
    const KorfDirectory directory = readKorfDirectoryOfFile(folder / "KEYBOARDSET/USER01.PRF");
    ASSERT_EQ(directory.records.size(), 1u);
    EXPECT_EQ(korfEntryName(directory.records[0].view()), "Piano");
    EXPECT_EQ(korfRecordSlot(directory.records[0].view()), 1);
    struct Case {
        const char* path;
        const char* refusal;
    };
    for (const Case& c :
         {Case{"KEYBOARDSET/USER02.PRF", keyboardSetBankTooLargeText}, Case{"PAD/USER02.PAD", padBankTooLargeText}}) {
        SCOPED_TRACE(c.path);
        try {
            readKorfDirectoryOfFile(folder / c.path);
            ADD_FAILURE() << "read";
        }
        catch (const SetFileTooLarge& refused) {
            EXPECT_STREQ(refused.what(), c.refusal);
        }
        EXPECT_LT(readKorfFileBytes(folder / c.path).size(), 64u);
        const KorfFileRead read = readKorfFileOrRefusal(folder / c.path);
        EXPECT_LT(read.bytes.size(), 64u);
        EXPECT_STREQ(read.tooLargeText, c.refusal);
    }
    // A bank of a lawful size reads whole, a damaged one gives its head, and neither is refused for its size.
    for (const char* path : {"KEYBOARDSET/USER01.PRF", "PAD/USER01.PAD"}) {
        SCOPED_TRACE(path);
        const KorfFileRead read = readKorfFileOrRefusal(folder / path);
        EXPECT_EQ(read.bytes.size(), fs::file_size(folder / path));
        EXPECT_EQ(read.tooLargeText, nullptr);
    }
    const SetDocument document = readSetDocument(folder);
    EXPECT_FALSE(documentFileBytes(document, "KEYBOARDSET/USER02.PRF").has_value());
    EXPECT_FALSE(documentFileBytes(document, "PAD/USER02.PAD").has_value());
    // A damaged bank within its kind's limit fails as the whole-file reader fails it, without its chunks read.
    bt::writeCutBank(folder / "PAD/USER03.PAD", bt::pa4xPadBank({{"Roll", 0}}), 2 * MiB);
    EXPECT_THROW(readKorfDirectoryOfFile(folder / "PAD/USER03.PAD"), KorgFormatException);
    EXPECT_EQ(readKorfFileOrRefusal(folder / "PAD/USER03.PAD").tooLargeText, nullptr);
}

TEST_F(SparseBankFiles, ASavedSetKeepsTheHolesOfItsFilesOnBothRoads)
{
    const SetDocument document = readSetDocument(folder);
    for (const bool recorded : {false, true}) {
        SCOPED_TRACE(recorded ? "recorded" : "plain");
        const fs::path target = scratch / (recorded ? "recorded.SET" : "plain.SET");
        WrittenFiles written;
        const std::int64_t peak =
            bt::peakResidentGrowth([&] { document.saveTo(target, {}, recorded ? &written : nullptr); });
        ASSERT_GE(peak, 0) << "no peak memory to read here";
        EXPECT_LT(peak, static_cast<std::int64_t>(64 * MiB));
        for (const char* path : {"KEYBOARDSET/USER01.PRF", "KEYBOARDSET/USER02.PRF", "PAD/USER02.PAD"}) {
            SCOPED_TRACE(path);
            EXPECT_EQ(fs::file_size(target / path), fs::file_size(folder / path));
            EXPECT_LE(platform::allocatedBytes(target / path), platform::allocatedBytes(folder / path) + 64 * 1024);
        }
        if (recorded) {
            EXPECT_EQ(written.at("KEYBOARDSET/USER02.PRF").size, 3072 * MiB);
            EXPECT_TRUE(verifySavedSet(target, document, written).empty());
        }
    }
}

} // namespace
} // namespace brovane::formats
