/*
 * Unpacks a ZIP archive into a folder with zlib, planning the whole job before writing anything.
 * extractZipArchive finds the end record in the file's tail, reads the central directory and turns
 * its entries into a list of targets, refusing what it cannot handle or what exceeds the limits.
 * Once the caller's check has seen the names, each planned entry goes through copyEntry, which
 * feeds stored or inflated bytes to an EntryWriter. The writers share one Budget and the entries
 * one EntryBuffers. Damaged archives throw KorgFormatException, failed system calls
 * fs::filesystem_error.
 */
#include "app/sampler/import/zip_reader.h"

#include "app/formats/bytes.h"
#include "app/formats/korg_format_exception.h"
#include "app/sampler/import/import_text.h"
#include "app/shell/translate.h"
#include "platform/file_io.h"
#include "platform/text.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace brovane::sampler {

namespace fs = std::filesystem;
using formats::KorgFormatException;
using formats::readLe16;
using formats::readLe32;

namespace {

constexpr std::size_t endRecordSize = 22;
// The end record may be followed by a comment whose length is a 16-bit field, so it starts at most
// 22 + 65535 = 65557 bytes before the end of the file.
constexpr std::size_t longestTail = endRecordSize + 65535;
// The fixed parts of the two entry heads; a name and an extra field of variable length follow
// each.
constexpr std::size_t directoryHeadSize = 46;
constexpr std::size_t localHeadSize = 30;
constexpr std::size_t streamBuffer = 256 * 1024;

// Reads errno, so it has to be called directly after the failed system call, before another call
// can change it.
[[noreturn]] void failWithErrno(const char* what, const fs::path& path)
{
    throw fs::filesystem_error(what, path, std::error_code(errno, std::generic_category()));
}

// Owns one descriptor and closes it when its scope ends, also by an exception. A negative value
// means nothing is owned, as after a failed open or after release. Copying is barred because two
// owners would close the same number twice.
class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }

  private:
    int m_fd;
};

// Up to `size` bytes at `offset`; fewer only at the end of the file.
std::size_t readAt(int fd, const fs::path& path, std::uint64_t offset, std::uint8_t* out, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        // pread may deliver less than asked, so the loop goes on until the buffer is full or the
        // file ends. It leaves the file position alone: only the given offset decides what is
        // read.
        const ssize_t got = ::pread(fd, out + done, size - done, static_cast<off_t>(offset + done));
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            failWithErrno("setPosition failed", path);
        }
        if (got == 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    return done;
}

void writeAll(int fd, const fs::path& path, const std::uint8_t* data, std::size_t size)
{
    while (size > 0) {
        // write may take only part of the data; pointer and size then move on by what it took.
        const ssize_t put = ::write(fd, data, size);
        if (put < 0) {
            if (errno == EINTR) {
                continue;
            }
            failWithErrno("cannot write", path);
        }
        data += put;
        size -= static_cast<std::size_t>(put);
    }
}

// The target of an entry name inside the destination, or none when the name would leave it.
std::optional<fs::path> targetOf(const fs::path& destination, const std::string& name)
{
    // A NUL would cut the name short once it is passed on as a C string, so the name opened would
    // not be the name checked.
    if (name.empty() || name.front() == '/' || name.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    // A drive name ("C:/x.wav") is absolute where archives are made, so it is refused here too.
    if (name.size() >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) != 0 && name[1] == ':') {
        return std::nullopt;
    }
    // Normalising folds inner steps: "a/../b.wav" becomes "b.wav", but "a/../../b.wav" becomes
    // "../b.wav". Any ".." that remains stands at the front, so testing the first component is
    // enough.
    const fs::path relative = fs::path(name).lexically_normal();
    if (relative.empty() || relative.is_absolute() || *relative.begin() == ".." || relative == ".") {
        return std::nullopt;
    }
    return destination / relative;
}

// Bytes as whole megabytes, rounded up, for the user's texts.
std::string megabytes(std::uint64_t bytes)
{
    // 1048577 bytes give 2, so a size one byte over a limit of whole megabytes is not shown as
    // equal to it.
    return std::to_string((bytes + (std::uint64_t{1} << 20) - 1) >> 20);
}

// Everything written so far, against the whole extraction's limit.
struct Budget {
    std::uint64_t left;
    void spend(std::uint64_t bytes)
    {
        // Compared before subtracting, because left is unsigned and would wrap to a huge
        // allowance.
        if (bytes > left) {
            throw KorgFormatException(zipDamagedText);
        }
        left -= bytes;
    }
};

