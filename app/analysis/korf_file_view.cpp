#include "app/analysis/korf_file_view.h"

#include "app/shell/safe_write.h"

#include <cstdio>

namespace brovane::analysis {

namespace fs = std::filesystem;

KorfFileTree readKorfFileTree(const fs::path& file)
{
    KorfFileTree tree;
    // A device or a pipe has no end to read to.
    std::error_code error;
    const fs::file_status status = fs::status(file, error);
    if (!error && fs::exists(status) && !fs::is_regular_file(status)) {
        tree.kind = KorfFileTree::Kind::notRegular;
        return tree;
    }
    tree.fileBytes = fs::file_size(file, error);
    if (!error && tree.fileBytes > korfViewerByteLimit) {
        tree.kind = KorfFileTree::Kind::tooLarge;
        return tree;
    }
    const std::string bytes = shell::readWholeFile(file);
    tree.fileBytes = bytes.size();
    // It may have grown since it was measured.
    if (tree.fileBytes > korfViewerByteLimit) {
        tree.kind = KorfFileTree::Kind::tooLarge;
        return tree;
    }
    const formats::ByteView view(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    tree.lines = dumpKorfChunkTree(view, korfViewerDepth);
    if (tree.lines.empty())
        tree.announcedBytes = korfCutShortLength(view);
    return tree;
}

std::string korfChunkLineText(const KorfChunkLine& line)
{
    char head[64];
    std::snprintf(head, sizeof head, "@%08zX  %04X  v%u f%02X  %u B", line.offset, unsigned{line.id},
                  unsigned{line.version}, unsigned{line.flags}, unsigned{line.size});
    std::string text(static_cast<std::size_t>(line.depth) * 2, ' ');
    text += head;
    if (!line.note.empty())
        text += "  " + line.note;
    return text;
}

} // namespace brovane::analysis
