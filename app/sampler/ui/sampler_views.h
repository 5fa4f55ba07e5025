#pragma once
// The page's own simple drawings: the keyboard with each zone's key and velocity rectangle, one zone's waveform
// with its loop shaded, and the preview keys.
#include "app/sampler/sampler_multisample.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <string>

namespace brovane::sampler {

class SamplerKeyMapView : public QWidget {
  public:
    explicit SamplerKeyMapView(QWidget* parent = nullptr);
    void setZones(std::vector<SamplerZone> zones, std::optional<std::size_t> selected);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::vector<SamplerZone> m_zones;
    std::optional<std::size_t> m_selected;
};

class SamplerWaveView : public QWidget {
  public:
    explicit SamplerWaveView(QWidget* parent = nullptr);
    void setZone(const SamplerZone& zone);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    SamplerZone m_zone;
};

// Keys 36 to 84; a press and its release go to `play` (note, velocity, on).
class SamplerPreviewKeys : public QWidget {
  public:
    SamplerPreviewKeys(std::function<void(int, int, bool)> play, QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    std::optional<int> noteAt(QPointF point) const;
    std::function<void(int, int, bool)> m_play;
    std::optional<int> held_;
};

} // namespace brovane::sampler
