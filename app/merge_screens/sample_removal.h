// Removing chosen samples from the files of a set: the sample rows of its .PCM banks, the rows of its multisample file
// and every layer of a USER Drum Kit that plays a drum sample made of them. Nothing is written: the result is the
// changed files, which the page stages as one step.
#pragma once

#include "app/formats/bytes.h"
#include "app/merge/resource_index.h"
#include "app/merge/sound_usage_graph.h"

#include <map>
#include <optional>
#include <set>
#include <string>

namespace brovane::merge_screens {

// Relative path -> new bytes of every file that changes when the samples with these ids (lower-case hex) go. A drum
// sample that plays a chosen sample leaves the multisample file, and the Drum Kit layers that named it are cleared;
// multisamples stay, their zones of a removed sample then play none. A file the index cannot read is left alone; a
// file that does not parse throws its KorgFormatException before anything is returned.
std::map<std::string, formats::SharedBytes> removeSamples(const merge::ResourceIndex& index,
                                                          const std::set<std::string>& chosen);

// The bank with one Sound's data replaced: compressed again when it was stored compressed, the directory kept in its
// form. KorgFormatException when the bank does not hold that Sound.
formats::ByteVector replaceSoundEntryData(const formats::SharedBytes& bank, const formats::SoundEntry& sound,
                                          formats::ByteView data);

} // namespace brovane::merge_screens
