/*
 * Builds DLS banks and ZIP archives in memory from plain specs. Both are assembled from the inside
 * out: children are serialized first, because the sizes, counts and offsets around them are taken
 * from the finished bytes. Override fields in the specs replace such a derived value just before
 * it is written, so the rest of the file keeps its regular layout. The raw deflate helpers supply
 * ZIP entry data and can also be used alone.
 */
#include "testing/instrument_file_fixtures.h"

#include "testing/sampler_fixtures.h"

#include <zlib.h>

#include <numeric>
#include <stdexcept>

namespace brovane::testing {

namespace {

// The four-letter type opens the body, ahead of the children, so the LIST chunk's size includes
// it.
ByteVector listChunk(const std::string& type, const std::vector<ByteVector>& children)
{
    ByteVector body;
    formats::appendText(body, type);
    for (const ByteVector& child : children) {
        formats::appendBytes(body, child);
    }
    return wavChunk("LIST", body);
}

ByteVector regionList(const DlsRegionSpec& region)
{
    std::vector<ByteVector> children;
    ByteVector header;
    // Written as given, without a range check, so a spec can state keys off the keyboard.
    for (const int v : {region.keyLow, region.keyHigh, region.velocityLow, region.velocityHigh}) {
        appendLe16(header, static_cast<std::uint32_t>(v));
    }
    appendLe32(header, 0); // options and key group
    children.push_back(wavChunk("rgnh", header));
    if (region.wsmp) {
        ByteVector wsmp;
        appendLe32(wsmp, region.wsmpHeaderSize);
        appendLe16(wsmp, static_cast<std::uint32_t>(region.unityNote));
        // The cast keeps the two's complement bits: -12 becomes 0xFFF4, stored as F4 FF.
        appendLe16(wsmp, static_cast<std::uint16_t>(region.fineTune));
        appendLe32(wsmp, static_cast<std::uint32_t>(region.attenuation));
        appendLe32(wsmp, 0); // options
        // The loop count follows `loop` alone, while the record below also needs a header size of
        // 20. With another size the chunk announces a loop and holds no record.
        appendLe32(wsmp, region.loop ? 1 : 0);
        if (region.loop && region.wsmpHeaderSize == 20) {
            // The record's own size: four 32-bit words, this one included.
            appendLe32(wsmp, 16);
            appendLe32(wsmp, region.loopType);
            appendLe32(wsmp, region.loop->first);
            appendLe32(wsmp, region.loop->second);
        }
        children.push_back(wavChunk("wsmp", wsmp));
    }
    if (region.wave) {
        ByteVector link;
        appendLe16(link, 0);
        appendLe16(link, 0);
        appendLe32(link, 1);
        // An index into the pool table's cues, not a byte offset. It is not checked against the
        // number of waves.
        appendLe32(link, *region.wave);
        children.push_back(wavChunk("wlnk", link));
    }
    return listChunk("rgn ", children);
}

// Frame n holds the value n, so a sample read back tells its own position in the wave.
std::vector<int> rampFrames(int frames)
{
    std::vector<int> values(static_cast<std::size_t>(frames));
    std::iota(values.begin(), values.end(), 0);
    return values;
}

} // namespace

// A drum kit and a melodic instrument over two waves; the second wave carries its own loop and unity note, which
// the regions must not inherit.
DlsSpec drumAndMelodicDls()
{
    DlsSpec spec;
    ByteVector looped = dlsWave(rampFrames(4000), 22050);
    ByteVector smpl;
    // unity note 72, one loop over frames 10..100
    for (const std::uint32_t v : {0u, 0u, 0u, 72u, 0u, 0u, 0u, 1u, 0u, 0u, 0u, 10u, 100u, 0u, 0u}) {
        // Low byte first: 72 goes out as 48 00 00 00.
        for (int b = 0; b < 4; ++b) {
            smpl.push_back(static_cast<std::uint8_t>(v >> (8 * b)));
        }
    }
    formats::appendBytes(looped, wavChunk("smpl", smpl));
    // The order matters: regions link by index, so the drums use wave 0 by default and the melodic
    // region's wave 1 is the looped one.
    spec.waves = {dlsWave(rampFrames(1000), 44100), looped};

    DlsInstrumentSpec drums;
    drums.name = "Kit";
    drums.bankWord = 0x80000000u;
    drums.program = 0x85;
    DlsRegionSpec kick;
    kick.keyLow = kick.keyHigh = 36;
    kick.velocityLow = kick.velocityHigh = 0;
    kick.unityNote = 36;
    kick.fineTune = -12;
    kick.attenuation = -655360;
    kick.loop = std::pair{100u, 200u};
    // The copy carries over unity note 36, fine tune -12 and wave 0; only the fields set below
    // differ.
    DlsRegionSpec snare = kick;
    snare.keyLow = snare.keyHigh = 38;
    snare.velocityLow = 10;
    snare.velocityHigh = 90;
    snare.attenuation = 655360;
    snare.loop = std::pair{300u, 400u};
    drums.regions = {kick, snare};

    DlsInstrumentSpec melodic;
    melodic.bankWord = 0x00000100u;
    melodic.program = 3;
    DlsRegionSpec plain;
    plain.wave = 1;
    plain.wsmp = false;
    plain.keyLow = 200; // clamped to the keyboard
    melodic.regions = {plain};
    spec.instruments = {drums, melodic};
    return spec;
}

// Returns bare chunks without a list around them, so a caller can append more, such as smpl,
// before dlsFile wraps them.
ByteVector dlsWave(const std::vector<int>& frames, int sampleRate)
{
    ByteVector out = fmtChunk(1, 1, sampleRate, 16, 2);
    formats::appendBytes(out, wavChunk("data", le16Bytes(frames)));
    return out;
}

ByteVector dlsFile(const DlsSpec& spec)
{
    std::vector<ByteVector> instruments;
    for (const DlsInstrumentSpec& instrument : spec.instruments) {
        ByteVector header;
        appendLe32(header, static_cast<std::uint32_t>(instrument.regions.size()));
        appendLe32(header, instrument.bankWord);
        appendLe32(header, instrument.program);
        std::vector<ByteVector> regions;
        for (const DlsRegionSpec& region : instrument.regions) {
            regions.push_back(regionList(region));
        }
        std::vector<ByteVector> children = {wavChunk("insh", header), listChunk("lrgn", regions)};
        if (instrument.name) {
            ByteVector name;
            formats::appendText(name, *instrument.name);
            // The terminating zero is part of the INAM data and counts in its size.
            name.push_back(0);
            children.push_back(listChunk("INFO", {wavChunk("INAM", name)}));
        }
        instruments.push_back(listChunk("ins ", children));
    }
    ByteVector collection;
    appendLe32(collection, static_cast<std::uint32_t>(spec.instruments.size()));

    std::vector<ByteVector> waves;
    std::vector<std::uint32_t> offsets;
    std::uint32_t offset = 0;
    for (const ByteVector& wave : spec.waves) {
        offsets.push_back(offset);
        waves.push_back(listChunk("wave", {wave}));
        // Cues count from the first wave list, after the wvpl type, and include each list's
        // header: lists of 100 and 60 bytes get cues 0 and 100.
        offset += static_cast<std::uint32_t>(waves.back().size());
    }
    if (!spec.cueOverrides.empty()) {
        // Replaces the whole list, so the cue count written below also follows the overrides and
        // may differ from the number of waves.
        offsets = spec.cueOverrides;
    }
    ByteVector table;
    // Size of the table's header, this word and the cue count, after which the cues start.
    appendLe32(table, 8);
    appendLe32(table, static_cast<std::uint32_t>(offsets.size()));
    for (const std::uint32_t cue : offsets) {
        appendLe32(table, cue);
    }
    std::vector<ByteVector> top = {wavChunk("colh", collection), listChunk("lins", instruments)};
    if (spec.poolTable) {
        top.push_back(wavChunk("ptbl", table));
    }
    top.push_back(listChunk("wvpl", waves));
    ByteVector body;
    formats::appendText(body, "DLS ");
    for (const ByteVector& chunk : top) {
        formats::appendBytes(body, chunk);
    }
    ByteVector out;
    formats::appendText(out, "RIFF");
    // Covers the "DLS " type and all chunks, but not the eight bytes of "RIFF" and this size.
    appendLe32(out, static_cast<std::uint32_t>(body.size()));
    formats::appendBytes(out, body);
    return out;
}

ByteVector rawDeflate(const ByteVector& bytes)
{
    z_stream z{};
    // Negative window bits make zlib leave out its header and checksum, the form a ZIP entry
    // stores.
    if (deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("deflateInit2");
    }
    // Room for the worst case, so a single Z_FINISH call can complete the stream; any status but
    // Z_STREAM_END counts as failure.
    ByteVector out(deflateBound(&z, static_cast<uLong>(bytes.size())) + 16);
    z.next_in = const_cast<Bytef*>(bytes.data());
    z.avail_in = static_cast<uInt>(bytes.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int status = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    // Runs before the status check so that the zlib state is freed on the throwing path too.
    deflateEnd(&z);
    if (status != Z_STREAM_END) {
        throw std::runtime_error("deflate");
    }
    return out;
}

ByteVector rawDeflateOfZeros(std::uint32_t megabytes)
{
    // One MiB of zeros as non-final blocks ending in a full flush: byte-aligned and free of earlier history, so
    // copies of it follow each other as one valid stream; an empty final block ends it.
    z_stream z{};
    if (deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("deflateInit2");
    }
    ByteVector zeros(1 << 20, 0);
    ByteVector block(deflateBound(&z, static_cast<uLong>(zeros.size())) + 64);
    z.next_in = zeros.data();
    z.avail_in = static_cast<uInt>(zeros.size());
    z.next_out = block.data();
    z.avail_out = static_cast<uInt>(block.size());
    // Needs spare output after the data, since the flush is complete only when its marker has been
    // written as well.
    deflate(&z, Z_FULL_FLUSH);
    block.resize(z.total_out);
    ByteVector last(64);
    z.next_out = last.data();
    z.avail_out = static_cast<uInt>(last.size());
    // The input is used up, so this adds just the empty final block.
    const int status = deflate(&z, Z_FINISH);
    // total_out also counts the first block by now, so the length comes from the space left in
    // `last`.
    last.resize(last.size() - z.avail_out);
    deflateEnd(&z);
    if (status != Z_STREAM_END) {
        throw std::runtime_error("deflate");
    }
    ByteVector out;
    out.reserve(block.size() * megabytes + last.size());
    // Three copies inflate to 3145728 zero bytes; with 0 megabytes only the final block remains,
    // which inflates to nothing.
    for (std::uint32_t i = 0; i < megabytes; ++i) {
        formats::appendBytes(out, block);
    }
    formats::appendBytes(out, last);
    return out;
}

ByteVector zipArchive(const ZipSpec& spec)
{
    ByteVector out;
    ByteVector directory;
    for (const ZipEntrySpec& entry : spec.entries) {
        // An override wins over both other forms, but the method below still follows `deflate`
        // unless it is set too.
        const ByteVector stored = entry.compressedOverride ? *entry.compressedOverride
                                  : entry.deflate          ? rawDeflate(entry.data)
                                                           : entry.data;
        const std::uint16_t method = entry.method.value_or(entry.deflate ? 8 : 0);
        // Taken over the uncompressed `data`, even when the stored bytes are overridden.
        const std::uint32_t crc =
            static_cast<std::uint32_t>(crc32(0, entry.data.data(), static_cast<uInt>(entry.data.size())));
        const std::uint32_t compressed = entry.compressedSize.value_or(static_cast<std::uint32_t>(stored.size()));
        const std::uint32_t declared = entry.declaredSize.value_or(static_cast<std::uint32_t>(entry.data.size()));
        // Read before the local header is appended, so the directory entry points at its
        // signature.
        const auto localOffset = static_cast<std::uint32_t>(out.size());
        // The 26 bytes that local header and directory entry share. Writing both through here puts
        // an overridden size, method or flag in each of them alike.
        const auto common = [&](ByteVector& to) {
            appendLe16(to, 20); // version needed
            appendLe16(to, entry.flags);
            appendLe16(to, method);
            appendLe32(to, 0); // time and date
            appendLe32(to, crc);
            appendLe32(to, compressed);
            appendLe32(to, declared);
            appendLe16(to, static_cast<std::uint32_t>(entry.name.size()));
            appendLe16(to, 0); // extra
        };
        appendLe32(out, 0x04034B50);
        common(out);
        formats::appendText(out, entry.name);
        formats::appendBytes(out, stored);

        appendLe32(directory, 0x02014B50);
        appendLe16(directory, 20); // made by
        common(directory);
        appendLe16(directory, 0); // comment
        appendLe16(directory, 0); // disk
        appendLe16(directory, 0); // internal attributes
        appendLe32(directory, 0); // external attributes
        appendLe32(directory, localOffset);
        formats::appendText(directory, entry.name);
    }
    // Must be read before the directory is appended, as it is the directory's start.
    const auto directoryOffset = static_cast<std::uint32_t>(out.size());
    formats::appendBytes(out, directory);
    // An override goes into both count fields of the end record, while the directory keeps all its
    // entries.
    const std::uint16_t count = spec.entryCount.value_or(static_cast<std::uint16_t>(spec.entries.size()));
    appendLe32(out, 0x06054B50);
    appendLe16(out, 0);
    appendLe16(out, 0);
    appendLe16(out, count);
    appendLe16(out, count);
    appendLe32(out, static_cast<std::uint32_t>(directory.size()));
    appendLe32(out, directoryOffset);
    // Closes the 22 fixed bytes of the end record; the comment follows as the archive's last
    // bytes.
    appendLe16(out, static_cast<std::uint32_t>(spec.comment.size()));
    formats::appendText(out, spec.comment);
    return out;
}

} // namespace brovane::testing
