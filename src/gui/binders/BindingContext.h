#pragma once
// What the binders of the main window share: its controls, the one processor they
// bind them to, the dialogs and the interface texts. A binder touches only the
// controls of its own area and never another binder.

namespace Ui { class MainWindow; }

namespace korvane {

class Dialogs;
class InterfaceTexts;
class Processor;

struct BindingContext {
    Ui::MainWindow& ui;
    Processor& processor;
    Dialogs& dialogs;
    InterfaceTexts& texts;
};

}  // namespace korvane
