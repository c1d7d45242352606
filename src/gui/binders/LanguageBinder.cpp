/*
 * Tags each text-bearing control with its interface text id, loads the texts, fills the language
 * box and then applies the chosen language to the whole window. apply walks every child widget and
 * sets the text of tagged group boxes, buttons and labels in the language's font face. It then
 * hands the connect button both of its captions, lets the CaptionFitter widen controls and sets
 * the window title. A user's pick reapplies only when chooseLanguage accepts it.
 */
#include "gui/binders/LanguageBinder.h"

#include "core/texts/InterfaceTexts.h"
#include "core/texts/UiTextIds.h"
#include "gui/EventGuard.h"
#include "ui_MainWindow.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>

#include <utility>

namespace korvane {

namespace {

// Gives each control that shows an interface text the id of its text. The
// connect button starts with Connect; the link bar switches it as links open and
// close.
void giveTextIndices(Ui::MainWindow& ui)
{
    // Several controls share one id, such as the four TopLeft captions and the four ShiftMode
    // boxes, so each of them shows the same text.
    const std::pair<QWidget*, int> controls[] = {
        {ui.tv1Group, uitext::Tv1},
        {ui.tv2Group, uitext::Tv2},
        {ui.tv3Group, uitext::Tv3},
        {ui.tv4Group, uitext::Tv4},
        {ui.warpRatioGroup, uitext::WarpRatio},
        {ui.warpPositionGroup, uitext::WarpPosition},
        {ui.slot1Radio, uitext::Slot1},
        {ui.slot2Radio, uitext::Slot2},
        {ui.slot3Radio, uitext::Slot3},
        {ui.slot4Radio, uitext::Slot4},
        {ui.slot5Radio, uitext::Slot5},
        {ui.slot6Radio, uitext::Slot6},
        {ui.slot7Radio, uitext::Slot7},
        {ui.slot8Radio, uitext::Slot8},
        {ui.slot9Radio, uitext::Slot9},
        {ui.slot10Radio, uitext::Slot10},
        {ui.connectButton, uitext::Connect},
        {ui.writeButton, uitext::Write},
        {ui.readButton, uitext::Read},
        {ui.resetButton, uitext::Reset},
        {ui.profileGroup, uitext::Profile},
        {ui.loadProfileButton, uitext::LoadProfile},
        {ui.saveProfileButton, uitext::SaveProfile},
        {ui.realTimeBox, uitext::RealTime},
        {ui.waitLabel, uitext::PleaseWait},
        {ui.tv1TopLeftCaption, uitext::TopLeft},
        {ui.tv2TopLeftCaption, uitext::TopLeft},
        {ui.tv3TopLeftCaption, uitext::TopLeft},
        {ui.tv4TopLeftCaption, uitext::TopLeft},
        {ui.tv1TopRightCaption, uitext::TopRight},
        {ui.tv2TopRightCaption, uitext::TopRight},
        {ui.tv3TopRightCaption, uitext::TopRight},
        {ui.tv4TopRightCaption, uitext::TopRight},
        {ui.loopRangeGroup, uitext::LoopRange},
        {ui.loopTimeGroup, uitext::LoopTime},
        {ui.diagramBox, uitext::Diagram},
        {ui.saveSettingButton, uitext::SaveSetting},
        {ui.loadSettingButton, uitext::LoadSetting},
        {ui.tv1ShiftModeBox, uitext::ShiftMode},
        {ui.tv2ShiftModeBox, uitext::ShiftMode},
        {ui.tv3ShiftModeBox, uitext::ShiftMode},
        {ui.tv4ShiftModeBox, uitext::ShiftMode},
    };
    for (auto [control, id] : controls)
        control->setProperty(TextIndexProperty, id);
}

}  // namespace

LanguageBinder::LanguageBinder(BindingContext& context, QWidget& window)
    : context_(context), window_(window), fitter_(new CaptionFitter(window))
{
    // The ids must be in place before apply below, which reads them from every widget; the texts
    // are initialised before the box is filled from them.
    giveTextIndices(context.ui);
    InterfaceTexts& texts = context.texts;
    texts.initialise();
    QComboBox& box = *context.ui.languageBox;
    box.clear();
    box.addItems(texts.languages());
    box.setCurrentIndex(texts.languageIndex());
    apply();
    // activated comes only from the user's pick, not from selecting in code.
    onEvent(&box, &QComboBox::activated, this, context.dialogs, [this](int index) {
        // A refused choice leaves the window's texts as they are.
        if (context_.texts.chooseLanguage(index))
            apply();
    });
}

void LanguageBinder::apply()
{
    const InterfaceTexts& texts = context_.texts;
    for (QWidget* widget : window_.findChildren<QWidget*>()) {
        const int index = widget->property(TextIndexProperty).toInt();
        // A missing property reads as 0 and is skipped; an id beyond the loaded list is skipped
        // too, e.g. with 20 texts loaded only ids 1 to 19 are applied, and 0 itself is never
        // shown.
        if (index <= 0 || index >= texts.texts().size())
            continue;
        const QString text = texts.text(index);
        // Any other widget type carrying an id keeps its text and font, through the continue
        // below.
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
    // The connect button shows Close while a link is open: it needs room for both.
    context_.ui.connectButton->setProperty(
        CaptionAlternativesProperty, QStringList{texts.text(uitext::Connect), texts.text(uitext::Close)});
    // Fitting comes last so it measures the new captions in the new face, including both connect
    // captions set just above.
    fitter_->fit();
    window_.setWindowTitle(texts.caption());
}

}  // namespace korvane
