// English for the Albanian texts of synth_live: one row per source text. New rows go at the end.
#include "app/shell/english/english_rows.h"

namespace brovane::shell::english {

namespace {

constexpr EnglishRow rows[] = {
    // Synth window: switching the built-in synth on
    {"VexSynth nuk u ndez: {e}", "VexSynth did not start: {e}"},
    // Synth window: the DAW bridge.
    {"DAW-i u shkëput. Vex Synth luan përsëri te karta e zërit.",
     "The DAW disconnected. Vex Synth plays on the sound card again."},
    {"U lidh me DAW-in (Brovane Bridge, {r} Hz). Notat vijnë nga DAW-i dhe zëri shkon te DAW-i.",
     "Connected to the DAW (Brovane Bridge, {r} Hz). Notes come from the DAW and the sound goes to the DAW."},
    // The DAW bridge's link.
    {"Lidhja me DAW-in u mbyll: blloku i përbashkët i Brovane Bridge u ndryshua nga jashtë. Vex Synth luan "
     "përsëri te karta e zërit.",
     "The link to the DAW was closed: the shared Brovane Bridge block was changed from outside. Vex Synth plays "
     "on the sound card again."},
};

} // namespace

std::span<const EnglishRow> synthLiveRows()
{
    return rows;
}

} // namespace brovane::shell::english
