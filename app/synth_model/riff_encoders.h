#pragma once
// The small RIFF encoders SF2 banks are written with: chunks, LIST chunks, little-endian field packing and the
// one-byte texts of the format's name fields.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace brovane::synth_model {

using RiffBytes = std::vector<std::uint8_t>;

// The four ASCII bytes of `id`, the data's length (32-bit little-endian, without the pad), the data and one zero
// byte after data of odd length.
RiffBytes riffChunk(std::string_view id, const RiffBytes& data);
// A "LIST" chunk holding `type` and the chunks in order.
RiffBytes riffList(std::string_view type, const std::vector<RiffBytes>& chunks);

struct RiffField {
    long long value;
    int width; // 1, 2 or 4 bytes
};
// Appends each value little-endian, cut to its width; callers check that values fit before packing.
void packFields(RiffBytes& out, std::initializer_list<RiffField> fields);

// A 20-byte name field: at most 19 characters of UTF-8 `text`, one byte each ("?" above 255), zero-padded.
void packName(RiffBytes& out, std::string_view text);
// An INFO text such as "INAM": at most `limit` characters, one byte each ("?" above 127), zero-terminated to an
// even size.
RiffBytes infoText(std::string_view text, std::size_t limit = 200);

} // namespace brovane::synth_model
