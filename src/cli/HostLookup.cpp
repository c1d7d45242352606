/*
 * Wraps firstIpv4Address for the command line, turning its std::string answer or error into
 * HostAddress's QString fields.
 */
#include "cli/HostLookup.h"

#include "core/link/platform/ResolverHostLookup.h"

namespace korvane::cli {

HostAddress ipv4Address(const QString& host)
{
    const HostLookup::Answer answer = firstIpv4Address(host.toStdString());
    if (!answer)
        return {std::nullopt, QString::fromStdString(answer.error())};
    return {QString::fromStdString(*answer), {}};
}

}  // namespace korvane::cli
