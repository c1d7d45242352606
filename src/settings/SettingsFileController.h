#pragma once
// "Save Setting" and "Load Setting": the alignment settings file.

#include "params/ParamControls.h"

#include <QObject>

namespace korvane {

struct AppContext;

class SettingsFileController : public QObject {
    Q_OBJECT
public:
    explicit SettingsFileController(AppContext& ctx);

    // "Save Setting": writes the 22 slider positions to the file the user picks.
    void TntButton1Click();
    // "Load Setting": sets the 22 sliders from the file the user picks.
    void TntButton2Click();

private:
    AppContext& ctx_;
    ParamControls controls_;  // the sliders in file order
};

}  // namespace korvane
