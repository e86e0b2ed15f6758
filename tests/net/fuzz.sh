#!/usr/bin/env bash
# Fuzzes the target and port parsers and the readers of what devices answer
# (NetBIOS, mDNS, SSDP, UPnP descriptions; a service's greeting, HTTP head and
# TLS certificate) and the kernel's neighbour notifications with libFuzzer
# (clang) for a bounded time.
# usage: tests/net/fuzz.sh [seconds]   (default 60)
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
SECONDS_LIMIT="${1:-60}"
OUT="${FUZZ_DIR:-$(mktemp -d)}"
CXX="${CLANGXX:-clang++}"

"$CXX" -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -DASIO_NO_DEPRECATED \
  -I"$ROOT/src" \
  "$ROOT/tests/net/fuzz_targets.cpp" "$ROOT/src/net/targets.cpp" "$ROOT/src/net/link_target.cpp" "$ROOT/src/net/sockaddr.cpp" \
  "$ROOT/src/net/ports.cpp" "$ROOT/src/net/netbios_status.cpp" "$ROOT/src/net/mdns_message.cpp" "$ROOT/src/net/ssdp.cpp" \
  "$ROOT/src/net/upnp_description.cpp" "$ROOT/src/net/service_texts.cpp" "$ROOT/src/net/http_head.cpp" \
  "$ROOT/src/net/tls_certificate.cpp" "$ROOT/src/net/neighbour_message.cpp" \
  "$ROOT/src/core/utf8.cpp" -lldns -lexpat -lssl -lcrypto \
  -o "$OUT/parser_fuzzer"

mkdir -p "$OUT/corpus"
i=0
for seed in "192.168.1.0/24" "10.0.0.1-10.0.0.3" "10.0.0.0/255.255.255.252" "::1" \
            "2001:db8::/120" "::ffff:1.2.3.4" " 10.0.0.7 " "10.0.0.0/+8"; do
  printf '\x00%s' "$seed" > "$OUT/corpus/t$i"; i=$((i + 1))
done
printf '\x0122, 80, 443, 445, 8080' > "$OUT/corpus/p0"
printf '\x01 8080 ,+22,-1,65535,65536,x,,80,80' > "$OUT/corpus/p1"
# A node-status answer naming BUERO-PC in workgroup HEIM (id 0x0007).
{ printf '\x02\x00\x07\x84\x00\x00\x00\x00\x01\x00\x00\x00\x00\xc0\x0c\x00\x21\x00\x01'
  printf '\x00\x00\x00\x00\x00\x2b\x02BUERO-PC       \x00\x04\x00HEIM           \x00\x84\x00'
  printf '\x00\x1a\x2b\x3c\x4d\x5e'; } > "$OUT/corpus/n0"
# A multicast DNS answer: 7.0.18.198.in-addr.arpa PTR nas.local, and its TXT.
{ printf '\x03\x00\x00\x84\x00\x00\x00\x00\x02\x00\x00\x00\x00'
  printf '\x017\x010\x0218\x03198\x07in-addr\x04arpa\x00\x00\x0c\x80\x01\x00\x00\x00\x78\x00\x0b'
  printf '\x03nas\x05local\x00'
  printf '\xc0\x2f\x00\x10\x00\x01\x00\x00\x00\x78\x00\x0a\x09model=DS1'; } > "$OUT/corpus/m0"
printf '\x04HTTP/1.1 200 OK\r\nLOCATION: http://198.18.0.1:49000/d.xml\r\nST: upnp:rootdevice\r\n\r\n' \
  > "$OUT/corpus/s0"
printf '\x05<root xmlns="urn:schemas-upnp-org:device-1-0"><device><friendlyName>TV</friendlyName>%s' \
  '<manufacturer>M</manufacturer><modelName>X</modelName></device></root>' > "$OUT/corpus/u0"
printf '\x06SSH-2.0-OpenSSH_9.2p1 Debian-2\r\n' > "$OUT/corpus/g0"
printf '\x06\x4a\x00\x00\x00\x0a8.0.36\x00\x08\x00\x00\x00' > "$OUT/corpus/g1"
{ printf '\x07HTTP/1.1 200 OK\r\nServer: nginx/1.22.1\r\nContent-Length: 40\r\n\r\n'
  printf '<title>A &amp; B &#228;&#x20AC;</title>'; } > "$OUT/corpus/h0"
# A self-signed certificate (DER) with a DNS and an IP name, made here.
{ printf '\x08'
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout /dev/null \
    -subj "/O=Selvaro/CN=nas.selvaro.test" -days 30 -outform DER \
    -addext "subjectAltName=DNS:nas.selvaro.test,IP:127.0.0.1" 2>/dev/null; } > "$OUT/corpus/c0"

# Two neighbour notifications in one datagram: 198.18.0.2 reachable at
# 02:00:00:00:00:02 on interface 7, and its deletion.
{ printf '\x09'
  for type in '\x1c' '\x1d'; do
    printf '\x30\x00\x00\x00%b\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00' "$type"
    printf '\x02\x00\x00\x00\x07\x00\x00\x00\x02\x00\x00\x00'
    printf '\x08\x00\x01\x00\xc6\x12\x00\x02\x0a\x00\x02\x00\x02\x00\x00\x00\x00\x02\x00\x00'
  done; } > "$OUT/corpus/k0"

"$OUT/parser_fuzzer" -max_total_time="$SECONDS_LIMIT" -max_len=4096 -timeout=5 \
  -rss_limit_mb=1024 "$OUT/corpus"
echo "fuzzing done: $OUT"
