/*
 * Reads a set folder into one document. The folder is listed and sorted once, each file is counted
 * by its extension, and styles are read in full, while pads and keyboard sets are parsed only to
 * learn whether they can be, their trees being thrown away. Trouble reading one file is stored in
 * its entry so that the others still load; errors from the listing itself reach the caller.
 */
#include "app/formats/kst_document.h"
#include "app/formats/set_folder.h"

#include "app/formats/korg_format_exception.h"

#include <algorithm>
#include <cctype>

namespace brovane::formats {

namespace {

// std::tolower needs a value in the range of unsigned char, hence the lambda's parameter type.
std::string lowerCase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

struct FoundFile {
    std::filesystem::path path;
    std::string relativePath;
    std::string sortKey;
    std::string extension;
};

std::vector<FoundFile> listFiles(const std::filesystem::path& folder)
{
    std::vector<FoundFile> files;
    // Links to folders are not entered and links to files are not read: nothing outside the set is touched.
    for (auto it = std::filesystem::recursive_directory_iterator(folder, std::filesystem::directory_options::none);
         it != std::filesystem::recursive_directory_iterator(); ++it) {
        // is_regular_file looks through a link at its target, so links need the second test.
        if (!it->is_regular_file() || it->is_symlink()) {
            continue;
        }
        FoundFile file;
        file.path = it->path();
        file.relativePath = it->path().lexically_relative(folder).generic_string();
        file.sortKey = lowerCase(file.relativePath);
        file.extension = lowerCase(it->path().extension().string());
        files.push_back(std::move(file));
    }
    // A.stg and a.stg share a sort key; the stable sort leaves them in the order the listing gave.
    std::stable_sort(files.begin(), files.end(),
                     [](const FoundFile& a, const FoundFile& b) { return a.sortKey < b.sortKey; });
    return files;
}

// A pad or a keyboard set is a few kilobytes: a file far past that is damaged and is not read at all (a damaged
// pad of gigabytes would otherwise be read whole for the listing).
constexpr std::uintmax_t kMostPadOrKeyboardSetBytes = 8U << 20;

KstFileRef readFileRef(const FoundFile& file, const char* tooLargeText)
{
    KstFileRef ref;
    ref.name = trimmed(file.path.stem().string());
    ref.relativePath = file.relativePath;
    std::error_code sizeError;
    // A file of exactly 8 MiB is still read. When the size cannot be found out, the read goes
    // ahead and reports its own error.
    if (const std::uintmax_t size = std::filesystem::file_size(file.path, sizeError);
        !sizeError && size > kMostPadOrKeyboardSetBytes) {
        ref.error = tooLargeText;
        return ref;
    }
    try {
        parseKstArchive(readFileBytes(file.path));
    }
    catch (const KorgFormatException& e) {
        ref.error = e.message();
    }
    catch (const std::filesystem::filesystem_error& e) {
        ref.error = e.what();
    }
    return ref;
}

} // namespace

KstDocument readKstDocument(const std::filesystem::path& folder)
{
    refuseTemporarySaveFolder(folder);
    KstDocument document;
    document.path = folder;
    for (const FoundFile& file : listFiles(folder)) {
        // Counted before the type is looked at, so files of other kinds are included; those
        // without an extension come under the empty string.
        ++document.countsByExtension[file.extension];
        if (file.extension == ".stg") {
            try {
                document.styles.push_back(readKstStyle(file.relativePath, readFileBytes(file.path)));
            }
            catch (const std::filesystem::filesystem_error& e) {
                // Parsing no bytes yields a style with the name taken from the file and no
                // elements; its parse error is then replaced by the read error.
                KstStyle style = readKstStyle(file.relativePath, SharedBytes());
                style.error = e.what();
                document.styles.push_back(std::move(style));
            }
        }
        else if (file.extension == ".ksc") {
            document.keyboardSetFiles.push_back(readFileRef(file, keyboardSetTooLargeText));
        }
        else if (file.extension == ".pdc") {
            document.padFiles.push_back(readFileRef(file, padTooLargeText));
        }
    }
    return document;
}

std::future<KstDocument> loadKstDocumentInBackground(std::filesystem::path folder)
{
    // The task owns its copy of the path. A future from std::async waits in its destructor, so
    // dropping it early blocks until the folder has been read.
    return std::async(std::launch::async, [folder = std::move(folder)] { return readKstDocument(folder); });
}

} // namespace brovane::formats
