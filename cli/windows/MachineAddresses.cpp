#include "MachineAddresses.h"

#include <winsock2.h>
#include <ws2tcpip.h>
// After the sockets' headers, whose types it uses.
#include <iphlpapi.h>

#include <algorithm>
#include <vector>

namespace quillmar::cli {
namespace {

// The adapters' list, which may grow between asking for its size and reading it.
std::vector<unsigned char> ReadAdapters(ULONG family) {
    const ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
    ULONG size = 16 * 1024;
    std::vector<unsigned char> buffer;
    for (int attempt = 0; attempt < 4; ++attempt) {
        buffer.resize(size);
        const ULONG result = ::GetAdaptersAddresses(
            family, flags, nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
        if (result == ERROR_SUCCESS) {
            return buffer;
        }
        if (result != ERROR_BUFFER_OVERFLOW) {
            break;
        }
    }
    return {};
}

bool IsLinkLocal(const sockaddr_in6& address) {
    return address.sin6_addr.s6_addr[0] == 0xfe && (address.sin6_addr.s6_addr[1] & 0xc0) == 0x80;
}

bool IsLoopback(const sockaddr_in6& address) {
    static const in6_addr loopback = IN6ADDR_LOOPBACK_INIT;
    return std::equal(std::begin(address.sin6_addr.s6_addr), std::end(address.sin6_addr.s6_addr),
                      std::begin(loopback.s6_addr));
}

}  // namespace

std::vector<std::string> MachineAddresses(bool ipv6) {
    std::vector<unsigned char> adapters = ReadAdapters(ipv6 ? AF_UNSPEC : AF_INET);
    std::vector<std::string> v4;
    std::vector<std::string> v6;
    for (auto* adapter =
             adapters.empty() ? nullptr : reinterpret_cast<IP_ADAPTER_ADDRESSES*>(adapters.data());
         adapter != nullptr; adapter = adapter->Next) {
        if (adapter->OperStatus != IfOperStatusUp ||
            adapter->IfType == IF_TYPE_SOFTWARE_LOOPBACK) {
            continue;
        }
        for (const IP_ADAPTER_UNICAST_ADDRESS* entry = adapter->FirstUnicastAddress;
             entry != nullptr; entry = entry->Next) {
            const sockaddr* address = entry->Address.lpSockaddr;
            char text[INET6_ADDRSTRLEN] = {};
            if (address == nullptr) {
                continue;
            }
            if (address->sa_family == AF_INET) {
                const auto* v4Address = reinterpret_cast<const sockaddr_in*>(address);
                if (::inet_ntop(AF_INET, &v4Address->sin_addr, text, sizeof text) != nullptr &&
                    (ntohl(v4Address->sin_addr.s_addr) >> 24) != 127) {
                    v4.emplace_back(text);
                }
            } else if (ipv6 && address->sa_family == AF_INET6) {
                const auto* v6Address = reinterpret_cast<const sockaddr_in6*>(address);
                if (!IsLinkLocal(*v6Address) && !IsLoopback(*v6Address) &&
                    ::inet_ntop(AF_INET6, &v6Address->sin6_addr, text, sizeof text) != nullptr) {
                    v6.emplace_back(text);
                }
            }
        }
    }
    for (std::vector<std::string>* list : {&v4, &v6}) {
        std::sort(list->begin(), list->end());
        list->erase(std::unique(list->begin(), list->end()), list->end());
    }
    v4.insert(v4.end(), v6.begin(), v6.end());
    return v4;
}

}  // namespace quillmar::cli
