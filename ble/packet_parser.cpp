/*
 * Gives a message's data length from its status, ignoring the channel below 0xF0.
 */
#include "ble/packet_parser.h"

namespace brovane::ble {

int dataBytesOf(std::uint8_t status)
{
    const std::uint8_t kind = status & 0xF0;
    if (kind == 0xC0 || kind == 0xD0 || status == 0xF1 || status == 0xF3) {
        return 1;
    }
    return 2;
}

} // namespace brovane::ble
