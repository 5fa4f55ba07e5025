#pragma once
// The frames a zone plays, apart from the zone, for the rooms that keep a bank's samples.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

namespace brovane::platform {
class FileMapping;
}

namespace brovane::synth_engine {

using SampleFrames = std::vector<std::int16_t>;

// Read-only mono 16-bit frames: frames of the program's own, or a window straight over a file mapped into memory.
// Either way the view keeps what holds the frames alive, so a zone stays playable for as long as any voice holds
// it, whatever happened to the sound that made it.
class SampleView {
  public:
    SampleView() = default;
    SampleView(std::nullptr_t) {}
    SampleView(std::shared_ptr<const SampleFrames> frames)
        : data_(frames ? frames->data() : nullptr), size_(frames ? frames->size() : 0), m_owner(std::move(frames))
    {
    }
    SampleView(std::shared_ptr<SampleFrames> frames)
        : SampleView(std::shared_ptr<const SampleFrames>(std::move(frames)))
    {
    }
    // `frames` lies inside `mapping`'s bytes; `owner` keeps the mapping (and whatever else the frames need) alive.
    SampleView(std::shared_ptr<const void> owner, std::span<const std::int16_t> frames,
               const platform::FileMapping* mapping)
        : data_(frames.data()), size_(frames.size()), m_owner(std::move(owner)), m_mapping(mapping)
    {
    }

    explicit operator bool() const { return m_owner != nullptr; }
    const std::int16_t* data() const { return data_; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // Reading a mapped frame may fault when the file shrinks or its drive goes away: such reads go through
    // platform::readMappedGuarded. Frames in memory are read directly.
    std::int16_t operator[](std::size_t i) const { return data_[i]; }
    std::span<const std::int16_t> frames() const { return {data_, size_}; }
    // The mapping the frames lie in, or nullptr for frames in memory.
    const platform::FileMapping* mapping() const { return m_mapping; }

    // The same frames: one memory, one length.
    friend bool operator==(const SampleView& a, const SampleView& b)
    {
        return a.data_ == b.data_ && a.size_ == b.size_ && (a.m_owner == nullptr) == (b.m_owner == nullptr);
    }

  private:
    const std::int16_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::shared_ptr<const void> m_owner;
    const platform::FileMapping* m_mapping = nullptr;
};

} // namespace brovane::synth_engine
