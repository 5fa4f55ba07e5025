/*
 * Writes 128 fixed-stride key records whose big-endian first-layer indexes run on from key to key,
 * closes them with a terminator holding the total, and appends that many zeroed layer records.
 */
#include "testing/drum_kit_table.h"

#include <algorithm>

namespace brovane::testing {

formats::ByteVector drumKitTable(std::size_t recordSize, std::size_t stride,
                                 const std::map<int, std::vector<int>>& tops, std::size_t start,
                                 std::size_t countOffset)
{
    // Width of the velocity field that ends a key record. Layers beyond it still count in the
    // count byte and the running index, but their upper velocities are not written.
    const std::size_t v = recordSize == 20 ? 8 : stride >= 28 ? 14 : 7;
    formats::ByteVector data(start + 128 * stride + 3, 0x11);
    std::size_t running = 0;
    for (int k = 0; k < 128; ++k) {
        const std::size_t at = start + stride * static_cast<std::size_t>(k);
        std::fill_n(data.begin() + static_cast<std::ptrdiff_t>(at), stride, std::uint8_t{0});
        const auto found = tops.find(k);
        const std::vector<int> layers = found != tops.end() ? found->second : std::vector<int>{127};
        data[at + 1] = static_cast<std::uint8_t>(running >> 8);
        data[at + 2] = static_cast<std::uint8_t>(running);
        data[at + countOffset] = static_cast<std::uint8_t>(layers.size());
        for (std::size_t l = 0; l < layers.size() && l < v; ++l)
            data[at + stride - v + l] = static_cast<std::uint8_t>(layers[l]);
        running += layers.size();
    }
    const std::size_t e = start + 128 * stride;
    // Total with the top bit set: 130 layers give 0x80 0x82.
    data[e + 1] = static_cast<std::uint8_t>((running >> 8) | 0x80);
    data[e + 2] = static_cast<std::uint8_t>(running);
    data.resize(data.size() + running * recordSize, 0);
    return data;
}

} // namespace brovane::testing
