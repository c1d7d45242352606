#pragma once
// The run for scripts: one JSON object per line for every event and result, with
// "event" saying which:
//   {"event":"run","command":"write","slot":3,"targets":["tcp 10.0.0.5:7", ...]}
//   {"event":"device","target":"tcp 10.0.0.5:7","model":"Vela8","resolution":"1920 x 1080"}
//   {"event":"progress","target":"tcp 10.0.0.5:7","phase":"writing","text":"writing slot 3","percent":42}
//   {"event":"result","target":"tcp 10.0.0.5:7","ok":false,"error":"no-answer","message":"...",...}
//   {"event":"summary","targets":2,"succeeded":1,"failed":1,"exitStatus":1}
// A result carries what its command found: "model"/"resolution", "file" (read),
// "mismatches" and "adjusted" (write), "download" (flash).

#include "cli/Reporter.h"

#include <QIODevice>
#include <QJsonObject>

namespace korvane::cli {

class JsonReporter final : public Reporter {
public:
    explicit JsonReporter(QIODevice& out) : out_(out) {}

    void runStarted(const CommandSpec& command, const std::vector<QString>& targets) override;
    void progressed(const TargetProgress& progress) override;
    void deviceFound(const QString& target, const DeviceInfo& info) override;
    void targetFinished(const TargetResult& result) override;
    void runFinished(const std::vector<TargetResult>& results, int exitStatus) override;

    static QJsonObject resultObject(const TargetResult& result);

private:
    void write(const QJsonObject& object);

    QIODevice& out_;
};

}  // namespace korvane::cli
