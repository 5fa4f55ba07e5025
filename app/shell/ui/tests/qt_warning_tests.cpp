// Screen tests run under a message handler that turns a Qt warning into a failure of the running test.
#include <QObject>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace {

TEST(QtMessagesInScreenTests, AWarningOrCriticalMessageFailsTheRunningTest)
{
    EXPECT_NONFATAL_FAILURE(qWarning("a layout set twice"), "Qt warning: a layout set twice");
    EXPECT_NONFATAL_FAILURE(qCritical("a widget painted from a worker"), "Qt critical message");
    QObject sender;
    EXPECT_NONFATAL_FAILURE(QObject::connect(
                                &sender, &QObject::destroyed, &sender, [] {}, Qt::UniqueConnection),
                            "unique connections require");
}

TEST(QtMessagesInScreenTests, DebugAndInfoTextDoNotFail)
{
    // A failure here would come from the handler itself.
    qDebug("a page opened");
    qInfo("a set was read");
    SUCCEED();
}

} // namespace
