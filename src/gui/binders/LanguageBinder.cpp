#include "gui/binders/LanguageBinder.h"

#include "core/texts/InterfaceTexts.h"
#include "gui/EventGuard.h"
#include "ui_MainWindow.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>

namespace korvane {

LanguageBinder::LanguageBinder(BindingContext& context, QWidget& window) : context_(context), window_(window)
{
    InterfaceTexts& texts = context.texts;
    texts.initialise();
    QComboBox& box = *context.ui.languageBox;
    box.clear();
    box.addItems(texts.languages());
    box.setCurrentIndex(texts.languageIndex());
    apply();
    // activated comes only from the user's pick, not from selecting in code.
    onEvent(&box, &QComboBox::activated, this, context.dialogs, [this](int index) {
        if (context_.texts.chooseLanguage(index))
            apply();
    });
}

void LanguageBinder::apply()
{
    const InterfaceTexts& texts = context_.texts;
    for (QWidget* widget : window_.findChildren<QWidget*>()) {
        const int index = widget->property(TextIndexProperty).toInt();
        if (index <= 0 || index >= texts.texts().size())
            continue;
        const QString text = texts.text(index);
        if (auto* group = qobject_cast<QGroupBox*>(widget))
            group->setTitle(text);
        else if (auto* button = qobject_cast<QAbstractButton*>(widget))
            button->setText(text);
        else if (auto* label = qobject_cast<QLabel*>(widget))
            label->setText(text);
        else
            continue;
        // Only the face changes; size, style and colour stay.
        QFont font = widget->font();
        font.setFamily(texts.fontName());
        widget->setFont(font);
    }
    window_.setWindowTitle(texts.caption());
}

}  // namespace korvane
