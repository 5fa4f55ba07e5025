// The keyboard map of one multisample: heading, legend, the strip of 128 keys coloured by zone and the zone list.
// It holds no state of its own: it is made again when the multisample or the set changes.
#pragma once

#include "app/shell/text_params.h"
#include "app/viewers/multisample_key_map.h"

#include <QWidget>

namespace brovane::viewers {

class KeyStrip : public QWidget {
  public:
    KeyStrip(const MultisampleKeyMapModel& model, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {640, kHeight}; }
    // The key under a point of the strip, -1 outside.
    int keyAt(QPoint point) const;

    static constexpr int kHeight = 60;
    static constexpr int kBlackKeyHeight = 38;

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

  private:
    std::array<KeyMapKey, 128> m_keys;
};

class MultisampleKeyMapView : public QWidget {
  public:
    MultisampleKeyMapView(const formats::Multisample& multisample, const merge::ResourceIndex& index,
                          const shell::Translator& translate, QWidget* parent = nullptr);
};

} // namespace brovane::viewers
