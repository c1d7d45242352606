#pragma once
// A headless browser for the page's tests: Debian's chromium driven through its
// WebDriver (chromium-driver), both on loopback only. The browser is told to resolve
// no names, use no proxy and start none of its own background traffic, so the only
// address it reaches is the one a test opens.
//
// Every wait runs the event loop, so a server on the test's thread answers the
// browser meanwhile.

#include "support/core/EventLoop.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>

#include <optional>

namespace korvane::test {

class WebDriverSession {
public:
    // Where the browser and its driver are; empty when either is missing.
    static QString missingBrowser()
    {
        for (const char* program : {"chromium", "chromedriver"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty())
                return QStringLiteral("%1 is not installed (Debian packages chromium and chromium-driver)")
                    .arg(QString::fromLatin1(program));
        return {};
    }

    WebDriverSession() { manager_.setProxy(QNetworkProxy::NoProxy); }
    ~WebDriverSession()
    {
        if (!session_.isEmpty())
            call("DELETE", "/session/" + session_);
        driver_.kill();
        driver_.waitForFinished(5000);
    }

    // Starts the driver and a headless browser with a phone-sized window. The error
    // in words, or nothing.
    QString start()
    {
        QTcpServer probe;  // a free loopback port for the driver
        probe.listen(QHostAddress::LocalHost, 0);
        port_ = probe.serverPort();
        probe.close();
        driver_.setProgram(QStandardPaths::findExecutable(QStringLiteral("chromedriver")));
        driver_.setArguments({QStringLiteral("--port=%1").arg(port_), QStringLiteral("--allowed-ips=127.0.0.1")});
        driver_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        driver_.start();
        if (!driver_.waitForStarted(10000))
            return QStringLiteral("chromedriver did not start");
        if (!processEventsUntil([&] { return call("GET", "/status").has_value(); }, 20000))
            return QStringLiteral("chromedriver does not answer on 127.0.0.1:%1").arg(port_);

        const QJsonArray arguments = {
            "--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage", "--window-size=412,915",
            "--no-first-run", "--no-default-browser-check", "--disable-background-networking",
            "--disable-component-update", "--disable-sync", "--disable-extensions", "--disable-default-apps",
            "--disable-domain-reliability", "--disable-client-side-phishing-detection", "--no-pings",
            "--metrics-recording-only", "--no-proxy-server", "--host-resolver-rules=MAP * ~NOTFOUND , EXCLUDE 127.0.0.1",
            QStringLiteral("--user-data-dir=%1").arg(profile_.path())};
        const QJsonObject capabilities{
            {"alwaysMatch",
             QJsonObject{{"browserName", "chrome"},
                         {"goog:chromeOptions",
                          QJsonObject{{"binary", QStandardPaths::findExecutable(QStringLiteral("chromium"))},
                                      {"args", arguments}}}}}};
        const auto answer = call("POST", "/session", QJsonObject{{"capabilities", capabilities}}, 60000);
        session_ = answer ? answer->value(QStringLiteral("value")).toObject().value(QStringLiteral("sessionId")).toString().toLatin1()
                          : QByteArray();
        if (session_.isEmpty())
            return QStringLiteral("the browser did not start: %1")
                .arg(answer ? QString::fromUtf8(QJsonDocument(*answer).toJson()) : QStringLiteral("no answer"));
        return {};
    }

    bool open(const QString& url) { return command("POST", "/url", QJsonObject{{"url", url}}).has_value(); }

    // The element the CSS selector finds, by its WebDriver reference.
    QString element(const QString& selector)
    {
        const auto value = command("POST", "/element", QJsonObject{{"using", "css selector"}, {"value", selector}});
        return value ? value->toObject().value(QStringLiteral("element-6066-11e4-a52e-4f735466cecf")).toString()
                     : QString();
    }
    bool click(const QString& selector)
    {
        const QString id = element(selector);
        return !id.isEmpty() && command("POST", "/element/" + id.toLatin1() + "/click", QJsonObject()).has_value();
    }
    QString text(const QString& selector)
    {
        const QString id = element(selector);
        const auto value = id.isEmpty() ? std::nullopt : command("GET", "/element/" + id.toLatin1() + "/text");
        return value ? value->toString() : QString();
    }
    // Runs the event loop until the element's text is expected.
    bool waitForText(const QString& selector, const QString& expected, int timeoutMs = 10000)
    {
        return processEventsUntil([&] { return text(selector) == expected; }, timeoutMs);
    }
    bool saveScreenshot(const QString& path)
    {
        const auto value = command("GET", "/screenshot");
        QFile file(path);
        return value && file.open(QIODevice::WriteOnly) &&
               file.write(QByteArray::fromBase64(value->toString().toLatin1())) > 0;
    }

private:
    // A command of the session; its answer's "value", or nothing on an error.
    std::optional<QJsonValue> command(const QByteArray& method, const QByteArray& path,
                                      const std::optional<QJsonObject>& body = std::nullopt)
    {
        const auto answer = call(method, "/session/" + session_ + path, body);
        if (!answer || answer->value(QStringLiteral("value")).toObject().contains(QStringLiteral("error"))) {
            qWarning("WebDriver %s %s: %s", method.constData(), path.constData(),
                     answer ? QJsonDocument(*answer).toJson(QJsonDocument::Compact).constData() : "no answer");
            return std::nullopt;
        }
        return answer->value(QStringLiteral("value"));
    }

    // One request to the driver on 127.0.0.1; its JSON answer, or nothing.
    std::optional<QJsonObject> call(const QByteArray& method, const QByteArray& path,
                                    const std::optional<QJsonObject>& body = std::nullopt, int timeoutMs = 30000)
    {
        QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(QString::fromLatin1(path))));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        QNetworkReply* reply = manager_.sendCustomRequest(
            request, method, body ? QJsonDocument(*body).toJson(QJsonDocument::Compact) : QByteArray());
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        if (!reply->isFinished())
            loop.exec();
        const bool done = reply->isFinished();
        const QByteArray bytes = done ? reply->readAll() : QByteArray();
        reply->abort();
        reply->deleteLater();
        const QJsonDocument document = QJsonDocument::fromJson(bytes);
        if (!done || !document.isObject())
            return std::nullopt;
        return document.object();
    }

    QNetworkAccessManager manager_;
    QProcess driver_;
    QTemporaryDir profile_;
    quint16 port_ = 0;
    QByteArray session_;
};

}  // namespace korvane::test
