#pragma once
// What the binders of the main window share: its controls, the one processor they
// bind them to, the dialogs, the interface texts, the history of the user's changes
// to the values and the folders the file dialogs open in. A binder touches only the
// controls of its own area and never another binder.

namespace Ui { class MainWindow; }

namespace korvane {

class Dialogs;
class InterfaceTexts;
class ParameterHistory;
class Processor;
class RememberedFolders;

struct BindingContext {
    Ui::MainWindow& ui;
    Processor& processor;
    Dialogs& dialogs;
    InterfaceTexts& texts;
    ParameterHistory& history;
    RememberedFolders& folders;
};

}  // namespace korvane
