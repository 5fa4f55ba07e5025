// English for the Albanian texts of time_slice: one row per source text. New rows go at the end.
#include "app/shell/english/english_rows.h"

namespace brovane::shell::english {

namespace {

constexpr EnglishRow rows[] = {
    // Style editor: Time Slice from the Import/Export tab
    {"Hap SET-in te Merge.", "Open the SET in Merge."},
    {"Hap KST-në te Merge Pa5X.", "Open the KST in Merge Pa5X."},
    {"Ruaj më parë kopjimet në pritje te Merge Pa5X, pastaj krijo Time Slice.",
     "First save the copies waiting in Merge Pa5X, then create the Time Slice."},
    {"Banka e tingullit të ri nuk njihet.", "The bank of the new sound is not known."},
    {"Tingulli shabllon Time Slice nuk u gjet te SET-i.", "The Time Slice template sound was not found in the SET."},
    {"Bankat USER të tingujve janë plot. Liro një vend te Sounds dhe provo sërish.",
     "The USER sound banks are full. Free a place in Sounds and try again."},
    // Time Slice kits into KST A
    {"KST A ndryshoi ndërkohë; krijo Time Slice edhe një herë.", "KST A changed meanwhile; make the Time Slice again."},
    // The set reader's notes on the files it passed over, as the check shows them
    {"{f}: bankë me emër të përsëritur ose në nëndosje; mbetet si skedar i paprekur",
     "{f}: a bank with a repeated name or in a subfolder; it stays an untouched file"},
    {"{f}: lidhje simbolike, u anashkalua", "{f}: a symbolic link, left out"},
    {"{f}: nuk është skedar i zakonshëm, u anashkalua", "{f}: not a regular file, left out"},
    {"{f}: emri ndryshon vetëm në shkronja të mëdha ose të vogla nga një skedar tjetër; përdoret {u}",
     "{f}: the name differs from another file's only in upper or lower case; {u} is used"},
    {"WAV-i nuk lexohet: {e}", "The WAV cannot be read: {e}"},
    // The Time Slice dialog once a loop is read
    {"Dëgjo loop-in", "Play the loop"},
    {"Kliko mbi valë për të shtuar ose hequr një prerje.", "Click on the wave to add or remove a cut."},
    {"Pjesë: {n} · tastet {a}–{b} · tempo e loop-it: {t} BPM", "Slices: {n} · keys {a}–{b} · loop tempo: {t} BPM"},
    {"Masa", "Bars"},
    {"Shablloni: {n} ({s})", "Template: {n} ({s})"},
    {"Vendos tempon e stilit sipas loop-it ({t} BPM)", "Set the style's tempo from the loop ({t} BPM)"},
    {"Krijohet te seti i Merge dhe luhet këtu me çdo tempo. Ruajtja për organo mbetet e mbyllur derisa Time Slice të "
     "provohet në organo.",
     "It is made in the Merge set and plays here at any tempo. Saving for the keyboard stays closed until the Time "
     "Slice has been tried on the keyboard."},
    {"Loop-i nuk luhet: s'u hap asnjë dalje zëri", "The loop does not play: no sound output opened"},
    // Refusals of a Time Slice kit's build
    {"Skedari {p} nuk u shkrua", "The file {p} was not written"},
    {"Dosja e ndërtimit duhet të jetë bosh: {p}", "The build folder must be empty: {p}"},
    {"Seti nuk ka skedar multisamplesh", "The set has no multisample file"},
    {"Pjesa {n} është bosh", "Slice {n} is empty"},
    {"KMP: {@e}", "KMP: {@e}"},
    {"Skedari {p} nuk lexohet", "The file {p} cannot be read"},
    {"Dosja e përkohshme nuk u krijua: {@e}", "The temporary folder was not created: {@e}"},
    {"Tingulli i ri nuk rilexohet", "The new sound does not read back"},
    {"Loop-i WAV nuk lexohet: {@e}", "The WAV loop cannot be read: {@e}"},
};

} // namespace

std::span<const EnglishRow> timeSliceRows()
{
    return rows;
}

} // namespace brovane::shell::english
