// English for the Albanian texts of formats: one row per source text. New rows go at the end.
#include "app/shell/english/english_rows.h"

namespace brovane::shell::english {

namespace {

// Gives the English for messages about reading and checking files: size limits, disk faults,
// damaged banks, KST archives, OC31 blocks, multisample tables and the labels for USER sample
// memory. Each row pairs the Albanian text with its English, and formatsRows() hands the whole
// table out as one read-only view. Nothing here searches the rows or fills in their braces; that
// is left to the lookup which receives the view. The table is constant and built at compile time,
// so no call has to come first and there is no shared state to guard.
constexpr EnglishRow rows[] = {
    // Style editor: Pa5X track actions
    {"Ky stil s'ka track model për ta krijuar këtë.", "This style has no model track to make this one from."},
    // SF2 reader and synth renderer limits
    {"SoundFont i dëmtuar: listat e tij futen njëra në tjetrën më thellë se sa lejon formati",
     "Damaged SoundFont: its lists nest inside one another deeper than the format allows"},
    {"Skedari i padit është më i madh se 8 MiB, sa s'mund të jetë asnjë pad: nuk u lexua",
     "The pad file is larger than 8 MiB, more than any pad can be: it was not read"},
    {"Skedari i Keyboard Set-it është më i madh se 8 MiB, sa s'mund të jetë asnjë Keyboard Set: nuk u lexua",
     "The Keyboard Set file is larger than 8 MiB, more than any Keyboard Set can be: it was not read"},
    // Key-map faults of a multisample file
    {"{m}: tasti {k} thërret zonën {z} nga {n}", "{m}: key {k} calls zone {z} of {n}"},
    {"{m}: tasti {k} është jashtë zonës {z}", "{m}: key {k} lies outside zone {z}"},
    {"{m}: zona {z} ka notën bazë {r}, sampleri {s}", "{m}: zone {z} has root key {r}, its sample {s}"},
    // The settings page, the diagnostics file and the shortcut presets
    // A file-system fault under a file's reading, in the program's words, with its path
    {"Nuk ekziston: {p}", "Does not exist: {p}"},
    {"një skedar dhe një dosje kanë të njëjtin emër", "a file and a folder have the same name"},
    {"një skedar dhe një dosje kanë të njëjtin emër: {p}", "a file and a folder have the same name: {p}"},
    {"nuk ka leje", "no permission"},
    {"nuk ka leje: {p}", "no permission: {p}"},
    {"disku është plot", "the disk is full"},
    {"disku është plot: {p}", "the disk is full: {p}"},
    {"disku është vetëm për lexim", "the disk is read-only"},
    {"disku është vetëm për lexim: {p}", "the disk is read-only: {p}"},
    {"emri është shumë i gjatë", "the name is too long"},
    {"emri është shumë i gjatë: {p}", "the name is too long: {p}"},
    {"gabim leximi ose shkrimi në disk", "a read or write error on the disk"},
    {"gabim leximi ose shkrimi në disk: {p}", "a read or write error on the disk: {p}"},
    {"gabim i sistemit të skedarëve (kodi {c})", "file system error (code {c})"},
    {"gabim i sistemit të skedarëve (kodi {c}): {p}", "file system error (code {c}): {p}"},
    {"Save Set (gjithçka)", "Save Set (everything)"},
    {"nuk lexohen: {list}", "cannot be read: {list}"},
    // Where the target keyboard's sample limit comes from, under the capacity chip
    {"4096 MB për samples USER", "4096 MB for USER samples"},
    {"1536 MB për samples USER", "1536 MB for USER samples"},
    {"480 MB për samples USER", "480 MB for USER samples"},
    {"300 MB për samples USER", "300 MB for USER samples"},
    {"128 MB për samples USER", "128 MB for USER samples"},
    {"160 MB për samples USER", "160 MB for USER samples"},
    {"192 MB për samples USER", "192 MB for USER samples"},
    {"96 MB për samples USER", "96 MB for USER samples"},
    {"Madhësia që vendose te Cilësimet", "The size you set in Settings"},
    // The home screen's search
    {", pastaj zgjidh DJ A / DJ B / Crossfader.", ", then choose DJ A / DJ B / Crossfader."},
    // Bank files past what their kind holds
    {"Skedari i bankës së Pads është më i madh se 64 MiB, sa s'mund të jetë asnjë bankë Pads: nuk u lexua",
     "The Pad bank file is larger than 64 MiB, more than any Pad bank can be: it was not read"},
    {"Skedari i bankës së Keyboard Set-eve është më i madh se 64 MiB, sa s'mund të jetë asnjë bankë Keyboard Set: "
     "nuk u lexua",
     "The Keyboard Set bank file is larger than 64 MiB, more than any Keyboard Set bank can be: it was not read"},
    {"Skedari i bankës së tingujve është më i madh se 64 MiB, sa s'mund të jetë asnjë bankë tingujsh: nuk u lexua",
     "The Sound bank file is larger than 64 MiB, more than any Sound bank can be: it was not read"},
    {"Skedari i bankës së multisample-ve është më i madh se 64 MiB, sa s'mund të jetë asnjë bankë multisample: nuk "
     "u lexua",
     "The multisample bank file is larger than 64 MiB, more than any multisample bank can be: it was not read"},
    {"Skedari i bankës së sample-ve është më i madh se gjithë kujtesa e sample-ve e tastierës (1536 MiB): nuk u lexua",
     "The sample bank file is larger than the keyboard's whole sample memory (1536 MiB): it was not read"},
    // Refusals of the edits of a file's contents
    {"KST: emri \"{n}\" ka shkronja që s'shkruhen me një bajt",
     "KST: the name \"{n}\" has letters that do not fit in one byte"},
    {"Stili s'ka tempo për të ndryshuar.", "The style has no tempo to change."},
    // The readers' own faults over bytes that do not decode
    {"Nuk është bankë KORF", "Not a KORF bank"},
    {"Një copë del përtej bajtëve të saj te bajti {o}", "Chunk overrun at {o}"},
    {"Copat nuk i mbushin saktë bajtët {a}..{b}", "Invalid chunk sequence at {a}..{b}"},
    {"Mungon copa 0x{c}", "Missing chunk 0x{c}"},
    {"Madhësia e kokës së bankës është jashtë kufijve", "Header size out of range"},
    {"Madhësia e direktorisë është jashtë kufijve", "Directory size out of range"},
    {"Madhësia e direktorisë kompakte është e pavlefshme", "Compact directory size invalid"},
    {"Direktoria del përtej copës së saj", "Directory overrun"},
    {"Hyrje e pavlefshme e direktorisë te bajti {o}", "Directory entry invalid at {o}"},
    {"Direktoria ka {n} hyrje, por banka ka {m} copa", "Directory has {n} entries but {m} chunks"},
    {"Mungon indeksi KBEG", "Missing KBEG index"},
    {"Stili ka ndërtim të papritur ({n} pjesë)", "Unexpected style layout ({n} parts)"},
    {"Mungon copa e të dhënave të stilit", "Style data chunk missing"},
    {"Mungon copa e cilësimeve të stilit", "Style settings chunk missing"},
    {"Tabela e pattern-eve nuk përputhet me pattern-et", "Pattern table inconsistent"},
    {"Pattern-i mbaron te tick-u {t}, ndërsa thotë {l}", "Pattern ends at {t}, declared {l}"},
    {"Ngjarje e panjohur 0x{k} te bajti {o}", "Unknown event 0x{k} at {o}"},
    {"Koka e sample-it PCM është e prerë", "PCM sample header truncated"},
    {"Sample-i me id {i} del dy herë", "Sample id {i} appears twice"},
    {"Një fushë e tingullit del jashtë copës së saj te bajti {o}", "Sound field outside its chunk at {o}"},
    {"Nuk është bllok OC31", "Not an OC31 block"},
    {"OC31: gjatësia nuk përputhet", "OC31 length mismatch"},
    {"OC31: blloku është i prerë", "OC31 truncated"},
    {"OC31: referencë e gabuar", "OC31 bad reference"},
    {"OC31: të dhëna të tepërta në fund", "OC31 trailing data"},
    {"OC31: checksum-i nuk përputhet", "OC31 checksum mismatch"},
    {"Të dhënat e sample-it PCM janë më të shkurtra se kampionët që thotë",
     "PCM sample data shorter than its frame count"},
    // The KST archive reader's faults
    {"KST: emër pa fund te {o}", "KST: a name with no end at byte {o}"},
    {"KST: pema shumë e thellë te {o}", "KST: the tree nests too deep at byte {o}"},
    {"KST: madhësi jashtë skedarit te {o}", "KST: a size past the end of the file at byte {o}"},
    {"KST: nyje e panjohur \"{k}\" te {o}", "KST: unknown node \"{k}\" at byte {o}"},
    {"KST: \"{n}\" del jashtë skedarit", "KST: \"{n}\" runs past the end of the file"},
    {"KST: \"{n}\" s'mbyllet saktë", "KST: \"{n}\" does not close where it should"},
    {"KST: pema mbaron te {e} nga {s}", "KST: the tree ends at byte {e} of {s}"},
    {"KST: XML i pasaktë te {w}: {d} (bajti {o})", "KST: malformed XML in {w}: {d} (byte {o})"},
    // The multisample (KMP) reader's faults
    {"KMP shumë i shkurtër", "KMP too short"},
    {"KMP: tabelat nuk mbulojnë saktë chunk-un", "KMP: the tables do not cover the chunk exactly"},
    {"KMP: tabelat nuk mbulojnë saktë chunk-un (versioni {v}, {b} bajt)",
     "KMP: the tables do not cover the chunk exactly (version {v}, {b} {b|byte|bytes})"},
    {"KMP: tabelat nuk mbulojnë saktë chunk-un (versioni {v}, {b} bajt, tabelat {t})",
     "KMP: the tables do not cover the chunk exactly (version {v}, {b} {b|byte|bytes}, tables {t})"},
    {"KMP: indeksi i zonës {z}", "KMP: the sample index of zone {z} lies past the sample table"},
    {"KMP: multisample {m} nuk është i njëpasnjëshëm", "KMP: the zones of multisample {m} do not follow on"},
    {"KMP i dëmtuar: {k}", "Damaged KMP: {k}"},
    {"KMP: versioni i chunk-ut {v} nuk njihet", "KMP: chunk version {v} is not known"},
};

} // namespace

// The one name here that other files can link to; the array stays private in the unnamed
// namespace, which lets another room's file call its own array rows without a clash. The name and
// return type must match the declaration in english_rows.h, or the header's function stays
// undefined and a program calling it fails to link. Every call gives a view of the same rows in
// the order written, so a caller may ask again at no cost and need not keep the first result.
std::span<const EnglishRow> formatsRows()
{
    // The array turns into a span here, taking its length from the array type, so a row added at
    // the end is included with no count to update. Only a pointer and a length are returned. The
    // view stays valid after the return because the array has static storage, and so do the
    // literals its string views point to; a table built as a local variable would leave the caller
    // with a dangling span.
    return rows;
}

} // namespace brovane::shell::english
