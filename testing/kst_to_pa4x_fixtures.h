// Pa5X styles that show how a style is poured into a Pa4X template: chord types naming seven variations, CountIn
// before Intro3, no tempo, a set-up bar before the music, Sounds and expressions in and out of range.
#pragma once

#include "testing/pa5x_kst_fixture.h"

#include <string>
#include <utility>
#include <vector>

namespace brovane::testing {

// kstClipDescription with the Pattern element naming the type word (Drum, Bass, Accompaniment, Guitar or another).
std::string kstClipDescriptionOfType(const std::string& type,
                                     const std::vector<std::pair<std::string, int>>& chordTable,
                                     const std::vector<std::pair<std::string, std::string>>& cvChords = {});

// `count` variations of one 4/4 bar from tick `from` (in the file's division): variation v plays key 60 + v, four
// notes a beat apart.
std::vector<std::vector<KstFixtureNote>> beatVariations(int count, std::int64_t from = 0);

// Var1 and Intro1, each one Acc1 clip with seven variations; Maj .. Maj7sus4 name variations 1..7 in order, the other
// chord types play variation 1.
KstStyleSpec sevenCombinationsStyle();
// No tempo; CountIn (4/4) then Intro3 (3/4), both with Drum notes, an element no Pa4X element matches ("Mystery"),
// one whose clip has no notes ("Unheard") and Var2 in 3/4.
KstStyleSpec countInAndIntro3Style();
// Tempo 132; Var1 whose Bass (Sound 121/66/5, expression 77, 384 per quarter) and Drum (120/64/9, expression 200,
// 480 per quarter) clips start their notes in the second bar of three.
KstStyleSpec setUpBarStyle();

} // namespace brovane::testing
