// The built-in factory sound catalogue: one row per line, "model;category;name;msb;lsb;program". It lists the
// General MIDI sounds and kits that both models answer at their GM addresses; other factory addresses are not
// listed, and screens show them by number.
#include "app/formats/factory_sounds.h"

namespace brovane::formats {

// Gives a view of a string literal, which lives as long as the program, so callers may keep the
// view or parts of it without copying. The text holds a Pa4X block followed by a Pa5X block with
// the same 137 sounds and kits: 128 sounds at MSB 121 with programs 0 to 127, then 9 drum kits at
// MSB 120. Programs count from 0, and the kits leave gaps between theirs (0, 8, 16, 24, 25, 32,
// 40, 48, 56). A sound changed for both models has to be edited in both blocks.
std::string_view factorySoundCatalogueText()
{
    // The raw string keeps its line breaks as written, so each source line is one row and must
    // start at the first column; indentation would become part of the model name. The first row
    // follows the opening parenthesis directly and the last has no line break after it, so the
    // text has no blank rows. Names may contain parentheses, but a closing one followed by a
    // double quote would end the literal, and a semicolon would add a field to the row. Program 0
    // occurs under both MSB values, for Acoustic Grand Piano and Standard Kit, so a program number
    // alone does not identify a row.
    return R"(Pa4X;GM/Piano;Acoustic Grand Piano;121;0;0
Pa4X;GM/Piano;Bright Acoustic Piano;121;0;1
Pa4X;GM/Piano;Electric Grand Piano;121;0;2
Pa4X;GM/Piano;Honky-tonk Piano;121;0;3
Pa4X;GM/Piano;Electric Piano 1;121;0;4
Pa4X;GM/Piano;Electric Piano 2;121;0;5
Pa4X;GM/Piano;Harpsichord;121;0;6
Pa4X;GM/Piano;Clavi;121;0;7
Pa4X;GM/Chromatic Percussion;Celesta;121;0;8
Pa4X;GM/Chromatic Percussion;Glockenspiel;121;0;9
Pa4X;GM/Chromatic Percussion;Music Box;121;0;10
Pa4X;GM/Chromatic Percussion;Vibraphone;121;0;11
Pa4X;GM/Chromatic Percussion;Marimba;121;0;12
Pa4X;GM/Chromatic Percussion;Xylophone;121;0;13
Pa4X;GM/Chromatic Percussion;Tubular Bells;121;0;14
Pa4X;GM/Chromatic Percussion;Dulcimer;121;0;15
Pa4X;GM/Organ;Drawbar Organ;121;0;16
Pa4X;GM/Organ;Percussive Organ;121;0;17
Pa4X;GM/Organ;Rock Organ;121;0;18
Pa4X;GM/Organ;Church Organ;121;0;19
Pa4X;GM/Organ;Reed Organ;121;0;20
Pa4X;GM/Organ;Accordion;121;0;21
Pa4X;GM/Organ;Harmonica;121;0;22
Pa4X;GM/Organ;Tango Accordion;121;0;23
Pa4X;GM/Guitar;Acoustic Guitar (nylon);121;0;24
Pa4X;GM/Guitar;Acoustic Guitar (steel);121;0;25
Pa4X;GM/Guitar;Electric Guitar (jazz);121;0;26
Pa4X;GM/Guitar;Electric Guitar (clean);121;0;27
Pa4X;GM/Guitar;Electric Guitar (muted);121;0;28
Pa4X;GM/Guitar;Overdriven Guitar;121;0;29
Pa4X;GM/Guitar;Distortion Guitar;121;0;30
Pa4X;GM/Guitar;Guitar Harmonics;121;0;31
Pa4X;GM/Bass;Acoustic Bass;121;0;32
Pa4X;GM/Bass;Electric Bass (finger);121;0;33
Pa4X;GM/Bass;Electric Bass (pick);121;0;34
Pa4X;GM/Bass;Fretless Bass;121;0;35
Pa4X;GM/Bass;Slap Bass 1;121;0;36
Pa4X;GM/Bass;Slap Bass 2;121;0;37
Pa4X;GM/Bass;Synth Bass 1;121;0;38
Pa4X;GM/Bass;Synth Bass 2;121;0;39
Pa4X;GM/Strings;Violin;121;0;40
Pa4X;GM/Strings;Viola;121;0;41
Pa4X;GM/Strings;Cello;121;0;42
Pa4X;GM/Strings;Contrabass;121;0;43
Pa4X;GM/Strings;Tremolo Strings;121;0;44
Pa4X;GM/Strings;Pizzicato Strings;121;0;45
Pa4X;GM/Strings;Orchestral Harp;121;0;46
Pa4X;GM/Strings;Timpani;121;0;47
Pa4X;GM/Ensemble;String Ensemble 1;121;0;48
Pa4X;GM/Ensemble;String Ensemble 2;121;0;49
Pa4X;GM/Ensemble;Synth Strings 1;121;0;50
Pa4X;GM/Ensemble;Synth Strings 2;121;0;51
Pa4X;GM/Ensemble;Choir Aahs;121;0;52
Pa4X;GM/Ensemble;Voice Oohs;121;0;53
Pa4X;GM/Ensemble;Synth Voice;121;0;54
Pa4X;GM/Ensemble;Orchestra Hit;121;0;55
Pa4X;GM/Brass;Trumpet;121;0;56
Pa4X;GM/Brass;Trombone;121;0;57
Pa4X;GM/Brass;Tuba;121;0;58
Pa4X;GM/Brass;Muted Trumpet;121;0;59
Pa4X;GM/Brass;French Horn;121;0;60
Pa4X;GM/Brass;Brass Section;121;0;61
Pa4X;GM/Brass;Synth Brass 1;121;0;62
Pa4X;GM/Brass;Synth Brass 2;121;0;63
Pa4X;GM/Reed;Soprano Sax;121;0;64
Pa4X;GM/Reed;Alto Sax;121;0;65
Pa4X;GM/Reed;Tenor Sax;121;0;66
Pa4X;GM/Reed;Baritone Sax;121;0;67
Pa4X;GM/Reed;Oboe;121;0;68
Pa4X;GM/Reed;English Horn;121;0;69
Pa4X;GM/Reed;Bassoon;121;0;70
Pa4X;GM/Reed;Clarinet;121;0;71
Pa4X;GM/Pipe;Piccolo;121;0;72
Pa4X;GM/Pipe;Flute;121;0;73
Pa4X;GM/Pipe;Recorder;121;0;74
Pa4X;GM/Pipe;Pan Flute;121;0;75
Pa4X;GM/Pipe;Blown Bottle;121;0;76
Pa4X;GM/Pipe;Shakuhachi;121;0;77
Pa4X;GM/Pipe;Whistle;121;0;78
Pa4X;GM/Pipe;Ocarina;121;0;79
Pa4X;GM/Synth Lead;Lead 1 (square);121;0;80
Pa4X;GM/Synth Lead;Lead 2 (sawtooth);121;0;81
Pa4X;GM/Synth Lead;Lead 3 (calliope);121;0;82
Pa4X;GM/Synth Lead;Lead 4 (chiff);121;0;83
Pa4X;GM/Synth Lead;Lead 5 (charang);121;0;84
Pa4X;GM/Synth Lead;Lead 6 (voice);121;0;85
Pa4X;GM/Synth Lead;Lead 7 (fifths);121;0;86
Pa4X;GM/Synth Lead;Lead 8 (bass + lead);121;0;87
Pa4X;GM/Synth Pad;Pad 1 (new age);121;0;88
Pa4X;GM/Synth Pad;Pad 2 (warm);121;0;89
Pa4X;GM/Synth Pad;Pad 3 (polysynth);121;0;90
Pa4X;GM/Synth Pad;Pad 4 (choir);121;0;91
Pa4X;GM/Synth Pad;Pad 5 (bowed);121;0;92
Pa4X;GM/Synth Pad;Pad 6 (metallic);121;0;93
Pa4X;GM/Synth Pad;Pad 7 (halo);121;0;94
Pa4X;GM/Synth Pad;Pad 8 (sweep);121;0;95
Pa4X;GM/Synth Effects;FX 1 (rain);121;0;96
Pa4X;GM/Synth Effects;FX 2 (soundtrack);121;0;97
Pa4X;GM/Synth Effects;FX 3 (crystal);121;0;98
Pa4X;GM/Synth Effects;FX 4 (atmosphere);121;0;99
Pa4X;GM/Synth Effects;FX 5 (brightness);121;0;100
Pa4X;GM/Synth Effects;FX 6 (goblins);121;0;101
Pa4X;GM/Synth Effects;FX 7 (echoes);121;0;102
Pa4X;GM/Synth Effects;FX 8 (sci-fi);121;0;103
Pa4X;GM/Ethnic;Sitar;121;0;104
Pa4X;GM/Ethnic;Banjo;121;0;105
Pa4X;GM/Ethnic;Shamisen;121;0;106
Pa4X;GM/Ethnic;Koto;121;0;107
Pa4X;GM/Ethnic;Kalimba;121;0;108
Pa4X;GM/Ethnic;Bag pipe;121;0;109
Pa4X;GM/Ethnic;Fiddle;121;0;110
Pa4X;GM/Ethnic;Shanai;121;0;111
Pa4X;GM/Percussive;Tinkle Bell;121;0;112
Pa4X;GM/Percussive;Agogo;121;0;113
Pa4X;GM/Percussive;Steel Drums;121;0;114
Pa4X;GM/Percussive;Woodblock;121;0;115
Pa4X;GM/Percussive;Taiko Drum;121;0;116
Pa4X;GM/Percussive;Melodic Tom;121;0;117
Pa4X;GM/Percussive;Synth Drum;121;0;118
Pa4X;GM/Percussive;Reverse Cymbal;121;0;119
Pa4X;GM/Sound Effects;Guitar Fret Noise;121;0;120
Pa4X;GM/Sound Effects;Breath Noise;121;0;121
Pa4X;GM/Sound Effects;Seashore;121;0;122
Pa4X;GM/Sound Effects;Bird Tweet;121;0;123
Pa4X;GM/Sound Effects;Telephone Ring;121;0;124
Pa4X;GM/Sound Effects;Helicopter;121;0;125
Pa4X;GM/Sound Effects;Applause;121;0;126
Pa4X;GM/Sound Effects;Gunshot;121;0;127
Pa4X;GM/Drum;Standard Kit;120;0;0
Pa4X;GM/Drum;Room Kit;120;0;8
Pa4X;GM/Drum;Power Kit;120;0;16
Pa4X;GM/Drum;Electronic Kit;120;0;24
Pa4X;GM/Drum;TR-808 Kit;120;0;25
Pa4X;GM/Drum;Jazz Kit;120;0;32
Pa4X;GM/Drum;Brush Kit;120;0;40
Pa4X;GM/Drum;Orchestra Kit;120;0;48
Pa4X;GM/Drum;SFX Kit;120;0;56
Pa5X;GM/Piano;Acoustic Grand Piano;121;0;0
Pa5X;GM/Piano;Bright Acoustic Piano;121;0;1
Pa5X;GM/Piano;Electric Grand Piano;121;0;2
Pa5X;GM/Piano;Honky-tonk Piano;121;0;3
Pa5X;GM/Piano;Electric Piano 1;121;0;4
Pa5X;GM/Piano;Electric Piano 2;121;0;5
Pa5X;GM/Piano;Harpsichord;121;0;6
Pa5X;GM/Piano;Clavi;121;0;7
Pa5X;GM/Chromatic Percussion;Celesta;121;0;8
Pa5X;GM/Chromatic Percussion;Glockenspiel;121;0;9
Pa5X;GM/Chromatic Percussion;Music Box;121;0;10
Pa5X;GM/Chromatic Percussion;Vibraphone;121;0;11
Pa5X;GM/Chromatic Percussion;Marimba;121;0;12
Pa5X;GM/Chromatic Percussion;Xylophone;121;0;13
Pa5X;GM/Chromatic Percussion;Tubular Bells;121;0;14
Pa5X;GM/Chromatic Percussion;Dulcimer;121;0;15
Pa5X;GM/Organ;Drawbar Organ;121;0;16
Pa5X;GM/Organ;Percussive Organ;121;0;17
Pa5X;GM/Organ;Rock Organ;121;0;18
Pa5X;GM/Organ;Church Organ;121;0;19
Pa5X;GM/Organ;Reed Organ;121;0;20
Pa5X;GM/Organ;Accordion;121;0;21
Pa5X;GM/Organ;Harmonica;121;0;22
Pa5X;GM/Organ;Tango Accordion;121;0;23
Pa5X;GM/Guitar;Acoustic Guitar (nylon);121;0;24
Pa5X;GM/Guitar;Acoustic Guitar (steel);121;0;25
Pa5X;GM/Guitar;Electric Guitar (jazz);121;0;26
Pa5X;GM/Guitar;Electric Guitar (clean);121;0;27
Pa5X;GM/Guitar;Electric Guitar (muted);121;0;28
Pa5X;GM/Guitar;Overdriven Guitar;121;0;29
Pa5X;GM/Guitar;Distortion Guitar;121;0;30
Pa5X;GM/Guitar;Guitar Harmonics;121;0;31
Pa5X;GM/Bass;Acoustic Bass;121;0;32
Pa5X;GM/Bass;Electric Bass (finger);121;0;33
Pa5X;GM/Bass;Electric Bass (pick);121;0;34
Pa5X;GM/Bass;Fretless Bass;121;0;35
Pa5X;GM/Bass;Slap Bass 1;121;0;36
Pa5X;GM/Bass;Slap Bass 2;121;0;37
Pa5X;GM/Bass;Synth Bass 1;121;0;38
Pa5X;GM/Bass;Synth Bass 2;121;0;39
Pa5X;GM/Strings;Violin;121;0;40
Pa5X;GM/Strings;Viola;121;0;41
Pa5X;GM/Strings;Cello;121;0;42
Pa5X;GM/Strings;Contrabass;121;0;43
Pa5X;GM/Strings;Tremolo Strings;121;0;44
Pa5X;GM/Strings;Pizzicato Strings;121;0;45
Pa5X;GM/Strings;Orchestral Harp;121;0;46
Pa5X;GM/Strings;Timpani;121;0;47
Pa5X;GM/Ensemble;String Ensemble 1;121;0;48
Pa5X;GM/Ensemble;String Ensemble 2;121;0;49
Pa5X;GM/Ensemble;Synth Strings 1;121;0;50
Pa5X;GM/Ensemble;Synth Strings 2;121;0;51
Pa5X;GM/Ensemble;Choir Aahs;121;0;52
Pa5X;GM/Ensemble;Voice Oohs;121;0;53
Pa5X;GM/Ensemble;Synth Voice;121;0;54
Pa5X;GM/Ensemble;Orchestra Hit;121;0;55
Pa5X;GM/Brass;Trumpet;121;0;56
Pa5X;GM/Brass;Trombone;121;0;57
Pa5X;GM/Brass;Tuba;121;0;58
Pa5X;GM/Brass;Muted Trumpet;121;0;59
Pa5X;GM/Brass;French Horn;121;0;60
Pa5X;GM/Brass;Brass Section;121;0;61
Pa5X;GM/Brass;Synth Brass 1;121;0;62
Pa5X;GM/Brass;Synth Brass 2;121;0;63
Pa5X;GM/Reed;Soprano Sax;121;0;64
Pa5X;GM/Reed;Alto Sax;121;0;65
Pa5X;GM/Reed;Tenor Sax;121;0;66
Pa5X;GM/Reed;Baritone Sax;121;0;67
Pa5X;GM/Reed;Oboe;121;0;68
Pa5X;GM/Reed;English Horn;121;0;69
Pa5X;GM/Reed;Bassoon;121;0;70
Pa5X;GM/Reed;Clarinet;121;0;71
Pa5X;GM/Pipe;Piccolo;121;0;72
Pa5X;GM/Pipe;Flute;121;0;73
Pa5X;GM/Pipe;Recorder;121;0;74
Pa5X;GM/Pipe;Pan Flute;121;0;75
Pa5X;GM/Pipe;Blown Bottle;121;0;76
Pa5X;GM/Pipe;Shakuhachi;121;0;77
Pa5X;GM/Pipe;Whistle;121;0;78
Pa5X;GM/Pipe;Ocarina;121;0;79
Pa5X;GM/Synth Lead;Lead 1 (square);121;0;80
Pa5X;GM/Synth Lead;Lead 2 (sawtooth);121;0;81
Pa5X;GM/Synth Lead;Lead 3 (calliope);121;0;82
Pa5X;GM/Synth Lead;Lead 4 (chiff);121;0;83
Pa5X;GM/Synth Lead;Lead 5 (charang);121;0;84
Pa5X;GM/Synth Lead;Lead 6 (voice);121;0;85
Pa5X;GM/Synth Lead;Lead 7 (fifths);121;0;86
Pa5X;GM/Synth Lead;Lead 8 (bass + lead);121;0;87
Pa5X;GM/Synth Pad;Pad 1 (new age);121;0;88
Pa5X;GM/Synth Pad;Pad 2 (warm);121;0;89
Pa5X;GM/Synth Pad;Pad 3 (polysynth);121;0;90
Pa5X;GM/Synth Pad;Pad 4 (choir);121;0;91
Pa5X;GM/Synth Pad;Pad 5 (bowed);121;0;92
Pa5X;GM/Synth Pad;Pad 6 (metallic);121;0;93
Pa5X;GM/Synth Pad;Pad 7 (halo);121;0;94
Pa5X;GM/Synth Pad;Pad 8 (sweep);121;0;95
Pa5X;GM/Synth Effects;FX 1 (rain);121;0;96
Pa5X;GM/Synth Effects;FX 2 (soundtrack);121;0;97
Pa5X;GM/Synth Effects;FX 3 (crystal);121;0;98
Pa5X;GM/Synth Effects;FX 4 (atmosphere);121;0;99
Pa5X;GM/Synth Effects;FX 5 (brightness);121;0;100
Pa5X;GM/Synth Effects;FX 6 (goblins);121;0;101
Pa5X;GM/Synth Effects;FX 7 (echoes);121;0;102
Pa5X;GM/Synth Effects;FX 8 (sci-fi);121;0;103
Pa5X;GM/Ethnic;Sitar;121;0;104
Pa5X;GM/Ethnic;Banjo;121;0;105
Pa5X;GM/Ethnic;Shamisen;121;0;106
Pa5X;GM/Ethnic;Koto;121;0;107
Pa5X;GM/Ethnic;Kalimba;121;0;108
Pa5X;GM/Ethnic;Bag pipe;121;0;109
Pa5X;GM/Ethnic;Fiddle;121;0;110
Pa5X;GM/Ethnic;Shanai;121;0;111
Pa5X;GM/Percussive;Tinkle Bell;121;0;112
Pa5X;GM/Percussive;Agogo;121;0;113
Pa5X;GM/Percussive;Steel Drums;121;0;114
Pa5X;GM/Percussive;Woodblock;121;0;115
Pa5X;GM/Percussive;Taiko Drum;121;0;116
Pa5X;GM/Percussive;Melodic Tom;121;0;117
Pa5X;GM/Percussive;Synth Drum;121;0;118
Pa5X;GM/Percussive;Reverse Cymbal;121;0;119
Pa5X;GM/Sound Effects;Guitar Fret Noise;121;0;120
Pa5X;GM/Sound Effects;Breath Noise;121;0;121
Pa5X;GM/Sound Effects;Seashore;121;0;122
Pa5X;GM/Sound Effects;Bird Tweet;121;0;123
Pa5X;GM/Sound Effects;Telephone Ring;121;0;124
Pa5X;GM/Sound Effects;Helicopter;121;0;125
Pa5X;GM/Sound Effects;Applause;121;0;126
Pa5X;GM/Sound Effects;Gunshot;121;0;127
Pa5X;GM/Drum;Standard Kit;120;0;0
Pa5X;GM/Drum;Room Kit;120;0;8
Pa5X;GM/Drum;Power Kit;120;0;16
Pa5X;GM/Drum;Electronic Kit;120;0;24
Pa5X;GM/Drum;TR-808 Kit;120;0;25
Pa5X;GM/Drum;Jazz Kit;120;0;32
Pa5X;GM/Drum;Brush Kit;120;0;40
Pa5X;GM/Drum;Orchestra Kit;120;0;48
Pa5X;GM/Drum;SFX Kit;120;0;56)";
}

} // namespace brovane::formats
