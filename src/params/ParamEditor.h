#pragma once
// Change handling of the parameter sliders and edit boxes, shift mode and
// real-time mode with its live commands.

#include <QObject>

namespace korvane {

struct AppContext;

class ParamEditor : public QObject {
    Q_OBJECT
public:
    explicit ParamEditor(AppContext& ctx);

    // Click handling of the "Real Time" check box.
    void RealTimeModeClick();

private:
    AppContext& ctx_;
};

}  // namespace korvane
