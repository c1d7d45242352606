#include "AccessibilityDesk.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QStringList>

#include <unistd.h>

#include <cstdio>

namespace korvane::bench {

namespace {

const QString AccessibleInterface = QStringLiteral("org.a11y.atspi.Accessible");
const QString PropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

// Prints one line of the stand-in's answers at once: the process that reads them
// waits for each.
void say(const QString& line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

class ScreenReaderStandIn : public QObject {
    Q_OBJECT
public:
    // bus is the AT-SPI bus connection made in runScreenReaderStandIn, not the session bus.
    explicit ScreenReaderStandIn(const QDBusConnection& bus) : bus_(bus) {}

    // Subscribes to the events on the bus and registers for them with the
    // registry, which tells every application that someone listens. Empty when
    // done, else what failed.
    QString listen()
    {
        // Empty service, path and member strings match every signal of the interface from any
        // sender. The first failure returns at once, and earlier subscriptions stay in place.
        const QStringList interfaces{QStringLiteral("org.a11y.atspi.Event.Object"),
                                     QStringLiteral("org.a11y.atspi.Event.Window"),
                                     QStringLiteral("org.a11y.atspi.Event.Focus")};
        for (const QString& interface : interfaces)
            if (!bus_.connect(QString(), QString(), interface, QString(), this, SLOT(hear(QDBusMessage))))
                return QStringLiteral("cannot subscribe to ") + interface;
        for (const QString& event : {QStringLiteral("Object:"), QStringLiteral("Window:"), QStringLiteral("Focus:")}) {
            QDBusMessage call =
                QDBusMessage::createMethodCall(QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/registry"),
                                               QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("RegisterEvent"));
            // Each RegisterEvent passes the event class prefix, an empty string list and an empty
            // string.
            call << event << QStringList() << QString();
            // A timeout after 20 s also comes back as an error message, so it counts as a refusal.
            const QDBusMessage reply = bus_.call(call, QDBus::Block, 20000);
            if (reply.type() == QDBusMessage::ErrorMessage)
                return QStringLiteral("the AT-SPI registry refused %1: %2").arg(event, reply.errorMessage());
        }
        return {};
    }

    // Takes the commands that have come in on standard input; quits at its end.
    void readCommands()
    {
        char chunk[4096];
        // The notifier has signalled readable input, so this read returns what is there. A result
        // of 0 is end of input and a negative one is an error; both end the loop.
        const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (got <= 0) {
            QCoreApplication::quit();
            return;
        }
        // Partial lines wait in pending_ until their newline comes. For example, "cou" then
        // "nt\npress /a\n" runs count, then press /a.
        pending_.append(chunk, got);
        for (qsizetype end = pending_.indexOf('\n'); end >= 0; end = pending_.indexOf('\n')) {
            const QString line = QString::fromUtf8(pending_.left(end)).trimmed();
            pending_.remove(0, end + 1);
            run(line);
        }
    }

public slots:
    // What a screen reader asks about an event's source before it speaks.
    void hear(const QDBusMessage& event)
    {
        ++events_;
        // Every event overwrites application_, so press and the questions go to whichever process
        // sent the latest event.
        application_ = event.service();
        const QString path = event.path();
        ask(path, PropertiesInterface, QStringLiteral("Get"), {AccessibleInterface, QStringLiteral("Name")});
        ask(path, PropertiesInterface, QStringLiteral("Get"), {AccessibleInterface, QStringLiteral("Description")});
        ask(path, AccessibleInterface, QStringLiteral("GetRole"));
        ask(path, AccessibleInterface, QStringLiteral("GetState"));
        ask(path, AccessibleInterface, QStringLiteral("GetAttributes"));
        ask(path, AccessibleInterface, QStringLiteral("GetIndexInParent"));
    }

private:
    QDBusMessage ask(const QString& path, const QString& interface, const QString& method,
                     const QVariantList& arguments = {})
    {
        QDBusMessage call = QDBusMessage::createMethodCall(application_, path, interface, method);
        call.setArguments(arguments);
        // Counts every question, including the DoAction of each press.
        ++questions_;
        // Blocks up to 10 s per question. hear discards the reply, and press reads it; a timeout
        // returns an error message.
        return bus_.call(call, QDBus::Block, 10000);
    }

    void run(const QString& command)
    {
        if (command == QStringLiteral("count")) {
            say(QStringLiteral("heard %1 events, asked %2 questions").arg(events_).arg(questions_));
        } else if (command.startsWith(QStringLiteral("press "))) {
            // mid(6) drops the six characters of "press "; the rest is used as the object path
            // unchecked.
            press(command.mid(6));
        } else if (!command.isEmpty()) {
            say(QStringLiteral("failed unknown command: ") + command);
        }
    }

    void press(const QString& path)
    {
        if (application_.isEmpty()) {
            say(QStringLiteral("failed no event has come from the window yet"));
            return;
        }
        QElapsedTimer took;
        took.start();
        const QDBusMessage reply =
            ask(path, QStringLiteral("org.a11y.atspi.Action"), QStringLiteral("DoAction"), {QVariant::fromValue(0)});
        // Only the blocking DoAction round trip is timed. For example, 1 234 567 ns prints
        // "answered 1.23".
        const double ms = double(took.nsecsElapsed()) / 1e6;
        if (reply.type() == QDBusMessage::ErrorMessage)
            say(QStringLiteral("failed ") + reply.errorMessage());
        else
            say(QStringLiteral("answered %1").arg(ms, 0, 'f', 2));
    }

    QDBusConnection bus_;
    // The window's process on the bus, as its events name it.
    QString application_;
    QByteArray pending_;
    int events_ = 0;
    int questions_ = 0;
};

}  // namespace

AccessibilityDesk::AccessibilityDesk()
{
    // Without a runtime folder, nothing is checked or started and failure_ says why.
    if (!runtime_.isValid()) {
        failure_ = QStringLiteral("cannot make a runtime folder: ") + runtime_.errorString();
        return;
    }
    // Checks run in this order and the first missing one sets failure_. The session bus starts
    // only if the display did, because its environment must carry displayName_.
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
        failure_ = QStringLiteral("Xvfb is not installed (Debian package xvfb)");
    else if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
        failure_ = QStringLiteral("dbus-daemon is not installed (Debian package dbus-daemon)");
    else if (QStandardPaths::locate(QStandardPaths::GenericDataLocation,
                                    QStringLiteral("dbus-1/services/org.a11y.Bus.service"))
                 .isEmpty())
        failure_ = QStringLiteral("the AT-SPI bus is not installed (Debian package at-spi2-core)");
    else if (startDisplay())
        startSessionBus();
}

AccessibilityDesk::~AccessibilityDesk()
{
    // The bus stops before the display. Each program gets terminate and 5 s to end, then kill and
    // 5 more seconds.
    for (QProcess* program : {&bus_, &display_}) {
        if (program->state() == QProcess::NotRunning)
            continue;
        program->terminate();
        if (!program->waitForFinished(5000)) {
            program->kill();
            program->waitForFinished(5000);
        }
    }
}

QProcessEnvironment AccessibilityDesk::environment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), displayName_);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_.path());
    // The user's own buses and compositor stay out of it; the session bus is the
    // desk's once it runs (the bus itself tells the programs it starts).
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    environment.remove(QStringLiteral("AT_SPI_BUS_ADDRESS"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    if (!busAddress_.isEmpty())
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress_);
    return environment;
}

