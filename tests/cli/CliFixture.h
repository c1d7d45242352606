#pragma once
// For the tests of the command-line tool: the real program run as a process
// against processor simulators on 127.0.0.1 and pseudo-terminals, and, beside it,
// one Processor driven in this process the way the window drives it, so that what
// the tool sends can be set against what the window sends for the same action.
// Every wait is bounded.

#include "core/device/Processor.h"
#include "core/params/ParameterSet.h"
#include "procsim/Simulator.h"
#include "support/core/FirmwareImages.h"
#include "support/core/SimulatorStore.h"

#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace korvane::test {

// What one run of the tool printed and how it ended.
struct CliRun {
    bool finished = false;
    int exitCode = -1;
    QString out;
    QString err;

    // Standard output's lines as JSON objects (--json); a line that is none fails the test.
    std::vector<QJsonObject> events() const;
    // The events of one kind ("result", "progress"...).
    std::vector<QJsonObject> events(const QString& kind) const;
    // The result event of a target; empty when there is none.
    QJsonObject result(const QString& target) const;
};

// "127.0.0.1:PORT" for --tcp, and the name the tool gives that target.
QString tcpArgument(std::uint16_t port);
QString tcpName(std::uint16_t port);

// A port on 127.0.0.1 where nothing listens: connecting to it is refused.
std::uint16_t refusingPort();


// Two full parameter sets, every value different from its start value and from
// the other set (loop range 10 travels as ':' on the wire).
constexpr ParameterValues SetA = {101, 51, 1801, 11, 202, 62, 1702, 22, 303, 73, 1603, 33, 404, 84, 1504, 44,
                                  130, 70, 33, 66, 10, 450};
constexpr ParameterValues SetB = {5, 6, 1905, 7, 15, 16, 1915, 17, 25, 26, 1895, 27, 35, 36, 1900, 37,
                                  180, 40, 90, 10, 3, 120};

// The 12 bytes of every frame a simulator received, in order.
std::vector<procsim::Frame> frameBytes(const procsim::Simulator& sim);

class CliFixture : public ::testing::Test {
protected:
    CliFixture();

    // Runs the tool with arguments in the test's folder and waits for its end.
    CliRun runCli(const QStringList& arguments, int timeoutMs = 60000);
    // Starts the tool without waiting; finishCli() waits for its end.
    void startCli(const QStringList& arguments);
    CliRun finishCli(int timeoutMs = 60000);

    QString path(const QString& name) const { return folder.filePath(name); }
    void writeSettings(const QString& name, const ParameterValues& values) const;
    void writeImage(const QString& name, const std::vector<std::uint8_t>& bytes) const;
    ParameterValues readSettings(const QString& name) const;
    QByteArray fileBytes(const QString& name) const;

    QTemporaryDir folder;
    // The tool's environment: its runtime folder (where the USB mode lock lives)
    // is a private folder of the test.
    QProcessEnvironment environment;
    QProcess process;
};

// One processor on the platform's links, in this process, with the protocol's
// pauses passing at once: the window's actions on the same core the window binds.
class WindowActions {
public:
    WindowActions();
    ~WindowActions();
    // Connects and waits until the model query has been answered.
    void connect(const LinkAddress& address);
    // Read, Write (after loading values as the Load Setting button does), and the
    // profile buttons, each waited for to its end.
    void readBack(int slot);
    void write(int slot, const ParameterValues& values);
    void profile(bool load, int profile, procsim::Simulator& sim);
    void close();

private:
    bool finished(SequenceRunner::Sequence sequence);

    struct Parts;
    std::unique_ptr<Parts> parts_;
};

}  // namespace korvane::test
