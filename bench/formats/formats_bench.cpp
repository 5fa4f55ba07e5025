// Benchmarks of the keyboard formats, each reported as a ratio against a baseline timed in the same iterations:
// - decodeOc31 and encodeOc31 throughput against memcpy of the same (decoded) bytes into a buffer kept between
//   runs, and decodeOc31 also against copying them into a fresh buffer (what a decoder has to hand back);
//   with the encoded size;
// - readKorfContainer of a 200 MB bank against reading the file into memory;
// - findDrumKitLayout of a 64 KB Drum Kit whose layer table lies last, after runs of zero bytes as in the kits the
//   keyboard writes, against one FNV-1a pass over the same bytes (the search runs after every layer edit).

#include "app/formats/hashing.h"
#include "app/formats/korf_container.h"
#include "app/formats/korg_format_exception.h"
#include "app/formats/oc31.h"
#include "app/formats/sound_layout.h"

#include "testing/drum_kit_table.h"
#include "testing/korf_builder.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace bf = brovane::formats;
// The time this thread has run: the baseline and the measured code are both timed on it, so that other work on the
// machine does not tilt the ratio.
struct Clock {
    using time_point = double;
    // Reads the CPU clock of the calling thread, user and kernel time together. Time spent
    // blocked, for instance on a disk, does not advance it, and neither does work handed to
    // another thread, so it suits code that runs wholly on the benchmark's own thread.
    static double now()
    {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
    }
};

// Differences of Clock::now() are already plain doubles in seconds, so nothing is left to convert.
double seconds(double d)
{
    return d;
}

// Payloads the encoder and decoder work on.
std::vector<bf::ByteVector> keyboardPayloads()
{
    // Stays empty when the corpus folder is absent; the benchmarks then skip this input with an
    // error instead of dividing by zero times.
    std::vector<bf::ByteVector> out;
    const fs::path root = fs::path(BROVANE_CORPUS_DIR) / "korg-pa";
    if (!fs::is_directory(root)) {
        return out;
    }
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (!e.is_regular_file()) {
            continue;
        }
        // A file that does not parse as a container is passed over and the walk goes on. Payloads
        // already taken from it stay in the result, and exceptions of other types leave the
        // function.
        try {
            const auto listing = bf::readKorfListing(bf::readFileBytes(e.path()));
            for (const auto& entry : listing.entries) {
                if (bf::isCompressedKorfEntry(entry)) {
                    out.push_back(bf::chunkPayload(entry));
                }
            }
        }
        catch (const bf::KorgFormatException&) {
        }
    }
    return out;
}

bf::ByteVector audioLike(std::size_t bytes)
{
    std::mt19937 rng(1);
    std::normal_distribution<double> noise(0.0, 30.0);
    bf::ByteVector out;
    out.reserve(bytes);
    for (std::size_t i = 0; out.size() < bytes; ++i) {
        const double t = static_cast<double>(i) / 44100.0;
        const auto s = static_cast<std::int16_t>(std::lround(9000 * std::sin(2 * M_PI * 220 * t) + noise(rng)));
        // High byte first. The cast to unsigned makes the shift work on the bit pattern: -2 is
        // 0xFFFE and gives 0xFF, then 0xFE.
        out.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(s) >> 8));
        out.push_back(static_cast<std::uint8_t>(s));
    }
    return out;
}

// Takes the low eight bits of each generator value; the fixed seed keeps the input equal from run
// to run.
bf::ByteVector randomBytes(std::size_t n)
{
    std::mt19937 rng(2);
    bf::ByteVector out(n);
    for (auto& b : out) {
        b = static_cast<std::uint8_t>(rng());
    }
    return out;
}

// Appends whole periods until n is reached, then cuts the excess: 4194304 bytes at a period of
// 4410 take 952 copies, 4198320 bytes, before the cut. The period must not be 0, or the vector
// would stop growing and the while loop would not end.
bf::ByteVector loop(std::size_t n, std::size_t period)
{
    const bf::ByteVector one = randomBytes(period);
    bf::ByteVector out;
    while (out.size() < n) {
        out.insert(out.end(), one.begin(), one.end());
    }
    out.resize(n);
    return out;
}

// The index is the benchmark's argument and also selects the label in kInputNames, so the cases
// and that array must keep the same order. The default branch serves index 5.
std::vector<bf::ByteVector> inputs(int which)
{
    constexpr std::size_t kSize = 4 << 20;
    switch (which) {
    case 0:
        return keyboardPayloads();
    case 1:
        return {brovane::testing::patternedPayload(kSize, 3)};
    case 2:
        return {audioLike(kSize)};
    case 3:
        return {bf::ByteVector(kSize, 0)};
    case 4:
        return {loop(kSize, 4410)};
    default:
        return {randomBytes(kSize)};
    }
}

