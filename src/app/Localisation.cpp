/*
 * Puts the chosen language's interface texts on the main window. Initialise loads them, fills
 * UIComboBox and applies them; a user pick goes through UIComboBoxChange, which switches the
 * language in InterfaceTexts and, only when that succeeds, stores the index in AppState and
 * reapplies the texts.
 */
#include "app/Localisation.h"

#include "app/AppContext.h"
#include "app/AppState.h"
#include "app/TForm1.h"
#include "ui/Events.h"
#include "ui_TForm1.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>

namespace korvane {

Localisation::Localisation(AppContext& ctx) : ctx_(ctx), texts_(ctx.platform.iniFiles)
{
    // activated is raised only by the user's pick, not by selecting from code.
    onEvent(ctx.ui.UIComboBox, &QComboBox::activated, this, ctx.dialogs, [this] { UIComboBoxChange(); });
}

QString Localisation::BuildDateText()
{
    return InterfaceTexts::buildDateText();
}

void Localisation::Initialise()
{
    // Loads the texts first; the language index and list read below come from it.
    texts_.initialise();
    ctx_.state.LanguageIndex = texts_.languageIndex();
    ctx_.ui.UIComboBox->clear();
    ctx_.ui.UIComboBox->addItems(texts_.languages());
    ctx_.ui.UIComboBox->setCurrentIndex(texts_.languageIndex());
    ApplyUiStrings();
}

QString Localisation::uiString(int index) const
{
    return texts_.text(index);
}

void Localisation::ApplyUiStrings()
{
    // The window's widgets in the order they were created.
    const auto widgets = ctx_.form.findChildren<QWidget*>();
    for (QWidget* widget : widgets) {
        const int index = widget->property("helpContext").toInt();
        // Index 0 and indices past the loaded list are skipped: with 50 texts, index 50 and above
        // leave the control's own caption.
        if (index <= 0 || index >= texts_.texts().size())
            continue;
        const QString text = texts_.text(index);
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
        font.setFamily(texts_.fontName());
        widget->setFont(font);
    }
    ctx_.form.setWindowTitle(texts_.caption());
}

void Localisation::UIComboBoxChange()
{
    const int selected = ctx_.ui.UIComboBox->currentIndex();
    // On a refused choice the stored index and the captions stay on the previous language.
    if (!texts_.chooseLanguage(selected))
        return;
    ctx_.state.LanguageIndex = selected;
    ApplyUiStrings();
}

}  // namespace korvane
