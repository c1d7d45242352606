// The diagram window's place, size, zoom and pan kept in the user's settings: what
// is stored reads back, and a part that cannot be used reads as not remembered.

#include "core/files/RememberedDiagram.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace korvane::test {
namespace {

TEST(RememberedDiagram, WhatIsStoredReadsBackAcrossObjects)
{
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("user.conf"));
    EXPECT_EQ(RememberedDiagram(file).recall(), RememberedDiagram::View{});

    const RememberedDiagram::View view{QRect(-1200, 40, 700, 400), 1.5625, QPointF(-25.5, 12)};
    RememberedDiagram(file).remember(view);
    EXPECT_EQ(RememberedDiagram(file).recall(), view);
    // Other sections of the file stay as they are.
    UserSettings(file).setValue("folders", "firmware", QStringLiteral("/tmp"));
    RememberedDiagram(file).remember({std::nullopt, 2.0, std::nullopt});
    EXPECT_EQ(RememberedDiagram(file).recall().zoom, 2.0);
    EXPECT_EQ(RememberedDiagram(file).recall().geometry, view.geometry);
    EXPECT_EQ(UserSettings(file).value("folders", "firmware"), QStringLiteral("/tmp"));
}

TEST(RememberedDiagram, PartsThatCannotBeUsedReadAsNotRemembered)
{
    struct Case {
        const char* key;
        const char* value;
    };
    const Case cases[] = {
        {"geometry", "10,20,30"},      {"geometry", "10,20,0,300"}, {"geometry", "a,b,c,d"},
        {"zoom", "0"},                 {"zoom", "-2"},              {"zoom", "nan"},
        {"zoom", "inf"},               {"pan", "5"},                {"pan", "1,2,3"},
        {"geometry", ""},
    };
    for (const Case& c : cases) {
        QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("user.conf"));
        UserSettings(file).setValue("diagram", c.key, QString::fromLatin1(c.value));
        EXPECT_EQ(RememberedDiagram(file).recall(), RememberedDiagram::View{}) << c.key << "=" << c.value;
    }
}

}  // namespace
}  // namespace korvane::test
