#pragma once
// Interface texts on the main window: the language list, the captions of the
// controls that carry a text index and the window caption, from the interface
// texts of the core (UI.INI and SYSTEM.INI of Platform::iniFiles).
//
// Every control that shows an interface text carries the text's index in its
// dynamic property "helpContext"; 0 means the control keeps its own text.

#include "core/texts/InterfaceTexts.h"

#include <QObject>
#include <QString>

namespace korvane {

struct AppContext;

class Localisation : public QObject {
    Q_OBJECT
public:
    // Connects the language list.
    explicit Localisation(AppContext& ctx);

    // Start-up: writes UI.INI when it is missing, lists the languages, selects the
    // stored choice and applies its texts.
    void Initialise();
    // Text i of the chosen language.
    QString uiString(int index) const;

    // Puts the texts into the controls that carry a text index, and sets the caption.
    void ApplyUiStrings();
    // The user picked an entry of UIComboBox.
    void UIComboBoxChange();

    // "." and the build date as yymmdd.
    static QString BuildDateText();

private:
    AppContext& ctx_;
    InterfaceTexts texts_;
};

}  // namespace korvane
