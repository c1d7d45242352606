/*
 * Gives the command-line tests their shared helpers: it turns the tool's JSON output into objects,
 * builds loopback target texts and finds a port with no listener, and runs the tool as a child
 * process in the test's temporary folder with a private runtime folder and bounded waits. It also
 * reads and writes settings and image files in that folder, and drives one in-process Processor
 * the way the window does. The Processor's runner reports each finished sequence into shared Parts
 * state, and each window action waits for its own sequence there. startCli must come before
 * finishCli; runCli does both in that order.
 */
#include "CliFixture.h"

#include "core/files/SettingsFile.h"
#include "core/params/ParameterTable.h"
#include "support/core/EventLoop.h"
#include "support/core/LoopbackOnlyTransports.h"
#include "support/core/ManualClock.h"
#include "support/core/TestFiles.h"

#include <QFile>
#include <QJsonDocument>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace korvane::test {

// Splits standard output on newlines, drops empty lines and parses each remaining line on its own.
// A line that is not an object fails the test but still adds an empty object, so the vector holds
// one entry per non-empty line.
std::vector<QJsonObject> CliRun::events() const
{
    std::vector<QJsonObject> objects;
    for (const QString& line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(line.toUtf8(), &error);
        EXPECT_TRUE(document.isObject()) << "not a JSON object: " << line.toStdString();
        objects.push_back(document.object());
    }
    return objects;
}

// Keeps the output order, so among events of one kind a later one sits later in the vector.
std::vector<QJsonObject> CliRun::events(const QString& kind) const
{
    std::vector<QJsonObject> found;
    for (const QJsonObject& event : events())
        if (event.value("event").toString() == kind)
            found.push_back(event);
    return found;
}

// Returns the first result event whose "target" matches. When none matches it returns an empty
// object, so value("error").toString() and similar calls give empty strings and the test's
// comparisons fail.
QJsonObject CliRun::result(const QString& target) const
{
    for (const QJsonObject& event : events("result"))
        if (event.value("target").toString() == target)
            return event;
    return {};
}

QString tcpArgument(std::uint16_t port)
{
    return QStringLiteral("127.0.0.1:%1").arg(port);
}

QString tcpName(std::uint16_t port)
{
    return QStringLiteral("tcp 127.0.0.1:%1").arg(port);
}

std::uint16_t refusingPort()
{
    // A port the system just handed out and that nobody listens on any more.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays zero in the zeroed address, so bind picks any free port on the loopback
    // address; getsockname then writes the chosen port back into address.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                       ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    // The socket is closed whether or not bind worked. listen was never called, so the port had no
    // listener even while the socket was open.
    if (fd >= 0)
        ::close(fd);
    // A failure marks the test failed but still returns whatever sin_port holds, which is zero
    // when bind never succeeded.
    EXPECT_TRUE(bound);
    return ntohs(address.sin_port);
}

// Keeps only each record's raw bytes, so the traffic of two simulators can be compared with one
// vector equality.
std::vector<procsim::Frame> frameBytes(const procsim::Simulator& sim)
{
    std::vector<procsim::Frame> bytes;
    for (const auto& record : sim.frames())
        bytes.push_back(record.bytes);
    return bytes;
}

// ---- The tool as a process

CliFixture::CliFixture() : environment(QProcessEnvironment::systemEnvironment())
{
    // Pointing XDG_RUNTIME_DIR at the test's temporary folder keeps the tool's runtime files,
    // among them the USB mode lock, apart from other test runs and from the user's own session.
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder.path());
}

void CliFixture::startCli(const QStringList& arguments)
{
    // The environment and working directory are applied on every start, so a test that changes
    // environment first sees the change on its next start. Relative file names among the arguments
    // resolve inside the temporary folder.
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(folder.path());
    process.start(QStringLiteral(KORVANE_CLI_PATH), arguments);
}

