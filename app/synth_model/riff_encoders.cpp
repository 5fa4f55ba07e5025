/*
 * Builds RIFF data from the inside out: packFields, packName and infoText give payload bytes,
 * riffChunk puts an id and a length before a finished payload, and riffList joins finished chunks
 * and sends them through riffChunk again. A payload must be complete before it is wrapped, since
 * the length is taken from the bytes present at that moment.
 */
#include "app/synth_model/riff_encoders.h"

#include <algorithm>

namespace brovane::synth_model {

namespace {

// The next code point of UTF-8 text at `i`, advancing `i`; a broken sequence counts as its lead byte.
std::uint32_t nextCodePoint(std::string_view text, std::size_t& i)
{
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    // Shortens a sequence that the text ends inside, so the loop below stays within the text.
    length = std::min(length, text.size() - i);
    std::uint32_t code = lead;
    if (length > 1) {
        // Keeps the lead byte's payload bits: the mask is 0x1F, 0x0F or 0x07 for 2, 3 or 4 bytes.
        // C3 AB gives 3 here, then 3 * 64 + 0x2B = 235.
        code = lead & (0x3Fu >> (length - 1));
        for (std::size_t k = 1; k < length; ++k) {
            code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3Fu);
        }
    }
    i += length;
    return code;
}

} // namespace

RiffBytes riffChunk(std::string_view id, const RiffBytes& data)
{
    RiffBytes out(id.begin(), id.end());
    packFields(out, {{static_cast<long long>(data.size()), 4}});
    out.insert(out.end(), data.begin(), data.end());
    if (data.size() % 2 != 0) {
        out.push_back(0);
    }
    return out;
}

RiffBytes riffList(std::string_view type, const std::vector<RiffBytes>& chunks)
{
    RiffBytes body(type.begin(), type.end());
    for (const RiffBytes& c : chunks) {
        body.insert(body.end(), c.begin(), c.end());
    }
    return riffChunk("LIST", body);
}

void packFields(RiffBytes& out, std::initializer_list<RiffField> fields)
{
    for (const RiffField& f : fields) {
        // Unsigned bits let the shifts serve negative values too: -50 in 2 bytes is 0xFFCE,
        // written as CE FF.
        const auto bits = static_cast<unsigned long long>(f.value);
        for (int b = 0; b < f.width; ++b) {
            out.push_back(static_cast<std::uint8_t>(bits >> (8 * b)));
        }
    }
}

void packName(RiffBytes& out, std::string_view text)
{
    std::size_t written = 0;
    for (std::size_t i = 0; i < text.size() && written < 19; ++written) {
        const std::uint32_t code = nextCodePoint(text, i);
        out.push_back(code > 255 ? std::uint8_t{'?'} : static_cast<std::uint8_t>(code));
    }
    out.insert(out.end(), 20 - written, 0);
}

RiffBytes infoText(std::string_view text, std::size_t limit)
{
    RiffBytes out;
    for (std::size_t i = 0; i < text.size() && out.size() < limit;) {
        const std::uint32_t code = nextCodePoint(text, i);
        out.push_back(code > 127 ? std::uint8_t{'?'} : static_cast<std::uint8_t>(code));
    }
    // Three characters get one zero and two characters get two, 4 bytes either way; an empty text
    // becomes two zeros.
    out.insert(out.end(), out.size() % 2 == 0 ? 2 : 1, 0);
    return out;
}

} // namespace brovane::synth_model
