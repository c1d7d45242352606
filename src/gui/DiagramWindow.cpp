/*
 * Runs the tool window that holds the diagram view and keeps its controls fitted to the window's
 * edges. The constructor sets the minimum size, default size and position and wires the view's
 * signals. Each programmatic show places the window on screen, and each programmatic hide emits
 * hidden(). Every resize lays out the frame and the view by fixed margins, and each paint draws
 * the focus ring in the gap between them.
 */
#include "gui/DiagramWindow.h"

#include "gui/WindowPlacement.h"
#include "gui/diagram/DiagramView.h"
#include "ui_DiagramWindow.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QWindow>

namespace korvane {

namespace {

// The frame and the view keep these distances to the window's edges at every size.
const QMargins FrameMargins(3, 4, 4, 4);
const QMargins ViewMargins(7, 9, 9, 11);

}  // namespace

DiagramWindow::DiagramWindow(QWidget* owner)
    : QWidget(owner, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      ui_(std::make_unique<Ui::DiagramWindow>())
{
    // The controls come from the form first, because the size calls below fire resizeEvent, which
    // places them.
    ui_->setupUi(this);
    setMinimumSize(MinimumSize);
    resize(DefaultSize);
    move(DefaultPosition);
    // The ring follows the view's focus, so each focus change repaints the window.
    connect(ui_->diagramImage, &DiagramView::focusChanged, this, [this] { update(); });
    connect(ui_->diagramImage, &DiagramView::defaultViewRequested, this, &DiagramWindow::restoreDefaultView);
}

DiagramWindow::~DiagramWindow() = default;

DiagramView& DiagramWindow::view()
{
    return *ui_->diagramImage;
}

const QImage& DiagramWindow::picture() const
{
    return ui_->diagramImage->picture();
}

void DiagramWindow::restoreDefaultView()
{
    resize(DefaultSize);
    view().setView(1.0, {});
    // A hidden window is placed when it is next shown, in showEvent.
    if (isVisible())
        placeOnScreen();
}

void DiagramWindow::closeEvent(QCloseEvent* event)
{
    event->accept();
    emit closedByUser();
}

void DiagramWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Only shows the program asks for are placed; a spontaneous show from the window system, such
    // as restoring a minimized window, leaves the window where the user had it.
    if (!event->spontaneous())
        placeOnScreen();
}

void DiagramWindow::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous())
        emit hidden();
}

void DiagramWindow::placeOnScreen()
{
    // The title bar and borders count: they must be reachable too.
    const QMargins frame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    std::vector<QRect> screens;
    for (const QScreen* screen : QGuiApplication::screens())
        screens.push_back(screen->availableGeometry());
    // Used when the window is on no screen: the owner's screen, or the primary one for a window
    // without a parent.
    const QScreen* fallback = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
    const QRect wanted = geometry().marginsAdded(frame);
    const QRect placed = placedOnScreen(wanted, screens, fallback ? fallback->availableGeometry() : wanted);
    // The frame is taken back off, because setGeometry sets the client area.
    if (placed != wanted)
        setGeometry(placed.marginsRemoved(frame));
}

void DiagramWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    ui_->diagramFrame->setGeometry(rect().marginsRemoved(FrameMargins));
    ui_->diagramImage->setGeometry(rect().marginsRemoved(ViewMargins));
}

void DiagramWindow::paintEvent(QPaintEvent*)
{
    // The focus ring lies between the frame and the view, outside the drawing.
    if (!ui_->diagramImage->hasFocus())
        return;
    QPainter painter(this);
    painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
    // With the 2-pixel pen centred 1.5 pixels outside the view, the ring covers 0.5 to 2.5 pixels
    // outside it. That stays inside the 4 to 7 pixel gap left by ViewMargins minus FrameMargins.
    painter.drawRect(QRectF(ui_->diagramImage->geometry()).adjusted(-1.5, -1.5, 1.5, 1.5));
}

}  // namespace korvane
