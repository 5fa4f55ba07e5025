#include "app/style_ops/pattern_write.h"

#include "app/formats/style_edit.h"
#include "app/style_ops/chord_variations.h"

#include <stdexcept>
#include <string>

namespace brovane::style_ops {

formats::KorfItem writePattern(const formats::KorfItem& style, int element, int cv, int track, int number,
                               int occurrence, const formats::PatternData& data)
{
    return formats::editStyleVerified(style,
                                      [&](formats::StyleContent& content) {
                                          formats::ChordVariation& variation = chordVariationAt(content, element, cv);
                                          formats::TrackPatternRef* target = nullptr;
                                          int seen = 0;
                                          for (formats::TrackPatternRef& ref : variation.refs) {
                                              if (ref.track != track || ref.poolIndex != number)
                                                  continue;
                                              if (seen++ == occurrence || !target)
                                                  target = &ref;
                                              if (seen > occurrence)
                                                  break;
                                          }
                                          if (!target || target->poolIndex < 1 ||
                                              target->poolIndex > static_cast<int>(content.patternPool.size()))
                                              throw std::invalid_argument("Pattern-i " + std::to_string(number) +
                                                                          " s'përdoret më te ky track.");
                                          const formats::TrackPattern& old =
                                              content.patternPool[static_cast<std::size_t>(target->poolIndex - 1)];
                                          if (old.data.length != data.length)
                                              throw std::invalid_argument("Gjatësia e pattern-it nuk ndryshohet");
                                          unsharedPattern(content, *target).setEvents(data);
                                      })
        .item;
}

} // namespace brovane::style_ops
