#include "platform/file_io.h"
#include "platform/safe_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include <stdlib.h>
#include <sys/stat.h>

namespace brovane::platform {
namespace {

namespace fs = std::filesystem;

class SafeFileTest : public ::testing::Test {
  protected:
    SafeFileTest()
    {
        std::string pattern = (fs::temp_directory_path() / "brovane-safe-file-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("no scratch folder");
        folder = pattern;
    }
    ~SafeFileTest() override { fs::remove_all(folder); }

    static std::string contents(const fs::path& file)
    {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static void put(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }
    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (const auto& entry : fs::directory_iterator(folder))
            out.push_back(entry.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

    fs::path folder;
};

TEST_F(SafeFileTest, ReplacesTheTargetAndLeavesNoSibling)
{
    for (const TemporaryName name : {TemporaryName::unique, TemporaryName::appendTmp}) {
        SCOPED_TRACE(static_cast<int>(name));
        const fs::path target = folder / "data.json";
        writeFileSafely(target, std::string_view("first"), name);
        EXPECT_EQ(contents(target), "first");
        const std::vector<std::uint8_t> bytes = {0, 1, 2, 0xFF};
        writeFileSafely(target, bytes, name);
        EXPECT_EQ(contents(target), std::string("\0\1\2\xFF", 4));
        writeFileSafely(target, std::string_view(), name);
        EXPECT_EQ(fs::file_size(target), 0u);
        EXPECT_EQ(names(), std::vector<std::string>{"data.json"});
        fs::remove(target);
    }
}

TEST_F(SafeFileTest, AnUnflushedCommitPutsTheBytesInPlaceAndLeavesNoSibling)
{
    const fs::path target = folder / "RAM01.PCM";
    put(target, "old");
    for (const bool startWriteBack : {false, true}) {
        SafeFileWriter writer(target);
        writer.write(std::string_view(startWriteBack ? "kept" : "read back"));
        writer.commitUnflushed(startWriteBack);
        EXPECT_EQ(contents(target), startWriteBack ? "kept" : "read back");
        EXPECT_EQ(names(), std::vector<std::string>{"RAM01.PCM"});
    }
}

TEST_F(SafeFileTest, AnAbandonedWriteLeavesTheOldFileAndNoTemporary)
{
    const fs::path target = folder / "bank.PCM";
    put(target, "old");
    for (const TemporaryName name : {TemporaryName::unique, TemporaryName::appendTmp}) {
        SafeFileWriter writer(target, name);
        EXPECT_EQ(writer.temporaryPath().parent_path(), folder);
        writer.write(std::string_view("new bytes"));
        EXPECT_TRUE(fs::exists(writer.temporaryPath()));
    }
    EXPECT_EQ(contents(target), "old");
    EXPECT_EQ(names(), std::vector<std::string>{"bank.PCM"});
}

TEST_F(SafeFileTest, TwoWritersOfOneTargetNeverShareATemporaryFile)
{
    const fs::path target = folder / "set.vexkrypt";
    SafeFileWriter first(target);
    SafeFileWriter second(target);
    EXPECT_NE(first.temporaryPath(), second.temporaryPath());
    first.write(std::string_view("first"));
    second.write(std::string_view("second"));
    first.commit();
    EXPECT_EQ(contents(target), "first");
    second.commit();
    EXPECT_EQ(contents(target), "second");
    EXPECT_EQ(names(), std::vector<std::string>{"set.vexkrypt"});
}

TEST_F(SafeFileTest, AStaleTmpSiblingIsReplacedNeverWrittenThrough)
{
    const fs::path target = folder / "cilesimet.json";
    const fs::path tmp = folder / "cilesimet.json.tmp";

    // Left behind by a crash.
    put(tmp, "half a fil");
    writeFileSafely(target, std::string_view("{}"), TemporaryName::appendTmp);
    EXPECT_EQ(contents(target), "{}");
    EXPECT_FALSE(fs::exists(tmp));

    // A link or a second name of another file where the sibling goes: that file keeps its bytes.
    const fs::path other = folder / "other.txt";
    put(other, "precious");
    fs::create_symlink(other, tmp);
    writeFileSafely(target, std::string_view("{\"a\":1}"), TemporaryName::appendTmp);
    fs::create_hard_link(other, tmp);
    writeFileSafely(target, std::string_view("{\"a\":2}"), TemporaryName::appendTmp);
    EXPECT_EQ(contents(other), "precious");
    EXPECT_EQ(contents(target), "{\"a\":2}");
    EXPECT_EQ(names(), (std::vector<std::string>{"cilesimet.json", "other.txt"}));
}

TEST_F(SafeFileTest, FailuresLeaveTheTargetAsItWasAndNoTemporary)
{
    const fs::path target = folder / "USER01.STY";
    put(target, "old");

    // A folder where the fixed sibling must go.
    fs::create_directories(folder / "USER01.STY.tmp" / "inside");
    EXPECT_THROW(writeFileSafely(target, std::string_view("new"), TemporaryName::appendTmp), fs::filesystem_error);
    EXPECT_EQ(contents(target), "old");
    fs::remove_all(folder / "USER01.STY.tmp");

    // A missing folder.
    EXPECT_THROW(writeFileSafely(folder / "missing" / "x.bin", std::string_view("x")), fs::filesystem_error);
    EXPECT_FALSE(fs::exists(folder / "missing"));

    // The rename fails: a folder with files in it stands at the target.
    const fs::path blocked = folder / "STYLE";
    fs::create_directories(blocked / "kept");
    for (const TemporaryName name : {TemporaryName::unique, TemporaryName::appendTmp}) {
        SafeFileWriter writer(blocked, name);
        writer.write(std::string_view("bytes"));
        EXPECT_THROW(writer.commit(), fs::filesystem_error);
    }
    EXPECT_TRUE(fs::is_directory(blocked / "kept"));
    EXPECT_EQ(names(), (std::vector<std::string>{"STYLE", "USER01.STY"}));
    EXPECT_EQ(contents(target), "old");
}

TEST_F(SafeFileTest, ANewFileIsWrittenOnlyWhereNothingIs)
{
    const std::string bytes = "new";
    const auto span = std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    writeNewFileSafely(folder / "a.stg", span);
    EXPECT_EQ(contents(folder / "a.stg"), "new");

    // A file, a folder and a dangling link at the target all stay as they are, and no temporary file is left.
    put(folder / "b.stg", "old");
    fs::create_directory(folder / "c.stg");
    fs::create_symlink(folder / "nowhere", folder / "d.stg");
    for (const char* name : {"a.stg", "b.stg", "c.stg", "d.stg"})
        EXPECT_THROW(writeNewFileSafely(folder / name, span), fs::filesystem_error) << name;
    EXPECT_EQ(contents(folder / "b.stg"), "old");
    EXPECT_TRUE(fs::is_directory(folder / "c.stg"));
    EXPECT_FALSE(fs::exists(folder / "nowhere"));
    std::vector<std::string> found = names();
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{"a.stg", "b.stg", "c.stg", "d.stg"}));
}

TEST_F(SafeFileTest, RegularFileReadRefusesWhatIsNotAPlainFileInsideItsFolder)
{
    const fs::path inside = folder / "instrument";
    fs::create_directories(inside / "Samples");
    put(inside / "Samples" / "a.wav", "RIFF1234");
    put(folder / "private.txt", "secret");
    ASSERT_EQ(::mkfifo((inside / "pipe.wav").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", inside / "zero.wav");
    fs::create_symlink(folder / "private.txt", inside / "out.wav");
    fs::create_symlink("Samples/a.wav", inside / "in.wav");
    fs::create_symlink(inside / "Samples", inside / "linked");
    const struct {
        fs::path path;
        std::uint64_t cap;
        bool confined;
        std::optional<RegularFileRefusal> refusal;
    } cases[] = {
        {inside / "Samples" / "a.wav", 8, true, std::nullopt},
        {inside / "in.wav", 8, true, std::nullopt},
        {inside / "linked" / "a.wav", 8, true, std::nullopt},
        {inside / "Samples" / "a.wav", 7, true, RegularFileRefusal::tooLarge},
        {inside / "pipe.wav", 1 << 20, true, RegularFileRefusal::notRegular},
        {inside / "zero.wav", 1 << 20, false, RegularFileRefusal::notRegular},
        {inside / "zero.wav", 1 << 20, true, RegularFileRefusal::leavesFolder},
        {inside / "Samples", 1 << 20, true, RegularFileRefusal::notRegular},
        {inside / "out.wav", 1 << 20, true, RegularFileRefusal::leavesFolder},
        {inside / ".." / "private.txt", 1 << 20, true, RegularFileRefusal::leavesFolder},
        {inside / "none.wav", 1 << 20, true, RegularFileRefusal::missing},
        // Without a folder to stay in, a link to a plain file is read.
        {inside / "out.wav", 1 << 20, false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        const RegularFileBytes read =
            readRegularFileWithin(c.path, c.cap, c.confined ? std::optional<fs::path>(inside) : std::nullopt);
        EXPECT_EQ(read.refusal, c.refusal);
        if (!c.refusal) {
            EXPECT_FALSE(read.bytes.empty());
        }
        else {
            EXPECT_TRUE(read.bytes.empty());
        }
    }
}

} // namespace
} // namespace brovane::platform

namespace brovane::platform {
namespace {

TEST_F(SafeFileTest, ARegularFileIsReadUpToItsCapAndNothingElseIsOpened)
{
    namespace fs = std::filesystem;
    const fs::path plain = folder / "plain.json";
    std::ofstream(plain) << "0123456789";
    fs::create_symlink(plain, folder / "link.json");
    fs::create_directory(folder / "folder.json");
    ASSERT_EQ(::mkfifo((folder / "fifo.json").c_str(), 0600), 0);
    const struct {
        fs::path file;
        std::uint64_t cap;
        std::optional<std::errc> refusal;
    } cases[] = {
        {plain, 10, std::nullopt},
        {plain, 9, std::errc::file_too_large},
        {folder / "link.json", 100, std::errc::not_supported}, // even to a regular file: it may lead anywhere
        {folder / "fifo.json", 100, std::errc::not_supported}, // answered at once, no writer waited for
        {folder / "folder.json", 100, std::errc::not_supported},
        {"/dev/zero", 100, std::errc::not_supported},
        {folder / "missing.json", 100, std::errc::no_such_file_or_directory},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.string());
        try {
            EXPECT_EQ(readRegularFile(c.file, c.cap), "0123456789");
            EXPECT_FALSE(c.refusal);
        }
        catch (const fs::filesystem_error& error) {
            ASSERT_TRUE(c.refusal) << error.what();
            EXPECT_EQ(error.code(), *c.refusal) << error.what();
            EXPECT_EQ(error.path1(), c.file);
        }
    }
}

TEST_F(SafeFileTest, ReadsAtAnOffsetLeaveThePositionAloneAndAShortFileIsAnError)
{
    const fs::path file = folder / "bank.pcm";
    put(file, "0123456789");
    std::uint64_t size = 0;
    const Fd fd = openRegularFileFollowingLinks(file, 100, size);
    ASSERT_EQ(size, 10u);

    std::string got(4, '?');
    const std::span<std::uint8_t> out(reinterpret_cast<std::uint8_t*>(got.data()), got.size());
    readExactlyAt(fd.get(), 3, out, file);
    EXPECT_EQ(got, "3456");
    // What the cache answers depends on the file system; when it answers, it answers the same bytes.
    got = "????";
    if (readAtIfCached(fd.get(), 6, out)) {
        EXPECT_EQ(got, "6789");
    }

    std::uint8_t first[2] = {};
    ASSERT_EQ(readUpTo(fd.get(), first, 2, file), 2u);
    EXPECT_EQ(std::string(first, first + 2), "01");

    // Past the end: the read throws naming the file, the cached read only says no.
    try {
        readExactlyAt(fd.get(), 8, out, file);
        ADD_FAILURE() << "a read past the end returned";
    }
    catch (const fs::filesystem_error& error) {
        EXPECT_EQ(error.code().value(), EIO);
        EXPECT_EQ(error.path1(), file);
    }
    EXPECT_FALSE(readAtIfCached(fd.get(), 8, out));
    EXPECT_THROW(readExactlyAt(-1, 0, out, file), fs::filesystem_error);
}

} // namespace
} // namespace brovane::platform
