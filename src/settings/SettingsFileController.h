#pragma once
// "Save Setting" and "Load Setting": the alignment settings file.

#include <QObject>

namespace korvane {

struct AppContext;

class SettingsFileController : public QObject {
    Q_OBJECT
public:
    explicit SettingsFileController(AppContext& ctx);

private:
    AppContext& ctx_;
};

}  // namespace korvane
