#include "app/formats/set_document.h"

#include "app/formats/bank_file_reads.h"
#include "app/formats/hole_digest.h"

#include "app/formats/hashing.h"
#include "app/formats/korf_container.h"
#include "app/formats/korg_format_exception.h"
#include "app/formats/set_folder.h"
#include "platform/file_io.h"
#include "platform/worker_pool.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>
#include <thread>
#include <variant>

#include <fcntl.h>
#include <sys/stat.h>

namespace brovane::formats {

namespace fs = std::filesystem;

namespace {

std::string firstSegment(const std::string& relativePath)
{
    const std::size_t slash = relativePath.find('/');
    return slash == std::string::npos ? std::string() : relativePath.substr(0, slash);
}

std::string parentOf(const std::string& relativePath)
{
    const std::size_t slash = relativePath.rfind('/');
    return slash == std::string::npos ? std::string() : relativePath.substr(0, slash);
}

std::string fileNameOf(const std::string& relativePath)
{
    const std::size_t slash = relativePath.rfind('/');
    return slash == std::string::npos ? relativePath : relativePath.substr(slash + 1);
}

bool isStyleBankName(const std::string& relativePath)
{
    const std::string key = pathKey(relativePath);
    return key.size() > 4 && key.compare(key.size() - 4, 4, ".STY") == 0;
}

// The style folder: a top-level "STYLE" folder in any case (the first spelling in sorted order), else the top of
// the set when ".STY" files lie there (a folder holding banks is itself the set), else "STYLE".
std::string findStyleFolder(const std::vector<std::string>& paths)
{
    bool banksAtTop = false;
    for (const std::string& path : paths) {
        const std::string first = firstSegment(path);
        if (!first.empty() && pathKey(first) == "STYLE") {
            return first;
        }
        banksAtTop = banksAtTop || (first.empty() && isStyleBankName(path));
    }
    return banksAtTop ? std::string() : std::string("STYLE");
}

// Up to the first 32 bytes of a file.
std::vector<std::uint8_t> fileHead(const fs::path& path)
{
    platform::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (fd.get() < 0) {
        platform::throwErrno("cannot read file", path);
    }
    // Enough for the Korg header and the directory kind after it.
    std::vector<std::uint8_t> head(64);
    head.resize(platform::readUpTo(fd.get(), head.data(), head.size(), path));
    return head;
}

bool holdsKorf(const std::vector<std::uint8_t>& head)
{
    static constexpr std::uint8_t kKorf[] = {'K', 'O', 'R', 'F'};
    const auto end = head.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(head.size(), 32));
    return std::search(head.begin(), end, std::begin(kKorf), std::end(kKorf)) != end;
}

// What one file of a saved set is made from.
struct FromSourceFolder {
    fs::path path;
};
struct FromBank {
    const StyleBank* bank;
};
// Whether the path lies below the folder, by their names once "." and ".." are folded.
bool isInside(const fs::path& path, const fs::path& folder)
{
    const fs::path relative = path.lexically_normal().lexically_relative(folder.lexically_normal());
    return !relative.empty() && *relative.begin() != ".." && *relative.begin() != ".";
}

struct FromStagedFile {
    fs::path path;
};
struct FromStagedBytes {
    SharedBytes bytes;
};
using FileOrigin = std::variant<FromSourceFolder, FromBank, FromStagedFile, FromStagedBytes>;

// The files of the saved set by their exact names, with what each is made from. Staged files find the file they
// replace through the case-insensitive lookup and keep its name; later layers win (source files, banks, staged
// disk files, staged bytes).
std::map<std::string, FileOrigin> planSavedFiles(const SetDocument& document)
{
    std::map<std::string, FileOrigin> plan;
    std::vector<std::string> names;
    for (const SetFileRef& file : document.files) {
        if (!document.path) {
            throw SetFileError(std::string(kMissingText), file.relativePath);
        }
        plan.emplace(file.relativePath, FromSourceFolder{*document.path / fs::path(file.relativePath)});
        names.push_back(file.relativePath);
    }
    for (const StyleBank& bank : document.banks) {
        const std::string path = document.bankPath(bank);
        plan.insert_or_assign(path, FromBank{&bank});
        names.push_back(path);
    }
    std::map<std::string, std::string> known; // key -> the name it resolves to
    const SetFileNames sorted(std::move(names));
    for (const std::string& name : sorted.paths()) {
        known.emplace(pathKey(name), name);
    }
    const auto stage = [&](const std::string& key, FileOrigin origin) {
        const std::optional<std::string> confined = confinedRelativePath(key);
        if (!confined) {
            throw SetFileError(std::string(kStagedPathOutsideText) + key, key);
        }
        const std::string name = known.emplace(pathKey(*confined), *confined).first->second;
        plan.insert_or_assign(name, std::move(origin));
    };
    for (const auto& [key, source] : document.fileSources) {
        stage(key, FromStagedFile{source});
    }
    for (const auto& [key, bytes] : document.fileBytes) {
        stage(key, FromStagedBytes{bytes});
    }
    return plan;
}

// Whether the file holds exactly the expected bytes, which `next(capacity)` hands out a slice at a time (at most
// `capacity` bytes, fewer only at their end), each slice valid until the next call.
bool fileHolds(const fs::path& file, const std::function<ByteView(std::size_t)>& next)
{
    platform::Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (fd.get() < 0) {
        return false;
    }
    constexpr std::size_t kSlice = std::size_t{1} << 20;
    std::vector<std::uint8_t> actual(kSlice);
    for (;;) {
        const ByteView wanted = next(kSlice);
        const std::size_t n = wanted.size();
        const std::size_t got = platform::readUpTo(fd.get(), actual.data(), kSlice == n ? kSlice : n + 1, file);
        if (got != n || (n > 0 && std::memcmp(actual.data(), wanted.data(), n) != 0)) {
            return false;
        }
        if (n < kSlice) {
            return true;
        }
    }
}

// Compared in place: the staged bytes are not copied slice by slice first.
bool fileHoldsBytes(const fs::path& file, ByteView bytes)
{
    std::size_t offset = 0;
    return fileHolds(file, [&](std::size_t capacity) {
        const ByteView slice = bytes.subspan(offset, std::min(capacity, bytes.size() - offset));
        offset += slice.size();
        return slice;
    });
}

bool fileHoldsFile(const fs::path& file, const fs::path& source)
{
    platform::Fd from(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (from.get() < 0) {
        platform::throwErrno("cannot read file", source);
    }
    platform::Fd copy(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    struct stat fromInfo {};
    struct stat copyInfo {};
    if (copy.get() < 0 || ::fstat(from.get(), &fromInfo) != 0 || ::fstat(copy.get(), &copyInfo) != 0 ||
        fromInfo.st_size != copyInfo.st_size) {
        return false;
    }
    // Both read where they hold data only, their holes counted as zeros: a sparse file of gigabytes is checked in
    // the time of its data.
    return digestOfFileKeepingHoles(copy.get(), file) == digestOfFileKeepingHoles(from.get(), source);
}

// Whether the file holds bytes of the recorded length and digest.
bool fileMatchesDigest(const fs::path& file, const ContentDigest& expected)
{
    platform::Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    struct stat info {};
    if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0 || static_cast<std::uint64_t>(info.st_size) != expected.size) {
        return false;
    }
    // Read where the file holds data only: a sparse file of gigabytes is checked in the time of its data.
    return digestOfFileKeepingHoles(fd.get(), file) == expected;
}

bool sameItem(const KorfItem& a, const KorfItem& b)
{
    if (a.entries.size() != b.entries.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.entries.size(); ++i) {
        if (!(a.entries[i].record == b.entries[i].record) || !(a.entries[i].chunk == b.entries[i].chunk)) {
            return false;
        }
    }
    return true;
}

void compareBanks(const StyleBank& expected, const StyleBank& saved, std::vector<std::string>& differences)
{
    for (const KorfItem& item : expected.file.items) {
        const KorfItem* other = saved.file.itemAtSlot(item.slot());
        const std::string place = SlotRef{expected.key, item.slot()}.text();
        if (!other) {
            differences.push_back(std::string(kMissingStyleText) + place);
        }
        else if (!sameItem(item, *other)) {
            differences.push_back(std::string(kChangedStyleText) + place);
        }
    }
    for (const KorfItem& item : saved.file.items) {
        if (!expected.file.itemAtSlot(item.slot())) {
            differences.push_back(std::string(kExtraStyleText) + SlotRef{expected.key, item.slot()}.text());
        }
    }
}

} // namespace

SetDocument::SetDocument(std::optional<fs::path> folderPath, std::string setName, std::string styleFolder,
                         std::vector<StyleBank> styleBanks, std::vector<SetFileRef> setFiles,
                         std::vector<std::string> readerWarnings)
    : path(std::move(folderPath)), name(std::move(setName)), styleFolderName(std::move(styleFolder)),
      banks(std::move(styleBanks)), files(std::move(setFiles)), warnings(std::move(readerWarnings))
{
}

SetDocument SetDocument::workingCopy() const
{
    SetDocument copy(*this);
    copy.tempFolder.reset();
    return copy;
}

std::string SetDocument::bankPath(const StyleBank& bank) const
{
    return styleFolderName.empty() ? bank.key : styleFolderName + "/" + bank.key;
}

std::optional<fs::path> SetDocument::saveTo(const fs::path& target, const SaveFaultHook& hook,
                                            WrittenFiles* written) const
{
    const std::map<std::string, FileOrigin> plan = planSavedFiles(*this);
    // A file where another name needs a folder (a folder "STYLE/USER01.STY/" read beside a new bank of that name) is
    // refused before anything is written.
    std::set<std::string> fileKeys;
    for (const auto& [name, origin] : plan)
        fileKeys.insert(pathKey(name));
    for (const auto& [name, origin] : plan)
        for (std::size_t cut = name.find('/'); cut != std::string::npos; cut = name.find('/', cut + 1))
            if (fileKeys.contains(pathKey(name.substr(0, cut))))
                throw SetFileError(std::string(kFileFolderClashText) + name.substr(0, cut), target);
    return saveFolderSafely(
        target, path,
        [&](FolderWriter& writer) {
            if (written) {
                written->clear();
                writer.recordInto(written);
            }
            std::vector<std::pair<const std::string*, const FileOrigin*>> entries;
            for (const auto& [name, origin] : plan)
                entries.emplace_back(&name, &origin);
            const auto writeOne = [&](std::size_t i) {
                const std::string& name = *entries[i].first;
                const FileOrigin& origin = *entries[i].second;
                if (const auto* source = std::get_if<FromSourceFolder>(&origin)) {
                    writer.copyFile(name, source->path);
                }
                else if (const auto* staged = std::get_if<FromStagedFile>(&origin)) {
                    if (moveOwnStagedFiles && tempFolder && isInside(staged->path, *tempFolder))
                        writer.moveFile(name, staged->path);
                    else
                        writer.copyFile(name, staged->path);
                }
                else if (const auto* bytes = std::get_if<FromStagedBytes>(&origin)) {
                    writer.writeFile(name, bytes->bytes.view());
                }
                else {
                    writer.writeFile(name, std::get<FromBank>(origin).bank->file.encode());
                }
            };
            // Files copied from disk are copied on every core (while one waits for the disk, the others copy); what
            // is made in memory (banks encoded, staged bytes) is written meanwhile on this thread, one file at a
            // time, so that memory holds one encoded bank at most. The failure reported is the first in the plan's
            // order, after every file has ended. A hook sees the steps one after another, in the plan's order.
            if (hook) {
                for (std::size_t i = 0; i < entries.size(); ++i)
                    writeOne(i);
                return;
            }
            std::vector<std::size_t> copied;
            std::vector<std::size_t> inMemory;
            for (std::size_t i = 0; i < entries.size(); ++i) {
                const FileOrigin& origin = *entries[i].second;
                const bool fromDisk =
                    std::holds_alternative<FromSourceFolder>(origin) || std::holds_alternative<FromStagedFile>(origin);
                (fromDisk ? copied : inMemory).push_back(i);
            }
            std::vector<std::exception_ptr> errors(entries.size());
            std::vector<std::exception_ptr> copyErrors;
            // The copies run while this thread writes the rest.
            std::thread copier([&] {
                copyErrors = platform::runOnWorkerPool(copied.size(), [&](std::size_t k) { writeOne(copied[k]); });
            });
            for (const std::size_t i : inMemory) {
                try {
                    writeOne(i);
                }
                catch (...) {
                    errors[i] = std::current_exception();
                }
            }
            copier.join();
            for (std::size_t k = 0; k < copied.size(); ++k)
                errors[copied[k]] = copyErrors[k];
            for (const std::exception_ptr& error : errors)
                if (error)
                    std::rethrow_exception(error);
        },
        hook);
}

FolderCounts SetDocument::fileCountsByFolder() const
{
    FolderCounts counts;
    for (const SetFileRef& file : files) {
        const auto it =
            std::find_if(counts.begin(), counts.end(), [&](const auto& entry) { return entry.first == file.folder; });
        if (it == counts.end()) {
            counts.emplace_back(file.folder, 1);
        }
        else {
            ++it->second;
        }
    }
    return counts;
}

int SetDocument::styleCount() const
{
    int count = 0;
    for (const StyleBank& bank : banks) {
        count += static_cast<int>(bank.file.items.size());
    }
    return count;
}

SetDocument readSetDocument(const fs::path& folder)
{
    return readSetDocumentVisitingStyles(folder, {});
}

SetDocument readSetDocumentVisitingStyles(const fs::path& folder, const StyleVisitor& eachStyle)
{
    // The pool's threads start while the folder is listed, rather than once its files are handed out.
    platform::wakeWorkerPoolAhead(platform::workerPoolSize());
    refuseTemporarySaveFolder(folder);
    SetFolderListing listing = listSetFolder(folder);
    const std::vector<std::string>& paths = listing.files.paths();
    const std::string styleFolder = findStyleFolder(paths);
    const std::string styleKey = pathKey(styleFolder);

    // What each file is taken for is settled here in the listing's order (the first spelling of a bank's name is the
    // bank); the reading then runs on the worker pool, one file a piece, and the results are gathered in that order
    // again: the same document, the same warnings in the same places and the same error as reading one file after
    // the other.
    enum class Role { file, bank, repeatedBank };
    struct Read {
        Role role = Role::file;
        std::optional<StyleBank> bank;
        std::string bankError; // the KorgFormatException that leaves a bank an untouched file
        std::vector<std::uint8_t> head;
        std::exception_ptr error; // the first failure of this file or, after it, of a visit to one of its styles
    };
    std::vector<Read> reads(paths.size());
    std::set<std::string> bankKeys;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const std::string& relative = paths[i];
        if (!isStyleBankName(relative))
            continue;
        const std::string parent = parentOf(relative);
        const bool inStyleFolder = parent == styleFolder;
        const bool belowStyleFolder =
            !inStyleFolder && pathKey(parent).starts_with(styleKey.empty() ? "" : styleKey + "/");
        if (inStyleFolder && bankKeys.insert(pathKey(fileNameOf(relative))).second)
            reads[i].role = Role::bank;
        else if (inStyleFolder || belowStyleFolder)
            reads[i].role = Role::repeatedBank;
    }
    const auto readOne = [&](std::size_t i) {
        Read& read = reads[i];
        const fs::path file = folder / fs::path(paths[i]);
        try {
            if (read.role == Role::bank) {
                try {
                    read.bank.emplace(
                        StyleBank{fileNameOf(paths[i]), readKorfContainer(readKorfFileBytes(file)), false});
                }
                catch (const KorgFormatException& error) {
                    read.bankError = error.message();
                }
            }
            if (!read.bank)
                read.head = fileHead(file);
        }
        catch (...) {
            read.error = std::current_exception();
            return;
        }
        if (read.bank && eachStyle) {
            const std::vector<KorfItem>& items = read.bank->file.items;
            const auto errors =
                platform::runOnWorkerPool(items.size(), [&](std::size_t k) { eachStyle(*read.bank, items[k]); });
            const auto failed = std::find_if(errors.begin(), errors.end(), [](const auto& e) { return e != nullptr; });
            if (failed != errors.end())
                read.error = *failed;
        }
    };
    // Each piece waits for its file; a bank's styles join the pool as soon as it is walked, while later banks are
    // still being read.
    platform::runOnWorkerPool(reads.size(), readOne);
    for (const Read& read : reads)
        if (read.error)
            std::rethrow_exception(read.error);

