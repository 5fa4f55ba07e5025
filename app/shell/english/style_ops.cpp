// English for the Albanian texts of style_ops: one row per source text. New rows go at the end.
#include "app/shell/english/english_rows.h"

namespace brovane::shell::english {

namespace {

constexpr EnglishRow rows[] = {
    // Style editor: the Chord Table and Chord Variations tabs and the Mikser tab's chord-variation controls
    {"Te {e}: kur njihet ky akord, luhet ky Chord Variation. (cv) në kllapa është bosh dhe e hesht elementin për "
     "atë akord. Te SET-i i Pa4X tabela vlen për të gjitha track-et e elementit.",
     "In {e}: when this chord is recognised, this Chord Variation plays. A (cv) in brackets is empty and silences "
     "the element for that chord. In a Pa4X SET the table applies to all tracks of the element."},
    {"E verdhë: CV ka të dhëna te track-u i zgjedhur. Kornizë e verdhë: ka të dhëna te track-e të tjera. Gri: "
     "bosh.",
     "Yellow: the CV holds data on the chosen track. Yellow frame: it holds data on other tracks. Grey: empty."},
    {"Original Key/Chord të {t}", "Original Key/Chord of {t}"},
    {"Akord i panjohur te tabela.", "Unknown chord in the table."},
    {"Chord Variation i palejuar për këtë element.", "Chord Variation not allowed for this element."},
    {"Tonalitet i panjohur.", "Unknown key."},
    {"Drum dhe Perc s'kanë Original Key/Chord.", "Drum and Perc have no Original Key/Chord."},
    {"Ky pattern s'ka fushë për Original Key/Chord.", "This pattern has no field for Original Key/Chord."},
    // Refusals of the style operations
    {"Elementi {n} nuk ekziston", "Element {n} does not exist"},
    {"Metri {m} nuk mund të ruhet", "The meter {m} cannot be stored"},
    {"Ky stil s'ka asnjë Chord Variation për model.", "This style has no Chord Variation to take as a model."},
    {"Ky stil s'ka asnjë pattern për model.", "This style has no pattern to take as a model."},
    {"Ky stil s'ka fushë Tempo të lexueshme.", "This style has no readable Tempo field."},
    {"Një komandë sekuence s'i përket asnjë pattern-i.", "A sequence command belongs to no pattern."},
    {"Pattern-i {n} s'përdoret më te ky track.", "Pattern {n} is no longer used on this track."},
    {"Tip i panjohur", "Unknown type"},
};

} // namespace

std::span<const EnglishRow> styleOpsRows()
{
    return rows;
}

} // namespace brovane::shell::english
