#include "cli/HostLookup.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <sys/socket.h>

namespace korvane::cli {

namespace {

// Why getaddrinfo() found nothing. Only its "no such name" answers mean that the
// name is unknown; the others are failures of the lookup itself (no descriptor
// left, no name server reachable), which must not pass for an unknown name.
QString lookupFailure(int status, int systemError)
{
    switch (status) {
    case EAI_NONAME:
#ifdef EAI_NODATA
    case EAI_NODATA:
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY:
#endif
        return QStringLiteral("no IPv4 address is known for this name");
    case EAI_SYSTEM:
        return QStringLiteral("the name could not be looked up: %1")
            .arg(QString::fromLocal8Bit(std::strerror(systemError)));
    default:
        return QStringLiteral("the name could not be looked up: %1").arg(QString::fromLocal8Bit(gai_strerror(status)));
    }
}

}  // namespace

HostAddress ipv4Address(const QString& host)
{
    const QByteArray name = host.toUtf8();
    in_addr address{};
    if (::inet_pton(AF_INET, name.constData(), &address) == 1)
        return {host, {}};

    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    errno = 0;
    const int status = ::getaddrinfo(name.constData(), nullptr, &hints, &found);
    if (status != 0)
        return {std::nullopt, lookupFailure(status, errno)};
    if (!found)
        return {std::nullopt, lookupFailure(EAI_NONAME, 0)};
    char text[INET_ADDRSTRLEN] = {};
    const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    const bool ok = ::inet_ntop(AF_INET, &ipv4->sin_addr, text, sizeof text) != nullptr;
    ::freeaddrinfo(found);
    if (!ok)
        return {std::nullopt, lookupFailure(EAI_SYSTEM, errno)};
    return {QString::fromLatin1(text), {}};
}

}  // namespace korvane::cli