    std::vector<StyleBank> banks;
    std::vector<SetFileRef> files;
    std::vector<std::string> warnings = std::move(listing.warnings);
    for (std::size_t i = 0; i < paths.size(); ++i) {
        Read& read = reads[i];
        const std::string& relative = paths[i];
        if (read.bank) {
            banks.push_back(std::move(*read.bank));
            continue;
        }
        if (read.role == Role::bank)
            warnings.push_back(fileNameOf(relative) + ": " + read.bankError);
        else if (read.role == Role::repeatedBank)
            warnings.push_back(relative + ": " + std::string(kRepeatedBankWarning));
        files.push_back(SetFileRef{relative, firstSegment(relative), holdsKorf(read.head),
                                   korfDirectoryKindOfHead(ByteView(read.head.data(), read.head.size())), true});
    }
    fs::path clean = folder.lexically_normal();
    if (!clean.has_filename()) {
        clean = clean.parent_path();
    }
    return SetDocument(folder, clean.filename().string(), styleFolder, std::move(banks), std::move(files),
                       std::move(warnings));
}

std::future<SetDocument> loadSetDocumentInBackground(const fs::path& folder)
{
    return std::async(std::launch::async, [folder] { return readSetDocument(folder); });
}

SetDocument newEmptySetDocument()
{
    std::vector<StyleBank> banks;
    banks.push_back(StyleBank{"USER01.STY", emptyKorfContainer(), false});
    return SetDocument(std::nullopt, "SET i ri", "STYLE", std::move(banks), {}, {});
}

