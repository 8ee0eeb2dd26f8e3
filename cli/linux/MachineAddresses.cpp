#include "MachineAddresses.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>

namespace quillmar::cli {

std::vector<std::string> MachineAddresses(bool ipv6) {
    ifaddrs* interfaces = nullptr;
    if (::getifaddrs(&interfaces) != 0) {
        return {};
    }
    std::vector<std::string> v4;
    std::vector<std::string> v6;
    for (const ifaddrs* entry = interfaces; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || (entry->ifa_flags & IFF_UP) == 0 ||
            (entry->ifa_flags & IFF_LOOPBACK) != 0) {
            continue;
        }
        char text[INET6_ADDRSTRLEN] = {};
        if (entry->ifa_addr->sa_family == AF_INET) {
            const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
            if (::inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) != nullptr) {
                v4.emplace_back(text);
            }
        } else if (ipv6 && entry->ifa_addr->sa_family == AF_INET6) {
            const auto* address = reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr);
            if (!IN6_IS_ADDR_LINKLOCAL(&address->sin6_addr) &&
                !IN6_IS_ADDR_LOOPBACK(&address->sin6_addr) &&
                ::inet_ntop(AF_INET6, &address->sin6_addr, text, sizeof text) != nullptr) {
                v6.emplace_back(text);
            }
        }
    }
    ::freeifaddrs(interfaces);
    for (std::vector<std::string>* list : {&v4, &v6}) {
        std::sort(list->begin(), list->end());
        list->erase(std::unique(list->begin(), list->end()), list->end());
    }
    v4.insert(v4.end(), v6.begin(), v6.end());
    return v4;
}

}  // namespace quillmar::cli
