#pragma once
// Which private IPv4 networks this computer is attached to, and which local
// address carries the default route. Works afresh on every call.

#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/ipv4.hpp"
#include "platform/adapters.hpp"
#include "scan/lan.hpp"

namespace lf {

// 10.0.0.0/8, 172.16.0.0/12, 192.168.0.0/16, in that order.
const std::vector<ipv4Prefix>& privatePrefixes();
bool privatePrefix(const ipv4Prefix& p);

// The policy on plain values, so it is tested without the OS. With no usable
// network, the error is noAdapterNamed when `wanted` names no adapter at all
// (up or down), else noNetwork.
result<std::vector<lan>> selectLANs(const result<std::vector<adapter>>& adapters, std::string_view wanted);
result<lan> selectLAN(const result<std::vector<lan>>& lans, ipv4 defaultRoute);

// The same over the real adapters and routing.
ipv4 defaultRouteAddress();
result<std::vector<lan>> selectLANs(std::string_view wanted);
result<lan> selectLAN(std::string_view wanted);

}  // namespace lf
