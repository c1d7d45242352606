#include "gui/Shortcuts.h"

#include "core/texts/InterfaceTexts.h"

#include <QAbstractButton>
#include <QAction>

#include <vector>

namespace korvane {

namespace {

void addShortcutAction(QAbstractButton& button, QKeyCombination key)
{
    // An action of the button itself: the shortcut map offers it only while the
    // button is visible and enabled. click() runs the button's own handling at once
    // and leaves the focus where it is.
    auto* action = new QAction(&button);
    action->setShortcut(QKeySequence(key));
    action->setShortcutContext(Qt::WindowShortcut);
    button.addAction(action);
    QObject::connect(action, &QAction::triggered, &button, [&button] { button.click(); });
}

QString shortcutToolTip(const QString& caption, const QString& what, QKeyCombination key)
{
    return QStringLiteral("%1: %2 (%3)").arg(caption, what, QKeySequence(key).toString(QKeySequence::NativeText));
}

}  // namespace

void bindShortcut(QAbstractButton& button, QKeyCombination key, const InterfaceTexts& texts,
                  std::initializer_list<int> captionTexts, const QString& what)
{
    addShortcutAction(button, key);

    const std::vector<int> indices(captionTexts);
    auto showToolTip = [&button, &texts, indices, what, key] {
        QStringList captions;
        for (int index : indices)
            captions << texts.text(index);
        button.setToolTip(shortcutToolTip(captions.join(QStringLiteral(" / ")), what, key));
    };
    showToolTip();
    QObject::connect(&texts, &InterfaceTexts::textsChanged, &button, showToolTip);
}

void bindShortcut(QAbstractButton& button, QKeyCombination key, const QString& caption, const QString& what)
{
    addShortcutAction(button, key);
    button.setToolTip(shortcutToolTip(caption, what, key));
}

}  // namespace korvane
