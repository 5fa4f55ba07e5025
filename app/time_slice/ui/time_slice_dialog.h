// The Time Slice maker: the user picks a WAV loop, sees its waveform with the cut points, moves the sensitivity or
// clicks points in and out, sets the bars, names the kit and picks its template, and confirms. A thin widget over
// TimeSliceState; every control carries its key as objectName.
#pragma once

#include "app/shell/listeners.h"
#include "app/shell/page_context.h"
#include "app/time_slice/time_slice_state.h"

#include <QDialog>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QToolButton;

namespace brovane::style_ops {

// The loop's picture ("tsWave"); a click toggles a cut point there.
class WaveformView : public QWidget {
  public:
    explicit WaveformView(QWidget* parent = nullptr);
    // The loop's mono mix, set when another loop is loaded.
    void setMono(std::vector<std::int16_t> mono);
    void setPoints(const std::vector<std::int64_t>& points);
    std::function<void(double x, double width)> clicked;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

  private:
    std::vector<std::int16_t> m_mono;
    std::vector<std::int64_t> m_points;
};

class TimeSliceDialog : public QDialog {
  public:
    TimeSliceDialog(shell::PageContext& context, std::string elementName, TimeSliceState::OpenFile openFile,
                    std::vector<TimeSliceTemplate> templates, double quartersPerBar, QWidget* parent = nullptr);
    ~TimeSliceDialog() override;

    const TimeSliceState& state() const { return m_state; }
    // The request once "Krijo" closed the dialog; none before, and after "Anulo".
    const std::optional<TimeSliceRequest>& request() const { return m_request; }

  protected:
    void resizeEvent(QResizeEvent* event) override;
    // The loop's preview ends with the dialog, however it closes.
    void done(int result) override;

  private:
    void pickWav();
    void play();
    void render();

    shell::PageContext& m_context;
    std::string m_elementName;
    TimeSliceState::OpenFile m_openFile;
    std::vector<TimeSliceTemplate> m_templates;
    double m_quartersPerBar;
    TimeSliceState m_state;
    std::optional<TimeSliceRequest> m_request;
    bool m_reading = false;
    bool m_rendering = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

    QLabel* m_noTemplates = nullptr;
    QPushButton* m_open = nullptr;
    QLabel* m_file = nullptr;
    QToolButton* m_play = nullptr;
    QToolButton* m_stop = nullptr;
    QLabel* m_error = nullptr;
    QWidget* m_loopPart = nullptr;
    WaveformView* m_wave = nullptr;
    QLabel* m_hint = nullptr;
    QLabel* m_sensitivityLabel = nullptr;
    QSlider* m_sensitivity = nullptr;
    QLabel* m_info = nullptr;
    QLabel* m_barsLabel = nullptr;
    QLineEdit* m_bars = nullptr;
    QLineEdit* m_name = nullptr;
    QButtonGroup* m_kind = nullptr;
    QComboBox* m_template = nullptr;
    QCheckBox* m_setTempo = nullptr;
    QLabel* m_note = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_create = nullptr;
    shell::Subscription m_languageChanges;
};

// Modal: the request, or none when the user cancels. The file's bytes are read through the context's task runner;
// the file-open call is given the title "Zgjidh loop-in WAV".
std::optional<TimeSliceRequest> showTimeSliceDialog(shell::PageContext& context, const std::string& elementName,
                                                    const TimeSliceState::OpenFile& openFile,
                                                    const std::vector<TimeSliceTemplate>& templates,
                                                    double quartersPerBar, QWidget* parent = nullptr);

} // namespace brovane::style_ops
