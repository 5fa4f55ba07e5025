#include "app/shell/app_modes.h"

#include "platform/system.h"

#include <atomic>
#include <cstdint>

namespace brovane::shell {

namespace {
std::atomic<bool> bridgeFlag{false};
std::atomic<bool> synthFlag{false};
} // namespace

LaunchOptions parseArguments(const std::vector<std::string>& args)
{
    LaunchOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--selftest") {
            if (args.size() - i > 3) {
                options.selfTest = true;
                options.setA = args[i + 1];
                options.setB = args[i + 2];
                options.reportFile = args[i + 3];
                i += 3;
            }
            else {
                options.selfTestUsage = true;
            }
        }
        else if (arg == "--bridge") {
            options.bridgeMode = true;
        }
        else if (arg == "--synth") {
            options.synthMode = true;
            options.bridgeMode = true;
        }
    }
    if (options.selfTest) {
        for (const std::string* a : {&options.setA, &options.setB, &options.reportFile})
            if (a->empty())
                options.selfTestUsage = true;
        if (options.selfTestUsage)
            options.selfTest = false;
    }
    return options;
}

std::string utf8OrEmpty(std::string_view bytes)
{
    std::size_t i = 0;
    const std::size_t n = bytes.size();
    while (i < n) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        std::size_t extra;
        std::uint32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        }
        if ((c & 0xE0) == 0xC0) {
            extra = 1;
            cp = c & 0x1F;
        }
        else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            cp = c & 0x0F;
        }
        else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            cp = c & 0x07;
        }
        else {
            return {};
        }
        if (extra >= n - i)
            return {};
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto cc = static_cast<unsigned char>(bytes[i + k]);
            if ((cc & 0xC0) != 0x80)
                return {};
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        static constexpr std::uint32_t minimum[] = {0, 0x80, 0x800, 0x10000};
        if (cp < minimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return {};
        i += extra + 1;
    }
    return std::string(bytes);
}

void setLaunchModes(const LaunchOptions& options)
{
    bridgeFlag = options.bridgeMode;
    synthFlag = options.synthMode;
}

bool bridgeMode()
{
    return bridgeFlag;
}
bool synthMode()
{
    return synthFlag;
}

LaunchModes launchModes()
{
    return {bridgeFlag, synthFlag};
}

bool testModeEnabled()
{
    const auto value = platform::environmentVariable("BROVANE_TEST_MODE");
    return value && !value->empty();
}

} // namespace brovane::shell
