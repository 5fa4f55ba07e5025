// English for the Albanian texts of sampler: one row per source text. New rows go at the end.
#include "app/shell/english/english_rows.h"

namespace brovane::shell::english {

namespace {

// The name rows can appear in another source file of the same namespace because the unnamed
// namespace gives each file its own. Where a text has several counts, each word follows its own:
// with c = 1 and n = 5, "{c} of {n} {n|sample|samples} {c|was|were} converted" is worded "1 of 5
// samples was converted". In "Kontakt library{p}:" no space stands before the hole, so p has to
// bring its own. Limits written as digits, such as 1000..384000 Hz, stand in both columns and must
// change together, while {m} MB is filled in. Long texts are adjacent literals joined without a
// separator, so the space at each break must stay inside the quotes.
constexpr EnglishRow rows[] = {
    // Sampler: audio readers, NCW samples and instrument import into the synth library
    {"Sample-i nuk është WAV, AIFF ose NCW", "The sample is not WAV, AIFF or NCW"},
    {"Skedari nuk është WAV", "The file is not a WAV"},
    {"WAV pa të dhëna", "WAV without data"},
    {"AIFF pa të dhëna", "AIFF without data"},
    {"SFZ pa asnjë region", "SFZ without any region"},
    {"SFZ pa samples", "SFZ without samples"},
    {"SF2 u shtua siç është, pa konvertim.", "SF2 added as it is, without conversion."},
    {"{n} samples, të gjitha tashmë në formatin standard.",
     "{n} {n|sample|samples}, all already in the standard format."},
    {"{c} nga {n} samples u konvertuan: {p}.", "{c} of {n} {n|sample|samples} {c|was|were} converted: {p}."},
    {"{z} {z|zonë i luan|zona i luajnë}.", "{z} {z|zone plays|zones play} them."},
    {"nga {r} në {t} Hz", "from {r} to {t} Hz"},
    {"nga {b} në 16 bit", "from {b} to 16 bit"},
    {"nga {r} në {t} Hz; nga {b} në 16 bit", "from {r} to {t} Hz; from {b} to 16 bit"},
    // Sampler page: the multisample, its tools and saving into the synth library
    {"Sampler", "Sampler"},
    {"Sampler: multisample nga WAV", "Sampler: multisample from WAV"},
    {"Emri i tingullit", "Sound name"},
    {"Shto dosje me audio", "Add audio folder"},
    {"Ndal kampionimin", "Stop sampling"},
    {"Shto një WAV", "Add one WAV"},
    {"Hartë automatike", "Automatic map"},
    {"Gjej loop-et", "Find loops"},
    {"Pri heshtjen", "Trim silence"},
    {"Barazo nivelin", "Even out the level"},
    {"Ruaj te biblioteka", "Save to the library"},
    {"Instrumenti ruhet si .sf2 te biblioteka e VexSynth. WAV-et e tua nuk preken.",
     "The instrument is saved as .sf2 in the VexSynth library. Your WAVs are not touched."},
    {"SAMPLE · NOTA · NGA · DERI · VELOCITY · TUNE · LOOP", "SAMPLE · NOTE · FROM · TO · VELOCITY · TUNE · LOOP"},
    {"Shto një dosje me WAV (p.sh. \"Saz C3.wav\", \"Saz G3.wav\"). Nota lexohet nga emri; kur emri s'e ka, "
     "programi e dëgjon vetë nga zëri.",
     "Add a folder of WAVs (e.g. \"Saz C3.wav\", \"Saz G3.wav\"). The note is read from the name; when the name "
     "has none, the program hears it in the sound."},
    {"Nota u lexua nga emri i skedarit", "The note was read from the file name"},
    {"Nota u dëgjua nga zëri", "The note was heard in the sound"},
    {"Vendose vetë notën", "Set the note yourself"},
    {"Asnjë sample i zgjedhur", "No sample selected"},
    {"Niveli", "Level"},
    {"Pan", "Pan"},
    {"I GJITHË INSTRUMENTI", "THE WHOLE INSTRUMENT"},
    {"Attack", "Attack"},
    {"Decay", "Decay"},
    {"Sustain", "Sustain"},
    {"Release", "Release"},
    {"Cutoff", "Cutoff"},
    {"Rezonanca", "Resonance"},
    {"Ndize VexSynth që të dëgjosh tingullin ndërsa e ndërton.",
     "Start VexSynth to hear the sound while you build it."},
    {"Zgjidh një skedar audio", "Choose an audio file"},
    {"Zgjidh dosjen me skedarët audio (edhe nga USB ose SD)", "Choose the folder with the audio files (USB or SD too)"},
    {"Sampler-i pranon skedarë audio: WAV, AIFF, FLAC, MP3, OGG, M4A, WMA.",
     "The sampler takes audio files: WAV, AIFF, FLAC, MP3, OGG, M4A, WMA."},
    {"S'u gjet asnjë skedar audio.", "No audio file was found."},
    {"Po lexohen {n} skedarë audio dhe po gjendet nota e secilit...",
     "Reading {n} audio files and finding the note of each..."},
    {"U shtuan {n} samples: {a} me notën nga emri, {b} me notën e dëgjuar nga zëri. {x} s'u lexuan. Harta e "
     "tastierës u bë vetë.",
     "{n} {n|sample|samples} added: {a} with the note from the name, {b} with the note heard in the sound. {x} could "
     "not be "
     "read. The keyboard map was made automatically."},
    {"Numrat në emër nuk ishin nota MIDI: nga zëri u gjet se nota = numri {s}. U rregulluan vetë (p.sh. {a} = "
     "{b}) "
     "dhe u akorduan sipas zërit.",
     "The numbers in the names were not MIDI notes: the sound shows that note = number {s}. They were corrected "
     "(e.g. {a} = {b}) and tuned by the sound."},
    {"Kujdes: {s} {s|skedar është|skedarë janë} krejt bosh (pa zë).",
     "Careful: {s} {s|file is|files are} completely empty (no sound)."},
    {"Të gjitha samples u sollën në të njëjtin nivel (−1 dB).", "All samples were brought to the same level (−1 dB)."},
    {"U pre heshtja në fillim te {n} samples.", "The silence at the start was cut from {n} {n|sample|samples}."},
    {"Çdo sample mori zonën e vet të tastierës; samples me të njëjtën notë u bënë shtresa velocity nga më i buti "
     "te më i forti.",
     "Every sample got its own keyboard zone; samples of the same note became velocity layers from the softest to "
     "the loudest."},
    {"U gjet loop pa kërcitje te {n} nga {m} samples pa loop.",
     "A click-free loop was found in {n} of {m} {m|sample|samples} without a loop."},
    {"Shto fillimisht samples WAV.", "Add WAV samples first."},
    {"U ruajt: {f}", "Saved: {f}"},
    {"KMP Korg M3 / Kronos / Triton", "KMP Korg M3 / Kronos / Triton"},
    {"Nga seti Korg (KMP)", "From the Korg set (KMP)"},
    {"Hap fillimisht një set te Vex Synth (Hap set) ose te Merge; multisamples e tij (KMP) dalin këtu.",
     "First open a set in Vex Synth (Open set) or in Merge; its multisamples (KMP) show here."},
    {"Ky multisample s'ka samples 16-bit që mund të lexohen.",
     "This multisample has no 16-bit samples that can be read."},
    {"U morën {n} zona nga multisample-i \"{m}\" ({s}) me notën dhe zonat e Korg-ut. Mund t'i ndryshosh si çdo "
     "sample tjetër.",
     "{n} zones were taken from the multisample \"{m}\" ({s}) with the Korg's notes and zones. You can change "
     "them "
     "like any other sample."},
    {"Multisamples të setit (KMP)", "Multisamples of the set (KMP)"},
    {"Kërko multisample...", "Search multisamples..."},
    {"{s} · {n} zona", "{s} · {n} zones"},
    {"Zgjidh një skedar .KMP (Korg M3, Kronos, Triton)", "Choose a .KMP file (Korg M3, Kronos, Triton)"},
    {"Zgjidh skedarin .KMP; skedarët KSF lexohen vetë nga dosja me të njëjtin emër.",
     "Choose the .KMP file; the KSF files are read from the folder of the same name."},
    {"Ky KMP s'ka zona me KSF që lexohen.", "This KMP has no zones with readable KSF files."},
    {"U morën {n} zona nga \"{m}\" me notat, zonat dhe loop-et e Korg-ut. Mund t'i ndryshosh si çdo sample "
     "tjetër.",
     "{n} zones were taken from \"{m}\" with the Korg's notes, zones and loops. You can change them like any "
     "other "
     "sample."},
    // Sampler: sampling a VST 3 plug-in offline and a keyboard over MIDI and audio
    {"Kampiono plugin VST3", "Sample a VST3 plug-in"},
    {"Kampiono një plugin VST3", "Sample a VST3 plug-in"},
    {"Vex Synth luan vetë çdo notë te plugin-i (p.sh. FM8 me preset-in e zgjedhur), e regjistron dhe e bën "
     "instrument Sampler. Presetet .nfm8 hapen te vetë FM8; Brovane nuk e lexon formatin e tyre.",
     "Vex Synth plays every note on the plug-in itself (e.g. FM8 with the chosen preset), records it and turns it "
     "into a Sampler instrument. .nfm8 presets open in FM8 itself; Brovane does not read their format."},
    {"Asnjë plugin i ngarkuar", "No plug-in loaded"},
    {"Ngarko plugin", "Load plug-in"},
    {"Editori", "Editor"},
    {"Nga nota", "From note"},
    {"Deri te nota", "To note"},
    {"Çdo sa gjysmëtone", "Every how many semitones"},
    {"Shtresat e velocity (p.sh. 50, 100)", "Velocity layers (e.g. 50, 100)"},
    {"Mbaje notën", "Hold the note"},
    {"Bishti (release)", "Tail (release)"},
    {"Gjej loop për tingujt që mbahen", "Find loops for sustained sounds"},
    {"Vendoset vetë notë për notë: organo, harqe dhe frymorë marrin loop; piano dhe kitara, që shuhen vetë, "
     "mbeten "
     "pa loop.",
     "Decided note by note: organs, strings and winds get a loop; piano and guitar, which die away by themselves, "
     "stay without one."},
    {"ARTIKULIME (JO E DETYRUESHME)", "ARTICULATIONS (OPTIONAL)"},
    {"Për libraritë me keyswitch (p.sh. Kontakt): një artikulim për rresht, emri = si zgjidhet. Programi i "
     "kampionon njëri pas tjetrit; i pari hyn te ky instrument, të tjerët ruhen vetë te biblioteka si tinguj më "
     "vete. Bosh = vetëm ai që është zgjedhur te plugin-i.",
     "For keyswitch libraries (e.g. Kontakt): one articulation per line, name = how it is chosen. The program "
     "samples them one after the other; the first goes into this instrument, the others are saved to the library "
     "as sounds of their own. Empty = only what is chosen in the plug-in."},
    {"Emrat e notave si te Kontakt (Do e mesit = C3)", "Note names as in Kontakt (middle C = C3)"},
    {"{n} {n|artikulim|artikulime}: {a}", "{n} {n|articulation|articulations}: {a}"},
    {"Nuk kuptohen: {b}. Shkruaj p.sh. \"Staccato = D0\", \"Legato = CC32:20\" ose numrin MIDI të notës.",
     "Not understood: {b}. Write e.g. \"Staccato = D0\", \"Legato = CC32:20\" or the note's MIDI number."},
    {"{n} {n|notë|nota} për t'u regjistruar, rreth {s} {s|sekondë|sekonda}.",
     "{n} {n|note|notes} to record, about {s} {s|second|seconds}."},
    {"Nis kampionimin", "Start sampling"},
    {"Zgjidh plugin-in VST3 (p.sh. FM8)", "Choose the VST3 plug-in (e.g. FM8)"},
    {"Po ngarkohet plugin-i...", "Loading the plug-in..."},
    {"Plugin-i u ngarkua. Hap editorin e tij, zgjidh preset-in (p.sh. një tingull FM8) dhe pastaj nis "
     "kampionimin.",
     "The plug-in is loaded. Open its editor, choose the preset (e.g. an FM8 sound) and then start sampling."},
    {"Kampionimi i plugin-it kërkon motorin VST të Brovane-ut (brovane_vst.dll).",
     "Sampling a plug-in needs Brovane's VST engine (brovane_vst.dll)."},
    {"Po kampionohet {p}: {d} / {n} ({k})", "Sampling {p}: {d} / {n} ({k})"},
    {"Plugin-i nuk nxori zë. Kontrollo që preset-i tingëllon kur luan te editori i tij.",
     "The plug-in made no sound. Check that the preset sounds when you play it in its editor."},
    {"U kampionuan {n} nota nga \"{p}\". Dëgjoji, pastaj ruaje te biblioteka.",
     "{n} {n|note|notes} {n|was|were} sampled from \"{p}\". Listen to them, then save to the library."},
    {"Loop u gjet te {l} nota; tingujt që shuhen vetë mbetën pa loop.",
     "A loop was found in {l} {l|note|notes}; sounds that die away by themselves were left without one."},
    {"U ruajtën vetë te biblioteka: {s}.", "Saved to the library on their own: {s}."},
    {"Pa zë (kontrollo keyswitch-in): {s}.", "No sound (check the keyswitch): {s}."},
    {"Kampiono organon (MIDI + audio)", "Sample the keyboard (MIDI + audio)"},
    {"Lidh organon me kompjuterin me USB (MIDI) dhe daljen e audios së saj te hyrja e kartës së zërit. Zgjidh "
     "tingullin te organoja, pastaj programi u bie vetë notave, i regjistron dhe i kthen në samples.",
     "Connect the keyboard to the computer by USB (MIDI) and its audio output to the sound card's input. Choose "
     "the sound on the keyboard, then the program plays the notes itself, records them and turns them into "
     "samples."},
    {"Dalja MIDI (drejt organos)", "MIDI output (to the keyboard)"},
    {"Hyrja e audios (nga organoja)", "Audio input (from the keyboard)"},
    {"Hyrja e parazgjedhur e Windows-it", "The Windows default input"},
    {"Provo një notë", "Try a note"},
    {"Bank dhe Program bosh: kampionohet tingulli që ke zgjedhur vetë te organoja.",
     "Bank and Program empty: the sound you chose on the keyboard is sampled."},
    {"Çdo sa nota", "Every how many notes"},
    {"Sa mbahet nota", "How long the note is held"},
    {"Bishti pas lëshimit", "Tail after the release"},
    {"Forcat (velocity), me presje", "Velocities, with commas"},
    {"Loop vetë për tingujt që mbahen", "Loop sustained sounds by themselves"},
    {"Shkruaj të paktën një forcë (1-127).", "Write at least one velocity (1-127)."},
    {"Nuk u gjet asnjë dalje MIDI. Lidh organon me USB dhe hape përsëri këtë dritare.",
     "No MIDI output was found. Connect the keyboard by USB and open this window again."},
    {"{n} {n|notë|nota} × {v} {v|forcë|forca} = {j} {j|regjistrim|regjistrime}, rreth {m} {m|minutë|minuta}.",
     "{n} {n|note|notes} × {v} {v|velocity|velocities} = {j} {j|recording|recordings}, about {m} "
     "{m|minute|minutes}."},
    {"Po bie Do e mesit...", "Playing middle C..."},
    {"Nuk erdhi zë te hyrja e audios. Kontrollo kabllon e audios, hyrjen e zgjedhur dhe daljen MIDI.",
     "No sound reached the audio input. Check the audio cable, the chosen input and the MIDI output."},
    {"Zëri vjen shumë i fortë dhe pritet. Ule volumin e organos ose të hyrjes.",
     "The sound comes in too loud and clips. Lower the keyboard's or the input's volume."},
    {"Zëri mbërrin (niveli {p}%). Mund të nisësh.", "The sound arrives (level {p}%). You can start."},
    {"Dalja MIDI nuk u hap.", "The MIDI output did not open."},
    {"Po hapet hyrja e audios...", "Opening the audio input..."},
    {"Hyrja e audios nuk u hap. Kontrollo që është e ndezur te Windows-i (Sound > Recording).",
     "The audio input did not open. Check that it is switched on in Windows (Sound > Recording)."},
    {"Nuk erdhi zë nga organoja. Kontrollo kabllon e audios, hyrjen e zgjedhur, daljen MIDI dhe kanalin.",
     "No sound came from the keyboard. Check the audio cable, the chosen input, the MIDI output and the channel."},
    {"Kujdes: {c} nota erdhën shumë të forta dhe u prenë. Ule volumin e organos dhe përsërite.",
     "Careful: {c} {c|note|notes} came in too loud and clipped. Lower the keyboard's volume and repeat."},
    {"Kampionimi u ndal para fundit.", "Sampling was stopped before the end."},
    {"Kampionimi i organos kërkon hyrjen e audios së Windows-it (brovane_ble.dll).",
     "Sampling a keyboard needs the Windows audio input (brovane_ble.dll)."},
    // Kontakt instrument readers: damaged, protected and unknown files
    {"Instrumenti .nki nuk u hap: i dëmtuar ose i mbrojtur", "The .nki instrument did not open: damaged or protected"},
    {"Skedari nuk përmban instrument Kontakt", "The file holds no Kontakt instrument"},
    {"Ky instrument është i një librarie të mbrojtur të Kontakt-it{p}: nuk hapet dhe nuk deshifrohet. Hape te "
     "Kontakt-i yt dhe kampionoje nga Sampler → Kampiono plugin.",
     "This instrument belongs to a protected Kontakt library{p}: it cannot be opened or decoded. Open it in your "
     "Kontakt and sample it from Sampler → Sample a VST3 plug-in."},
    {"Ky skedar i Native Instruments nuk është i Kontakt-it", "This Native Instruments file is not a Kontakt file"},
    {"Skedari nuk përmban instrument Kontakt që lexohet", "The file holds no Kontakt instrument that can be read"},
    {"Monolith-i i Kontakt-it nuk ka instrument (.nki) brenda", "The Kontakt monolith has no instrument (.nki) inside"},
    {"Skedari nuk është instrument Kontakt (.nki)", "The file is not a Kontakt instrument (.nki)"},
    {"Skedari .nki është shumë i madh për t'u lexuar", "The .nki file is too large to read"},
    {"Skedari .nki është i dëmtuar ose i një varianti që nuk njihet",
     "The .nki file is damaged or of a variant that is not known"},
    {"Skedari nuk përmban instrument Kontakt që lexohet (ndoshta multi .nkm)",
     "The file holds no Kontakt instrument that can be read (perhaps a .nkm multi)"},
    {"Lista e samples te ky .nki është e një varianti që nuk njihet",
     "The sample list in this .nki is of a variant that is not known"},
    {"Ky instrument është i një Kontakt-i më të ri se ata që njeh programi",
     "This instrument is from a newer Kontakt than the program knows"},
    {"Rruga e sample-it te .nki nuk kuptohet", "The sample path in the .nki is not understood"},
    {"Monolith-i i Kontakt 2 nuk u lexua: mungon instrumenti brenda tij",
     "The Kontakt 2 monolith was not read: the instrument inside it is missing"},
    {"Monolith-i i Kontakt 2 nuk u lexua: hyrje e panjohur", "The Kontakt 2 monolith was not read: an unknown entry"},
    {"FastLZ: madhësi dalje negative", "FastLZ: negative output size"},
    {"FastLZ: hyrje e prerë (literal)", "FastLZ: input cut short (literal)"},
    {"FastLZ: dalja tejkalon madhësinë", "FastLZ: the output exceeds its size"},
    {"FastLZ: referencë para fillimit të daljes", "FastLZ: a reference before the start of the output"},
    // Instrument import: presets and archives that are not what their names say
    {"Skedari nuk është Decent Sampler (.dspreset)", "The file is not a Decent Sampler preset (.dspreset)"},
    {"Decent Sampler pa samples", "A Decent Sampler preset without samples"},
    {"Arkivi .multisample nuk ka multisample.xml", "The .multisample archive has no multisample.xml"},
    {"multisample.xml nuk është Bitwig Multisample", "multisample.xml is not a Bitwig Multisample"},
    {"Bitwig Multisample pa samples", "A Bitwig Multisample without samples"},
    {"Arkivi .dslibrary nuk ka asnjë .dspreset", "The .dslibrary archive holds no .dspreset"},
    // Instrument import: hostile sample files and paths
    {"Mungon sample-i: {n}", "Missing sample: {n}"},
    {"Sample-i {n} të çon jashtë dosjes së instrumentit: nuk lexohet",
     "Sample {n} leads outside the instrument's folder: not read"},
    {"Sample-i {n} është më i madh se {m} MB: nuk lexohet", "Sample {n} is larger than {m} MB: not read"},
    {"Sample-i {n} nuk u lexua nga disku", "Sample {n} could not be read from the disk"},
    {"Rruga e sample-it {n} ka shenja kontrolli: nuk lexohet",
     "The path of sample {n} holds control characters: not read"},
    {"Sample-i {n} thotë frekuencë {r} Hz, jashtë 1000..384000 Hz: instrumenti nuk importohet",
     "Sample {n} states a rate of {r} Hz, outside 1000..384000 Hz: the instrument is not imported"},
    {"Sample-i {n} nuk ka asnjë kampion për të luajtur (bosh, ose fillimi pas fundit): instrumenti nuk importohet",
     "Sample {n} has no frames to play (empty, or its start past its end): the instrument is not imported"},
    {"Sample-i {n} ka vetëm {k} kampionë, më pak se {m} që duhen për t'u luajtur: instrumenti nuk importohet",
     "Sample {n} has only {k} frames, fewer than the {m} it takes to play: the instrument is not imported"},
    {"Sample-i {n} thotë frekuencë {r} Hz, jashtë 1000..384000 Hz: nuk merret",
     "Sample {n} states a rate of {r} Hz, outside 1000..384000 Hz: not taken"},
    {"Sample-i {n} ka vetëm {k} kampionë, më pak se {m} që duhen për t'u luajtur: nuk merret",
     "Sample {n} has only {k} frames, fewer than the {m} it takes to play: not taken"},
    {"Zona {n} thotë frekuencë {r} Hz, jashtë 1000..384000 Hz: instrumenti nuk ruhet",
     "Zone {n} states a rate of {r} Hz, outside 1000..384000 Hz: the instrument is not saved"},
    {"Zona {n} ka vetëm {k} kampionë, më pak se {m} që duhen për t'u luajtur: instrumenti nuk ruhet",
     "Zone {n} has only {k} frames, fewer than the {m} it takes to play: the instrument is not saved"},
    {"S'u mor {f}: {e}.", "{f} was not taken: {e}."},
    {"S'u morën edhe {n} skedarë të tjerë.", "{n} more files were not taken."},
    {"Skedari {n} i arkivit do të zinte {s} MB i hapur, më shumë se {m} MB që mund të përdorë një instrument: arkivi "
     "nuk hapet",
     "The archive's file {n} would take {s} MB unpacked, more than the {m} MB an instrument can use: the archive is "
     "not opened"},
    {"Skedarët e arkivit do të zinin {s} MB të hapur, më shumë se {m} MB që mund të përdorë një instrument: arkivi "
     "nuk hapet",
     "The archive's files would take {s} MB unpacked, more than the {m} MB an instrument can use: the archive is not "
     "opened"},
    {"Samples e instrumentit do të kalonin 4 GB në SoundFont: instrumenti nuk importohet",
     "The instrument's samples would pass 4 GB in a SoundFont: the instrument is not imported"},
    {"Instrumenti {f} kërkon më shumë memorie nga sa ka kompjuteri: nuk u importua",
     "Instrument {f} needs more memory than the computer has: not imported"},
    {"Tingulli {what}: zhvendosje sample-i përtej 32767 × 32768 kampionëve",
     "Sound {what}: a sample offset beyond 32767 × 32768 frames"},
    {"Notë e panjohur: {t}", "Unknown note: {t}"},
    {"Ky WAV është i ngjeshur (format {f})", "This WAV is compressed (format {f})"},
    {"WAV me {b} bit nuk mbështetet", "WAV with {b} bits is not supported"},
    {"AIFF i ngjeshur ({c}) nuk mbështetet", "Compressed AIFF ({c}) is not supported"},
    {"Ngjeshja ZIP {m} nuk mbështetet", "ZIP compression {m} is not supported"},
    {"Format i panjohur: {e}", "Unknown format: {e}"},
    {"NCW nuk u lexua: {e}", "The NCW could not be read: {e}"},
    {"Skedari nuk është instrument Kontakt (.nki): fillon me {b}",
     "The file is not a Kontakt instrument (.nki): it starts with {b}"},
    // Synth library: a file the reader refuses is not added
    {"\"{f}\" nuk u shtua te libraria: {e}.", "\"{f}\" was not added to the library: {e}."},
    {"SoundFont me sample të dëmtuar: {id}", "SoundFont with a damaged sample: {id}"},
    // Sampler import: sample names matched whatever their letter case
    {"Mungon sample-i {n}: asnjë skedar me këtë emër në dosjen {d}; instrumenti nuk importohet",
     "Sample {n} is missing: no file of that name in the folder {d}; the instrument is not imported"},
    {"Sample-i {n} përputhet me dy skedarë që ndryshojnë vetëm nga shkronjat e mëdha a të vogla, {a} dhe {b}, në "
     "dosjen {d}: instrumenti nuk importohet",
     "Sample {n} matches two files that differ only in letter case, {a} and {b}, in the folder {d}: the "
     "instrument is not imported"},
    {"Ky WAV ka vetëm kokën, asnjë kampion audio: nuk merret si sample",
     "This WAV has only its header, no audio frames: it is not taken as a sample"},
    {"Sample-i {n} ka vetëm kokën e WAV-it, asnjë kampion audio: nuk merret si sample",
     "Sample {n} has only its WAV header, no audio frames: it is not taken as a sample"},
    // Sampler: sampling into an instrument that has zones
    {"Instrumenti ka zona", "The instrument has zones"},
    {"Instrumenti ka tashmë {n} zona. Notat e kampionuara t'i zëvendësojnë apo të shtohen pranë tyre?",
     "The instrument already has {n} zones. Should the sampled notes replace them or be added beside them?"},
    {"Zëvendësoji", "Replace them"},
    {"Shtoji pranë", "Add beside them"},
    {"Kujdes: {o} zona të reja mbulojnë taste dhe forca që i ka edhe një zonë e mëparshme; ndreqi rangjet para se "
     "ta ruash.",
     "Note: {o} new zones cover keys and velocities an earlier zone also has; mend the ranges before you save."},
    // Sampler page: saving into the library on a worker, with Cancel
    {"Po ruhet \"{n}\" te biblioteka...", "Saving \"{n}\" to the library..."},
    {"Ruajtja u anulua; te biblioteka s'u shkrua asgjë.",
     "The save was cancelled; nothing was written to the library."},
    {"Emër skedari i pavlefshëm: {f}", "Invalid file name: {f}"},
};

} // namespace

// Hands out the sampler table under a name of its own: the function has external linkage, so a
// second one with this name and no parameters in the same namespace would clash when linking,
// unlike the table's name. The table is a compile-time constant, so the function can be called
// even while other static objects are still being set up; there is no first call that fills
// anything in. A caller may keep the span by value, since copying it copies only the view and not
// the texts.
std::span<const EnglishRow> samplerRows()
{
    // Here rows means this file's own array, since the other table of that name is not visible in
    // this translation unit. The span follows the order in which the rows are written, so a row
    // added at the end leaves the index of each earlier row as it was, while one put in the middle
    // shifts those after it: a row inserted at index 10 moves the old row 10 to index 11.
    return rows;
}

} // namespace brovane::shell::english
