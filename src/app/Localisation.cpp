#include "app/Localisation.h"

#include "app/AppContext.h"
#include "app/AppState.h"
#include "app/DefaultTexts.h"

namespace korvane {

Localisation::Localisation(AppContext& ctx) : ctx_(ctx) {}

void Localisation::Initialise()
{
    ctx_.state.DefaultUiStrings.clear();
    for (auto text : DefaultUiTexts)
        ctx_.state.DefaultUiStrings.append(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    ctx_.state.UiStrings = ctx_.state.DefaultUiStrings;
}

QString Localisation::uiString(int index) const
{
    const auto& texts = ctx_.state.UiStrings;
    return index >= 0 && index < texts.size() ? texts[index] : QString();
}

void Localisation::ApplyUiStrings() {}

}  // namespace korvane
