// Drags a corner handle of the diagram with Real Time on, over TCP against the
// processor simulator on 127.0.0.1, with the real pauses, the main window and the
// diagram window shown (Qt's offscreen platform), one mouse move every 16 ms as a
// hand moves it. Prints the median and the worst of:
//
//   repaint   the diagram view's own paint of each frame
//   frame     from a mouse move's delivery until the diagram has painted its result
//             (the move, the parameter set, the sliders and boxes, the live command,
//             the repaint)
//
// and the time from the release of the mouse until the processor holds the final
// position (its echo of the final frame is taken in). Targets: at most 16 ms per
// repaint and frame; the final position within one live-command wait (60 ms).
//
// Usage: bench_diagram [moves]   (default 150)

// The simulator first: its store has a member named like a Qt keyword macro.
#include "procsim/Simulator.h"
#include "BenchSupport.h"
#include "BenchWindow.h"

#include "gui/DiagramWindow.h"
#include "gui/diagram/DiagramView.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QRadioButton>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

using namespace korvane;

namespace {

constexpr int MoveIntervalMs = 16;
constexpr double FrameTargetMs = 16;
constexpr double LiveWaitMs = 60;

// Times the view's paints: each paint event is handled inside the filter, timed, and
// noted as the end of the frame under way.
class PaintTimer : public QObject {
public:
    explicit PaintTimer(QWidget& view) : view_(view) { view.installEventFilter(this); }
    ~PaintTimer() override { view_.removeEventFilter(this); }

    std::vector<double> repaints;
    std::optional<qint64> lastPaintEndNs;

protected:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (object != &view_ || event->type() != QEvent::Paint || inside_)
            return false;
        inside_ = true;
        QElapsedTimer timer;
        timer.start();
        static_cast<QObject&>(view_).event(event);
        repaints.push_back(timer.nsecsElapsed() / 1e6);
        lastPaintEndNs = clock.nsecsElapsed();
        inside_ = false;
        return true;
    }

public:
    QElapsedTimer clock;

private:
    QWidget& view_;
    bool inside_ = false;
};

void sendMouse(QWidget& widget, QEvent::Type type, QPointF at, Qt::KeyboardModifiers modifiers)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, widget.mapToGlobal(at), button, buttons, modifiers);
    QApplication::sendEvent(&widget, &event);
}

struct DragFigures {
    std::vector<double> repaints;
    std::vector<double> frames;
    double releaseToProcessor = 0;
    CornerHandle handle;
    DiagramPoint final;
};

double worst(const std::vector<double>& values) { return *std::max_element(values.begin(), values.end()); }

