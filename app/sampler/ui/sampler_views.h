#pragma once
// The page's own simple drawings: the keyboard with each zone's key and velocity rectangle, one zone's waveform
// with its loop shaded, and the preview keys.
#include "app/sampler/sampler_multisample.h"
#include "app/shell/page_context.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <string>

class QVBoxLayout;

namespace brovane::sampler {

// A slider over min..max, on a logarithmic scale when asked; its value label follows the drag, the value is
// committed when the slider is let go (or at once when it is moved by keys), so the page is not rebuilt mid-drag.
struct SliderSpec {
    const char* label;
    const char* key;
    double min, max, value;
    bool logarithmic;
    std::function<std::string(double)> show;
    std::function<void(double)> commit;
};

// The label, the slider (keyed by spec.key) and its value (spec.key + "Value") as one row of the column.
void toneSliderRow(QVBoxLayout* column, QWidget* parent, const shell::PageContext& context, const SliderSpec& spec,
                   int labelWidth = 80);

class SamplerKeyMapView : public QWidget {
  public:
    explicit SamplerKeyMapView(QWidget* parent = nullptr);
    void setZones(std::vector<SamplerZone> zones, std::optional<std::size_t> selected);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::vector<SamplerZone> zones_;
    std::optional<std::size_t> selected_;
};

class SamplerWaveView : public QWidget {
  public:
    explicit SamplerWaveView(QWidget* parent = nullptr);
    void setZone(const SamplerZone& zone);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    SamplerZone zone_;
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
    std::function<void(int, int, bool)> play_;
    std::optional<int> held_;
};

} // namespace brovane::sampler
