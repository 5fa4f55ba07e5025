/*
 * Holds one process-wide list, created on first use, which the setter replaces whole and the
 * getter returns by value.
 */
#include "app/synth_model/library_banks.h"

namespace brovane::synth_model {
namespace {
synth_engine::SoundSourceList& banks()
{
    static synth_engine::SoundSourceList list;
    return list;
}
} // namespace

synth_engine::SoundSourceList loadedLibraryBanks()
{
    return banks();
}
void setLoadedLibraryBanks(synth_engine::SoundSourceList list)
{
    banks() = std::move(list);
}

} // namespace brovane::synth_model