bool AccessibilityDesk::startDisplay()
{
    // -displayfd: the server takes a free display number and writes it there once it
    // accepts clients.
    display_.setStandardErrorFile(QProcess::nullDevice());
    // "-displayfd 1" makes Xvfb write the display number to its standard output, which firstLine
    // reads; "-nolisten tcp" keeps it on Unix sockets.
    display_.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                                            QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                                            QStringLiteral("1280x1024x24")});
    const QString number = firstLine(display_, 20000);
    if (number.isEmpty()) {
        failure_ = QStringLiteral("Xvfb did not start");
        return false;
    }
    // For example, a first line "99" gives the display name ":99".
    displayName_ = QLatin1Char(':') + number;
    return true;
}

bool AccessibilityDesk::startSessionBus()
{
    // The programs the bus starts on demand (the AT-SPI bus) take its environment.
    bus_.setProcessEnvironment(environment());
    bus_.setStandardErrorFile(QProcess::nullDevice());
    // --nofork keeps the daemon as this QProcess so the destructor can stop it; --print-address=1
    // writes its address to standard output.
    bus_.start(QStringLiteral("dbus-daemon"),
               {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    busAddress_ = firstLine(bus_, 20000);
    if (busAddress_.isEmpty()) {
        failure_ = QStringLiteral("dbus-daemon did not start a session bus");
        return false;
    }
    return true;
}

QString AccessibilityDesk::firstLine(QProcess& program, int timeoutMs)
{
    // The timeout is spent once on starting and again on the line, so the wait can reach twice
    // timeoutMs.
    if (!program.waitForStarted(timeoutMs))
        return {};
    QElapsedTimer waited;
    waited.start();
    while (!program.canReadLine()) {
        // The remaining budget: with 20000 ms and 19950 ms elapsed, 50 ms are left.
        const int left = timeoutMs - int(waited.elapsed());
        // A program that exits before writing a whole line yields an empty result, which callers
        // treat as failure.
        if (left <= 0 || program.state() == QProcess::NotRunning || !program.waitForReadyRead(left))
            return {};
    }
    // readLine keeps the newline; trimmed drops it.
    return QString::fromLocal8Bit(program.readLine()).trimmed();
}

int runScreenReaderStandIn(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    // The AT-SPI bus is started by the session bus when first asked for.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(
        QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                       QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")),
        QDBus::Block, 30000);
    // A reply with no arguments fails too, because the address is its first argument.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        say(QStringLiteral("failed no AT-SPI bus: ") + reply.errorMessage());
        return 1;
    }
    const QDBusConnection bus = QDBusConnection::connectToBus(reply.arguments().at(0).toString(), QStringLiteral("at-spi"));
    if (!bus.isConnected()) {
        say(QStringLiteral("failed cannot connect to the AT-SPI bus: ") + bus.lastError().message());
        return 1;
    }
    ScreenReaderStandIn reader(bus);
    if (const QString why = reader.listen(); !why.isEmpty()) {
        say(QStringLiteral("failed ") + why);
        return 1;
    }
    // The notifier also fires at end of input, so readCommands then reads 0 and quits the
    // application.
    QSocketNotifier commands(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&commands, &QSocketNotifier::activated, &reader, [&reader] { reader.readCommands(); });
    // "ready" is printed only after both subscriptions and registrations succeeded.
    say(QStringLiteral("ready"));
    return application.exec();
}

}  // namespace korvane::bench

#include "AccessibilityDesk.moc"
