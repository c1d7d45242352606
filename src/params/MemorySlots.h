#pragma once
// Memory slot and profile selection, Read, Write, Reset, profile Load and Save.

#include <QObject>

namespace korvane {

struct AppContext;

class MemorySlots : public QObject {
    Q_OBJECT
public:
    explicit MemorySlots(AppContext& ctx);

private:
    AppContext& ctx_;
};

}  // namespace korvane
