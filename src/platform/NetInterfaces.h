#pragma once

#include <QString>
#include <functional>
#include <vector>

namespace platform {

// One IPv4 address of a network interface, as the system lists it.
struct InterfaceAddress {
    QString interface; // "enp3s0", "wlan0", "lo"
    QString address;   // dotted decimal, "192.168.1.5"
    bool up = false;
    bool loopback = false;
};

// The machine's IPv4 interface addresses in the order the system lists them (getifaddrs); empty when
// the list cannot be read. Any thread.
std::vector<InterfaceAddress> ipv4Addresses();

// Where a component reads the interface list from: ipv4Addresses in the program, a fixed list in tests.
using InterfaceList = std::function<std::vector<InterfaceAddress>()>;

} // namespace platform