// One output file from creation to close. Each write is held against the entry's declared size and
// the shared budget before its bytes reach the disk; the budget is kept by reference and must
// outlive the writer. An existing plain file is emptied on opening, so of two entries with the
// same target the later one's bytes remain.
class EntryWriter {
  public:
    EntryWriter(const fs::path& target, std::uint64_t declared, Budget& budget)
        : m_target(target), m_declared(declared), m_budget(budget),
          // Entries are plain files: an existing link at the name is never followed.
          m_fd(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600))
    {
        if (m_fd.get() < 0) {
            failWithErrno("cannot create file", target);
        }
    }
    void write(const std::uint8_t* data, std::size_t size)
    {
        m_written += size;
        if (m_written > m_declared) {
            throw KorgFormatException(zipDamagedText);
        }
        m_budget.spend(size);
        writeAll(m_fd.get(), m_target, data, size);
    }
    void close()
    {
        // Released first, so the destructor does not close the same number again even if ::close
        // fails. The destructor ignores the result of closing, so a write error that shows up only
        // then is reported here.
        if (::close(m_fd.release()) != 0) {
            failWithErrno("cannot write", m_target);
        }
    }

  private:
    fs::path m_target;
    std::uint64_t m_declared;
    Budget& m_budget;
    FileDescriptor m_fd;
    std::uint64_t m_written = 0;
};

class Inflater {
  public:
    Inflater()
    {
        // Negative window bits select raw deflate with a 32 KiB window, since ZIP entries carry no
        // zlib header or trailer.
        if (inflateInit2(&m_stream, -15) != Z_OK) {
            throw std::bad_alloc();
        }
    }
    ~Inflater() { inflateEnd(&m_stream); }
    // A copy would make inflateEnd free the same zlib state twice.
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;
    z_stream& stream() { return m_stream; }

  private:
    z_stream m_stream{};
};

// The stream buffers and the inflater of one extraction, made when an entry first needs them and reused by every
// entry after it: an archive of many small entries costs what its bytes cost, not half a megabyte an entry.
struct EntryBuffers {
    std::vector<std::uint8_t> input;
    std::vector<std::uint8_t> output;
    std::optional<Inflater> inflater;
};

void copyEntry(int archive, const fs::path& archivePath, std::uint64_t offset, std::uint64_t compressed, int method,
               EntryWriter& out, EntryBuffers& buffers)
{
    // The buffer's size caps each read, so it must not be empty while bytes are left: reads of
    // zero bytes would keep the loop below from ever advancing.
    if (compressed > 0 && buffers.input.empty()) {
        buffers.input.resize(streamBuffer);
    }
    if (method == 8) {
        if (buffers.output.empty()) {
            buffers.output.resize(streamBuffer);
        }
        // The first deflated entry builds the inflater. Later ones reset it, which forgets the
        // previous stream but keeps its memory.
        if (!buffers.inflater) {
            buffers.inflater.emplace();
        }
        else if (inflateReset(&buffers.inflater->stream()) != Z_OK) {
            throw KorgFormatException(zipDamagedText);
        }
    }
    std::vector<std::uint8_t>& input = buffers.input;
    std::vector<std::uint8_t>& output = buffers.output;
    std::optional<Inflater>& inflater = buffers.inflater;
    std::uint64_t left = compressed;
    bool ended = false;
    while (left > 0 && !ended) {
        // With 600 KiB left the reads are 256, 256 and 88 KiB.
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, input.size()));
        const std::size_t got = readAt(archive, archivePath, offset, input.data(), want);
        if (got < want) {
            throw KorgFormatException(zipDamagedText); // the entry runs past the end of the archive
        }
        offset += got;
        left -= got;
        if (method == 0) {
            out.write(input.data(), got);
            continue;
        }
        z_stream& z = inflater->stream();
        z.next_in = input.data();
        z.avail_in = static_cast<uInt>(got);
        // One input block can inflate to many output buffers. The loop goes on while input is left
        // or the output came back full, since zlib may then still hold bytes to deliver.
        do {
            z.next_out = output.data();
            z.avail_out = static_cast<uInt>(output.size());
            const int status = inflate(&z, Z_NO_FLUSH);
            // Z_BUF_ERROR only says that no progress was possible, for instance when the call
            // before used up the input and filled the output exactly. The next input block
            // resolves it.
            if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) {
                throw KorgFormatException(zipDamagedText);
            }
            // Output is handed over a buffer at a time, so an entry that unpacks to more than it
            // declares stops at the first buffer that crosses its size.
            out.write(output.data(), output.size() - z.avail_out);
            if (status == Z_STREAM_END) {
                ended = true;
                break;
            }
            if (status == Z_BUF_ERROR && z.avail_in == 0) {
                break;
            }
        } while (z.avail_in > 0 || z.avail_out == 0);
    }
    // A deflated entry with no compressed bytes skips the loop and fails here as well, since even
    // empty content takes one deflate block.
    if (method == 8 && !ended) {
        throw KorgFormatException(zipDamagedText); // the deflate stream stops before its last block
    }
}

} // namespace