// One drag of the handle at TV1's top-left corner along a wavering path: with Shift
// held it stays on the horizontal axis, so only X values go out.
DragFigures drag(bench::BenchWindow& window, procsim::Simulator& sim, DiagramView& view, int moves, bool keepAxis)
{
    const Qt::KeyboardModifiers modifiers = keepAxis ? Qt::ShiftModifier : Qt::NoModifier;
    PaintTimer paints(view);
    paints.clock.start();
    DragFigures figures;

    std::optional<CornerHandle> taken;
    std::optional<DiagramPoint> finalTarget;
    QObject tracker;
    QObject::connect(&view, &DiagramView::dragStarted, &tracker, [&](CornerHandle handle) { taken = handle; });
    QObject::connect(&view, &DiagramView::dragged, &tracker,
                     [&](CornerHandle, DiagramPoint target) { finalTarget = target; });
    const QPointF from = view.handlePoint(view.selected().value_or(CornerHandle{1, true}));
    sendMouse(view, QEvent::MouseButtonPress, from, modifiers);
    if (!taken)
        bench::fail("no handle was taken");

    QPointF at = from;
    for (int i = 1; i <= moves; ++i) {
        const double t = double(i) / moves;
        at = from + QPointF(150 * t + 20 * std::sin(i / 5.0), 60 * t + 8 * std::sin(i / 7.0));
        const qint64 sent = paints.clock.nsecsElapsed();
        paints.lastPaintEndNs.reset();
        sendMouse(view, QEvent::MouseMove, at, modifiers);
        const bool painted =
            bench::BenchWindow::runUntil([&] { return paints.lastPaintEndNs.has_value(); }, MoveIntervalMs * 10);
        if (painted)
            figures.frames.push_back((*paints.lastPaintEndNs - sent) / 1e6);
        // The next move comes MoveIntervalMs after this one, as a hand's would.
        const qint64 left = (sent + qint64(MoveIntervalMs) * 1000000 - paints.clock.nsecsElapsed()) / 1000000;
        if (left > 0)
            test::runEventLoopFor(int(left));
    }
    if (!finalTarget || figures.frames.empty())
        bench::fail("the drag moved nothing");

    // The processor holds the final position when it echoes the frame that brings it.
    const char output = char('A' + taken->output - 1);
    const char letterX = taken->topLeft ? 'X' : 'U', letterY = taken->topLeft ? 'Y' : 'V';
    std::optional<qint64> arrived;
    QObject::connect(&window.processor().link(), &DeviceLink::received, &tracker, [&] {
        if (!arrived && sim.corner('A', output, letterX) == finalTarget->x &&
            sim.corner('A', output, letterY) == finalTarget->y)
            arrived = paints.clock.nsecsElapsed();
    });
    const qint64 released = paints.clock.nsecsElapsed();
    sendMouse(view, QEvent::MouseButtonRelease, at, modifiers);
    if (!bench::BenchWindow::runUntil([&] { return arrived.has_value(); }, 5000))
        bench::fail("the final position did not reach the processor");
    // Let the live commands end, so the next drag starts from rest.
    bench::BenchWindow::runUntil([&] { return !window.processor().live().isBusy(); }, 5000);
    const ParameterSet& parameters = window.processor().parameters();
    if (parameters.value(handleParamX(*taken)) != finalTarget->x ||
        parameters.value(handleParamY(*taken)) != finalTarget->y || window.dialogs.shown != 0)
        bench::fail("the drag did not end where it was let go");

    figures.repaints = paints.repaints;
    figures.releaseToProcessor = (*arrived - released) / 1e6;
    figures.handle = *taken;
    figures.final = *finalTarget;
    return figures;
}

bool print(const char* title, const DragFigures& f)
{
    std::printf("%s, %s to %d, %d:\n", title, handleName(f.handle).toUtf8().constData(), f.final.x, f.final.y);
    std::printf("  repaint of the diagram: median %.2f ms, worst %.2f ms (%zu repaints; target %.0f ms)\n",
                bench::median(f.repaints), worst(f.repaints), f.repaints.size(), FrameTargetMs);
    std::printf("  frame (move to painted): median %.2f ms, worst %.2f ms (%zu frames; target %.0f ms)\n",
                bench::median(f.frames), worst(f.frames), f.frames.size(), FrameTargetMs);
    std::printf("  release to processor: %.1f ms (one live-command wait: %.0f ms)\n", f.releaseToProcessor, LiveWaitMs);
    return worst(f.repaints) <= FrameTargetMs && worst(f.frames) <= FrameTargetMs;
}

}  // namespace

int main(int argc, char** argv)
{
    auto app = bench::makeBenchApplication(argc, argv);
    const int moves = argc > 1 ? std::atoi(argv[1]) : 150;
    if (moves < 2)
        bench::fail("moves must be at least 2");

    procsim::Simulator sim;
    const std::uint16_t port = sim.listenTcp(0, "127.0.0.1");
    bench::BenchWindow window(port);
    auto& ui = window.ui();
    window.window().show();
    ui.tcpRadio->setChecked(true);
    ui.addressBox->setText(QStringLiteral("127.0.0.1"));
    if (!window.openSelectedLink())
        bench::fail("the link to the simulator did not open");
    ui.realTimeBox->click();
    ui.diagramBox->click();
    DiagramView& view = window.window().diagramWindow().view();
    bench::BenchWindow::runUntil([] { return false; }, 200);  // both windows painted once

    std::printf("bench_diagram: %d mouse moves every %d ms a drag, Real Time on, TCP to the simulator on 127.0.0.1\n",
                moves, MoveIntervalMs);
    // Each corner value is a frame of its own with its own wait: a final move on both
    // axes can need two frames, one on one axis needs one.
    const DragFigures free = drag(window, sim, view, moves, false);
    const DragFigures kept = drag(window, sim, view, moves, true);
    bool met = print("free drag (X and Y)", free);
    met = print("Shift drag (X only)", kept) && met;
    met = met && kept.releaseToProcessor <= LiveWaitMs;
    std::printf("  machine load: %s\n", bench::machineLoad().c_str());
    std::printf("  %s\n", met ? "targets met" : "TARGET MISSED");
    return 0;
}
