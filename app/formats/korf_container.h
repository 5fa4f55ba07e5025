// The Korg container ("KORF"): every bank file of a Pa-series set.
//
// Layout, all chunks with an 8-byte head (type, major, minor, flags, u32 big-endian body size), no padding:
//   root       01 00 01 14, size = file length - 8
//   header     02 00 00 18, 12 bytes 0B 00 00 00 00 00 00 "KORF" 00
//   directory  05 00 xx xx compact (24-byte records) or 05 01 xx xx long (u16 length + property-list record)
//   data       one chunk per record, in directory order; flag 0x20 marks an OC31 body, 0x10 every chunk of this level
//   index      FE 00 00 18: "KBEG", the file offsets of the directory chunk and of each data chunk (u32 each),
//              "KEND", their count (u32)
#pragma once

#include "app/formats/bytes.h"
#include "app/formats/korf_record.h"
#include "app/formats/korf_types.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brovane::formats {

struct KorfListing {
    std::uint16_t directoryKind = 0;
    std::vector<KorfEntry> entries; // directory order, index chunk left out
    bool hasIndex = false;
    bool indexMatches = false; // the KBEG/KEND index lists exactly the directory and data chunk offsets
};

// Reads the directory and data chunks. KorgFormatException "Not a KORF bank", "Header size out of range",
// "Directory size out of range", "Compact directory size invalid", "Directory overrun", "Directory entry invalid at "
// + offset, "Chunk overrun at " + offset, or "Directory has N entries but M chunks". Offsets are decimal file
// offsets.
KorfListing readKorfListing(const SharedBytes& file);

// The directory kind (kCompactDirectory or kLongDirectory) of a bank file read from its first bytes, which must reach
// past the directory chunk's head (64 bytes do for every header the keyboards write); none for bytes that do not
// start a Korg bank that far.
std::optional<std::uint16_t> korfDirectoryKindOfHead(ByteView fileStart);

// The container of a bank file: items group the entries by slot byte, sorted by slot, entries in stored order.
// Compact and long directories of any bank kind are read. Errors as readKorfListing.
KorfContainer readKorfContainer(const SharedBytes& file);

// A bank file's bytes, looked at before they are read: the whole file when its head holds "KORF" and a root size
// that matches the file's size, else only the head, which every Korf reader then refuses as it would the whole file
// (a damaged or sparse file of gigabytes costs a few bytes). File errors as readFileBytes.
SharedBytes readKorfFileBytes(const std::filesystem::path& path);
// The same read, and the refusal text of the file's kind when the file is larger than its kind holds: then `bytes` is
// only the head, and the caller names that reason to the user rather than what the head's parse would say.
struct KorfFileRead {
    SharedBytes bytes;
    const char* tooLargeText = nullptr;
};
KorfFileRead readKorfFileOrRefusal(const std::filesystem::path& path);

// A Pa4X container with no items: root 01 00 01 14, the standard header, long directory head 05 01 00 18, index
// head FE 00 00 18.
KorfContainer emptyKorfContainer();

// Sets the directory form a container is encoded in: the compact or the long directory head and the flag.
void setKorfDirectoryForm(KorfContainer& container, bool compact);

// The file with one entry's chunk, which must be a slice of the file, replaced by another in place and the root's
// size set again; every other byte stays. For a compact-directory file, whose records do not hold chunk sizes.
// std::invalid_argument when the chunk is not inside the file.
ByteVector replaceKorfEntryChunk(const SharedBytes& file, const KorfEntry& entry, ByteView chunk);

// The bytes of a new compact-directory bank holding one item per (record, chunk) pair, in the given order.
ByteVector newKorfBank(const std::vector<std::pair<SharedBytes, SharedBytes>>& entries);

// One chunk of a bank written in one pass: its whole size (8-byte head and body) and what appends exactly those bytes.
struct KorfChunkWriter {
    std::size_t size = 0;
    std::function<void(ByteVector& out)> append;
};
// The bytes encodeRebuilt gives when entry i (in item order) holds the chunk writer i appends; the entries' own chunks
// are not read. Each chunk goes straight into the output, whose size is reserved once: a bank of large new chunks is
// built without holding them twice. std::invalid_argument when the counts differ, std::logic_error when a writer
// appends another size than it declared; encodeRebuilt's errors.
ByteVector encodeKorfContainerWith(const KorfContainer& container, const std::vector<KorfChunkWriter>& chunks);
// The same bytes handed to `write` in order as they are made, in pieces of about a mebibyte (a larger chunk in one
// piece), so that a bank of large chunks is never held whole. The same errors, which may come after some pieces.
void streamKorfContainerWith(const KorfContainer& container, const std::vector<KorfChunkWriter>& chunks,
                             const std::function<void(ByteView)>& write);

// Creates the parent folders and writes the encoding through a temporary sibling.
void writeKorfContainerFile(const KorfContainer& container, const std::filesystem::path& path);

// The template's first 4 bytes, the body length (u32 big-endian), the body, with flag 0x20 of head byte 3 set exactly
// when the caller says the body is an OC31 block: nothing is guessed from the body, whose first bytes may read
// "OC31" by chance. std::length_error past 4 GiB.
ByteVector makeKorfChunk(ByteView templateChunk, ByteView body, bool bodyIsOc31);
// The 8-byte head makeKorfChunk writes for a body of that size and form, appended to `out`.
void appendKorfChunkHead(ByteVector& out, ByteView templateChunk, std::size_t bodySize, bool bodyIsOc31);
// makeKorfChunk with the entry's chunk as template, the payload OC31-encoded first when the entry's body is a block.
ByteVector packKorfChunk(const KorfEntry& entry, ByteView payload);
// The chunk body after its 8-byte head, decoded when the entry is compressed (isCompressedKorfEntry); a fresh copy the
// caller may change.
ByteVector chunkPayload(const KorfEntry& entry);
// As chunkPayload, but a view of the stored body when it is not compressed.
SharedBytes storedChunkPayload(const KorfEntry& entry);
// The chunk body after the head (empty for a chunk shorter than its head).
SharedBytes storedChunkBody(const KorfEntry& entry);
// True when a chunk (its head and at least the start of its body) is stored compressed: flag 0x20 of head byte 3 set
// and the body an OC31 block (at least 12 bytes, starting "OC31"). Keyboards set both together; the magic alone
// is no proof, since a plain sample may begin with those bytes.
bool isCompressedKorfChunk(ByteView chunk);
bool isCompressedKorfEntry(const KorfEntry& entry);

} // namespace brovane::formats
