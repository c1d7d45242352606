#pragma once
// The layout diagram: the "Diagram" check box and the drawing in the diagram window.

#include <QObject>
#include <array>

namespace korvane {

struct AppContext;
class ParamSlider;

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
    std::array<ParamSlider*, 16> corners_{};  // TLX1, TLY1, TRX1, TRY1, ... TRY4
};

}  // namespace korvane
