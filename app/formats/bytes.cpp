/*
 * Implements the shared byte slice and the whole-file read and write built on it. A slice is an
 * owning pointer to the storage plus a raw pointer and a length into it, so slicing moves the raw
 * pointer and copies no bytes. Reading a file fills one buffer and hands it out as such a slice.
 * The range checks throw before a slice is built, because the accessors do no checking of their
 * own.
 */
#include "app/formats/bytes.h"

#include "app/formats/large_buffer.h"
#include "platform/safe_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace brovane::formats {

// The vector is moved into the shared storage first, and the pointer and size are then read from
// the storage. This relies on m_storage being declared before m_data and m_size, since members are
// initialised in declaration order.
SharedBytes::SharedBytes(ByteVector bytes)
    : m_storage(std::make_shared<const ByteVector>(std::move(bytes))), m_data(m_storage->data()),
      m_size(m_storage->size())
{
}

SharedBytes SharedBytes::copyOf(ByteView bytes)
{
    // The bytes are copied into a vector of the slice's own, so the viewed memory may go away
    // afterwards.
    return SharedBytes(ByteVector(bytes.begin(), bytes.end()));
}

SharedBytes SharedBytes::ofBuffer(std::shared_ptr<const ByteVector> buffer, std::size_t size)
{
    // The size may be smaller than the buffer, which lets a larger buffer hold a shorter file. A
    // null buffer is refused even for size 0.
    if (!buffer || size > buffer->size())
        throw std::out_of_range("SharedBytes::ofBuffer past the buffer");
    SharedBytes out;
    // The data pointer is taken before the buffer is moved from, as the move leaves the parameter
    // null.
    out.m_data = buffer->data();
    out.m_size = size;
    out.m_storage = std::move(buffer);
    return out;
}

SharedBytes SharedBytes::slice(std::size_t offset, std::size_t length) const
{
    // The length is compared with what is left after the offset, because offset + length could
    // wrap around. With 10 bytes, offset 4 and length 6 pass, while length 7 exceeds the 6 left
    // and throws. Offset 10 with length 0 gives a valid empty slice.
    if (offset > m_size || length > m_size - offset) {
        throw std::out_of_range("SharedBytes::slice out of range");
    }
    SharedBytes out;
    out.m_storage = m_storage;
    out.m_data = m_data + offset;
    out.m_size = length;
    return out;
}

SharedBytes SharedBytes::slice(std::size_t offset) const
{
    // Checked here before the subtraction below, which would wrap to a huge length for an offset
    // past the end.
    if (offset > m_size) {
        throw std::out_of_range("SharedBytes::slice out of range");
    }
    return slice(offset, m_size - offset);
}

SharedBytes SharedBytes::withOwnCount() &&
{
    SharedBytes out;
    out.m_data = m_data;
    out.m_size = m_size;
    if (m_storage) {
        // The raw pointer is taken before the capture below empties m_storage. The new shared_ptr
        // points at the same vector, but its deleter frees nothing: it only carries the old
        // shared_ptr, which keeps the vector alive until the new count is done with it. As the
        // address is unchanged, isSameSliceAs still matches slices of the old count.
        const ByteVector* const storage = m_storage.get();
        out.m_storage = std::shared_ptr<const ByteVector>(storage, [held = std::move(m_storage)](const ByteVector*) {});
    }
    // The source has given up its storage, so its view is cleared too and it is left as an empty
    // slice rather than one pointing at bytes it no longer holds.
    m_data = nullptr;
    m_size = 0;
    return out;
}

bool operator==(const SharedBytes& a, const SharedBytes& b)
{
    return bytesEqual(a.view(), b.view());
}

bool bytesEqual(ByteView a, ByteView b)
{
    // Empty views are settled before memcmp, since their data pointers may be null, which memcmp
    // does not allow even for a length of 0.
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0);
}

namespace {

[[noreturn]] void throwFileError(const char* what, const std::filesystem::path& path)
{
    throw std::filesystem::filesystem_error(what, path, std::error_code(errno, std::generic_category()));
}

} // namespace

SharedBytes readFileBytes(const std::filesystem::path& path)
{
    // Cleared so that an error code left by some earlier call is not reported as the cause of a
    // failure here.
    errno = 0;
    // Opened at the end, so that tellg gives the file's size; the seek back to 0 comes before the
    // read.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        throwFileError("cannot open file", path);
    }
    const std::streamoff size = in.tellg();
    if (size < 0) {
        throwFileError("cannot size file", path);
    }
    const std::shared_ptr<ByteVector> bytes = fileBuffer(static_cast<std::size_t>(size));
    in.seekg(0);
    // An empty file skips the read. A file that has become shorter since it was sized makes the
    // read fail, so a partly filled buffer is not returned.
    if (size > 0 && !in.read(reinterpret_cast<char*>(bytes->data()), size)) {
        throwFileError("cannot read file", path);
    }
    // The slice ends at the file's size, even if the buffer is longer.
    return SharedBytes::ofBuffer(bytes, static_cast<std::size_t>(size));
}

void writeFileBytes(const std::filesystem::path& path, ByteView bytes)
{
    // A bare file name has no parent path, so there is no folder to create for it.
    if (path.has_parent_path()) {
        std::filesystem::create_directories(path.parent_path());
    }
    platform::writeFileSafely(path, bytes);
}

} // namespace brovane::formats
