// The style fixture builders of testing/ under short names, for the formats tests that build styles.
#pragma once

#include "testing/style_fixtures.h"

namespace brovane::formats {

using testing::FixtureChordVariation;
using testing::FixtureElement;
using testing::FixturePattern;
using testing::styleControl;
using testing::StyleFixture;
using testing::styleMeta;
using testing::styleNoteOff;
using testing::styleNoteOn;

} // namespace brovane::formats
