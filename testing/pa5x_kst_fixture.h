// Pa5X set fixtures: style, pad and keyboard-set archives built node by node, and whole ".KST" folders with sound
// and sample banks beside them.
#pragma once

#include "app/formats/kst_archive.h"
#include "app/formats/midi_file.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace brovane::testing {

struct KstFixtureNote {
    std::int64_t tick = 0;
    int key = 60;
    int velocity = 100;
    std::int64_t length = 96;
};

// A clip MIDI the keyboard's way: track 0 holds the set-up (bank select, program, volume, expression), tracks 1..n
// the chord variations with their notes. Channel 0, the given division.
formats::MidiFile kstClipMidi(const std::vector<std::vector<KstFixtureNote>>& variations, int division = 384,
                              formats::SoundAddress sound = {121, 64, 5}, int volume = 90, int expression = 120);

struct KstClipSpec {
    std::string part = "Drum.pdc";
    std::optional<formats::MidiFile> midi; // none: the clip has no Main.mid
    std::string description;               // ClipDescription.xml; empty: the leaf is left out
};

struct KstElementSpec {
    std::string name = "Var1";
    int numerator = 4;
    int denominatorExponent = 2; // as stored: 2 is a quarter
    std::vector<KstClipSpec> clips;
};

struct KstStyleSpec {
    std::string name = "Fixture";
    std::optional<int> tempo = 120;
    std::vector<KstElementSpec> elements;
    std::string lineEnd = "\n";
};

// A clip description with a chord table (cv per chord type) and, when given, recorded chords per variation.
std::string kstClipDescription(const std::vector<std::pair<std::string, int>>& chordTable = {},
                               const std::vector<std::pair<std::string, std::string>>& cvChords = {},
                               std::optional<std::pair<int, int>> keyRange = std::nullopt);

formats::KstNode kstStyleTree(const KstStyleSpec& spec);
formats::ByteVector kstStyleArchive(const KstStyleSpec& spec);
// A style of every element the keyboard has, Drum and Bass clips each, notes in every variation.
KstStyleSpec typicalKstStyle(const std::string& name, int seed = 0);

formats::ByteVector kstPadArchive(const formats::MidiFile& midi);
formats::ByteVector kstKeyboardSetArchive(const std::string& name);

struct KstFolderSpec {
    std::vector<KstStyleSpec> styles;      // STYLE/User 01/000 Name.stg, 001 ..., 100 per bank folder
    std::vector<std::string> pads;         // PAD/User 01/<name>.pdc
    std::vector<std::string> keyboardSets; // KEYBOARDSET/User 01/<n> <name>.ksc
    bool soundBanks = true;                // SOUND/USER01.PCG, MULTISMP/RAM.KMP, PCM/RAM01.PCM
};

// Writes the folder (which must not exist yet) and returns the relative paths written, in writing order.
std::vector<std::string> writeKstFolder(const std::filesystem::path& folder, const KstFolderSpec& spec);

} // namespace brovane::testing
