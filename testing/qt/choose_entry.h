#pragma once
// Picking an entry of a drop-down by its text, as a user does: the entry becomes current and the box reports it
// activated; pending events run before and after.
#include <QComboBox>
#include <QCoreApplication>
#include <QString>
#include <QWidget>

#include <gtest/gtest.h>

namespace brovane::testing {

inline void runPendingEvents()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

inline void chooseEntry(QWidget& root, const QString& key, const QString& text)
{
    runPendingEvents();
    auto* box = root.findChild<QComboBox*>(key);
    ASSERT_NE(box, nullptr) << key.toStdString();
    const int at = box->findText(text);
    ASSERT_GE(at, 0) << key.toStdString() << " " << text.toStdString();
    box->setCurrentIndex(at);
    Q_EMIT box->activated(at);
    runPendingEvents();
}

} // namespace brovane::testing
