#pragma once
// What the Stems page tests share: a page in a context of the test's own, reached by key, and stored separations
// written the way the separation job leaves them.
#include "app/devices/tests/capture_fakes.h"
#include "app/stems/separation_job.h"
#include "app/stems/ui/stems_page.h"
#include "testing/qt/screenshots.h"
#include "testing/scoped_environment.h"
#include "testing/screens/page_context_fixture.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace brovane::stems::testing {

namespace bt = brovane::testing;
namespace fs = std::filesystem;

template <class T = QWidget> T* child(QWidget& parent, const QString& name)
{
    auto* widget = parent.findChild<T*>(name);
    EXPECT_NE(widget, nullptr) << name.toStdString();
    return widget;
}

inline std::string text(QWidget& page, const QString& name)
{
    if (auto* label = page.findChild<QLabel*>(name))
        return label->text().toStdString();
    if (auto* button = page.findChild<QAbstractButton*>(name))
        return button->text().toStdString();
    ADD_FAILURE() << "no text control " << name.toStdString();
    return {};
}

// The page's layouts settle before it is grabbed, as they do between two events on screen.
inline bool shoot(QWidget& page, const char* state)
{
    QApplication::processEvents();
    const auto shot = bt::saveScreenshot(page, "stems", state);
    return shot.has_value() && bt::distinctColours(*shot) > 2;
}

// A song file (its bytes are never read when a stored separation matches it) and, unless `skip` names a stem, its
// stored separation: six stems of `frames` frames, those in `quiet` marked quiet.
inline StemsSession storeSeparation(const fs::path& song, std::int64_t frames, const std::vector<StemKind>& quiet = {},
                                    std::optional<StemKind> missingFile = std::nullopt)
{
    if (!fs::exists(song))
        std::ofstream(song, std::ios::binary) << "RIFF song bytes";
    StemsSession session;
    session.source = song.string();
    session.folder = stemsFolderFor(song);
    session.frames = frames;
    session.seconds = static_cast<double>(frames) / 44100.0;
    fs::create_directories(session.folder);
    const char* labels[] = {"Vocal", "Drums", "Bass", "Acc 1", "Acc 2", "Acc 3"};
    int index = 0;
    for (StemKind kind : stemDisplayOrder) {
        StemInfo info;
        info.kind = kind;
        info.label = labels[index];
        info.file = stemFileName(kind);
        info.quiet = std::find(quiet.begin(), quiet.end(), kind) != quiet.end();
        info.level = info.quiet ? 0.0 : 0.1;
        std::vector<float> floats(static_cast<std::size_t>(2 * frames));
        for (std::size_t i = 0; i < floats.size(); ++i)
            floats[i] =
                info.quiet ? 0.0f : static_cast<float>(0.3 * std::sin(static_cast<double>(i) * 0.001 * (index + 1)));
        if (kind != missingFile)
            writeFloatFile(session.folder / info.file, floats);
        session.stems.push_back(info);
        ++index;
    }
    writeFloatFile(session.folder / mixFileName, std::vector<float>(static_cast<std::size_t>(2 * frames), 0.0f));
    writeStemsSession(session);
    return session;
}

// The data folder of the test, and no separation library unless the test names one.
struct StemsPageFixture {
    // Given back their earlier values when the fixture goes, after the page.
    bt::ScopedEnvironment dataEnvironment{"BROVANE_DATA"};
    bt::ScopedEnvironment stemsEnvironment{"BROVANE_STEMS_DLL"};
    StemsPageFixture()
    {
        dataEnvironment.set((context.folder / "data").string());
        stemsEnvironment.set((context.folder / "none" / "libbrovane_stems.so").string());
    }
    bt::PageContextFixture context;
    // The page lists the audio inputs when a song opens; these tests record nothing, so they ask a fake rather than
    // the sound server (whose client library can hang closing a listing client while the server is busy).
    devices::test::FakeCaptureSystem capture;
};

} // namespace brovane::stems::testing
