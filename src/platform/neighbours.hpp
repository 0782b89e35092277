#pragma once
// The computer's IPv4 neighbour table: the addresses that answered at the
// link layer recently, which are the likeliest to answer a probe.

#include <string>
#include <string_view>
#include <vector>

#include "core/ipv4.hpp"

namespace lf {

// Entries that are reachable, stale, delayed, being probed or permanent, in
// the platform's order; incomplete and failed ones are left out. Empty when
// the table can't be read: it only puts some addresses first, so its absence
// is no error. Needs no privileges.
std::vector<ipv4> neighbourAddresses();

#ifndef _WIN32
// The Linux table's text form read from `path` (the table of this process's
// network namespace is /proc/net/arp): at most its first 4 MiB, whole lines
// only, far more than the kernel keeps by default (1024 entries of about 80
// bytes). Empty when it can't be read.
std::vector<ipv4> readArpTable(const std::string& path);
#endif

// The Linux table's text form (/proc/net/arp): a heading line, then one entry
// per line with the address, hardware type, flags, hardware address, mask and
// device. Lines that don't read as an entry are skipped.
std::vector<ipv4> parseArpTable(std::string_view table);

}  // namespace lf
