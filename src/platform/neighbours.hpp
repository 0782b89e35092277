#pragma once
// The computer's IPv4 neighbour table: the addresses that answered at the
// link layer recently, which are the likeliest to answer a probe.

#include <string_view>
#include <vector>

#include "core/ipv4.hpp"

namespace lf {

// Entries that are reachable, stale, delayed, being probed or permanent, in
// the platform's order; incomplete and failed ones are left out. Empty when
// the table can't be read: it only puts some addresses first, so its absence
// is no error. Needs no privileges.
std::vector<ipv4> neighbourAddresses();

// The Linux table's text form (/proc/net/arp): a heading line, then one entry
// per line with the address, hardware type, flags, hardware address, mask and
// device. Lines that don't read as an entry are skipped.
std::vector<ipv4> parseArpTable(std::string_view table);

}  // namespace lf
