#pragma once
// The language box and the interface texts on the window: every control that
// carries a text index (its property "textIndex", 1..35, given to the controls
// here by their uitext ids) shows that text of the chosen language in the
// language's font face, and the window's title is the caption. Picking a language
// loads its texts and stores the choice. Controls grow where the language's
// captions need more room than the layout gives them (CaptionFitter).

#include "gui/CaptionFitter.h"
#include "gui/binders/BindingContext.h"

#include <QObject>

class QWidget;

namespace korvane {

// The dynamic property that names the interface text a control shows; 0 or absent:
// the control keeps its own text.
inline constexpr const char* TextIndexProperty = "textIndex";

class LanguageBinder : public QObject {
    Q_OBJECT
public:
    // Loads the texts (writing UI.INI when it is missing) and applies them to window.
    LanguageBinder(BindingContext& context, QWidget& window);

private:
    void apply();

    BindingContext& context_;
    QWidget& window_;
    CaptionFitter* fitter_;
};

}  // namespace korvane
