// A 1 GB set of .PCM banks: listing every sample (headers only) against reading each file's first 4 KiB and each
// sample's head one after the other, from the page cache (/0) and from the disk (/1), and decoding all audio against
// copying the same bytes (the baselines of the same run).
#include "app/formats/korf_container.h"
#include "app/formats/pcm_bank.h"
#include "testing/pa4x_resource_fixtures.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace {

using namespace brovane;

constexpr int kBanks = 16;
constexpr int kSamplesPerBank = 64;
// 1 MiB of data per sample: 512 Ki frames of 16-bit audio, or 1 Mi frames of predictive codes.
constexpr std::uint32_t kDataBytes = 1u << 20;

struct SampleSet {
    std::filesystem::path folder;
    std::vector<std::filesystem::path> files;
    std::vector<std::vector<std::size_t>> chunkOffsets; // of each file's sample chunks
    std::vector<formats::SharedBytes> bodies;           // every sample's chunk body, held for the decoding benchmarks
    std::vector<formats::PredictorCoefficients> coefficients;
    std::uint64_t dataBytes = 0;

    SampleSet()
    {
        folder = std::filesystem::temp_directory_path() / ("brovane_bench_samples_" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        testing::FixtureResources resources;
        resources.layout = testing::ResourceLayout::Pa4X;
        std::uint32_t seed = 1;
        for (int bank = 0; bank < kBanks; ++bank) {
            resources.samples.clear();
            for (int s = 0; s < kSamplesPerBank; ++s) {
                testing::FixtureSample sample;
                sample.name = "S" + std::to_string(bank) + "_" + std::to_string(s);
                sample.id = testing::fixtureId(0x45, 0x2b, static_cast<std::uint32_t>(bank * kSamplesPerBank + s));
                sample.pcmBank = static_cast<std::uint8_t>(bank);
                sample.slot = static_cast<std::uint8_t>(s);
                // One sample in four compressed, as a set the keyboard compressed partly.
                sample.compressed = s % 4 == 3;
                if (sample.compressed) {
                    sample.codes.resize(kDataBytes);
                    for (auto& c : sample.codes) {
                        seed = seed * 1664525u + 1013904223u;
                        c = static_cast<std::uint8_t>((seed >> 24) % 32 - 16);
                    }
                    sample.c1 = 29000;
                    sample.c2 = -13000;
                }
                else {
                    sample.audio.resize(kDataBytes / 2);
                    for (auto& v : sample.audio) {
                        seed = seed * 1664525u + 1013904223u;
                        v = static_cast<std::int16_t>(seed >> 16);
                    }
                }
                resources.samples.push_back(std::move(sample));
            }
            const auto built = testing::pcmBank(resources, static_cast<std::uint8_t>(bank));
            files.push_back(folder / ("RAM" + std::string(bank < 9 ? "0" : "") + std::to_string(bank + 1) + ".PCM"));
            formats::writeFileBytes(files.back(), built.bytes);
            chunkOffsets.push_back(built.chunkOffsets);
            const formats::SharedBytes file(built.bytes);
            for (const auto& sample : formats::listPcmSamples(file, files.back().filename().string())) {
                bodies.push_back(formats::storedChunkPayload(sample.entry));
                coefficients.push_back({29000, -13000});
                dataBytes += bodies.back().size() - formats::pcmHeaderLength(bodies.back());
            }
        }
    }
    ~SampleSet() { std::filesystem::remove_all(folder); }
};

const SampleSet& sampleSet()
{
    static const SampleSet set;
    return set;
}

// With state.range(0), every round starts with the files out of the page cache (as after a reboot), so that each
// read waits on the disk.
void dropFromCache(benchmark::State& state, const std::vector<std::filesystem::path>& files)
{
    if (state.range(0) == 0)
        return;
    state.PauseTiming();
    for (const auto& file : files) {
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        ::fdatasync(fd);
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
    state.ResumeTiming();
}

void ReadFirst4KiBOfEachFile(benchmark::State& state)
{
    const auto& files = sampleSet().files;
    std::vector<std::uint8_t> buffer(4096);
    for (auto _ : state) {
        for (const auto& file : files) {
            const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
            benchmark::DoNotOptimize(::read(fd, buffer.data(), buffer.size()));
            ::close(fd);
        }
    }
}

// The reads a listing cannot do without: the first 4 KiB, then the chunk head and sample header of every sample
// (offsets known in advance), one read each.
void ReadFirst4KiBAndEachSampleHead(benchmark::State& state)
{
    const SampleSet& set = sampleSet();
    std::vector<std::uint8_t> buffer(4096);
    for (auto _ : state) {
        dropFromCache(state, set.files);
        for (std::size_t f = 0; f < set.files.size(); ++f) {
            const int fd = ::open(set.files[f].c_str(), O_RDONLY | O_CLOEXEC);
            benchmark::DoNotOptimize(::read(fd, buffer.data(), buffer.size()));
            for (const std::size_t offset : set.chunkOffsets[f]) {
                benchmark::DoNotOptimize(::pread(fd, buffer.data(), 90, static_cast<off_t>(offset)));
            }
            ::close(fd);
        }
    }
}

void ListSampleHeaders(benchmark::State& state)
{
    const auto& files = sampleSet().files;
    std::size_t count = 0;
    for (auto _ : state) {
        dropFromCache(state, files);
        count = 0;
        for (const auto& file : files) {
            const auto samples = formats::listPcmSampleHeaders(file, file.filename().string());
            count += samples.size();
            benchmark::DoNotOptimize(samples.data());
        }
    }
    state.counters["samples"] = static_cast<double>(count);
}

// Which samples a data benchmark takes: 0 all, 1 the linear ones, 2 the compressed ones.
bool taken(const formats::SharedBytes& body, std::int64_t which)
{
    const bool compressed = formats::readPcmSampleHeader(body).isCompressed();
    return which == 0 || (which == 2) == compressed;
}

std::uint64_t dataBytesOf(const SampleSet& set, std::int64_t which)
{
    std::uint64_t bytes = 0;
    for (const auto& body : set.bodies) {
        if (taken(body, which)) {
            bytes += body.size() - formats::pcmHeaderLength(body);
        }
    }
    return bytes;
}

void CopySampleData(benchmark::State& state)
{
    const SampleSet& set = sampleSet();
    std::vector<const formats::SharedBytes*> bodies;
    for (const auto& body : set.bodies) {
        if (taken(body, state.range(0))) {
            bodies.push_back(&body);
        }
    }
    std::vector<std::uint8_t> out(kDataBytes);
    for (auto _ : state) {
        for (const formats::SharedBytes* body : bodies) {
            const std::size_t offset = formats::pcmHeaderLength(*body);
            std::memcpy(out.data(), body->data() + offset, body->size() - offset);
            benchmark::ClobberMemory();
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * dataBytesOf(set, state.range(0))));
}

void DecodeSampleData(benchmark::State& state)
{
    const SampleSet& set = sampleSet();
    std::vector<std::size_t> chosen;
    for (std::size_t i = 0; i < set.bodies.size(); ++i) {
        if (taken(set.bodies[i], state.range(0))) {
            chosen.push_back(i);
        }
    }
    for (auto _ : state) {
        for (const std::size_t i : chosen) {
            const auto decoded = formats::decodePcmSampleBody(set.bodies[i], set.coefficients[i]);
            benchmark::DoNotOptimize(decoded->samples.data());
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * dataBytesOf(set, state.range(0))));
}

BENCHMARK(ReadFirst4KiBOfEachFile)->Unit(benchmark::kMicrosecond);
BENCHMARK(ReadFirst4KiBAndEachSampleHead)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(ListSampleHeaders)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(CopySampleData)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(DecodeSampleData)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

} // namespace
