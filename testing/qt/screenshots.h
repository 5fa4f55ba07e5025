#pragma once
// Screenshots for a reviewer: a page or dialog grabbed in a named state to screenshots/<page>-<state>.png in the
// build folder, to open and look at as a user would.
#include <QImage>

#include <filesystem>
#include <optional>
#include <string_view>

class QWidget;

namespace brovane::testing {

std::filesystem::path screenshotFolder();

// Shows the widget when it is hidden (a dialog takes its own size then), renders it and writes the PNG. Returns the
// image written, or nullopt when the file could not be written.
std::optional<QImage> saveScreenshot(QWidget& widget, std::string_view page, std::string_view state);

// How many colours the image holds, up to `enough`: one colour means nothing was drawn.
int distinctColours(const QImage& image, int enough = 16);

} // namespace brovane::testing
