#pragma once
// The reply engine: read-back and write sequences and the model query, one reply
// at a time, driven by ReplyStep.

#include <QObject>

namespace korvane {

struct AppContext;

class ReplyEngine : public QObject {
    Q_OBJECT
public:
    explicit ReplyEngine(AppContext& ctx);

    // Runs for every reply placed in ReplyBuffer.
    void HandleReply();
    void StartReadBack();
    void StartWriteSequence(int progressSpan);
    // Right after a link opens: asks for the output resolution.
    void StartModelQuery();
    void ApplyDeviceModel(int modelValue);

private:
    AppContext& ctx_;
};

}  // namespace korvane