bool liesInsideFolder(const fs::path& path, const fs::path& folder)
{
    return platform::resolvesInsideFolder(path, folder);
}

void extractZipArchive(const fs::path& archive, const fs::path& destinationFolder, const ZipLimits& limits,
                       const ZipEntriesCheck& check)
{
    const FileDescriptor file(::open(archive.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) {
        failWithErrno("cannot open file", archive);
    }
    // The seek only measures the file; reading goes by explicit offsets and does not depend on the
    // position it leaves.
    const off_t end = ::lseek(file.get(), 0, SEEK_END);
    if (end < 0) {
        failWithErrno("setPosition failed", archive);
    }
    const auto size = static_cast<std::uint64_t>(end);
    const std::size_t tailSize = static_cast<std::size_t>(std::min<std::uint64_t>(size, longestTail));
    std::vector<std::uint8_t> tail(tailSize);
    // The length test also refuses an empty file and keeps the subtraction in the search below
    // from wrapping.
    if (readAt(file.get(), archive, size - tailSize, tail.data(), tailSize) != tailSize || tailSize < endRecordSize) {
        throw KorgFormatException(notZipText);
    }
    std::optional<std::size_t> record;
    // Searches backwards, so the last signature in the file wins. For a 100-byte tail, at runs
    // from 78 down to 0, which leaves room for a whole 22-byte record behind it.
    for (std::size_t at = tailSize - endRecordSize + 1; at-- > 0;) {
        if (tail[at] == 0x50 && tail[at + 1] == 0x4B && tail[at + 2] == 0x05 && tail[at + 3] == 0x06) {
            record = at;
            break;
        }
    }
    if (!record) {
        throw KorgFormatException(notZipText);
    }
    const std::uint8_t* head = tail.data() + *record;
    const std::uint16_t entries = readLe16(head + 10);
    const std::uint32_t directorySize = readLe32(head + 12);
    const std::uint32_t directoryOffset = readLe32(head + 16);
    // A field of all ones says that the real value stands in a ZIP64 record, which is not read
    // here.
    if (entries == 0xFFFF || directorySize == 0xFFFFFFFFu || directoryOffset == 0xFFFFFFFFu) {
        throw KorgFormatException(zip64Text);
    }
    // A directory recorded past the end of the file is read as far as the file goes; its entries then fail below.
    const std::uint64_t directoryAvailable = directoryOffset >= size ? 0 : size - directoryOffset;
    // The buffer is bounded by the file itself: with a size of 1000, an offset of 900 and a
    // recorded directory size of 5000 it takes 100 bytes, so a false size cannot force a huge
    // allocation.
    std::vector<std::uint8_t> directory(
        static_cast<std::size_t>(std::min<std::uint64_t>(directorySize, directoryAvailable)));
    directory.resize(readAt(file.get(), archive, directoryOffset, directory.data(), directory.size()));

    // Fixed once, so that the targets and the relative names given to check are built on the same
    // prefix.
    const fs::path destination = fs::absolute(destinationFolder).lexically_normal();
    // The total limit applies twice: to the declared sizes while planning, and through this budget
    // to the bytes really written.
    Budget budget{limits.totalBytes};
    // Every entry's declared size is weighed before the first byte is written: an archive that would unpack past
    // what an instrument can use is refused while the disk is as it was.
    struct Planned {
        fs::path target;
        std::string name;
        std::uint16_t method = 0;
        std::uint32_t compressed = 0;
        std::uint32_t declared = 0;
        std::uint32_t localOffset = 0;
    };
    std::vector<Planned> planned;
    std::uint64_t declaredTotal = 0;
    std::size_t position = 0;
    for (std::uint32_t i = 0; i < entries; ++i) {
        // The length test comes first, so the signature is read inside the buffer. It also catches
        // a position that the previous entry's extra field or comment carried past the end.
        if (position + directoryHeadSize > directory.size() || readLe32(directory.data() + position) != 0x02014B50u) {
            throw KorgFormatException(zipDamagedText);
        }
        const std::uint8_t* entry = directory.data() + position;
        const std::uint16_t flags = readLe16(entry + 8);
        const std::uint16_t method = readLe16(entry + 10);
        const std::uint32_t compressed = readLe32(entry + 20);
        const std::uint32_t declared = readLe32(entry + 24);
        const std::size_t nameLength = readLe16(entry + 28);
        const std::size_t extraLength = readLe16(entry + 30);
        const std::size_t commentLength = readLe16(entry + 32);
        const std::uint32_t localOffset = readLe32(entry + 42);
        if (position + directoryHeadSize + nameLength > directory.size()) {
            throw KorgFormatException(zipDamagedText);
        }
        std::string name =
            validUtf8(std::string_view(reinterpret_cast<const char*>(entry + directoryHeadSize), nameLength));
        // Done before the folder test and targetOf, so that "..\x.wav" is judged as "../x.wav" and
        // a trailing backslash marks a folder too.
        std::replace(name.begin(), name.end(), '\\', '/');
        // Advanced before the skips below, so that a skipped entry still leads to the next head.
        position += directoryHeadSize + nameLength + extraLength + commentLength;
        // Folder entries are not planned. Folders come from the parents of the files, so an empty
        // folder in the archive is not created.
        if (name.ends_with('/')) {
            continue;
        }
        if ((flags & 1) != 0) {
            throw KorgFormatException(zipPasswordText);
        }
        if (compressed == 0xFFFFFFFFu || localOffset == 0xFFFFFFFFu) {
            throw KorgFormatException(zip64Text);
        }
        // An entry whose name would leave the destination is left out without an error, before its
        // method and size are looked at, so it does not count towards the limits.
        std::optional<fs::path> target = targetOf(destination, name);
        if (!target) {
            continue;
        }
        if (method != 0 && method != 8) {
            throw KorgFormatException(
                shell::translate("Ngjeshja ZIP {m} nuk mbështetet", {{"m", std::to_string(method)}}));
        }
        if (declared > limits.entryBytes) {
            throw KorgFormatException(shell::translate(
                zipEntryTooLargeText,
                {{"n", platform::escapedName(name)}, {"s", megabytes(declared)}, {"m", megabytes(limits.entryBytes)}}));
        }
        // The 64-bit sum cannot wrap: there are at most 65534 entries, each declaring less than 4
        // GiB.
        declaredTotal += declared;
        if (declaredTotal > limits.totalBytes) {
            throw KorgFormatException(shell::translate(
                zipTooLargeText, {{"s", megabytes(declaredTotal)}, {"m", megabytes(limits.totalBytes)}}));
        }
        planned.push_back({std::move(*target), std::move(name), method, compressed, declared, localOffset});
    }

    // Runs after the whole directory has been accepted and before any folder or file is made, so
    // an exception from check leaves the destination untouched. The names are relative to the
    // destination.
    if (check) {
        std::vector<fs::path> names;
        names.reserve(planned.size());
        for (const Planned& entry : planned) {
            names.push_back(entry.target.lexically_relative(destination));
        }
        check(names);
    }

    EntryBuffers buffers;
    // Empty at first and so unequal to any path, which gets the first folder made. Coming back to
    // an earlier folder only repeats create_directories, which accepts existing folders.
    std::optional<fs::path> madeFolder;
    for (const Planned& entry : planned) {
        std::uint8_t local[localHeadSize];
        // The directory only points to the local head; its signature confirms that an entry really
        // starts there.
        if (readAt(file.get(), archive, entry.localOffset, local, localHeadSize) < localHeadSize ||
            readLe32(local) != 0x04034B50u) {
            throw KorgFormatException(zipDamagedText);
        }
        // The data starts behind the local head's own name and extra field, whose lengths may
        // differ from the directory's. Offset 100 with a 9-byte name and no extra field gives 139.
        // The sum is 64-bit, so an offset near 4 GiB does not wrap.
        const std::uint64_t data =
            std::uint64_t{entry.localOffset} + localHeadSize + readLe16(local + 26) + readLe16(local + 28);
        // Entries of one folder usually follow each other: the folder is made once for them.
        if (madeFolder != entry.target.parent_path()) {
            fs::create_directories(entry.target.parent_path());
            madeFolder = entry.target.parent_path();
        }
        // If copying throws, the writer's destructor closes the file; what has been written up to
        // then stays on disk.
        EntryWriter writer(entry.target, entry.declared, budget);
        copyEntry(file.get(), archive, data, entry.compressed, entry.method, writer, buffers);
        writer.close();
    }
}

} // namespace brovane::sampler