const char* const kInputNames[] = {"keyboard payloads", "patterned", "audio", "silence", "loop", "random"};

void BM_Oc31Decode(benchmark::State& state)
{
    const auto payloads = inputs(static_cast<int>(state.range(0)));
    if (payloads.empty()) {
        state.SkipWithError("no input (keyboard corpus missing)");
        return;
    }
    // Encoding happens here, ahead of the timed loop, so the decoder's figures hold none of the
    // encoder's cost.
    std::vector<bf::ByteVector> blocks;
    std::size_t total = 0;
    std::size_t largest = 0;
    for (const auto& p : payloads) {
        blocks.push_back(bf::encodeOc31(p));
        total += p.size();
        largest = std::max(largest, p.size());
    }
    // Sized for the largest payload, so that the memcpy of any of them fits without allocating
    // inside the timed part.
    bf::ByteVector target(largest);
    double memcpyTime = 0;
    double copyTime = 0;
    double decodeTime = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (const auto& p : payloads) {
            std::memcpy(target.data(), p.data(), p.size());
            // These two calls make the compiler treat the copied bytes as used; without them it
            // could drop the memcpy and leave a baseline of almost nothing.
            benchmark::DoNotOptimize(target.data());
            benchmark::ClobberMemory();
        }
        const auto t1 = Clock::now();
        for (const auto& p : payloads) {
            bf::ByteVector copy(p.begin(), p.end()); // a fresh buffer, as the decoder must give
            benchmark::DoNotOptimize(copy.data());
        }
        const auto t2 = Clock::now();
        for (const auto& b : blocks) {
            // The result is freed at the end of each turn, as the fresh copy above is, so both
            // timings include allocation and release.
            auto out = bf::decodeOc31(b);
            benchmark::DoNotOptimize(out.data());
        }
        const auto t3 = Clock::now();
        memcpyTime += seconds(t1 - t0);
        copyTime += seconds(t2 - t1);
        decodeTime += seconds(t3 - t2);
    }
    const double bytes = static_cast<double>(total) * static_cast<double>(state.iterations());
    state.SetLabel(kInputNames[state.range(0)]);
    // The library divides these bytes by its own time for the loop, which spans all three passes.
    // The decoder's own throughput is decode_GBps.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * total));
    state.counters["memcpy_GBps"] = bytes / memcpyTime / 1e9;
    state.counters["decode_GBps"] = bytes / decodeTime / 1e9;
    // Baseline time over decoder time, so higher is better: 0.5 means that decoding takes twice as
    // long as the memcpy.
    state.counters["decode_vs_memcpy"] = memcpyTime / decodeTime;
    state.counters["decode_vs_fresh_copy"] = copyTime / decodeTime;
}

void BM_Oc31Encode(benchmark::State& state)
{
    const auto payloads = inputs(static_cast<int>(state.range(0)));
    if (payloads.empty()) {
        state.SkipWithError("no input (keyboard corpus missing)");
        return;
    }
    std::size_t total = 0;
    std::size_t largest = 0;
    for (const auto& p : payloads) {
        total += p.size();
        largest = std::max(largest, p.size());
    }
    bf::ByteVector target(largest);
    double memcpyTime = 0;
    double encodeTime = 0;
    std::size_t encoded = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (const auto& p : payloads) {
            std::memcpy(target.data(), p.data(), p.size());
            benchmark::DoNotOptimize(target.data());
            benchmark::ClobberMemory();
        }
        const auto t1 = Clock::now();
        // Reset per iteration, so that it ends as the encoded size of one pass and can be set
        // against total, which also counts the payloads once.
        encoded = 0;
        for (const auto& p : payloads) {
            auto block = bf::encodeOc31(p);
            encoded += block.size();
            benchmark::DoNotOptimize(block.data());
        }
        const auto t2 = Clock::now();
        memcpyTime += seconds(t1 - t0);
        encodeTime += seconds(t2 - t1);
    }
    state.SetLabel(kInputNames[state.range(0)]);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * total));
    state.counters["encode_vs_memcpy"] = memcpyTime / encodeTime;
    // Encoded bytes per hundred input bytes: 1 MiB from 4 MiB gives 25, and a value above 100
    // means the block grew.
    state.counters["size_pct"] = 100.0 * static_cast<double>(encoded) / static_cast<double>(total);
}

