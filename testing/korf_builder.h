// Byte builders for Korg containers: records, chunks and whole banks in either directory form, written here byte by
// byte (not through the container writer they are meant to test), with the offsets of every piece for damage tests.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brovane::testing {

using Bytes = std::vector<std::uint8_t>;

void putBe16(Bytes& out, std::uint16_t v);
void putBe32(Bytes& out, std::uint32_t v);
void putTag(Bytes& out, std::string_view tag);
void setBe32(Bytes& bytes, std::size_t offset, std::uint32_t v);
void setBe16(Bytes& bytes, std::size_t offset, std::uint16_t v);
Bytes concat(std::initializer_list<Bytes> parts);

// A chunk: id (type and major version), minor version, flags, u32 body size, body.
Bytes chunk(std::uint16_t id, std::uint8_t minor, std::uint8_t flags, const Bytes& body);

struct KorfRecordFields {
    std::string name;
    std::uint8_t kind = 2;
    std::uint8_t bank = 17;
    std::uint8_t slot = 0;
    std::uint8_t versionMajor = 0;
    std::uint8_t versionMinor = 0;
};

// 24 bytes: name 0..17, kind, bank, slot, version major and minor, 0.
Bytes compactRecord(const KorfRecordFields& fields);
// A record of the keyboard's shape: name (28), place, version, [object id], save time, system text; valid check word.
Bytes longRecord(const KorfRecordFields& fields, std::optional<std::array<std::uint8_t, 8>> objectId = std::nullopt);
// Any property list closed by a valid check word.
Bytes longRecordFromProperties(const std::vector<std::pair<std::uint16_t, Bytes>>& properties);

class KorfBankBuilder {
  public:
    enum class Form { Compact, Long };

    explicit KorfBankBuilder(Form form = Form::Long);

    // An entry with a record made from the fields and a data chunk of that id whose body is the payload, or its
    // OC31 block when compressed. The record's version bytes follow the chunk head. Flags default to the keyboard's:
    // 0x10 (bank level) | 0x08 (data) | 0x20 when compressed.
    KorfBankBuilder& add(KorfRecordFields fields, std::uint16_t chunkId, const Bytes& payload, bool compressed = false,
                         std::optional<std::uint8_t> flags = std::nullopt);
    // An entry given as the record (without the u16 length of long directories) and the whole chunk.
    KorfBankBuilder& addRaw(Bytes record, Bytes chunk);
    KorfBankBuilder& withoutIndex();
    KorfBankBuilder& withDirectoryHead(std::array<std::uint8_t, 4> head);

    struct Built {
        Bytes bytes;
        std::size_t directoryOffset = 0;
        std::vector<std::size_t> recordOffsets; // of each record (after the u16 length in a long directory)
        std::vector<std::size_t> chunkOffsets;
        std::size_t indexOffset = 0; // 0 without index
    };
    Built buildWithLayout() const;
    Bytes build() const { return buildWithLayout().bytes; }

  private:
    Form m_form;
    std::vector<std::pair<Bytes, Bytes>> m_entries;
    bool m_index = true;
    std::optional<std::array<std::uint8_t, 4>> m_directoryHead;
};

// A payload of plausible chunk bodies: repeated patterns with small changes, so that OC31 finds matches.
Bytes patternedPayload(std::size_t size, std::uint32_t seed);

} // namespace brovane::testing
