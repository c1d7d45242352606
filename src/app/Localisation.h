#pragma once
// Interface texts: UI.INI and SYSTEM.INI, the language list and the window caption.

#include <QObject>
#include <QString>

namespace korvane {

struct AppContext;

class Localisation : public QObject {
    Q_OBJECT
public:
    explicit Localisation(AppContext& ctx);

    // Start-up: fills the default texts, loads the chosen language and applies it.
    void Initialise();
    // Text i of the chosen language.
    QString uiString(int index) const;
    // Puts the texts into the controls that carry a text index, and sets the caption.
    void ApplyUiStrings();

private:
    AppContext& ctx_;
};

}  // namespace korvane
