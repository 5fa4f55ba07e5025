#include "testing/qt/screenshots.h"

#include <QCoreApplication>
#include <QPixmap>
#include <QWidget>

#include <set>
#include <string>

namespace brovane::testing {

std::filesystem::path screenshotFolder()
{
    return std::filesystem::path(BROVANE_BUILD_DIR) / "screenshots";
}

std::optional<QImage> saveScreenshot(QWidget& widget, std::string_view page, std::string_view state)
{
    if (!widget.isVisible())
        widget.show();
    // Layout requests posted by show() and by the last changes settle before the grab.
    QCoreApplication::sendPostedEvents();
    const QImage image = widget.grab().toImage();
    std::error_code error;
    std::filesystem::create_directories(screenshotFolder(), error);
    const auto file = screenshotFolder() / (std::string(page) + "-" + std::string(state) + ".png");
    if (image.isNull() || !image.save(QString::fromStdString(file.string()), "PNG"))
        return std::nullopt;
    return image;
}

int distinctColours(const QImage& image, int enough)
{
    std::set<QRgb> seen;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            seen.insert(image.pixel(x, y));
            if (static_cast<int>(seen.size()) >= enough)
                return enough;
        }
    return static_cast<int>(seen.size());
}

} // namespace brovane::testing
