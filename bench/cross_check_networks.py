#!/usr/bin/env python3
"""Cross-checks the scanner's network and range expansion against Python's
ipaddress module on random targets. No traffic: selvaro-scan --list only
expands the text.

usage: bench/cross_check_networks.py PATH/TO/selvaro-scan [count]
"""
import ipaddress
import random
import subprocess
import sys


def expand(tool, target):
    out = subprocess.run([tool, "--list", target], check=True, capture_output=True, text=True)
    return out.stdout.split()


def model_network(text):
    net = ipaddress.ip_network(text, strict=False)
    return [str(a) for a in net]


def main():
    tool = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 300
    rng = random.Random(1234)
    failures = 0
    for i in range(count):
        kind = i % 4
        if kind == 0:
            address = ipaddress.IPv4Address(rng.getrandbits(32))
            target = f"{address}/{rng.randint(20, 32)}"
            expected = model_network(target)
        elif kind == 1:
            address = ipaddress.IPv4Address(rng.getrandbits(32))
            prefix = rng.randint(20, 32)
            mask = ipaddress.IPv4Network(f"0.0.0.0/{prefix}").netmask
            target = f"{address}/{mask}"
            expected = model_network(f"{address}/{prefix}")
        elif kind == 2:
            address = ipaddress.IPv6Address(rng.getrandbits(128))
            target = f"{address.exploded}/{rng.randint(118, 128)}"
            expected = model_network(target)
        else:
            first = rng.getrandbits(32)
            last = min(first + rng.randint(0, 2000), 2**32 - 1)
            target = f"{ipaddress.IPv4Address(first)} - {ipaddress.IPv4Address(last)}"
            expected = [str(ipaddress.IPv4Address(a)) for a in range(first, last + 1)]
        got = expand(tool, target)
        if got != expected:
            failures += 1
            print(f"MISMATCH {target}: got {len(got)} addresses, expected {len(expected)}")
            for g, e in zip(got, expected):
                if g != e:
                    print(f"  first difference: {g} != {e}")
                    break
    print(f"{count} targets checked, {failures} mismatches")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