CliRun CliFixture::finishCli(int timeoutMs)
{
    CliRun run;
    // A tool still running at the deadline is killed and then given up to 5 s to be reaped. The
    // run still counts as unfinished.
    run.finished = process.waitForFinished(timeoutMs);
    if (!run.finished) {
        process.kill();
        process.waitForFinished(5000);
    }
    EXPECT_TRUE(run.finished) << "the tool did not end within " << timeoutMs << " ms";
    // An exit by signal or crash becomes -1, so tests that expect 0, 1 or 2 can tell a normal exit
    // from a killed one.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    // Output is read only after the process has ended or been killed, so out and err hold
    // everything it printed.
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

CliRun CliFixture::runCli(const QStringList& arguments, int timeoutMs)
{
    startCli(arguments);
    return finishCli(timeoutMs);
}

void CliFixture::writeSettings(const QString& name, const ParameterValues& values) const
{
    // Copies into a zeroed SettingsValues. This expects SettingsValues to have at least as many
    // entries as ParameterValues.
    SettingsValues settings{};
    std::copy(values.begin(), values.end(), settings.begin());
    // A failed save ends only this helper; gtest still marks the test failed.
    ASSERT_TRUE(saveSettingsFile(path(name), settings).ok);
}

void CliFixture::writeImage(const QString& name, const std::vector<std::uint8_t>& bytes) const
{
    writeTestFile(path(name), bytes);
}

ParameterValues CliFixture::readSettings(const QString& name) const
{
    // Failures are reported but not fatal, so a failed or short load still returns an array.
    const SettingsLoad load = loadSettingsFile(path(name));
    EXPECT_TRUE(load.ok) << load.error.toStdString();
    EXPECT_EQ(load.values.size(), std::size_t(ParamCount));
    ParameterValues values{};
    // Copies no more than either side holds. For example, 20 loaded values fill the first 20 of 22
    // entries and leave the rest 0, and a longer file cannot overrun the array.
    std::copy_n(load.values.begin(), std::min(load.values.size(), values.size()), values.begin());
    return values;
}

QByteArray CliFixture::fileBytes(const QString& name) const
{
    QFile file(path(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    // If open failed, the failure is reported and readAll returns an empty QByteArray.
    return file.readAll();
}

// ---- The window's actions

struct WindowActions::Parts {
    // Members are built in declaration order: clock and transports exist before the factory that
    // takes them, and the factory exists before the processor.
    ManualClock clock;
    LoopbackOnlyTransports transports;
    SystemLinkFactory factory{transports, clock};
    Processor processor{factory, clock};
    // The last sequence the runner reported as finished. None means nothing has finished since
    // finished() last consumed it.
    SequenceRunner::Sequence done = SequenceRunner::Sequence::None;
};

WindowActions::WindowActions() : parts_(std::make_unique<Parts>())
{
    // The protocol's pauses (at most 500 ms) pass at once; the I/O is real.
    parts_->clock.setInstant(true, 500);
    // Stores each sequence the runner reports as finished in done, where finished() looks for it.
    QObject::connect(&parts_->processor.runner(), &SequenceRunner::finished,
                     [parts = parts_.get()](SequenceRunner::Sequence s) { parts->done = s; });
}

WindowActions::~WindowActions() = default;

bool WindowActions::finished(SequenceRunner::Sequence sequence)
{
    // Pumps the event loop for up to 20 s. std::exchange resets done to None on every check, so an
    // earlier sequence that was not the one awaited is dropped and cannot satisfy a later wait.
    return processEventsUntil([&] { return std::exchange(parts_->done, SequenceRunner::Sequence::None) == sequence; },
                              20000);
}

void WindowActions::connect(const LinkAddress& address)
{
    Processor& processor = parts_->processor;
    // ASSERT failures here end only this helper; callers wrap it in ASSERT_NO_FATAL_FAILURE so the
    // test stops too.
    ASSERT_TRUE(processor.connectTo(address));
    // connectTo only starts the link. Waiting for the model query's end means later actions begin
    // after the same first two frames the tool sends.
    ASSERT_TRUE(finished(SequenceRunner::Sequence::ModelQuery));
}

void WindowActions::readBack(int slot)
{
    // readBack() takes no slot, so the slot must be selected before it starts.
    parts_->processor.selectSlot(slot);
    ASSERT_EQ(parts_->processor.readBack(), Processor::Start::Started);
    ASSERT_TRUE(finished(SequenceRunner::Sequence::ReadBack));
}

void WindowActions::write(int slot, const ParameterValues& values)
{
    // The values go into the parameter set before the write, the way the Load Setting button fills
    // it.
    parts_->processor.parameters().setValues(values);
    parts_->processor.selectSlot(slot);
    ASSERT_EQ(parts_->processor.write(), Processor::Start::Started);
    ASSERT_TRUE(finished(SequenceRunner::Sequence::Write));
}

void WindowActions::profile(bool load, int profile, procsim::Simulator& sim)
{
    // Profile commands are not awaited through a finished sequence. Instead the helper notes the
    // simulator's frame count and returns once one more frame has arrived, which is the profile
    // frame.
    const std::size_t before = sim.frames().size();
    parts_->processor.selectProfile(profile);
    ASSERT_EQ(load ? parts_->processor.loadProfile() : parts_->processor.saveProfile(), Processor::Start::Started);
    ASSERT_TRUE(sim.waitForFrames(before + 1));
}

void WindowActions::close()
{
    parts_->processor.close();
}

}  // namespace korvane::test
