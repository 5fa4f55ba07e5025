#include "app/convert/pa4x_sample_footprint.h"

namespace brovane::convert {

std::int64_t pa4xSampleFootprint(const formats::PcmSampleRef& sample)
{
    const std::int64_t frames = sample.frameCount();
    return sample.is16Bit() || sample.channelCount() == 2 ? frames * 2 : frames;
}

} // namespace brovane::convert
