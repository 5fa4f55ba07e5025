/*
 * Turns a list of Sounds into one long-form bank, adding the records in list order.
 */
#include "testing/pa5x_user_sound_fixtures.h"

namespace brovane::testing {

Bytes pa5xUserSoundBank(const std::vector<FixtureUserSound>& sounds)
{
    KorfBankBuilder bank(KorfBankBuilder::Form::Long);
    std::uint32_t seed = 7;
    for (const FixtureUserSound& sound : sounds) {
        KorfRecordFields fields;
        fields.name = sound.name;
        fields.kind = 4; // a Sound record
        fields.bank = sound.bank;
        // The seed advances only for Sounds without a payload, so these differ within a bank, but
        // every bank starts again at 7.
        fields.slot = sound.slot;
        bank.add(fields, sound.chunkId, sound.payload.empty() ? patternedPayload(300, seed++) : sound.payload,
                 sound.compressed);
    }
    return bank.build();
}

} // namespace brovane::testing
