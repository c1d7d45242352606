#pragma once
// The window's keyboard shortcuts, in one table, and how a control gets one.
//
// A control's shortcut clicks it as the mouse would, and only when the mouse could:
// while the control is shown (its page is the current one) and enabled, and its
// window is the active one. Its tooltip names the control in the chosen language,
// says what it does and names the key. The keys that write into the processor
// (Write, Reset) take Shift.

#include <QKeySequence>
#include <QString>

#include <initializer_list>

class QAbstractButton;

namespace korvane {

class InterfaceTexts;

namespace shortcut {
inline constexpr QKeyCombination Read = Qt::CTRL | Qt::Key_R;
inline constexpr QKeyCombination Write = Qt::CTRL | Qt::SHIFT | Qt::Key_W;
inline constexpr QKeyCombination Reset = Qt::CTRL | Qt::SHIFT | Qt::Key_R;
inline constexpr QKeyCombination SaveSetting = Qt::CTRL | Qt::Key_S;
inline constexpr QKeyCombination LoadSetting = Qt::CTRL | Qt::Key_O;
inline constexpr QKeyCombination ConnectOrClose = Qt::CTRL | Qt::Key_L;
inline constexpr QKeyCombination RealTime = Qt::CTRL | Qt::Key_T;
inline constexpr QKeyCombination Diagram = Qt::CTRL | Qt::Key_D;
inline constexpr QKeyCombination Undo = Qt::CTRL | Qt::Key_Z;
inline constexpr QKeyCombination Redo = Qt::CTRL | Qt::SHIFT | Qt::Key_Z;
inline constexpr QKeyCombination RedoAlternative = Qt::CTRL | Qt::Key_Y;
inline constexpr QKeyCombination RemoteControl = Qt::CTRL | Qt::SHIFT | Qt::Key_M;
}  // namespace shortcut

// Gives button the shortcut key and a tooltip "<caption>: <what> (<key>)", where the
// caption is the interface texts captionTexts joined by " / " in the chosen language;
// the tooltip follows a change of language.
void bindShortcut(QAbstractButton& button, QKeyCombination key, const InterfaceTexts& texts,
                  std::initializer_list<int> captionTexts, const QString& what);
// The same for a control whose caption is not among the interface texts.
void bindShortcut(QAbstractButton& button, QKeyCombination key, const QString& caption, const QString& what);

}  // namespace korvane
