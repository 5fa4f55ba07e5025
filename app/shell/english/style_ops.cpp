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
};

} // namespace

std::span<const EnglishRow> styleOpsRows()
{
    return rows;
}

} // namespace brovane::shell::english
