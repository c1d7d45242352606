#pragma once
// Save Setting and Load Setting: the 22 values to and from a settings file (.ZLT)
// the user picks. A file that cannot be read or written shows the system's message.

#include "gui/binders/BindingContext.h"

#include <QObject>

namespace korvane {

class SettingFileBinder : public QObject {
    Q_OBJECT
public:
    explicit SettingFileBinder(BindingContext& context);

private:
    void save();
    void load();

    BindingContext& context_;
};

}  // namespace korvane
