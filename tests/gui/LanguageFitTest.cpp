// Each shipped language on the window: no caption is cut off, the controls that
// grew for it push their neighbours along instead of covering them, and English
// keeps the layout as drawn.

#include "core/texts/ShippedTexts.h"
#include "support/gui/TestWindow.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QRadioButton>
#include <QStyle>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <string>

namespace korvane::test {
namespace {

// The texts a control shows at one time or another, and the room its style leaves
// for them: the width less a check box's or radio button's indicator and spacing, a
// button's margins, or a group box's title insets.
struct Caption {
    QStringList texts;
    int room = 0;
};

Caption captionOf(QWidget& widget, const Ui::MainWindow& ui)
{
    const QStyle* style = widget.style();
    auto metric = [&](QStyle::PixelMetric m) { return style->pixelMetric(m, nullptr, &widget); };
    if (auto* group = qobject_cast<QGroupBox*>(&widget))
        return {{group->title()}, widget.width() - 16};
    if (auto* radio = qobject_cast<QRadioButton*>(&widget))
        return {{radio->text()},
                widget.width() - metric(QStyle::PM_ExclusiveIndicatorWidth) - metric(QStyle::PM_RadioButtonLabelSpacing)};
    if (auto* box = qobject_cast<QCheckBox*>(&widget))
        return {{box->text()}, widget.width() - metric(QStyle::PM_IndicatorWidth) - metric(QStyle::PM_CheckBoxLabelSpacing)};
    if (auto* button = qobject_cast<QAbstractButton*>(&widget)) {
        QStringList texts{button->text()};
        if (button == ui.connectButton)
            texts << button->property("captionAlternatives").toStringList();
        return {texts, widget.width() - 2 * metric(QStyle::PM_ButtonMargin)};
    }
    if (auto* label = qobject_cast<QLabel*>(&widget); label && label->property("textIndex").toInt() > 0)
        return {{label->text()}, widget.width()};
    return {};
}

// Every widget of the window by object name and its place in its parent.
QHash<QString, QRect> placesOf(TestWindow& w)
{
    QHash<QString, QRect> places;
    for (QWidget* widget : w.window().findChildren<QWidget*>())
        if (!widget->isWindow() && !widget->objectName().isEmpty())
            places.insert(widget->objectName(), widget->geometry());
    return places;
}

TestWindow::Options inFolder(const QTemporaryDir& folder)
{
    TestWindow::Options options;
    options.iniFolder = folder.path();
    return options;
}

void pickLanguage(TestWindow& w, int index)
{
    w.ui().languageBox->setCurrentIndex(index);
    emit w.ui().languageBox->activated(index);
}

TEST(LanguageFit, EveryShippedLanguageShowsEveryCaptionWhole)
{
    QTemporaryDir folder;
    TestWindow w(inFolder(folder));
    w.window().show();
    const QSize drawnSize = w.window().size();
    const QHash<QString, QRect> drawn = placesOf(w);
    ASSERT_EQ(w.ui().languageBox->count(), int(ShippedLanguages.size()));

    for (std::size_t language = 0; language < ShippedLanguages.size(); ++language) {
        SCOPED_TRACE(std::string(ShippedLanguages[language].section));
        pickLanguage(w, int(language));
        ASSERT_EQ(w.ui().languageBox->currentText(), QString::fromUtf8(ShippedLanguages[language].section.data(),
                                                                       qsizetype(ShippedLanguages[language].section.size())));
        EXPECT_EQ(w.ui().tv1ShiftModeBox->text(),
                  QString::fromUtf8(ShippedLanguages[language].texts[uitext::ShiftMode].data(),
                                    qsizetype(ShippedLanguages[language].texts[uitext::ShiftMode].size())));
        int captions = 0;
        for (QWidget* widget : w.window().findChildren<QWidget*>()) {
            const Caption caption = captionOf(*widget, w.ui());
            for (const QString& text : caption.texts) {
                if (text.isEmpty())
                    continue;
                ++captions;
                EXPECT_LE(widget->fontMetrics().horizontalAdvance(text), caption.room)
                    << widget->objectName().toStdString() << " \"" << text.toStdString() << "\"";
            }
        }
        EXPECT_GT(captions, 50);

        // Grown controls stay inside their parents and off each other.
        for (QWidget* widget : w.window().findChildren<QWidget*>()) {
            QWidget* parent = widget->parentWidget();
            if (widget->isWindow() || widget->objectName().isEmpty() || !parent || !drawn.contains(widget->objectName()))
                continue;
            const QRect drawnPlace = drawn.value(widget->objectName());
            if (QRect(QPoint(0, 0), drawn.value(parent->objectName(), QRect(QPoint(0, 0), drawnSize)).size())
                    .contains(drawnPlace))
                EXPECT_TRUE(QRect(QPoint(0, 0), parent->size()).contains(widget->geometry()))
                    << widget->objectName().toStdString() << " leaves " << parent->objectName().toStdString();
            for (QObject* object : parent->children()) {
                auto* sibling = qobject_cast<QWidget*>(object);
                if (!sibling || sibling == widget || sibling->objectName().isEmpty() || sibling->isWindow() ||
                    !drawn.contains(sibling->objectName()) || drawnPlace.intersects(drawn.value(sibling->objectName())))
                    continue;
                EXPECT_FALSE(widget->geometry().intersects(sibling->geometry()))
                    << widget->objectName().toStdString() << " covers " << sibling->objectName().toStdString();
            }
        }
    }

    // Back in English the window is as drawn again.
    pickLanguage(w, 0);
    EXPECT_EQ(w.window().size(), drawnSize);
    EXPECT_EQ(placesOf(w), drawn);
}

// In English and the window's own font nothing needs to grow: the window keeps its
// drawn size.
TEST(LanguageFit, EnglishKeepsTheWindowAsDrawn)
{
    QTemporaryDir folder;
    TestWindow w(inFolder(folder));
    w.window().show();
    EXPECT_EQ(w.window().size(), QSize(786, 462));
    EXPECT_EQ(w.ui().pages->geometry(), QRect(5, 49, 657, 408));
    EXPECT_EQ(w.ui().profileGroup->geometry(), QRect(670, 85, 111, 103));
}

}  // namespace
}  // namespace korvane::test
