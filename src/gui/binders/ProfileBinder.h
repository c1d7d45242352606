#pragma once
// The profile group: the five profile buttons and Load and Save, which have the
// processor load or save the selected profile. Load and Save are enabled while a
// link is open and no read-back, write or download runs.

#include "gui/binders/BindingContext.h"

#include <QObject>

namespace korvane {

class ProfileBinder : public QObject {
    Q_OBJECT
public:
    explicit ProfileBinder(BindingContext& context);

private:
    void updateEnabled();

    BindingContext& context_;
};

}  // namespace korvane
