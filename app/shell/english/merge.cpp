// English for the Albanian texts of merge: one row per source text. New rows go at the end.
#include "app/shell/english/english_rows.h"

namespace brovane::shell::english {

namespace {

// Gives the English for the merge workspace: its status lines, the notes and problems of a copy
// preview, the written reports, undo and redo labels, and the refusals met when a session journal
// is checked or replayed. The rows are plain constant data, and mergeRows() passes them on as one
// view for a lookup to search. Whole sentences stand beside short fragments such as "unknown
// operation", which can be set into a longer message. No row depends on another being used first,
// and nothing changes while the program runs.
constexpr EnglishRow rows[] = {
    // Merge workspace status lines
    {"{n} është KST e Pa5X: u hap te faqja Pa5X.", "{n} is a Pa5X KST: opened on the Pa5X page."},
    {"U ngarkua {n}: {s} {s|stil|stile} në {b} {b|bankë|banka}",
     "Loaded {n}: {s} {s|style|styles} in {b} {b|bank|banks}"},
    {"KUJDES: në këtë dosje s'u gjet asnjë stil Korg (.STY). Zgjidh dosjen .SET, dosjen STYLE ose një dosje me "
     "skedarë .STY.",
     "WARNING: no Korg style (.STY) was found in this folder. Choose the .SET folder, the STYLE folder or a "
     "folder with .STY files."},
    {"KUJDES", "WARNING"},
    {"KUJDES: seti i ruajtur nuk u rilexua njësoj; puna mbetet e paruajtur.",
     "WARNING: the saved set did not read back the same; the work stays unsaved."},
    {"U ruajt: {p}", "Saved: {p}"},
    {"Destinacioni ekzistues u ruajt si kopje rezervë: {p}", "The existing target was kept as a backup: {p}"},
    {"Verifikimi OK: SET-i u rihap dhe çdo stil përputhet",
     "Verification OK: the SET was reopened and every style matches"},
    {"Verifikimi gjeti probleme: {x}", "Verification found problems: {x}"},
    {"Raporti: {p}", "Report: {p}"},
    {"Kopjimi u ndal: {x}", "Copy stopped: {x}"},
    {"Ku ta ruaj SET-in e ri?", "Where should the new SET be saved?"},
    // The copy preview's notes, warnings and problems, as the merge library composes them
    {"Cilësimi \"Mos kopjo të papërdorurat\": {n} Sounds USER nuk kopjohen, sepse stili i përdor vetëm në track-e "
     "pa nota ose me Expression 0 ({names}).",
     "The \"Do not copy the unused\" setting: {n} USER Sounds are not copied, because the style uses them only on "
     "tracks without notes or with Expression 0 ({names})."},
    {"{kit} {n} taste", "{kit} {n} keys"},
    {"Cilësimi \"Vetëm drum samples që përdor stili\": {kits}.",
     "The \"Only the drum samples the style uses\" setting: {kits}."},
    {"Burimet USER: {summary}", "USER resources: {summary}"},
    {"Referencat e stileve duhet të ridrejtohen: {moves}", "The styles' references must be redirected: {moves}"},
    {"Burimet USER kopjohen dhe referencat ridrejtohen. Ky rezultat s'është provuar ende në organo: provoje me "
     "një "
     "kopje të SET-it.",
     "The USER resources are copied and the references redirected. This result has not yet been tried on the "
     "keyboard: try it with a copy of the SET."},
    {"Kopjimi i burimeve dhe ridrejtimi i referencave janë të çaktivizuar derisa të verifikohen në Pa "
     "Manager/Pa4X; stilet kopjohen pa to.",
     "Copying the resources and redirecting the references are switched off until they are verified on Pa "
     "Manager/Pa4X; the styles are copied without them."},
    {"Plani ka probleme: {problems}", "The plan has problems: {problems}"},
    {"Banka {bank} nuk ekziston te B", "Bank {bank} does not exist in B"},
    {"S'ka numër të lirë banke për {bank}", "No free bank number for {bank}"},
    {"S'ka emër të lirë banke për stilin e ri", "No free bank name for the new style"},
    {"{bank} e setit nuk lexohet si bankë stilesh; mbetet siç është dhe asgjë nuk vendoset aty.",
     "The set's {bank} does not read as a style bank; it stays as it is and nothing is placed there."},
    {"{bank} merr numrin e vet {n}, që organoja ia ka dhënë edhe {others}; asnjë bankë nuk ndryshon.",
     "{bank} takes its own number {n}, which the keyboard also gave {others}; no bank changes."},
    {"B {place} është bosh", "B {place} is empty"},
    {"{style}: u konvertua {direction}.", "{style}: converted {direction}."},
    {"{style}: konvertimi {direction} dështoi ({e})", "{style}: the {direction} conversion failed ({e})"},
    {"{style} është në format të vjetër: kopjohet siç është, por tingujt e tij nuk merren vetë.",
     "{style} is in an old format: it is copied as it is, but its sounds are not taken along."},
    {"S'ka slot të lirë për {style} në {bank}", "No free slot for {style} in {bank}"},
    {"Dy stile synojnë të njëjtin slot {place}", "Two styles aim at the same slot {place}"},
    {"{style} do të mbishkruante {place}, që është i njëjtë me një stil të anashkaluar",
     "{style} would overwrite {place}, which is identical to a style that is skipped"},
    {"{style} ekziston te A me përmbajtje tjetër ({places}); në tastierë do të shihen dy stile me të njëjtin emër",
     "{style} exists in A with other content ({places}); the keyboard will show two styles with the same name"},
    {"{place}: {old} do të mbishkruhet nga {style} (mund të zhbëhet)",
     "{place}: {old} will be overwritten by {style} (it can be undone)"},
    {"{n} stile shkojnë në slot tjetër nga B: hyrja e tyre ndryshon (slot) dhe checksum-i i hyrjes rillogaritet "
     "(algoritmi i verifikuar në 1178 hyrje Korg; pranimi në Pa4X ende i paprovuar). Rrezik minimal: i njëjti "
     "slot "
     "si te B.",
     "{n} {n|style goes|styles go} to another slot than in B: {n|its|their} entry changes (slot) and the entry's "
     "checksum is computed "
     "again (the algorithm verified on 1178 Korg entries; acceptance on Pa4X not yet tried). Least risk: the same "
     "slot as in B."},
    {"Stili thërret {n} tinguj USER që s'janë te seti burim ({addresses}): këta track-e në organo marrin "
     "tingullin "
     "që ka ajo adresë.",
     "The style calls {n} USER sounds that are not in the source set ({addresses}): on the keyboard these tracks "
     "take the sound that address holds."},
    {"{n} Sounds USER të nevojshme nuk ekzistojnë identike te A ({names}): kopjohen bashkë me stilin, me "
     "multisamples, drum samples dhe samples e tyre.",
     "{n} needed USER Sounds do not exist identical in A ({names}): they are copied with the style, with their "
     "multisamples, drum samples and samples."},
    {"Stilet referojnë {n} Sounds USER që mungojnë edhe te B: {addresses}",
     "The styles refer to {n} USER Sounds that are missing in B too: {addresses}"},
    {"{n} multisamples të referuara mungojnë te B", "{n} referenced multisamples are missing in B"},
    {"B ka {n} skedarë {folder}: stilet mund të përdorin tinguj/samples USER që Brovane ende s'i verifikon dhe "
     "s'i "
     "kopjon",
     "B has {n} {n|file|files} in {folder}: the styles may use USER sounds/samples that Brovane does not yet verify or "
     "copy"},
    {"Emër banke i pavlefshëm: {bank}", "Invalid bank name: {bank}"},
    {"{sound}: multisamples ose samples të referuara mungojnë te B",
     "{sound}: referenced multisamples or samples are missing in B"},
    {"Drum sample {name}: ID-ja {id} ekziston te A me përmbajtje tjetër",
     "Drum sample {name}: the ID {id} exists in A with other content"},
    {"Multisample {name}: ID-ja {id} ekziston te A me përmbajtje tjetër",
     "Multisample {name}: the ID {id} exists in A with other content"},
    {"{sound}: Drum Kit-et shkojnë vetëm te bankat USERDK dhe Sounds vetëm te bankat USER",
     "{sound}: Drum Kits go only to the USERDK banks and Sounds only to the USER banks"},
    {"S'ka slot të lirë për Sound {sound} te A", "No free slot for Sound {sound} in A"},
    {"Sample-i {id} mungon te B", "Sample {id} is missing in B"},
    {"Sample {name}: ID-ja {id} ekziston te A me audio tjetër",
     "Sample {name}: the ID {id} exists in A with other audio"},
    {"S'ka vend për skedarë të rinj PCM te A", "There is no room for new PCM files in A"},
    {"Sample {name}: hyrja e ngjeshur (24 bajt) s'mban bankë/slot në bajtet 39 dhe 40; s'kopjohet te A",
     "Sample {name}: the compact entry (24 bytes) holds no bank/slot at bytes 39 and 40; it is not copied to A"},
    {"{sound} është në formatin e ngjeshur dhe s'ka asnjë Sound të njëjtit lloj për ta shkruar në bankën "
     "ekzistuese të A-së",
     "{sound} is in the compact format and there is no Sound of the same kind to write it into A's existing bank"},
    {"Tabela {table} e KMP-së do të kishte {n} rreshta, më shumë se {max} që mban formati; s'kopjohet",
     "Table {table} of the KMP would have {n} rows, more than the {max} the format holds; it is not copied"},
    {"Shkrimi i KMP/PCG/PCM nuk është provuar ende në Pa4X ose në Pa Manager.",
     "Writing KMP/PCG/PCM has not yet been tried on Pa4X or in Pa Manager."},
    {"Shkrimi i KMP/PCG/PCM nuk është provuar ende në {m} ose në Pa Manager.",
     "Writing KMP/PCG/PCM has not yet been tried on {m} or in Pa Manager."},
    {"Drum samples kopjohen si rreshta të rinj të tabelës T2 të KMP-së; zonat e multisamples nuk marrin rresht T2 "
     "(167 zona të setit zyrtar ekzistojnë pa të).",
     "Drum samples are copied as new rows of the KMP's table T2; the zones of multisamples take no T2 row (167 "
     "zones of the official set exist without one)."},
    {"Kufijtë e slot-eve (128 Sounds, 99 skedarë PCM, 16 samples për skedar) janë marrë nga të dhënat e "
     "vëzhguara, "
     "jo nga dokumentacioni.",
     "The slot limits (128 Sounds, 99 PCM files, 16 samples a file) come from observed data, not from "
     "documentation."},
    {"Checksum-i i hyrjes (CRC-32, i verifikuar në 1178 hyrje Korg) rillogaritet kur ndryshon banka/slot-i.",
     "The entry's checksum (CRC-32, verified on 1178 Korg entries) is computed again when the bank/slot changes."},
    {"Sound {name}: {n} lidhje mungojnë edhe te seti burim; kopjohet siç është.",
     "Sound {name}: {n} links are missing in the source set too; it is copied as it is."},
    {"{n} hyrje burimesh marrin bankë/slot tjetër nga B (checksum-i i hyrjes rillogaritet).",
     "{n} {n|resource entry takes|resource entries take} another bank/slot than in B (the entry's checksum is "
     "computed again)."},
    {"Disa Sounds rishkruhen (ID multisample-i i A-së) dhe rikompresohen me koduesin OC31 të Brovane.",
     "Some Sounds are rewritten (with A's multisample ID) and compressed again with Brovane's OC31 encoder."},
    {"Sounds: {a} kopjohen, {b} ekzistojnë te A · Multisamples: {c} kopjohen, {d} ripërdoren · Drum samples: {e} "
     "kopjohen, {f} ripërdoren · Samples PCM: {g} kopjohen, {h} ripërdoren",
     "Sounds: {a} copied, {b} exist in A · Multisamples: {c} copied, {d} reused · Drum samples: {e} copied, {f} "
     "reused · PCM samples: {g} copied, {h} reused"},
    // Merge: multisample files that cannot take copied rows
    {"Multisamples dhe drum samples s'kopjohen te A, sepse skedari i saj i multisample-ve nuk lexohet: ",
     "Multisamples and drum samples are not copied to A, because its multisample file cannot be read: "},
    // The report written beside a saved set
    {"Brovane \u2014 raporti i operacionit", "Brovane \u2014 operation report"},
    {"SET A: {n} ({p})", "SET A: {n} ({p})"},
    {"SET A: {n} (i ri)", "SET A: {n} (new)"},
    {"Brovane \u2014 raporti i SET-it", "Brovane \u2014 SET report"},
    {"Banka stilesh: {b}, stile: {s}", "Style banks: {b}, styles: {s}"},
    {"Dosja {f}: {n} {n|skedar|skedar\u00EB}", "Folder {f}: {n} {n|file|files}"},
    {"(rr\u00EBnja)", "(root)"},
    {"    GABIM: {e}", "    ERROR: {e}"},
    {"    emri i brendsh\u00EBm: {n}", "    internal name: {n}"},
    {"    pattern: {p} unik\u00EB, {r} referenca; CV p\u00EBr element: {v}",
     "    patterns: {p} unique, {r} references; CVs per element: {v}"},
    {"    tinguj t\u00EB referuar ({n}): {a}", "    sounds referred to ({n}): {a}"},
    // Merge: sample rows of the Pa600 and of the longer rows copied into each other
    {"{n} rreshta samplerash shkruhen te A me {to} bajt në vend të {from} bajtëve të B-së.",
     "{n} sample rows are written to A with {to} bytes instead of the {from} bytes of B."},
    {"Pjesa e rreshtit para emrit, që rreshtat e A-së e mbajnë ndryshe (çifti i parashikimit, vendi në memorie), "
     "merr formën e thjeshtë te {n} samplera: {names}",
     "The part of the row before the name, which the rows of A hold differently (predictor pair, place in memory), "
     "takes the plain form in {n} {n|sample|samples}: {names}"},
    {"Samplerat e këtij seti s'kompresohen: rreshtat e tij të multisample-ve (Pa600, 99 bajt) s'mbajnë çiftin e "
     "parashikimit me të cilin luhet një sampler i kompresuar. Decompress mbetet i mundur.",
     "The samples of this set are not compressed: its multisample rows (Pa600, 99 bytes) cannot hold the predictor "
     "pair a compressed sample plays with. Decompress is still possible."},
    // Undo and redo: the whole history line and tooltip around a step's own label
    {"Zhbëj: {l}", "Undo: {l}"},
    {"Ribëj: {l}", "Redo: {l}"},
    {"Zhbëj: {l}  (Ctrl+Z)", "Undo: {l}  (Ctrl+Z)"},
    {"Ribëj: {l}  (Ctrl+Y)", "Redo: {l}  (Ctrl+Y)"},
    {"Shkëmbe {a} ↔ {b}", "Swap {a} ↔ {b}"},
    {"MIDI Editor: {a} pattern {n}", "MIDI Editor: {a} pattern {n}"},
    {"Pastro {n} samples të papërdorur", "Clean up {n} unused {n|sample|samples}"},
    {"Redakto {a} track {n} ({e}): {s}", "Edit {a} track {n} ({e}): {s}"},
    {"Redakto {a} track {n} (të gjitha elementet): {s}", "Edit {a} track {n} (all elements): {s}"},
    // Merge: a sample compressed with a pair of its own copied into a Pa600 set
    {"Sample-i {name} është i kompresuar me çiftin e vet të parashikimit, që rreshtat {n}-bajtësh të A-së s'e "
     "mbajnë, dhe s'dekompresohet: {reason}",
     "Sample {name} is compressed with its own predictor pair, which the {n}-byte rows of A cannot hold, and "
     "cannot be decompressed: {reason}"},
    {"{n} {n|sample i kompresuar|samplera të kompresuar} me çiftin e vet të parashikimit, që rreshtat {to}-bajtësh "
     "të A-së s'e mbajnë, {n|vjen|vijnë} te A {n|i dekompresuar|të dekompresuar} në PCM 16-bit (me dyfishin e "
     "bajtëve): {names}",
     "{n} {n|sample|samples} compressed with {n|its|their} own predictor pair, which the {to}-byte rows of A "
     "cannot hold, {n|arrives|arrive} in A decompressed to 16-bit PCM (twice the bytes): {names}"},
    {"A ka tashmë të njëjtin sample të kompresuar, që do të luhej me çiftin fiks",
     "A already holds the same compressed sample, which would play with the fixed pair"},
    {"koka e sample-it s'lexohet", "the sample's header cannot be read"},
    {"formati {f} i sample-it s'njihet", "the sample's format {f} is not known"},
    {"të dhënat e tij mbajnë {have} bajt, më pak se sa duan {frames} korniza",
     "its data hold {have} bytes, fewer than {frames} frames need"},
    // Refusals of the merge rooms, each with its path or count
    {"Shteg jashtë dosjes së setit: {p}", "Path outside the set's folder: {p}"},
    {"Rruga del jashtë dosjes: {p}", "The path leaves the folder: {p}"},
    {"Skedari s'u gjet te KST: {p}", "The file was not found in the KST: {p}"},
    {"Skedari duhet të ketë vetëm një hyrje, ka {n}", "The file must have exactly one entry, it has {n}"},
    {"Lloj i panjohur: {c}", "Unknown kind: {c}"},
    {"banka stilesh me të njëjtin numër {c}", "style banks with the same number {c}"},
    // Refusals of the session journal's own checks and of its replay
    {"Rikthimi u ndal te veprimi {n} i ditarit: {@r}", "The replay stopped at entry {n} of the journal: {@r}"},
    {"Rikthimi u ndal te veprimi {n} i ditarit: \"path\" nuk është dosje seti (.SET ose .KST me nëndosjet "
     "e saj): {p}",
     "The replay stopped at entry {n} of the journal: \"path\" is no set folder (.SET or .KST with its "
     "sub-folders): {p}"},
    {"hapi {n}: veprimi \"{k}\" nuk mund të rikthehet", "step {n}: the operation \"{k}\" cannot be replayed"},
    {"Rikthimi u ndal te hapi {n}: {@r}", "The replay stopped at step {n}: {@r}"},
    {"U rikthyen {n} hapa të sesionit të fundit", "{n} {n|step|steps} of the last session came back"},
    {"plani s'është më i vlefshëm ({p})", "the plan is no longer valid ({p})"},
    {"plani i Pads s'është më i vlefshëm ({p})", "the Pads plan is no longer valid ({p})"},
    {"skedarët burim kanë ndryshuar në disk që nga sesioni i fundit",
     "the source files have changed on disk since the last session"},
    {"mungon \"{k}\"", "\"{k}\" is missing"},
    {"\"{k}\" nuk është numër i plotë", "\"{k}\" is not a whole number"},
    {"\"{k}\" është jashtë kufijve {lo}..{hi}", "\"{k}\" is outside the range {lo}..{hi}"},
    {"\"{k}\" nuk është tekst", "\"{k}\" is not a text"},
    {"\"{k}\" është më i gjatë se {n} bajt", "\"{k}\" is longer than {n} bytes"},
    {"\"{k}\" del jashtë dosjes së setit: {t}", "\"{k}\" leads outside the set folder: {t}"},
    {"\"{k}\" nuk është shteg i plotë i rregullt: {t}", "\"{k}\" is not a regular full path: {t}"},
    {"\"{k}\" nuk është emër skedari: {t}", "\"{k}\" is not a file name: {t}"},
    {"\"{k}\" nuk është listë", "\"{k}\" is not a list"},
    {"\"{k}\" ka më shumë se {n} hyrje", "\"{k}\" has more than {n} entries"},
    {"\"{k}\" ka një hyrje të gabuar", "\"{k}\" has a wrong entry"},
    {"\"{k}\" nuk është adresë tingulli", "\"{k}\" is not a Sound address"},
    {"\"{k}\" nuk është po/jo", "\"{k}\" is not yes/no"},
    {"\"{k}\" ka një fushë të panjohur: {t}", "\"{k}\" has an unknown field: {t}"},
    {"\"slotMap\" ka një çift të gabuar", "\"slotMap\" has a wrong pair"},
    {"\"ids\" ka një identifikues të gabuar: {t}", "\"ids\" has a wrong identifier: {t}"},
    {"\"{k}\" ka një element më të madh se çdo element që shkruan programi",
     "\"{k}\" has an element larger than any element the program writes"},
    {"\"{k}\" ka Base64 të gabuar", "\"{k}\" has wrong Base64"},
    {"\"elements\" nuk është listë hyrjesh", "\"elements\" is not a list of entries"},
    {"\"elements\" ka një hyrje të gabuar", "\"elements\" has a wrong entry"},
    {"\"elements\" ka një element më të madh se çdo element që shkruan programi",
     "\"elements\" has an element larger than any element the program writes"},
    {"\"elements\" ka Base64 të gabuar", "\"elements\" has wrong Base64"},
    {"nuk është \"crossCopy\"", "is not \"crossCopy\""},
    {"veprim i panjohur", "unknown operation"},
    {"mungon \"digest\" ose nuk është numër i plotë 64-bitësh", "\"digest\" is missing or not a 64-bit whole number"},
    {"\"slots\" ka më shumë vende se një bankë", "\"slots\" has more slots than a bank"},
    {"\"slotMap\" nuk është objekt", "\"slotMap\" is not an object"},
    {"\"picks\" ka një hyrje të gabuar", "\"picks\" has a wrong entry"},
    {"\"d\" nuk është fuqi e dyshit", "\"d\" is not a power of two"},
    {"\"edit\" nuk është objekt", "\"edit\" is not an object"},
    {"\"targets\" ka një hyrje të gabuar", "\"targets\" has a wrong entry"},
    {"\"kinds\" ka një lloj të panjohur: {t}", "\"kinds\" has an unknown kind: {t}"},
    {"Kërkesë kopjimi e gabuar: {@r}", "Wrong copy request: {@r}"},
    {"nuk është objekt", "is not an object"},
    {"\"{k}\" mungon", "\"{k}\" is missing"},
    {"\"slots\" mungon", "\"slots\" is missing"},
    {"\"slots\" ka një vend që s'është numër", "\"slots\" has a slot that is not a number"},
    {"\"startSlot\" s'është numër", "\"startSlot\" is not a number"},
    {"\"skip\" nuk është po/jo", "\"skip\" is not yes/no"},
    {"\"data\" nuk është Base64", "\"data\" is not Base64"},
    {"lloj vendi i panjohur: {t}", "unknown kind of place: {t}"},
    {"\"files\": Base64 i pavlefshëm", "\"files\": invalid Base64"},
    // A Sound copy refused over a bank of SET A its index passed over
    {"Kopjimi nuk u bë, SET A mbeti si ishte: një bankë ku do të shkonte kopja nuk lexohet: {p}: {@r}; u anashkalua",
     "The copy was not made, SET A stayed as it was: a bank the copy would go into does not read: {p}: {@r}; passed "
     "over"},
    {"Kopjimi nuk u bë, SET A mbeti si ishte: një bankë ku do të shkonte kopja nuk lexohet: {w}",
     "The copy was not made, SET A stayed as it was: a bank the copy would go into does not read: {w}"},
    {"Kopjimi nuk u bë, SET A mbeti si ishte: kopja nuk do të gjendej në SET A: {n}",
     "The copy was not made, SET A stayed as it was: the copy would not be found in SET A: {n}"},
};

} // namespace

// Serves as the merge room's entry in the set of row functions that english_rows.h declares, all
// with the same signature so that their results can be gathered into one list of spans. Since
// repeatedSources() compares sources across the lists it is given, a text added here can repeat
// one held by another room, not just one in this table. The call takes no input, has no failure
// path and does no work that grows with the number of rows.
std::span<const EnglishRow> mergeRows()
{
    // Implicit conversion to a span of const rows: callers can read the table but not alter it,
    // and no row or text is copied. The length follows the initializer list, so adding or removing
    // a row needs no change here. The array must keep at least one row, as standard C++ has no
    // arrays of size zero. Pointers and string views taken from the result stay usable for as long
    // as the program runs.
    return rows;
}

} // namespace brovane::shell::english
