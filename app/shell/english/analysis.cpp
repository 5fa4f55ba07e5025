// English for the Albanian texts of analysis: one row per source text. New rows go at the end.
#include "app/shell/english/english_rows.h"

namespace brovane::shell::english {

namespace {

constexpr EnglishRow rows[] = {
    // Health Check, A/B comparison and style catalogue pages
    {"Kontrolli i SET-it (Health Check)", "Set Health Check"},
    {"Kontrollo", "Check"},
    {"Pastro SET A", "Clean up SET A"},
    {"Hap një SET te Merge Pa4X, pastaj kthehu këtu.", "Open a SET on Merge Pa4X, then come back here."},
    {"Zgjidh SET-in dhe shtyp \"Kontrollo\".", "Choose the SET and press \"Check\"."},
    {"{s} stile · {n} Sounds USER · {p} samples",
     "{s} {s|style|styles} · {n} USER {n|Sound|Sounds} · {p} {p|sample|samples}"},
    {"Kontrolli verifikon strukturën e skedarëve. Pranimi nga Pa4X provohet vetëm në instrument.",
     "The check verifies the structure of the files. Whether the Pa4X accepts them is proven only on the "
     "instrument."},
    {"Detaje teknike", "Technical details"},
    {"Kontrolli i SET-it {n}: {v}", "Set check {n}: {v}"},
    {"Pastrimi: {n} stile të dyfishta dhe {m} samples u hoqën (pa ruajtur ende).",
     "Clean-up: {n} duplicate styles and {m} {m|sample|samples} removed (not saved yet)."},
    {"Stile identike të dyfishta ({n})", "Identical duplicate styles ({n})"},
    {"Asnjë stil i dyfishtë.", "No duplicate style."},
    {"identik me {k}, që mbetet", "identical to {k}, which stays"},
    {"Samples të papërdorura", "Unused samples"},
    {"{n} samples ({mb} MB) që s'i përdor asnjë multisample ose Drum Kit",
     "{n} {n|sample|samples} ({mb} MB) that no multisample or Drum Kit uses"},
    {"Asnjë sample i papërdorur.", "No unused sample."},
    {"Asgjë nuk fshihet nga disku tani: ndryshimet ruhen kur shtyp Ruaj te Merge Pa4X dhe mund t'i kthesh me "
     "Undo.",
     "Nothing is deleted from the disk now: the changes are written when you press Save on Merge Pa4X, and Undo "
     "takes them back."},
    {"Krahasimi A / B", "A / B comparison"},
    {"Krahaso me vesh (A/B)", "Compare by ear (A/B)"},
    {"Hap SET A dhe SET B te faqja Merge Pa4X.", "Open SET A and SET B on the Merge Pa4X page."},
    {"Ose dëgjo dy sete çfarëdo (Pa4X SET ose Pa5X KST) me luajtësin A/B:",
     "Or listen to any two sets (Pa4X SET or Pa5X KST) with the A/B player:"},
    {"Të gjitha ({n})", "All ({n})"},
    {"Identike te të dy", "Identical in both"},
    {"Vetëm te A", "Only in A"},
    {"Vetëm te B", "Only in B"},
    {"I njëjti emër, përmbajtje tjetër", "Same name, other content"},
    {"Dëgjo A/B", "Listen A/B"},
    {"\"Identike\" = e njëjta përmbajtje bajt për bajt, edhe me emër ose slot tjetër.",
     "\"Identical\" = the same content byte for byte, even under another name or slot."},
    {"Eksporto katalogun CSV", "Export the catalogue as CSV"},
    {"Eksporto katalogun për printim (HTML)", "Export the catalogue for printing (HTML)"},
    {"Kërko emër ose etiketë", "Search name or tag"},
    {"★ Favoritë", "★ Favourites"},
    {"Me tinguj USER", "With USER sounds"},
    {"Dublikata", "Duplicates"},
    {"Favoritët dhe etiketat ruhen te Brovane dhe nuk shkruhen kurrë brenda SET-it.",
     "Favourites and tags are kept by Brovane and never written into the SET."},
    {"Favoritët dhe etiketat s'u ruajtën te cilësimet.", "The favourites and tags were not saved in the settings."},
    {"Tempo {a}–{b}", "Tempo {a}–{b}"},
    {"Etiketa", "Tag"},
    {"Të gjitha etiketat", "All tags"},
    {"{n} nga {m} stile", "{n} of {m} {m|style|styles}"},
    {"Hap një SET te faqja Merge Pa4X.", "Open a SET on the Merge Pa4X page."},
    {"Hiq nga favoritët", "Remove from favourites"},
    {"Shto te favoritët", "Add to favourites"},
    {"dublikatë brenda SET-it", "duplicate within the SET"},
    {"GABIM", "ERROR"},
    {"Shto etiketë", "Add tag"},
    {"p.sh. dasma, ballad, koncert", "e.g. wedding, ballad, concert"},
    {"Shto", "Add"},
    {"Ruaj katalogun", "Save the catalogue"},
    {"Katalogu u ruajt: {p} ({n} stile)", "Catalogue saved: {p} ({n} {n|style|styles})"},
    // Set integrity and style names
    {"{n} {n|problem duhet zgjidhur|probleme duhen zgjidhur} para ngarkimit në tastierë",
     "{n} {n|problem must|problems must} be fixed before loading on the keyboard"},
    {"Struktura në rregull, me {n} {n|paralajmërim|paralajmërime}",
     "Structure in order, with {n} {n|warning|warnings}"},
    {"Struktura e SET-it është në rregull", "The SET's structure is in order"},
    {"Te Pa4X emri mund të ketë deri 16 shkronja", "On the Pa4X a name can have up to 16 letters"},
    // Vex Studio: the owner trace, the memory optimizer and the sales catalogue
    {"Katalog shitjeje", "Sales catalogue"},
    {"Gjurmë pronari", "Owner trace"},
    {"Optimizues memorie", "Memory optimizer"},
    {"Për çdo stil krijon një demo audio (Intro 1, Variation 1-4, Ending 1) me samples e vetë setit dhe një faqe "
     "katalogu me kërkim. E hap në çdo telefon ose kompjuter dhe e dërgon kur shet setin.",
     "Makes an audio demo of every style (Intro 1, Variation 1-4, Ending 1) with the set's own samples, and a "
     "catalogue page with search. It opens on any phone or computer and goes with the set when you sell it."},
    {"Krahason setin tënd me një set që qarkullon dhe tregon cilat stile, tinguj dhe samples janë marrë nga i "
     "yti, "
     "edhe kur u kanë ndërruar emrin, vendin ose kur është kthyer nga Pa4X në Pa5X. Vetëm lexon, s'prek asgjë.",
     "Compares your set with a set that goes around and shows which styles, sounds and samples were taken from "
     "yours, also when their name or place was changed or the set was converted from Pa4X to Pa5X. It only reads "
     "and touches nothing."},
    {"Gjen samples me të njëjtin zë të ruajtur disa herë dhe samples që s'i përdor asnjë Sound ose asnjë stil, "
     "dhe "
     "tregon sa memorie lirohet. Vetëm lexon; fshirjen e bën te Merge me Skano setin.",
     "Finds samples whose sound is stored several times and samples that no Sound or no style uses, and shows how "
     "much memory can be freed. It only reads; delete them in Merge with Scan the set."},
    {"Seti im", "My set"},
    {"Seti tjetër", "The other set"},
    {"Zgjidh setin tënd", "Choose your set"},
    {"Zgjidh setin që do të kontrollosh", "Choose the set to check"},
    {"Po krahasohen stilet, tingujt dhe samples... Setet e mëdha duan rreth një minutë.",
     "Comparing styles, sounds and samples... Large sets take about a minute."},
    {"Ruaj raportin", "Save the report"},
    {"U ruajt {f}.", "Saved {f}."},
    {"stile të tua gjenden te seti tjetër", "of your styles are in the other set"},
    {"prej tyre me emër tjetër", "of them under another name"},
    {"Sounds / Drum Kits me të njëjtat samples", "Sounds / Drum Kits with the same samples"},
    {"{n} samples të njëjta", "{n} identical samples"},
    {"me emër tjetër", "under another name"},
    {"Përqindja tregon sa nga pattern-et e stilit gjenden te tjetri: 100% = i njëjti stil; 60-90% = stil i marrë "
     "dhe i ndryshuar ose i kthyer në format tjetër.",
     "The percentage tells how many of the style's patterns are in the other: 100% = the same style; 60-90% = a "
     "style taken and changed or converted to another format."},
    {"Analizo setin", "Analyse a set"},
    {"Zgjidh setin (.SET ose .KST)", "Choose the set (.SET or .KST)"},
    {"Po analizohet memoria e setit...", "Analysing the set's memory..."},
    {"{n} samples gjithsej", "{n} {n|sample|samples} in all"},
    {"mund të lirohen", "can be freed"},
    {"{n} zëra të ruajtur dy ose më shumë herë", "{n} {n|sound|sounds} stored two or more times"},
    {"{n} samples pa asnjë Sound", "{n} {n|sample|samples} without any Sound"},
    {"{n} samples me Sound, por pa stil që i luan",
     "{n} {n|sample|samples} with a Sound, but no style that plays them"},
    {"{n} kopje: {f}", "{n} copies: {f}"},
    {"Zgjidh setin", "Choose the set"},
    {"{n} të zgjedhura · rreth {m}", "{n} selected · about {m}"},
    {"Ndal", "Stop"},
    {"Krijo katalogun", "Create the catalogue"},
    {"Hap katalogun", "Open the catalogue"},
    {"Po lexohen stilet e setit...", "Reading the set's styles..."},
    {"{n} stile. Zgjidh cilat do në katalog dhe shtyp Krijo katalogun.",
     "{n} {n|style|styles}. Choose the ones you want in the catalogue and press Create the catalogue."},
    {"Zgjidh të paktën një stil.", "Choose at least one style."},
    {"Ku të ruhet katalogu?", "Where should the catalogue go?"},
    {"Po krijohet katalogu...", "Creating the catalogue..."},
    {"Demo {i} / {n}: {s}", "Demo {i} / {n}: {s}"},
    {"Katalogu u krijua me {n} demo audio: {f}", "The catalogue was created with {n} audio demos: {f}"},
    {"Krijimi i katalogut u ndal.", "Creating the catalogue was stopped."},
    // Memory optimizer: files not read
    {"Samplerat pa Sound nuk numërohen: nuk u lexuan {files}",
     "Samples without a Sound are not counted: these files were not read: {files}"},
    // Krahaso: unread banks
    {"Banka e {s} që s'u lexua nuk krahasohet: {b}", "The bank of {s} that could not be read is not compared: {b}"},
    // Usability II: whole messages and counts in English
    {"{n} nota u shkruan ({c}). {m} {k|bie|bien} pas fundit t\u00EB pattern-it prej {b} {b|takti|taktesh}.",
     "{n} {n|note|notes} {n|was|were} written ({c}). {m} {k|falls|fall} past the end of the {b}-bar pattern."},
    {"{n} nota u shkruan ({c}). {m} s'{k|u shkrua|u shkruan}: kontrollo filtrin dhe mbivendosjet.",
     "{n} {n|note|notes} {n|was|were} written ({c}). {m} {k|was|were} not written: check the filter and the overlaps."},
    {"Karta e z\u00EBrit nuk e pranoi k\u00EBt\u00EB format ({rate} Hz, {bits} bit, kodi {code})",
     "The sound card did not accept this format ({rate} Hz, {bits} bit, code {code})"},
    {"{s}_katalog.{e}", "{s}_catalogue.{e}"},
    {"Banka;Slot;Emri;Tempo;Tinguj USER;Favorit;Etiketa", "Bank;Slot;Name;Tempo;USER Sounds;Favourite;Tags"},
    {"po", "yes"},
    {"{n} {n|stil|stile}", "{n} {n|style|styles}"},
    {"Banka", "Bank"},
    {"Brovane. Tempo lexohet nga stili.", "Brovane. The tempo is read from the style."},
    {"{s} \u00b7 Katalogu", "{s} \u00b7 Catalogue"},
    {"{b} {n|stil|stile}", "{b} {n|style|styles}"},
    {"{b} {n|tingull|tinguj} USER", "{b} USER {n|sound|sounds}"},
    {"{b} samples \u00b7 {m} MB", "{b} {b|sample|samples} \u00b7 {m} MB"},
    {"{b} demo audio", "{b} demo audio"},
    {"{b} \u00b7 {t} BPM \u00b7 {e} {e|element|element\u00EB} \u00b7 {u} {u|tingull|tinguj} USER",
     "{b} \u00b7 {t} BPM \u00b7 {e} {e|element|elements} \u00b7 {u} USER {u|sound|sounds}"},
    {"pa demo", "no demo"},
    {"Krijuar me Brovane. Demo-t luhen me samples e vet\u00EB setit; tingujt e fabrik\u00EBs Korg "
     "d\u00EBgjohen me tingullin m\u00EB t\u00EB af\u00EBrt t\u00EB bibliotek\u00EBs, jo si n\u00EB organo.",
     "Made with Brovane. The demos play with the set's own samples; Korg factory sounds are heard with the "
     "nearest sound of the library, not as on the keyboard."},
    {"{s} Katalog", "{s} Catalogue"},
    {"{s} Katalog {n}", "{s} Catalogue {n}"},
    {"{s} (pa demo)", "{s} (no demo)"},
    {"{s} (gabim: {e})", "{s} (error: {e})"},
    {"K\u00EBrko stilin...", "Search for a style..."},
    // English in the deeper states: the Style Editor, converter, checks, players and the Merge pages
    {"Automatik", "Automatic"},
    {"Konverto", "Convert"},
    {"Dosja", "Folder"},
    {"Banka Pa4X", "Pa4X bank"},
    {"Banka e stileve: {n} → {f}", "Style bank: {n} → {f}"},
    {"Banka e Pads: {n} → {f}", "Pad bank: {n} → {f}"},
    {"Banka e Keyboard Sets: {n} → {f}", "Keyboard Set bank: {n} → {f}"},
    {"Sounds dhe Drum Kits: {s}, multisamples: {m}, drum samples: {d}, samples: {p}",
     "Sounds and Drum Kits: {s}, multisamples: {m}, drum samples: {d}, samples: {p}"},
    {"{n} {n|zonë|zona} pa sample pas konvertimit", "{n} {n|zone|zones} without a sample after the conversion"},
    {"Sounds dhe samples s'u konvertuan: mungon SET-i shabllon.",
     "Sounds and samples were not converted: the template SET is missing."},
    {"Stili shabllon Pa5X nuk i ka të gjithë elementët dhe track-et (mungojnë: {p}). Çfarë mungon te shablloni nuk "
     "kalon te Pa5X. Zgjidh si shabllon një set Pa5X që ka një stil me të 15 elementët dhe 8 track-et.",
     "The Pa5X template style does not have all the elements and tracks (missing: {p}). What the template lacks "
     "does not reach the Pa5X. Choose as template a Pa5X set with a style that has all 15 elements and 8 tracks."},
    {"Pads s'u konvertuan: mungon shablloni .pdc (një KST me të paktën një Pad).",
     "Pads were not converted: the .pdc template is missing (a KST with at least one Pad)."},
    {"Keyboard Sets s'u konvertuan: mungon shablloni .ksc (një KST me të paktën një Keyboard Set).",
     "Keyboard Sets were not converted: the .ksc template is missing (a KST with at least one Keyboard Set)."},
    {"Stilet, Pads dhe Keyboard Sets u konvertuan me strukturën e shablloneve Pa5X. Te Keyboard Sets kalojnë "
     "tingujt "
     "e 4 pjesëve të tastierës (Upper 1-3, Lower); cilësimet e tjera mbeten të shabllonit. Sounds, Drum Kits, "
     "Multisamples dhe samples u konvertuan sipas strukturës së formatit dhe duhen provuar në Pa5X.",
     "Styles, Pads and Keyboard Sets were converted on the structure of the Pa5X templates. Keyboard Sets take the "
     "sounds of the keyboard's 4 parts (Upper 1-3, Lower); their other settings stay those of the template. "
     "Sounds, "
     "Drum Kits, Multisamples and samples were converted by the structure of the format and need trying on the "
     "Pa5X."},
    {"Stilet, Pads dhe Keyboard Sets u konvertuan me strukturën e shablloneve Pa4X. Pad-i mban gjatësinë, notat "
     "dhe "
     "tingullin e vet; te Keyboard Sets kalojnë tingujt e 4 pjesëve të tastierës. Sounds, Drum Kits, Multisamples "
     "dhe samples u konvertuan sipas strukturës së formatit dhe duhen provuar në Pa4X.",
     "Styles, Pads and Keyboard Sets were converted on the structure of the Pa4X templates. A Pad keeps its "
     "length, "
     "notes and sound; Keyboard Sets take the sounds of the keyboard's 4 parts. Sounds, Drum Kits, Multisamples "
     "and "
     "samples were converted by the structure of the format and need trying on the Pa4X."},
    {"Shablloni {n} nuk është në formatin që shkruan Pa4X me OS 3. Për rezultat të sigurt zgjidh si shabllon një "
     "set "
     "të ruajtur nga vetë organoja.",
     "The template {n} is not in the format the Pa4X writes with OS 3. For a safe result choose as template a set "
     "saved by the keyboard itself."},
    {"Zgjidh WAV", "Choose WAV"},
    {"Asnjë skedar", "No file"},
    {"Krijo", "Create"},
    {"Ky SET s'ka asnjë Time Slice real që të shërbejë si shabllon. Krijo një Time Slice në organo ose kopjo te "
     "SET-i "
     "një stil që ka Time Slice, pastaj provo sërish.",
     "This SET has no real Time Slice to serve as a template. Make a Time Slice on the keyboard or copy into the "
     "SET "
     "a style that has a Time Slice, then try again."},
    {"Emër me shenja të pazakonta: \"{n}\" ({p})", "A name with unusual characters: \"{n}\" ({p})"},
    {"Tastiera mund ta shfaqë ndryshe. Riemërtoje me shkronja latine pa diakritikë.",
     "The keyboard may show it differently. Rename it with Latin letters without diacritics."},
    {"I njëjti emër në {n} vende: {l}", "The same name in {n} places: {l}"},
    {"Në tastierë do të shohësh disa stile me të njëjtin emër. Riemërto njërin nëse janë të ndryshëm.",
     "On the keyboard you will see several styles with the same name. Rename one if they differ."},
    {"Hyrje me kontroll të pasaktë: {p}", "An entry with a wrong checksum: {p}"},
    {"Ky skedar mund të refuzohet nga tastiera. Rihape setin origjinal ose kopjo stilin sërish me Brovane, që e "
     "rillogarit kontrollin.",
     "The keyboard may refuse this file. Open the original set again or copy the style again with Brovane, which "
     "computes the checksum anew."},
    {"Të dhëna të dëmtuara: {p}", "Damaged data: {p}"},
    {"Stili ose skedari është i prishur. Përdor kopjen rezervë ose origjinalin.",
     "The style or file is broken. Use the backup copy or the original."},
    {"Dy elemente në të njëjtin vend: {p}", "Two items in the same place: {p}"},
    {"Hiq ose zhvendos njërin prej tyre.", "Remove or move one of them."},
    {"Burime që mungojnë: {p}", "Missing resources: {p}"},
    {"Disa tinguj do të tingëllojnë ndryshe ose s'do të dëgjohen. Kopjo setin burim të plotë.",
     "Some sounds will sound different or not be heard. Copy the whole source set."},
    {"Lidhje e anashkaluar: {p}", "A link passed over: {p}"},
    {"Dosja përmban një shkurtore (symlink/junction). Brovane nuk e ndjek dhe nuk e kopjon.",
     "The folder holds a shortcut (symlink/junction). Brovane neither follows nor copies it."},
    {"Problem në {p}", "A problem in {p}"},
    {"Skedari s'lexohet saktë. Përdor origjinalin ose kopjen rezervë.",
     "The file does not read correctly. Use the original or the backup copy."},
    {"{n} referenca tingujsh USER pa Sound në këtë SET",
     "{n} USER sound {n|reference|references} without a Sound in this SET"},
    {"Stilet do të përdorin tingullin që ndodhet në atë vend të tastierës.",
     "The styles will use the sound that sits in that place on the keyboard."},
    {"Mund të përdoren nga Pads, SongBook ose Keyboard Sets; Brovane nuk i heq.",
     "Pads, SongBook or Keyboard Sets may use them; Brovane does not remove them."},
    {"Zënë memorie në tastierë.", "They take memory on the keyboard."},
    {"SET-i s'ka asnjë stil", "The SET has no style"},
    {"Kontrollo nëse ke zgjedhur dosjen e duhur.", "Check that you chose the right folder."},
    {"Kontrollet strukturore kaluan", "The structure checks passed"},
    {"{s} {n} → {t} (mbishkroi {o})", "{s} {n} → {t} (overwrote {o})"},
    {"anashkaluar {n} {s}: identik me {t}", "skipped {n} {s}: identical to {t}"},
    {"anashkaluar pad-i {n} {t}: identik te A", "skipped pad {n} {t}: identical in A"},
    {"pad-i {n} → {t}", "pad {n} → {t}"},
    {"pad-i {n} → {t} (mbishkroi {o})", "pad {n} → {t} (overwrote {o})"},
    {"fshirë {e}", "deleted {e}"},
    {"burime: {s} Sounds, {m} multisamples, {d} drum samples, {p} samples",
     "resources: {s} {s|Sound|Sounds}, {m} {m|multisample|multisamples}, {d} drum samples, {p} {p|sample|samples}"},
    {"{d}: {s} {s|Sound USER|Sounds USER}, {p} samples PCM, multisamples (KMP)",
     "{d}: {s} USER {s|Sound|Sounds}, {p} PCM {p|sample|samples}, multisamples (KMP)"},
    {"{d}: {s} {s|Sound USER|Sounds USER}, {p} samples PCM",
     "{d}: {s} USER {s|Sound|Sounds}, {p} PCM {p|sample|samples}"},
    {"KUJDES {d}: burimet USER nuk u lexuan: {e}", "WARNING {d}: the USER resources did not read: {e}"},
    {"{e} masa {b}", "{e} bar {b}"},
    {"{e} (bosh · {m})", "{e} (empty · {m})"},
    {"në tabelën e samples, pa multisample a Drum Kit që e luan",
     "in the sample table, with no multisample or Drum Kit playing it"},
    {"Konverto stilin në MIDI (të gjitha elementet)", "Convert the style to MIDI (all elements)"},
    {"Tingulli (MSB,LSB,PC)", "Sound (MSB,LSB,PC)"},
    {"Me Brovane Synth tingujt USER luhen me samples e setit. Tingujt e fabrikës Korg luhen me bibliotekën e "
     "programit, jo me tingujt e organos.",
     "With Brovane Synth the USER sounds play with the set's samples. Korg's factory sounds play with the "
     "program's "
     "library, not with the keyboard's sounds."},
    {"Pika e split-it", "Split point"},
    {"{s} maxhor ({l})", "{l} major"},
    {"{s} minor ({l}m)", "{l} minor ({l}m)"},
    // The check's name for a set's USER resources as a whole
    {"burimet USER", "the USER resources"},
    // The check's counts of what nothing uses, by count in both languages
    {"{n} {n|Sound USER s'përdoret|Sounds USER s'përdoren} nga asnjë stil i këtij SET-i",
     "{n} USER {n|Sound is|Sounds are} used by no style of this SET"},
    {"{n} {n|sample s'përdoret|samples s'përdoren} nga asnjë multisample ({m} MB)",
     "{n} {n|sample is|samples are} used by no multisample ({m} MB)"},
    // The technical details of the check's faults
    {"slot i dyfishuar", "duplicate slot"},
    {"checksum-i i hyrjes (4 bajtet e fundit) nuk përputhet", "the entry's checksum (its last 4 bytes) does not match"},
    {"struktura KORF e prishur", "broken KORF structure"},
    {"checksum i pasaktë te {n} hyrje: {l}", "wrong checksum in {n} {n|entry|entries}: {l}"},
    {"directory jo 0501; checksum-i i hyrjeve s'kontrollohet",
     "directory not 0501; the entries' checksums are not checked"},
    {"OC31 GABIM: {e}", "OC31 ERROR: {e}"},
    {"OC31 GABIM: {list}", "OC31 ERROR: {list}"},
    {"{n} {n|zonë tregon|zona tregojnë} PCM që mungon ose në vend tjetër (p.sh. {s} → RAM{b}/{k})",
     "{n} {n|zone points|zones point} to a PCM that is missing or elsewhere (e.g. {s} → RAM{b}/{k})"},
    {"{n} {n|multisample mungon|multisamples mungojnë}", "{n} {n|multisample is|multisamples are} missing"},
    {"slot i dyfishuar me {o}", "the same slot as {o}"},
    {"sample {s} ka bankën {b} në hyrje, skedari pret {f}",
     "sample {s} has bank {b} in its entry, the file expects {f}"},
    {"sample {s}: gjatësia e të dhënave s'përputhet", "sample {s}: the length of its data does not match"},
    {"sample {s} në të njëjtin vend me {o}", "sample {s} at the same place as {o}"},
    {"nuk lexohen: {e}", "cannot be read: {e}"},
    {"{e}; u anashkalua", "{e}; left out"},
    {"multisample {list}; u anashkalua", "multisample {list}; left out"},
    {"KMP: {e}", "KMP: {e}"},
    {"banka {n} në vend të {m}", "bank {n} instead of {m}"},
    // The Korg file viewer
    {"Shiko skedar Korg", "View Korg file"},
    {"Zgjidh skedarin Korg për ta parë", "Choose the Korg file to view"},
    {"Skedari Korg: {f}", "Korg file: {f}"},
    {"Skedari nuk ka strukturë KORF të njohur.", "The file has no known KORF structure."},
    {"Skedari është shumë i madh për t'u parë: {s} (kufiri është {l}).",
     "The file is too large to view: {s} (the limit is {l})."},
    {"\"{f}\" nuk është skedar i zakonshëm.", "\"{f}\" is not a regular file."},
    {"… lista u ndal te {n} rreshta.", "… the list stops at {n} lines."},
    // Refusals of the style demo and of the catalogue job
    {"Tempo {t} nuk luhet", "Tempo {t} cannot be played"},
    {"Elementi {e} ka një ndarje MIDI të pavlefshme ({d})", "Element {e} has an invalid MIDI division ({d})"},
    {"Elementi {e} ka një metër të pavlefshëm ({m})", "Element {e} has an invalid meter ({m})"},
    {"Elementi {e} ka një masë pa gjatësi", "Element {e} has a bar of no length"},
    {"Argumentet e punës së katalogut nuk lexohen: {e}", "The catalogue job's arguments do not read: {e}"},
    {"Argumentet e punës së katalogut nuk lexohen", "The catalogue job's arguments do not read"},
    {"Skedari është i shkurtuar te bajti {n} nga {m}: copat vazhdojnë përtej fundit.",
     "The file is cut short at byte {n} of {m}: its chunks go on past its end."},
    {"Çdo rresht është një copë: @zhvendosja (heks) · ID (heks) · v versioni · f flamujt (heks) · madhësia e trupit "
     "në bajtë · shënimi (KORF, OC31 i shpaketuar ose gabimi i tij). Dhëmbëzimi tregon nivelin; copat brenda një OC31 "
     "kanë zhvendosjen brenda bajtëve të shpaketuar.",
     "Each line is one chunk: @offset (hex) · ID (hex) · v version · f flags (hex) · body size in bytes · note "
     "(KORF, OC31 unpacked, or its fault). The indent shows the level; chunks inside an OC31 have their offset within "
     "the unpacked bytes."},
};

} // namespace

std::span<const EnglishRow> analysisRows()
{
    return rows;
}

} // namespace brovane::shell::english
