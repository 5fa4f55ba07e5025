// English for the Albanian texts of tone_generator: one row per source text. New rows go at the end.
#include "app/shell/english/english_rows.h"

namespace brovane::shell::english {

namespace {

constexpr EnglishRow rows[] = {
    // The tone generator: its header, tabs, preview keys and bottom bar.
    {"Nis nga...", "Start from..."},
    {"Kategoria", "Category"},
    {"Surprizë", "Surprise"},
    {"Oshilatorët", "Oscillators"},
    {"Filtri dhe zarfi", "Filter and envelope"},
    {"Zërat dhe Glide", "Voices and Glide"},
    {"Eksporto .sf2", "Export .sf2"},
    {"Të ruajturat", "Saved"},
    {"Hap te Tone Generator", "Open in the Tone Generator"},
    {"Ruaj e vendos tingullin te libraria \"Vex Patches\" për çdo pjesë. Eksporto .sf2 e jep për programe të "
     "tjera.",
     "Save puts the sound into the \"Vex Patches\" library for every part. Export .sf2 gives it to other "
     "programs."},
    // Sound designer: glide shapes, oscillator presets and saving a tone
    // Sound designer: the oscillator tab and its cards
    {"Pa efekt", "No effect"},
    {"Drive (Overdrive)", "Drive (Overdrive)"},
    {"Tube (llambë e ngrohtë)", "Tube (warm valve)"},
    {"Wavefolder (metalik)", "Wavefolder (metallic)"},
    {"Bit Crusher (Lo-Fi)", "Bit Crusher (Lo-Fi)"},
    {"Growl (zurna, saksofon)", "Growl (zurna, saxophone)"},
    {"Formant (zë A-E-I-O-U)", "Formant (voice A-E-I-O-U)"},
    {"Auto-Wah me zarf", "Envelope Auto-Wah"},
    {"Stutter (ritëm i prerë)", "Stutter (chopped rhythm)"},
    {"Vibrato solo", "Solo vibrato"},
    {"Tril (ornament)", "Trill (ornament)"},
    {"Ring Mod (zile, metal)", "Ring Mod (bell, metal)"},
    {"Sasia e efektit", "Effect amount"},
    {"Zanorja A→U", "Vowel A→U"},
    {"Intervali", "Interval"},
    {"Lart-poshtë", "Up-down"},
    {"Rastësor", "Random"},
    {"Si i luan", "As played"},
    {"Akord (ritëm)", "Chord (rhythm)"},
    {"Valë", "Wave"},
    {"Zhurmë", "Noise"},
    {"Pitch Bend lart", "Pitch Bend up"},
    {"Pitch Bend poshtë", "Pitch Bend down"},
    {"Zhurma e startit", "Attack noise"},
    {"Zhurma kur lëshon notën", "Release noise"},
    {"Tingëllon vetëm kur leva e Pitch Bend shkon në këtë drejtim dhe \"OSC i dedikuar\" është zgjedhur te "
     "Pitch Bend (Cilësimet ose mikseri). Sa më shumë leva, aq më shumë dëgjohet ky OSC në vend të tingullit "
     "kryesor.",
     "Sounds only when the Pitch Bend lever moves this way and \"Dedicated OSC\" is chosen under Pitch Bend "
     "(Settings or the mixer). The further the lever, the more this OSC is heard instead of the main sound."},
    {"Luhet një herë në fillim të çdo note (p.sh. zhurma e çelësave të saksofonit, frymë, goditje). Velocity "
     "rregullon sa fort varet nga forca e prekjes.",
     "Plays once at the start of every note (e.g. saxophone key noise, breath, a strike). Velocity sets how much "
     "it depends on how hard you play."},
    {"Luhet një herë kur heq gishtin nga nota. Kur tingulli është Mono, luhet vetëm te nota e fundit.",
     "Plays once when you lift your finger from the note. When the sound is Mono, it plays only on the last "
     "note."},
    {"Zgjidh multisample...", "Choose a multisample..."},
    {"Biblioteka, Sampler-i ose tingujt USER të setit (KMP)",
     "The library, the Sampler or the set's USER sounds (KMP)"},
    {"Sampler i ri nga WAV ose KMP", "New sampler from WAV or KMP"},
    {"Arpexhator", "Arpeggiator"},
    {"Oktavat", "Octaves"},
    {"Gjatësia e notës", "Note length"},
    {"Ky OSC luan si arpexhator me notat që mban, me tempon e Delay-t (Mikseri › Master FX). OSC-të e tjera "
     "tingëllojnë normalisht.",
     "This OSC plays as an arpeggiator over the notes you hold, at the Delay's tempo (Mixer › Master FX). The "
     "other OSCs sound as usual."},
    {"Dinamika e tastit: Velocity dhe Aftertouch", "Key dynamics: Velocity and Aftertouch"},
    {"Vel → Filtër", "Vel → Filter"},
    {"Vel → Attack", "Vel → Attack"},
    {"AT → Volum", "AT → Volume"},
    {"AT → Filtër", "AT → Filter"},
    {"AT → Vibrato", "AT → Vibrato"},
    {"AT → Pitch", "AT → Pitch"},
    {"Aftertouch vjen nga tastiera MIDI (Channel ose Poly Pressure). Me Vel → Filtër nota e butë del më e errët; "
     "me Vel → Attack goditja e fortë nis më shpejt.",
     "Aftertouch comes from the MIDI keyboard (Channel or Poly Pressure). With Vel → Filter a soft note comes out "
     "darker; with Vel → Attack a hard strike starts sooner."},
    {"Zarf i vet (Amplitude)", "Own envelope (Amplitude)"},
    {"FX i OSC", "OSC FX"},
    {"EQ i OSC", "OSC EQ"},
    {"Dërgim te Master FX", "Send to Master FX"},
    {"Forma", "Shape"},
    {"Ngjyra", "Colour"},
    {"OSHILATORË", "OSCILLATORS"},
    {"nga 1 deri në 12", "from 1 to 12"},
    {"4 OSHILATORË TË DEDIKUAR", "4 DEDICATED OSCILLATORS"},
    {"Mid Hz", "Mid Hz"},
    {"gjysmëton", "semitone"},
    {"ton", "tone"},
    {"Zero", "Zero"},
    {"Semi", "Semi"},
    // Sound designer: the filter and envelope tab, unison and breath noise
    {"FILTRI", "FILTER"},
    {"Zarfi i filtrit", "Filter envelope"},
    {"Zarf i veçantë për filtrin", "Separate envelope for the filter"},
    {"ZARFI (ADSR)", "ENVELOPE (ADSR)"},
    {"Oshilatorët pa \"Zarf i vet\" ndjekin këtë zarf.", "Oscillators without \"Own envelope\" follow this envelope."},
    {"UNISON DHE ZHURMA", "UNISON AND NOISE"},
    {"Zëra", "Voices"},
    {"Fryma", "Breath"},
    {"Ngjyra e frymës", "Breath colour"},
    {"Key Track", "Key Track"},
    {"Detune", "Detune"},
    {"Spread", "Spread"},
    // Tone Generator: the export asks for its folder
    {"Ku të eksportohet tingulli (.sf2)?", "Where should the tone (.sf2) be exported?"},
};

} // namespace

std::span<const EnglishRow> toneGeneratorRows()
{
    return rows;
}

} // namespace brovane::shell::english
