// Keeps this test process's name lookups on the machine.
//
// Before main, the process moves into a private mount namespace (root only)
// and mounts its own /etc/hosts, /etc/nsswitch.conf ("files dns") and
// /etc/resolv.conf (a name server on a loopback address where nothing
// listens). Every forward or reverse lookup is then answered from the hosts
// file below or fails at once; no query leaves the machine.
#pragma once

namespace selvaro::testing {

// True when the isolation is in place; tests that look up names the hosts
// file does not know skip otherwise.
bool resolver_isolated();

// Entries of the private hosts file.
inline constexpr const char* kIsolatedHosts =
    "127.0.0.1 localhost\n"
    "::1 localhost ip6-localhost\n"
    "127.0.0.9 selvaro-host.test\n"
    "127.0.0.21 twice.selvaro.test\n"
    "127.0.0.22 twice.selvaro.test\n"
    // Texts that are neither networks nor ranges reach the resolver whole;
    // these names prove it.
    "127.0.1.1 10.0.0.3-10.0.0.1\n"
    "127.0.1.2 10.0.0.1-256\n"
    "127.0.1.3 10.0.0.1-10.0.0.5-10.0.0.9\n"
    "127.0.1.4 ::1-::5\n"
    "127.0.1.5 10.0.0.1,10.0.0.2\n"
    "127.0.1.6 10.0.0.0/33\n"
    "127.0.1.7 10.0.0.0/\n"
    "127.0.1.8 10.0.0.0/24/8\n"
    "127.0.1.9 1.2.3.4/255.0.255.0\n";

}  // namespace selvaro::testing