namespace {

std::vector<std::string> verifySavedFolder(const fs::path& folder, const SetDocument& document,
                                           const WrittenFiles* written)
{
    const SetDocument saved = readSetDocument(folder);
    const std::map<std::string, FileOrigin> plan = planSavedFiles(document);
    std::vector<std::string> differences;

    std::map<std::string, const StyleBank*> savedBanks;
    for (const StyleBank& bank : saved.banks) {
        savedBanks.emplace(pathKey(saved.bankPath(bank)), &bank);
    }
    // The differences of each planned file, found on the worker pool (most of the time goes to reading files back)
    // and listed in the plan's order.
    std::vector<std::pair<const std::string*, const FileOrigin*>> entries;
    for (const auto& [name, origin] : plan) {
        entries.emplace_back(&name, &origin);
    }
    const auto recorded = [&](const std::string& name) -> const ContentDigest* {
        if (!written) {
            return nullptr;
        }
        const auto it = written->find(name);
        return it == written->end() ? nullptr : &it->second;
    };
    const auto perFile = platform::mapOnWorkerPool<std::vector<std::string>>(entries.size(), [&](std::size_t i) {
        const std::string& name = *entries[i].first;
        const FileOrigin& origin = *entries[i].second;
        const fs::path file = folder / fs::path(name);
        const ContentDigest* digest = recorded(name);
        std::vector<std::string> found;
        if (const auto* bank = std::get_if<FromBank>(&origin)) {
            const auto savedBank = savedBanks.find(pathKey(name));
            if (savedBank == savedBanks.end()) {
                found.push_back(std::string(kMissingBankText) + bank->bank->key);
                return found;
            }
            compareBanks(*bank->bank, *savedBank->second, found);
            if (found.empty() &&
                !(digest ? fileMatchesDigest(file, *digest) : fileHoldsBytes(file, bank->bank->file.encode()))) {
                found.push_back(std::string(kChangedFileText) + name);
            }
            return found;
        }
        std::error_code ec;
        if (!fs::is_regular_file(fs::symlink_status(file, ec))) {
            found.push_back(std::string(kMissingFileText) + name);
            return found;
        }
        bool same = false;
        if (digest) {
            same = fileMatchesDigest(file, *digest);
        }
        else if (const auto* source = std::get_if<FromSourceFolder>(&origin)) {
            same = fileHoldsFile(file, source->path);
        }
        else if (const auto* staged = std::get_if<FromStagedFile>(&origin)) {
            same = fileHoldsFile(file, staged->path);
        }
        else {
            same = fileHoldsBytes(file, std::get<FromStagedBytes>(origin).bytes.view());
        }
        if (!same) {
            found.push_back(std::string(kChangedFileText) + name);
        }
        return found;
    });
    for (const std::vector<std::string>& found : perFile) {
        differences.insert(differences.end(), found.begin(), found.end());
    }
    for (const StyleBank& bank : saved.banks) {
        if (!plan.contains(saved.bankPath(bank))) {
            differences.push_back(std::string(kExtraFileText) + saved.bankPath(bank));
        }
    }
    for (const SetFileRef& file : saved.files) {
        if (!plan.contains(file.relativePath)) {
            differences.push_back(std::string(kExtraFileText) + file.relativePath);
        }
    }
    std::multiset<std::string> known(document.warnings.begin(), document.warnings.end());
    for (const std::string& warning : saved.warnings) {
        const auto it = known.find(warning);
        if (it == known.end()) {
            differences.push_back(std::string(kNewWarningText) + warning);
        }
        else {
            known.erase(it);
        }
    }
    return differences;
}

} // namespace

std::vector<std::string> verifySavedSet(const fs::path& folder, const SetDocument& document)
{
    return verifySavedFolder(folder, document, nullptr);
}

std::vector<std::string> verifySavedSet(const fs::path& folder, const SetDocument& document,
                                        const WrittenFiles& written)
{
    return verifySavedFolder(folder, document, &written);
}

std::optional<SharedBytes> documentFileBytes(const SetDocument& document, std::string_view relativePath)
{
    const std::string key = pathKey(relativePath);
    for (const auto& staged : document.fileBytes)
        if (pathKey(staged.first) == key)
            return staged.second;
    if (!document.path)
        return std::nullopt;
    const auto confined = confinedRelativePath(relativePath);
    if (!confined)
        return std::nullopt;
    try {
        const fs::path file = *document.path / *confined;
        refuseFileTooLargeForItsKind(file);
        return readFileBytes(file);
    }
    catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace brovane::formats
