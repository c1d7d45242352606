/*
 * Parses IP address text into one canonical spelling and lists this machine's IPv4 addresses.
 * ipAddressText does the shared work, so the wildcard and loopback checks can compare plain
 * strings whatever form the caller wrote.
 */
#include "core/link/IpAddress.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>

namespace korvane {

namespace {

std::string ipv4Text(const in_addr& address)
{
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
}

}  // namespace

// IPv4 is tried first. IPv6 text is rewritten by inet_ntop in compressed form, so
// "0:0:0:0:0:0:0:1" becomes "::1". Text that neither family accepts gives nullopt.
std::optional<std::string> ipAddressText(const std::string& text)
{
    in_addr ipv4{};
    if (::inet_pton(AF_INET, text.c_str(), &ipv4) == 1)
        return ipv4Text(ipv4);
    in6_addr ipv6{};
    if (::inet_pton(AF_INET6, text.c_str(), &ipv6) != 1)
        return std::nullopt;
    if (IN6_IS_ADDR_V4MAPPED(&ipv6)) {
        std::memcpy(&ipv4, &ipv6.s6_addr[12], sizeof ipv4);
        return ipv4Text(ipv4);
    }
    char written[INET6_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET6, &ipv6, written, sizeof written);
    return std::string(written);
}

bool isWildcardAddress(const std::string& text)
{
    const std::optional<std::string> address = ipAddressText(text);
    return address && (*address == "0.0.0.0" || *address == "::");
}

bool isLoopbackAddress(const std::string& text)
{
    const std::optional<std::string> address = ipAddressText(text);
    // Every 127.x.x.x address counts, not only 127.0.0.1.
    return address && (address->rfind("127.", 0) == 0 || *address == "::1");
}

std::vector<std::string> localIpv4Addresses()
{
    std::vector<std::string> addresses;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return addresses;
    // A failed getifaddrs gives an empty list. An address found on two interfaces is listed once,
    // in first-seen order.
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || !(entry->ifa_flags & IFF_UP) ||
            (entry->ifa_flags & IFF_LOOPBACK))
            continue;
        const std::string text = ipv4Text(reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr);
        if (std::find(addresses.begin(), addresses.end(), text) == addresses.end())
            addresses.push_back(text);
    }
    ::freeifaddrs(list);
    return addresses;
}

}  // namespace korvane
