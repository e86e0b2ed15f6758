#include "scanner/result_order.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <string>

#include "scanner/finding_texts.hpp"
#include "scanner/result_cells.hpp"
#include "scanner/service_cells.hpp"

namespace selvaro {

SortOrder next_sort_order(SortOrder current, SortColumn clicked) {
  if (current.column != clicked) return {clicked, false};
  if (!current.descending) return {clicked, true};
  return {};
}

AddressKey address_key(std::string_view ip) {
  AddressKey key;
  // A zone index ("fe80::1%eth0") does not take part in the order.
  const std::string text(ip.substr(0, ip.find('%')));
  in_addr v4{};
  in6_addr v6{};
  if (::inet_pton(AF_INET, text.c_str(), &v4) == 1) {
    key.family = 0;
    std::memcpy(key.bytes.data(), &v4, sizeof v4);
  } else if (::inet_pton(AF_INET6, text.c_str(), &v6) == 1) {
    key.family = 1;
    std::memcpy(key.bytes.data(), &v6, sizeof v6);
  }
  return key;
}

bool ResultOrder::less(const std::vector<ScanResult>& rows, std::uint32_t a,
                       std::uint32_t b) const {
  const ScanResult& x = rows[a];
  const ScanResult& y = rows[b];
  std::strong_ordering c = std::strong_ordering::equal;
  switch (*order_.column) {
    case SortColumn::Ip:
      c = ip_keys_[a] <=> ip_keys_[b];
      if (c == 0 && ip_keys_[a].family == 2) c = x.ip.compare(y.ip) <=> 0;
      break;
    case SortColumn::Mac:
      c = mac_text(x).compare(mac_text(y)) <=> 0;
      break;
    case SortColumn::Hostname:
      c = text_key(a).compare(text_key(b)) <=> 0;
      break;
    case SortColumn::Device:
    case SortColumn::Service: {
      // Rows the column knows nothing of come last in either direction.
      const std::string_view p = text_key(a), q = text_key(b);
      if (p.empty() != q.empty()) return q.empty();
      c = p.compare(q) <=> 0;
      break;
    }
    case SortColumn::Port:
      c = x.port <=> y.port;
      break;
    case SortColumn::Status:
      // By the shown text, as the column reads.
      c = finding_text(x.kind).compare(finding_text(y.kind)) <=> 0;
      break;
    case SortColumn::Latency:
      c = x.latency_ms <=> y.latency_ms;
      break;
  }
  if (c != 0) return order_.descending ? c > 0 : c < 0;
  // Equal keys keep arrival order in both directions.
  return a < b;
}

std::string_view ResultOrder::text_key(std::uint32_t row) const {
  const TextKey& key = text_keys_[row];
  return std::string_view(key_texts_).substr(key.at, key.size);
}

void ResultOrder::add_keys(const std::vector<ScanResult>& rows, std::size_t from,
                           const MacVendors* vendors) {
  switch (*order_.column) {
    case SortColumn::Ip:
      ip_keys_.resize(from);
      ip_keys_.reserve(rows.size());
      for (std::size_t i = from; i < rows.size(); ++i) ip_keys_.push_back(address_key(rows[i].ip));
      break;
    case SortColumn::Hostname:
    case SortColumn::Device:
    case SortColumn::Service:
      text_keys_.resize(from);
      text_keys_.reserve(rows.size());
      for (std::size_t i = from; i < rows.size(); ++i) {
        const std::size_t at = key_texts_.size();
        if (order_.column == SortColumn::Hostname)
          key_texts_ += host_name_text(rows[i]);
        else if (order_.column == SortColumn::Device)
          key_texts_ += device_cell_text(rows[i], vendors);
        else
          key_texts_ += service_cell_text(rows[i]);
        text_keys_.push_back({at, key_texts_.size() - at});
      }
      key_vendors_ = vendors;
      break;
    default:
      break;
  }
}

// How many rows have their keys made; the column's rows all, when it needs none.
std::size_t ResultOrder::keyed_rows() const {
  switch (*order_.column) {
    case SortColumn::Ip:
      return ip_keys_.size();
    case SortColumn::Hostname:
    case SortColumn::Device:
    case SortColumn::Service:
      return text_keys_.size();
    default:
      return seen_;
  }
}

void ResultOrder::clear_keys() {
  ip_keys_.clear();
  key_texts_.clear();
  text_keys_.clear();
  key_vendors_ = nullptr;
}

std::span<const std::uint32_t> ResultOrder::view(const std::vector<ScanResult>& rows,
                                                 std::uint64_t generation,
                                                 const MacVendors* vendors) {
  if (!order_.column) {
    valid_ = false;
    index_.clear();
    clear_keys();
    return {};
  }
  const auto by_order = [&](std::uint32_t a, std::uint32_t b) { return less(rows, a, b); };
  // The makers arrive once, shortly after the first rows: the Gerät texts
  // made before them would otherwise stay out of order.
  const bool makers_arrived = order_.column == SortColumn::Device && vendors != key_vendors_;
  const bool rebuild = !valid_ || generation != generation_ || order_ != indexed_order_ ||
                       rows.size() < seen_ || keyed_rows() != seen_ || makers_arrived;
  if (rebuild) {
    index_.resize(rows.size());
    std::iota(index_.begin(), index_.end(), 0u);
    clear_keys();
    add_keys(rows, 0, vendors);
    std::sort(index_.begin(), index_.end(), by_order);
    ++full_sorts_;
  } else if (rows.size() > seen_) {
    // Appended findings: sort the new ones alone, then merge both runs.
    const auto old_end = static_cast<std::ptrdiff_t>(index_.size());
    add_keys(rows, seen_, vendors);
    for (std::size_t i = seen_; i < rows.size(); ++i)
      index_.push_back(static_cast<std::uint32_t>(i));
    std::sort(index_.begin() + old_end, index_.end(), by_order);
    std::inplace_merge(index_.begin(), index_.begin() + old_end, index_.end(), by_order);
    ++merges_;
  }
  valid_ = true;
  generation_ = generation;
  indexed_order_ = order_;
  seen_ = rows.size();
  return index_;
}

}  // namespace selvaro
