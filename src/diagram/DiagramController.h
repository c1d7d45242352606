#pragma once
// The layout diagram: the "Diagram" check box and the drawing in the diagram window.

#include "params/ParamControls.h"

#include <QObject>

namespace korvane {

struct AppContext;

class DiagramController : public QObject {
    Q_OBJECT
public:
    explicit DiagramController(AppContext& ctx);

    // Redraws the outlines from the sixteen corner sliders; does nothing while the
    // diagram window is hidden.
    void DrawLayoutDiagram();

    // Click handling of ImgOn (by the user or by code): checked shows the diagram
    // window and draws the current corners, unchecked hides it.
    void ImgOnClick();
    // The diagram window was closed by the platform's close command.
    void Form2Close();

private:
    AppContext& ctx_;
    ParamControls controls_;
};

}  // namespace korvane