// A long-directory sample bank of about 200 MB: 400 raw sample chunks of 500 kB, written once per run.
class BigBank {
  public:
    BigBank()
    {
        // The process id keeps two runs at the same time from sharing, and deleting, one folder.
        m_dir = fs::temp_directory_path() / ("brovane-formats-bench-" + std::to_string(::getpid()));
        fs::create_directories(m_dir);
        m_path = m_dir / "RAM01.PCM";
        brovane::testing::KorfBankBuilder b(brovane::testing::KorfBankBuilder::Form::Long);
        const bf::ByteVector body = audioLike(500 * 1000);
        for (int i = 0; i < 400; ++i) {
            // All chunks carry the same body; the names differ, while the last number wraps at
            // 128, so samples 0, 128, 256 and 384 share it.
            b.add({"Sample " + std::to_string(i), 6, 0, static_cast<std::uint8_t>(i % 128)}, 0x1200, body, false, 0x18);
        }
        const auto bytes = b.build();
        bf::writeFileBytes(m_path, bytes);
    }
    ~BigBank()
    {
        // The overload with an error code reports a failed removal without throwing, since an
        // exception leaving a destructor would end the program.
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }
    const fs::path& path() const { return m_path; }

  private:
    fs::path m_dir;
    fs::path m_path;
};

void BM_ReadKorfContainer200MB(benchmark::State& state)
{
    // Built on the first call and kept until exit, because the library may call this function
    // several times while it settles the iteration count.
    static const BigBank bank;
    double readTime = 0;
    double parseTime = 0;
    std::size_t size = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const bf::SharedBytes bytes = bf::readFileBytes(bank.path()); // from the page cache after the first run
        const auto t1 = Clock::now();
        const bf::KorfContainer container = bf::readKorfContainer(bytes);
        // Both objects are still alive here, so releasing them falls outside the two measured
        // spans.
        const auto t2 = Clock::now();
        benchmark::DoNotOptimize(container.items.data());
        size = bytes.size();
        readTime += seconds(t1 - t0);
        parseTime += seconds(t2 - t1);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
    state.counters["file_MB"] = static_cast<double>(size) / 1e6;
    state.counters["read_ms"] = 1000 * readTime / static_cast<double>(state.iterations());
    state.counters["parse_ms"] = 1000 * parseTime / static_cast<double>(state.iterations());
    state.counters["parse_pct_of_read"] = 100 * parseTime / readTime;
}

} // namespace

void BM_FindDrumKitLayout64KB(benchmark::State& state)
{
    const bf::ByteVector table = brovane::testing::drumKitTable(20, 20, {{36, {40, 90, 127}}});
    const std::size_t size = 64 * 1024;
    // Zero runs with a few scattered bytes in front, then the table at the end.
    bf::ByteVector kit(size - table.size(), 0);
    // Index 0 yields 0 and index 97 yields 3007, stored as 191, so the zero runs between the
    // scattered bytes are at most a few hundred bytes long.
    for (std::size_t i = 0; i < kit.size(); i += 97)
        kit[i] = static_cast<std::uint8_t>(i * 31);
    // The filler was shortened by the table's size, so the kit is exactly 65536 bytes. This needs
    // a table no larger than that, or the unsigned subtraction would wrap.
    kit.insert(kit.end(), table.begin(), table.end());
    double findTime = 0;
    double hashTime = 0;
    std::int64_t sink = 0;
    for (auto _ : state) {
        const double t0 = Clock::now();
        // Summing the hashes into a value that is used after the loop keeps the compiler from
        // discarding the baseline.
        sink += bf::fnv1a64(bf::ByteView(kit));
        const double t1 = Clock::now();
        const auto layout = bf::findDrumKitLayout(kit);
        const double t2 = Clock::now();
        if (!layout)
            state.SkipWithError("the table was not found");
        benchmark::DoNotOptimize(layout);
        hashTime += t1 - t0;
        findTime += t2 - t1;
    }
    benchmark::DoNotOptimize(sink);
    state.counters["find_us"] = 1e6 * findTime / static_cast<double>(state.iterations());
    // Search time over hash time, the other way round from the codec ratios: here lower is better,
    // and 2 means the cost of two hash passes.
    state.counters["find_vs_fnv1a"] = findTime / hashTime;
}

// DenseRange includes both ends, giving the six indices that inputs() and kInputNames cover.
BENCHMARK(BM_Oc31Decode)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Oc31Encode)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindDrumKitLayout64KB)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadKorfContainer200MB)->Unit(benchmark::kMillisecond)->MinTime(2.0);
