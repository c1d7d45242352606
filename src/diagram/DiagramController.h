#pragma once
// The layout diagram: the "Diagram" check box and the drawing in the diagram window.

#include <QObject>

namespace korvane {

struct AppContext;

class DiagramController : public QObject {
    Q_OBJECT
public:
    explicit DiagramController(AppContext& ctx);

    // Redraws the outlines; does nothing while the diagram window is hidden.
    void DrawLayoutDiagram();

private:
    AppContext& ctx_;
};

}  // namespace korvane
