// English for the Albanian texts of convert: one row per source text. New rows go at the end.
#include "app/shell/english/english_rows.h"

namespace brovane::shell::english {

namespace {

constexpr EnglishRow rows[] = {
    // The converter page
    {"({n} nga {m}; të tjerat s'nxënë)", "({n} of {m}; the others do not fit)"},
    {"Asgjë s'u konvertua.", "Nothing was converted."},
    {"Do të ruhet te: {f}", "It will be saved to: {f}"},
    {"Emri i setit të ri", "Name of the new set"},
    {"Hap setin Korg PA4X (.SET)", "Open the Korg PA4X set (.SET)"},
    {"Hap setin Korg PA4X që do të konvertosh", "Open the Korg PA4X set you want to convert"},
    {"Hap setin Korg PA5X (.KST)", "Open the Korg PA5X set (.KST)"},
    {"Hap setin Korg PA5X që do të konvertosh", "Open the Korg PA5X set you want to convert"},
    {"Hiq të gjitha", "Clear all"},
    {"Hiq zgjedhjen", "Clear the choice"},
    {"KST ka {f} dosje stilesh me {s} {s|stil|stile}; për të gjitha {b|duhet|duhen} {b} {b|bankë|banka} stilesh. "
     "Pa4X "
     "mban {B} banka me nga {n} stile, {P} banka Pads, {K} banka Keyboard Sets dhe {MB} MB samples.",
     "The KST has {f} style {f|folder|folders} with {s} {s|style|styles}; {s|it needs|all of them need} {b} style "
     "{b|bank|banks}. A Pa4X holds {B} {B|bank|banks} of {n} {n|style|styles} each, {P} Pad banks, {K} Keyboard Set "
     "banks and {MB} MB "
     "of samples."},
    {"KUJDES: seti i ri nuk u rilexua siç pritej.", "WARNING: the new set did not read back as expected."},
    {"Kjo dosje s'ka stile Pa4X (.STY). Zgjidh një set Korg PA4X.",
     "This folder has no Pa4X styles (.STY). Choose a Korg PA4X set."},
    {"Kjo dosje s'ka stile Pa5X (.stg). Zgjidh një set Korg PA5X.",
     "This folder has no Pa5X styles (.stg). Choose a Korg PA5X set."},
    {"Konvertimi mbaroi. Shtyp SAVE për ta ruajtur.", "The conversion is done. Press SAVE to save it."},
    {"Konvertimi mbaroi: {n} sete. Shtyp SAVE për t'i ruajtur të gjitha.",
     "The conversion is done: {n} sets. Press SAVE to save them all."},
    {"Konvertimi mbaroi. Shtyp SAVE për ta ruajtur. Setet pa asnjë stil s'u krijuan: {l}",
     "The conversion is done. Press SAVE to save it. The sets without any style were not made: {l}"},
    {"Konvertimi mbaroi: {n} sete. Shtyp SAVE për t'i ruajtur të gjitha. Setet pa asnjë stil s'u krijuan: {l}",
     "The conversion is done: {n} sets. Press SAVE to save them all. The sets without any style were not made: "
     "{l}"},
    {"Konvertimi mbaroi: {n} stile. Shtyp SAVE për ta ruajtur.",
     "The conversion is done: {n} {n|style|styles}. Press SAVE to save it."},
    {"Konverto këtë dosje", "Convert this folder"},
    {"Konverto në Pa4X", "Convert to Pa4X"},
    {"Konverto në Pa5X", "Convert to Pa5X"},
    {"Konverto vetëm një dosje (User / Favorite)", "Convert one folder only (User / Favorite)"},
    {"Konverto vetëm një stil", "Convert one style only"},
    {"Ku shkon në Pa4X", "Where it goes on the Pa4X"},
    {"Ku të ruhet seti i konvertuar?", "Where should the converted set be saved?"},
    {"Ky është set Korg PA4X. Zgjidh lart drejtimin \"Korg PA4X to Korg PA5X\".",
     "This is a Korg PA4X set. Choose the direction \"Korg PA4X to Korg PA5X\" above."},
    {"Ky është set Korg PA5X. Zgjidh lart drejtimin \"Korg PA5X to Korg PA4X\".",
     "This is a Korg PA5X set. Choose the direction \"Korg PA5X to Korg PA4X\" above."},
    {"NUK nxë në Pa4X: ato që s'nxënë dalin në raport",
     "Does NOT fit on the Pa4X: what does not fit is named in the report"},
    {"Ndaje në:", "Split into:"},
    {"Nga shablloni merret vetëm struktura që kërkon organoja tjetër, jo stilet dhe as emri i setit. Zgjidhet një "
     "herë dhe mbahet mend.",
     "From the template only the structure the other keyboard needs is taken, not its styles nor the set's name. "
     "It is chosen once and remembered."},
    {"Notat e çdo elementi (Intro, Var, Fill, Ending, Count-In) dhe e çdo track-u (Drum, Perc, Bass, Acc1–5) "
     "kalojnë në formatin tjetër, bashkë me tingullin (MSB/LSB/PC), Expression-in dhe tempon. Struktura që "
     "organoja pret (efektet, tabelat e akordeve, gjatësitë) merret nga shablloni: zgjidh si shabllon një stil të "
     "ngjashëm të organos së destinacionit. Raporti në fund tregon çdo track që u konvertua dhe çdo gjë që "
     "s'kaloi. Tingujt që s'ekzistojnë në organon tjetër duhen zgjedhur me dorë te Style Editor.",
     "The notes of every element (Intro, Var, Fill, Ending, Count-In) and of every track (Drum, Perc, Bass, "
     "Acc1–5) go into the other format, with the sound (MSB/LSB/PC), the Expression and the tempo. The structure "
     "the keyboard expects (effects, chord tables, lengths) is taken from the template: choose a similar style of "
     "the target keyboard as the template. The report at the end shows every track that was converted and "
     "everything that did not go across. Sounds that do not exist on the other keyboard must be chosen by hand in "
     "the Style Editor."},
    {"Nuk nxënë të gjitha: ndaje në {s} sete ose shtyp Automatik.",
     "Not everything fits: split into {s} sets or press Automatic."},
    {"Në çdo set", "In every set"},
    {"OPEN hap setin, START CONVERTING e konverton dhe tregon raportin, SAVE e ruan si set të ri. Origjinali nuk "
     "preket. Kalojnë stilet, Pads, Keyboard Sets, Sounds, Drum Kits, Multisamples dhe samples.",
     "OPEN opens the set, START CONVERTING converts it and shows the report, SAVE saves it as a new set. The "
     "original is not touched. Styles, Pads, Keyboard Sets, Sounds, Drum Kits, Multisamples and samples go "
     "across."},
    {"Pa këtë, bankat dalin FAVORITE01 - 10 dhe USER01 - 03, si te setet e Pa4X. Mbaje të fikur nëse seti nuk "
     "hapet.",
     "Without this, the banks come out as FAVORITE01 - 10 and USER01 - 03, as in Pa4X sets. Keep it off if the "
     "set "
     "does not open."},
    {"Pa shabllon s'konvertohet: duhet një set Korg PA4X, ku merret struktura që kërkon organoja.",
     "Nothing converts without a template: it needs a Korg PA4X set, where the structure the keyboard needs is "
     "taken from."},
    {"Pa shabllon s'konvertohet: duhet një set Korg PA5X, ku merret struktura që kërkon organoja.",
     "Nothing converts without a template: it needs a Korg PA5X set, where the structure the keyboard needs is "
     "taken from."},
    {"Pads dhe Keyboard Sets \"Në çdo set\" kopjohen te çdo set, që stilet të gjejnë Pads e tyre. Çdo set ruhet "
     "më "
     "vete me SAVE.",
     "Pads and Keyboard Sets \"In every set\" are copied into every set, so that the styles find their Pads. Each "
     "set is saved on its own with SAVE."},
    {"Ruaj setin e konvertuar", "Save the converted set"},
    {"Seti shabllon (vetëm struktura): {n}", "Template set (structure only): {n}"},
    {"Seti {i} nga {n}", "Set {i} of {n}"},
    {"Seti {i}: {s} stile, {b}/{B} banka stilesh, Pads {p}/{P} banka, Keyboard Sets {k}/{K} banka, samples "
     "{mb}/{MB} MB, Sounds {n}/{N}, Drum Kits {d}/{D}",
     "Set {i}: {s} {s|style|styles}, {b}/{B} style banks, Pads {p}/{P} {P|bank|banks}, Keyboard Sets {k}/{K} "
     "{K|bank|banks}, samples "
     "{mb}/{MB} "
     "MB, Sounds {n}/{N}, Drum Kits {d}/{D}"},
    {"Shablloni Pa4X (struktura e stilit të ri)", "Pa4X template (the new style's structure)"},
    {"Shablloni Pa5X (struktura e stilit të ri)", "Pa5X template (the new style's structure)"},
    {"Shablloni s'ka asnjë stil Pa4X.", "The template has no Pa4X style."},
    {"Shablloni s'ka asnjë stil Pa5X.", "The template has no Pa5X style."},
    {"Shablloni: duhet një set Korg PA4X", "Template: a Korg PA4X set is needed"},
    {"Shablloni: duhet një set Korg PA5X", "Template: a Korg PA5X set is needed"},
    {"Sounds dhe samples e KST: {mb} MB, {n} {n|Sound|Sounds}. Nuk nxënë të gjitha në Pa4X: çdo set merr vetëm ato "
     "që përdorin dosjet e tij.",
     "The KST's Sounds and samples: {mb} MB, {n} {n|Sound|Sounds}. Not all fit on the Pa4X: each set takes only "
     "those its folders use."},
    {"Sounds dhe samples e KST: {mb} MB, {n} {n|Sound|Sounds}. Nxënë në Pa4X, ndaj kalojnë të gjitha në çdo set.",
     "The KST's Sounds and samples: {mb} MB, {n} {n|Sound|Sounds}. They fit on the Pa4X, so all of them go into "
     "every set."},
    {"Sounds dhe samples s'u llogaritën: {e}", "The Sounds and samples were not counted: {e}"},
    {"Stili Pa4X që konvertohet", "The Pa4X style to convert"},
    {"Stili Pa5X që konvertohet", "The Pa5X style to convert"},
    {"Tabela e dosjeve: çfarë nxë seti Pa4X", "The folder table: what a Pa4X set holds"},
    {"Tingujt USER (dosjet SOUND/PCM) nuk kalojnë: stilet përdorin tingujt e fabrikës me të njëjtin numër. Kopjo "
     "tingujt USER me Merge nëse duhen.",
     "USER sounds (the SOUND/PCM folders) do not go across: the styles use the factory sounds with the same "
     "number. Copy the USER sounds with Merge if they are needed."},
    {"Të zgjedhurat duan {b} {b|bankë|banka}. Pa4X ka {B} banka me nga {n} vende ({first} … {last}).",
     "The chosen ones need {b} {b|bank|banks}. The Pa4X has {B} {B|bank|banks} of {n} places each ({first} … {last})."},
    {"U hap {n}: {s} {s|stil|stile}.", "Opened {n}: {s} {s|style|styles}."},
    {"U ruajt {f}. Provoje me këtë kopje në organo; origjinali nuk u prek.",
     "Saved {f}. Try this copy on the keyboard; the original was not touched."},
    {"Zgjidh dosjen", "Choose the folder"},
    {"Zgjidh dosjen ku ruhet", "Choose the folder to save into"},
    {"Zgjidh një set Korg PA4X që përdoret si shabllon", "Choose a Korg PA4X set to use as the template"},
    {"Zgjidh një set Korg PA5X që përdoret si shabllon", "Choose a Korg PA5X set to use as the template"},
    {"Zgjidh një set: stilet e tij kthehen në formatin e organos tjetër dhe ruhen si SET i ri. Te Merge Pa4X kjo "
     "bëhet vetë kur kopjon stile mes një seti Pa4X dhe një seti Pa1000.",
     "Choose a set: its styles are turned into the other keyboard's format and saved as a new SET. On Merge Pa4X "
     "this happens by itself when you copy styles between a Pa4X set and a Pa1000 set."},
    {"Zgjidh setin (.SET) e Pa4X ose Pa1000", "Choose the Pa4X or Pa1000 set (.SET)"},
    {"nxë në Pa4X", "fits on the Pa4X"},
    {"s'ka bankë të lirë", "no free bank"},
    {"{n} dosje nuk nxunë as në 3 sete dhe u hoqën: {l}",
     "{n} {n|folder|folders} did not fit even in 3 sets and were taken out: {l}"},
    {"{n} stile u konvertuan {a} \u2192 {b} dhe u ruajtën te {f}.",
     "{n} {n|style|styles} {n|was|were} converted {a} \u2192 {b} and saved to {f}."},
    {"{n} stile u konvertuan. Zgjidh ku të ruhet seti i ri.",
     "{n} {n|style|styles} {n|was|were} converted. Choose where to save the new set."},
    {"{u} nga {B} banka të zëna", "{u} of {B} {B|bank|banks} taken"},
    {"Seti {s}: {u} nga {B} banka të zëna", "Set {s}: {u} of {B} {B|bank|banks} taken"},
    {"Seti {s}: s'ka bankë të lirë", "Set {s}: no free bank"},
    {"Seti {s}: {b}", "Set {s}: {b}"},
    {"{b} ({n} nga {m}; të tjerat s'nxënë)", "{b} ({n} of {m}; the others do not fit)"},
    {"Seti {s}: {b} ({n} nga {m}; të tjerat s'nxënë)", "Set {s}: {b} ({n} of {m}; the others do not fit)"},
    {"bosh", "empty"},
    {"Stile \u00b7 {f} dosje, {n} {n|element|elementë}",
     "Styles \u00b7 {f} {f|folder|folders}, {n} {n|element|elements}"},
    {"Pads \u00b7 {f} dosje, {n} {n|element|elementë}", "Pads \u00b7 {f} {f|folder|folders}, {n} {n|element|elements}"},
    {"Keyboard Sets \u00b7 {f} dosje, {n} {n|element|elementë}",
     "Keyboard Sets \u00b7 {f} {f|folder|folders}, {n} {n|element|elements}"},
    {"1 set", "1 set"},
    // Conversion report lines of the converter library
    {"Deshifrimi dështoi.", "Decoding failed."},
    {"Skedari audio nuk u deshifrua.", "The audio file could not be decoded."},
    {"{l}: emri {n} ka mbi {m} shkronja", "{l}: the name {n} has more than {m} letters"},
    {"{l} thërret tinguj USER që seti nuk i ka ({x}); organoja nuk i gjen",
     "{l} calls USER sounds the set does not hold ({x}); the keyboard does not find them"},
    {"{l} ka nota te {x}, por koka e stilit nuk i shënon; organoja nuk i luan",
     "{l} has notes in {x}, but the style's head does not mark them; the keyboard does not play them"},
    {"{l} i ka pattern-et jashtë radhës së përdorimit; organoja i numëron sipas radhës",
     "{l} has its patterns out of the order of use; the keyboard numbers them in order"},
    {"{l} ka pattern pa komandë nisjeje; organoja e shkruan gjithmonë",
     "{l} has a pattern without a start command; the keyboard always writes one"},
    {"{l} i ka track-et jashtë radhës; organoja i shkruan nga Drum te Acc5",
     "{l} has its tracks out of order; the keyboard writes them from Drum to Acc5"},
    {"{l}: përzien banka të ndryshme ({x})", "{l}: mixes different banks ({x})"},
    {"{l} dhe {o} kanë të njëjtin numër banke ({b})", "{l} and {o} have the same bank number ({b})"},
    {"{l}: {n} është në vendin {s}, mbi kufirin {m}", "{l}: {n} is in slot {s}, above the limit of {m}"},
    {"{l}: emër i palejuar", "{l}: a name that is not allowed"},
    {"{l}: sample {n} në vendin {s}, kufiri {m}", "{l}: sample {n} in slot {s}, the limit is {m}"},
    {"Samples: {n}, kufiri i Pa4X është {m}", "Samples: {n}, the Pa4X's limit is {m}"},
    {"Samples: {n} MB, kufiri i Pa4X është 1536 MB", "Samples: {n} MB, the Pa4X's limit is 1536 MB"},
    {"Sounds dhe samples s'u konvertuan: SET-i shabllon s'ka PCM në format të plotë.",
     "Sounds and samples were not converted: the template SET has no PCM in the full format."},
    {"MULTISMP s'u konvertua: SET-i shabllon s'ka KMP.", "MULTISMP was not converted: the template SET has no KMP."},
    {"Sounds që s'kaluan: {n}. Stilet që i përdorin duan tingull tjetër.",
     "Sounds that did not pass: {n}. The styles that use them need another sound."},
    {"Sounds vetëm-Pa5X të kthyer në formatin Pa4X ({c}): {n}. Efektet e reja të Pa5X mund të mos kalojnë.",
     "Pa5X-only Sounds turned into the Pa4X format ({c}): {n}. The Pa5X's newer effects may not pass."},
    {"Sounds të zhvendosur te bankat e Pa4X ({c}): {n}.", "Sounds moved to the Pa4X's banks ({c}): {n}."},
    {"Skedarë burimesh të konvertuar: {n}", "Resource files converted: {n}"},
    {"Pads kalojnë kur konverton gjithë setin; ky stil i vetëm del pa to.",
     "Pads pass when you convert the whole set; this single style comes out without them."},
    {"Tingujt e Pa4X u vendosën me të njëjtat numra MSB/LSB/PC në çdo clip; struktura, efektet dhe tabelat e "
     "akordeve vijnë nga shablloni Pa5X.",
     "The Pa4X's sounds were set with the same MSB/LSB/PC numbers in every clip; the structure, the effects and "
     "the chord tables come from the Pa5X template."},
    {"Ngjarje që s'kaluan te Pa5X: RX Noise {r}, Bank Select {c} (kalojnë notat, Control "
     "Change, After Touch dhe Pitch Bend).",
     "Events that did not pass to the Pa5X: RX Noise {r}, Bank Select {c} (notes, Control Changes, After Touch and "
     "Pitch Bend pass)."},
    {"Shablloni .ksc s'ka MIDI te {p}: tingujt e këtyre pjesëve nuk kalojnë te Keyboard Sets.",
     "The .ksc template has no MIDI in {p}: the Sounds of those parts do not pass to the Keyboard Sets."},
    {"Ngjarje që s'kaluan te Pa4X: Program Change {p}, Poly After Touch {a}, Bank Select {b}, SysEx {x} "
     "(kalojnë notat, Control Change, After Touch dhe Pitch Bend).",
     "Events that did not pass to the Pa4X: Program Change {p}, Poly After Touch {a}, Bank Select {b}, SysEx {x} "
     "(notes, Control Changes, After Touch and Pitch Bend pass)."},
    {"Pads të lidhura me stilet: {l}. Pa gjetur te bankat: {n}.",
     "Pads linked to the styles: {l}. Not found in the banks: {n}."},
    {"Pad {p}: mungon te seti; nuk kaloi", "Pad {p}: missing from the set; it did not pass"},
    {"Pad {p}: është Pad fabrike; nuk kaloi", "Pad {p}: a factory Pad; it did not pass"},
    {"\"{n}\": lloji {k} s'është parë në asnjë KST; provoje në Pa5X",
     "\"{n}\": kind {k} has not been seen in any KST; try it on the Pa5X"},
    {"{k} s'u konvertuan: SET-i shabllon s'ka një bank {f} të lexueshëm (format 0501) për ta përdorur si "
     "strukturë.",
     "{k} were not converted: the template SET has no readable {f} bank (format 0501) to use as the structure."},
    {"{n} samples u zhvendosën brenda 99 bankave të Pa4X.",
     "{n} {n|sample|samples} {n|was|were} moved within the Pa4X's 99 banks."},
    {"{n} samples stereo u bënë mono, sepse Pa4X nuk i ka stereo në një sample.",
     "{n} stereo samples became mono, as the Pa4X has no stereo in one sample."},
    {"{e} {t}: shablloni Pa5X s'ka clip për këtë track", "{e} {t}: the Pa5X template has no clip for this track"},
    {"{e}: stili Pa4X s'ka nota për këtë element; mbetet bosh",
     "{e}: the Pa4X style has no notes for this element; it stays empty"},
    {"{e}: s'ka element përkatës në Pa4X", "{e}: there is no matching element on the Pa4X"},
    {"{e}: vendi te Pa4X u mor nga një element tjetër", "{e}: its place on the Pa4X was taken by another element"},
    {"{e} CV{c}: {n} masa s'nxihen te Pa4X; u mbajtën {k}",
     "{e} CV{c}: {n} measures do not fit on the Pa4X; {k} were kept"},
    {"{n} elementë s'u nxunë te bankat e Pa4X: {l}", "{n} {n|element|elements} did not fit in the Pa4X's banks: {l}"},
    {"Seti Pa5X ka {mb} MB samples dhe {s} Sounds; Pa4X mban 1536 MB dhe 1152 Sounds. Kaluan {st} stile, {p} "
     "Pads, "
     "{k} Keyboard Sets, {ks} Sounds dhe {kmb} MB samples. Për të zgjedhur vetë çfarë kalon, përdor tabelën e "
     "dosjeve (edhe ndarjen në 2 ose 3 sete), \"Konverto vetëm një stil\" ose Merge.",
     "The Pa5X set has {mb} MB of samples and {s} {s|Sound|Sounds}; the Pa4X holds 1536 MB and 1152 Sounds. Passed: "
     "{st} "
     "{st|style|styles}, {p} {p|Pad|Pads}, {k} {k|Keyboard Set|Keyboard Sets}, {ks} {ks|Sound|Sounds} and {kmb} MB of "
     "samples. To choose yourself what passes, "
     "use the folder table (also the split into 2 or 3 sets), \"Convert one style only\" or Merge."},
    {"{n} elementë s'u nxunë: {l}", "{n} {n|element|elements} did not fit: {l}"},
    {"Tingujt e Pa5X u vendosën me të njëjtat numra MSB/LSB/PC; tingujt që s'ekzistojnë në Pa4X duhen zgjedhur me "
     "dorë te Style Editor.",
     "The Pa5X's sounds were set with the same MSB/LSB/PC numbers; sounds the Pa4X does not have must be chosen "
     "by "
     "hand in the Style Editor."},
    // Pa5X to Pa4X: what a conversion leaves behind
    {"Samples që asnjë Sound USER s'i luan dhe s'kaluan: {n} (s'ka vend për to te Pa4X: 1536 MB, 14000 "
     "samples).",
     "Samples no USER Sound plays that did not pass: {n} (no room for them in the Pa4X: 1536 MB, 14000 "
     "samples)."},
    {"Samples që s'kaluan: {n} (asnjë Sound i stileve që kaluan s'i luan).",
     "Samples that did not pass: {n} (no Sound of the styles that passed plays them)."},
    {"Banka Sounds që s'kaluan ({c}): {n}. Pa4X lexon vetëm bankat USER01..USER12.PCG dhe "
     "USERDK01..USERDK06.PCG.",
     "Sound banks that did not pass ({c}): {n}. The Pa4X reads only the banks USER01..USER12.PCG and "
     "USERDK01..USERDK06.PCG."},
    {"Banka Sounds që s'u lexuan dhe s'kaluan ({c}): {n}.",
     "Sound banks that could not be read and did not pass ({c}): {n}."},
    {"{f} kaloi si {n} (emri i bankës së tij te Pa5X).", "{f} passed as {n} (the name of its bank in the Pa5X)."},
    // The converter's folder table when the template set has no bank for pads or keyboard sets
    {"{k} nuk konvertohen: SET-i shabllon s'ka një bank {f} të lexueshëm (format 0501) për ta përdorur si "
     "strukturë.",
     "{k} will not be converted: the template SET has no readable {f} bank (format 0501) to use as the structure."},
    {"s'ka bankë te SET-i shabllon", "no bank in the template SET"},
    // Refusals of the conversions
    {"Shteg jashtë dosjes: {p}", "Path outside the folder: {p}"},
    {"Skedari del jashtë dosjes së setit: {p}", "The file lies outside the set's folder: {p}"},
    {"{f}: Pads e stilit nuk u lidhën: {e}", "{f}: the style's Pads were not linked: {e}"},
    {"Tempo nuk kaloi: {e}", "The tempo did not go across: {e}"},
    {"Parametrat e track-eve nuk kaluan: {e}", "The track parameters did not go across: {e}"},
};

} // namespace

std::span<const EnglishRow> convertRows()
{
    return rows;
}

} // namespace brovane::shell::english
