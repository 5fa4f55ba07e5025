/*
 * Reads the directory of a KORF bank through positioned reads, checking the file from the outside
 * in: its size against its kind's limit, the root chunk, the header chunk, the directory chunk
 * with its records, and last the heads of the chunks that follow. Every position comes from sizes
 * stored earlier in the file, so each size is held against the file's length before it is used to
 * read or allocate. Faults of the format leave through fail(), faults of the file system as file
 * errors. The size limits by extension also serve a separate check that opens nothing.
 */
#include "app/formats/bank_file_reads.h"

#include "app/formats/korf_container.h"
#include "app/formats/korf_record.h"
#include "app/formats/korg_format_exception.h"
#include "platform/file_io.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brovane::formats {

namespace fs = std::filesystem;

namespace {

// 67108864 bytes; a file of exactly this size still passes, as the checks refuse only larger ones.
constexpr std::uint64_t kMostEntryBankBytes = std::uint64_t{64} << 20;
// The keyboard's sample memory less what its own banks keep: no sample bank can be larger.
constexpr std::uint64_t kMostSampleBankBytes = 1610611911;
// A chunk head holds the chunk's kind in its first two bytes and, from byte 4, the big-endian
// length of its body, which does not count these 8 bytes.
constexpr std::size_t kChunkHead = 8;
// The header chunk is the first thing in the root chunk's body, right after the root's own head.
constexpr std::size_t kHeaderAt = 8;
// Two chunk heads (16 bytes) and then 7 bytes into the header's body.
constexpr std::size_t kMagicAt = 23;
// The 7 bytes before the magic and its 4: a shorter header body would end inside the magic.
constexpr std::size_t kLeastHeaderBody = 11;
constexpr std::uint16_t kIndexChunk = 0xFE00;

[[noreturn]] void fail(const std::string& message, const char* structure, std::uint64_t offset)
{
    throw KorgFormatException(message, {structure, static_cast<std::size_t>(offset), {}});
}

std::string upperExtension(std::string_view fileName)
{
    // The dot stays in the result: "Bank01.pad" gives ".PAD". A name without a dot gives an empty
    // text, which matches no kind.
    const std::size_t dot = fileName.rfind('.');
    std::string extension(dot == std::string_view::npos ? std::string_view() : fileName.substr(dot));
    for (char& c : extension)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return extension;
}

// Exactly `size` bytes at `offset`, or KorgFormatException: the file ended before them.
ByteVector readAt(int fd, std::uint64_t offset, std::size_t size, const fs::path& path)
{
    ByteVector bytes(size);
    std::size_t done = 0;
    while (done < size) {
        // One call may return fewer bytes than asked for, so the loop continues from what has
        // arrived. The explicit offset makes each read independent of the descriptor's position.
        const ssize_t n = ::pread(fd, bytes.data() + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            platform::throwErrno("cannot read file", path);
        // The callers have checked the range against the size taken at opening, so the end is met
        // here only if the file has shrunk since.
        if (n == 0)
            fail("Chunk overrun at " + std::to_string(offset + done), "file", offset + done);
        done += static_cast<std::size_t>(n);
    }
    return bytes;
}

} // namespace

std::optional<SetFileLimit> setFileLimit(std::string_view fileName)
{
    const std::string extension = upperExtension(fileName);
    if (extension == ".PAD")
        return SetFileLimit{kMostEntryBankBytes, padBankTooLargeText};
    if (extension == ".PRF")
        return SetFileLimit{kMostEntryBankBytes, keyboardSetBankTooLargeText};
    if (extension == ".PCG")
        return SetFileLimit{kMostEntryBankBytes, soundBankTooLargeText};
    if (extension == ".KMP")
        return SetFileLimit{kMostEntryBankBytes, multisampleBankTooLargeText};
    if (extension == ".PCM")
        return SetFileLimit{kMostSampleBankBytes, sampleBankTooLargeText};
    return std::nullopt;
}

void refuseFileTooLargeForItsKind(const fs::path& path)
{
    const auto limit = setFileLimit(path.filename().string());
    struct stat info {};
    // Only regular files are measured: a directory or a device passes whatever its name.
    if (limit && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        static_cast<std::uint64_t>(info.st_size) > limit->mostBytes)
        throw SetFileTooLarge(limit->tooLargeText);
}

KorfDirectory readKorfDirectoryOfFile(const fs::path& path)
{
    // Without O_NONBLOCK, opening a FIFO that has no writer would hang before the regular-file
    // check could refuse it.
    platform::Fd in(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat info {};
    // Asked of the open descriptor, not the path, so the size belongs to the very file that is
    // read below.
    if (in.get() < 0 || ::fstat(in.get(), &info) != 0)
        platform::throwErrno("cannot open file", path);
    if (!S_ISREG(info.st_mode))
        throw fs::filesystem_error("not a regular file", path, std::make_error_code(std::errc::invalid_argument));
    const auto size = static_cast<std::uint64_t>(info.st_size);
    const auto limit = setFileLimit(path.filename().string());
    if (limit && size > limit->mostBytes)
        throw SetFileTooLarge(limit->tooLargeText);

    if (size < kMagicAt + 4)
        fail("Not a KORF bank", "KORF header", kMagicAt);
    const ByteVector head = readAt(in.get(), 0, kMagicAt + 4, path);
    if (std::memcmp(head.data() + kMagicAt, "KORF", 4) != 0)
        fail("Not a KORF bank", "KORF header", kMagicAt);
    // The root chunk must span the file exactly: a file of 1000 bytes stores 992 here. The sum is
    // made in 64 bits, so a stored length near 4 GiB cannot wrap round to a small one.
    const std::uint64_t rootEnd = std::uint64_t{readBe32(head.data() + 4)} + kChunkHead;
    if (rootEnd > size)
        fail("Chunk overrun at 0", "root chunk", 0);
    if (rootEnd < size)
        fail("Not a KORF bank", "root chunk", 0);
    const std::uint64_t headerBody = readBe32(head.data() + kHeaderAt + 4);
    // With the least header body of 11 bytes the directory's head is at 8 + 8 + 11 = 27.
    const std::uint64_t directoryAt = kHeaderAt + kChunkHead + headerBody;
    if (headerBody < kLeastHeaderBody || directoryAt + kChunkHead > size)
        fail("Header size out of range", "header chunk", kHeaderAt);

    KorfDirectory directory;
    const ByteVector directoryHead = readAt(in.get(), directoryAt, kChunkHead, path);
    directory.directoryKind = readBe16(directoryHead.data());
    if (directory.directoryKind != kCompactDirectory && directory.directoryKind != kLongDirectory)
        fail("Not a KORF bank", "directory chunk", directoryAt);
    const std::uint64_t recordsAt = directoryAt + kChunkHead;
    const std::uint64_t directoryEnd = recordsAt + readBe32(directoryHead.data() + 4);
    if (directoryEnd > size)
        fail("Directory size out of range", "directory chunk", directoryAt);
    const SharedBytes records(readAt(in.get(), recordsAt, static_cast<std::size_t>(directoryEnd - recordsAt), path));
    if (directory.directoryKind == kCompactDirectory) {
        if (records.size() % kCompactRecordSize != 0)
            fail("Compact directory size invalid", "compact directory", recordsAt);
        for (std::size_t at = 0; at < records.size(); at += kCompactRecordSize)
            directory.records.push_back(records.slice(at, kCompactRecordSize));
    }
    else {
        // Each record follows a two-byte big-endian length that does not count itself: a length of
        // 30 moves on by 32 bytes. The first check leaves at least 2 bytes, so the subtraction in
        // the second cannot wrap.
        for (std::size_t at = 0; at < records.size();) {
            if (records.size() - at < 2)
                fail("Directory overrun", "long directory record length", recordsAt + at);
            const std::size_t length = readBe16(records.data() + at);
            if (records.size() - at - 2 < length)
                fail("Directory overrun", "long directory record", recordsAt + at);
            const SharedBytes record = records.slice(at + 2, length);
            if (!isPlacedLongKorfRecord(record.view()))
                fail("Directory entry invalid at " + std::to_string(recordsAt + at), "long directory record",
                     recordsAt + at);
            directory.records.push_back(record);
            at += 2 + length;
        }
    }

    // The chunks after the directory, one per record and perhaps the index: their heads only, and no more of them
    // than could match the records.
    const std::size_t entries = directory.records.size();
    std::size_t chunks = 0;
    bool lastIsIndex = false;
    for (std::uint64_t at = directoryEnd; at < size;) {
        if (size - at < kChunkHead)
            fail("Chunk overrun at " + std::to_string(at), "data chunk head", at);
        const ByteVector chunkHead = readAt(in.get(), at, kChunkHead, path);
        const std::uint64_t body = readBe32(chunkHead.data() + 4);
        if (body > size - at - kChunkHead)
            fail("Chunk overrun at " + std::to_string(at), "data chunk", at);
        lastIsIndex = readBe16(chunkHead.data()) == kIndexChunk;
        // Even an empty chunk moves on by its head, so the walk always ends.
        at += kChunkHead + body;
        // With 3 records the walk stops at the fifth chunk, which is already too many with or
        // without an index.
        if (++chunks > entries + 1)
            break;
    }
    // Only the last chunk can count as the index. With 3 records, 4 chunks ending in an index
    // leave 3 and pass, while 4 without one are refused; a walk cut short takes nothing off, so
    // its count never matches.
    const std::size_t dataChunks = chunks - (lastIsIndex && chunks <= entries + 1 ? 1 : 0);
    if (dataChunks != entries)
        fail("Directory has " + std::to_string(entries) + " entries but " + std::to_string(dataChunks) + " chunks",
             "directory chunk", directoryAt);
    return directory;
}

} // namespace brovane::formats
