// A Merge page on screen over a workspace of its own, driven through its controls' keys with scripted pickers and
// answers, and grabbed to screenshots/<page>-<state>.png.
#pragma once

#include "app/merge_screens/ui/merge_screen.h"

#include "testing/merge_fixtures.h"
#include "testing/merge_resource_fixtures.h"
#include "testing/qt/screenshots.h"
#include "testing/screens/page_context_fixture.h"

#include <QAbstractButton>
#include <QLabel>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace brovane::merge_screens::test {

// A set of three style banks of five styles with the USER Sounds "Grand Piano" (USER01 slot 0) and "Warm Pad" (slot 1)
// and the Drum Kit "Studio Kit" (USERDK01 slot 0), their multisample and samples.
inline std::filesystem::path writeSoundSet(const std::filesystem::path& folder)
{
    testing::writeMergeFixtureSet(folder, 3, 5);
    testing::ResourceSetSpec spec;
    spec.resources = testing::sampleFixtureResources(testing::ResourceLayout::Pa4X);
    const auto& r = spec.resources;
    spec.sounds = {{"Grand Piano", 9, 0, {r.multisamples[0].id}},
                   {"Warm Pad", 9, 1, {r.multisamples[0].id}},
                   {"Studio Kit", 11, 0, {r.drumSamples[0].id}}};
    testing::writeTree(folder, testing::resourceSetFiles(spec));
    return folder;
}

struct ScreenFixture {
    explicit ScreenFixture(MergePageKind kind = MergePageKind::pa4x, QSize size = {1500, 900},
                           std::string shotPage = "merge")
        : workspace(std::make_shared<merge::MergeWorkspace>(context.folder / "sesioni.json", false)),
          screen(kind, workspace, context.context), shotPage(std::move(shotPage))
    {
        screen.resize(size);
        screen.show();
    }
    template <class T = QWidget> T* find(const QString& name)
    {
        auto* widget = screen.findChild<T*>(name);
        EXPECT_NE(widget, nullptr) << name.toStdString();
        return widget;
    }
    void click(const QString& name)
    {
        auto* button = find<QAbstractButton>(name);
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isEnabled()) << name.toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
    }
    void open(const QString& button, const std::filesystem::path& folder)
    {
        context.fileDialogs.answerNext(folder.string());
        click(button);
    }
    QString text(const QString& name)
    {
        auto* l = find<QLabel>(name);
        return l ? l->text() : QString();
    }
    void shoot(const std::string& state) { EXPECT_TRUE(testing::saveScreenshot(screen, shotPage, state)); }

    testing::PageContextFixture context;
    std::shared_ptr<merge::MergeWorkspace> workspace;
    MergeScreen screen;
    std::string shotPage;
};

} // namespace brovane::merge_screens::test
