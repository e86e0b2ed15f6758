#include "net/tls_certificate.hpp"

#include <openssl/asn1.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509v3.h>

#include <array>
#include <asio/ip/address_v4.hpp>
#include <asio/ip/address_v6.hpp>
#include <chrono>
#include <cstring>
#include <ctime>
#include <string_view>

#include "core/utf8.hpp"

namespace selvaro {
namespace {

using GeneralNamesPtr = std::unique_ptr<GENERAL_NAMES, OpenSslFree<GENERAL_NAMES_free>>;
using X509StorePtr = std::unique_ptr<X509_STORE, OpenSslFree<X509_STORE_free>>;
using X509StoreCtxPtr = std::unique_ptr<X509_STORE_CTX, OpenSslFree<X509_STORE_CTX_free>>;

// OPENSSL_free is a macro, no function a unique_ptr could name.
struct OpenSslBytesFree {
  void operator()(unsigned char* bytes) const { OPENSSL_free(bytes); }
};

// A certificate is outside input: every text it gives is cut and cleaned.
constexpr std::size_t kMaxCertificateText = 200;
constexpr std::size_t kMaxAlternativeNames = 64;
constexpr int kMaxIssuerParts = 16;

std::string certificate_text(std::string_view raw) {
  std::string text = sanitize_utf8(raw.substr(0, kMaxCertificateText));
  // Each replaced byte grew to three: cut again, on a character's start.
  text.resize(utf8_cut(text, kMaxCertificateText));
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  }
  return text;
}

std::string asn1_text(const ASN1_STRING* value) {
  if (value == nullptr) return {};
  unsigned char* utf8 = nullptr;
  const int length = ASN1_STRING_to_UTF8(&utf8, value);
  const std::unique_ptr<unsigned char, OpenSslBytesFree> owner(utf8);
  if (length < 0 || utf8 == nullptr) return {};
  return certificate_text({reinterpret_cast<const char*>(utf8), static_cast<std::size_t>(length)});
}

std::string subject_common_name(X509* certificate) {
  const X509_NAME* subject = X509_get_subject_name(certificate);
  const int index = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
  if (index < 0) return {};
  return asn1_text(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index)));
}

// "CN=Test CA, O=Selvaro": the most specific part first, as it is read.
std::string issuer_line(X509* certificate) {
  const X509_NAME* issuer = X509_get_issuer_name(certificate);
  std::string line;
  const int count = X509_NAME_entry_count(issuer);
  for (int i = count - 1; i >= 0 && i >= count - kMaxIssuerParts; --i) {
    const X509_NAME_ENTRY* entry = X509_NAME_get_entry(issuer, i);
    const ASN1_OBJECT* object = X509_NAME_ENTRY_get_object(entry);
    std::array<char, 80> name{};
    const int nid = OBJ_obj2nid(object);
    const char* short_name = nid == NID_undef ? nullptr : OBJ_nid2sn(nid);
    if (short_name == nullptr) {
      OBJ_obj2txt(name.data(), static_cast<int>(name.size()), object, 1);
      short_name = name.data();
    }
    if (!line.empty()) line += ", ";
    line += short_name;
    line += '=';
    line += asn1_text(X509_NAME_ENTRY_get_data(entry));
    if (line.size() >= kMaxCertificateText) break;
  }
  return certificate_text(line);
}

std::string ip_name_text(const ASN1_OCTET_STRING* ip) {
  const unsigned char* data = ASN1_STRING_get0_data(ip);
  const int length = ASN1_STRING_length(ip);
  if (length == 4) {
    asio::ip::address_v4::bytes_type bytes{};
    std::memcpy(bytes.data(), data, bytes.size());
    return asio::ip::address_v4(bytes).to_string();
  }
  if (length == 16) {
    asio::ip::address_v6::bytes_type bytes{};
    std::memcpy(bytes.data(), data, bytes.size());
    return asio::ip::address_v6(bytes).to_string();
  }
  return {};
}

std::vector<std::string> alternative_names(X509* certificate) {
  std::vector<std::string> names;
  const GeneralNamesPtr general(static_cast<GENERAL_NAMES*>(
      X509_get_ext_d2i(certificate, NID_subject_alt_name, nullptr, nullptr)));
  if (!general) return names;
  const int count = sk_GENERAL_NAME_num(general.get());
  for (int i = 0; i < count && names.size() < kMaxAlternativeNames; ++i) {
    const GENERAL_NAME* name = sk_GENERAL_NAME_value(general.get(), i);
    std::string text;
    if (name->type == GEN_DNS) text = asn1_text(name->d.dNSName);
    if (name->type == GEN_IPADD) text = ip_name_text(name->d.iPAddress);
    if (!text.empty()) names.push_back(std::move(text));
  }
  return names;
}

std::int64_t not_after_seconds(X509* certificate) {
  std::tm parts{};
  if (ASN1_TIME_to_tm(X509_get0_notAfter(certificate), &parts) != 1) return 0;
  using namespace std::chrono;
  const year_month_day date{year(parts.tm_year + 1900),
                            month(static_cast<unsigned>(parts.tm_mon + 1)),
                            day(static_cast<unsigned>(parts.tm_mday))};
  if (!date.ok()) return 0;
  const auto midnight = sys_days(date).time_since_epoch();
  return duration_cast<seconds>(midnight).count() + std::int64_t{parts.tm_hour} * 3600 +
         std::int64_t{parts.tm_min} * 60 + parts.tm_sec;
}

std::int64_t whole_days_between(std::int64_t from, std::int64_t to) {
  constexpr std::int64_t kDay = 86400;
  const std::int64_t difference = to - from;
  return difference >= 0 ? difference / kDay : -((-difference + kDay - 1) / kDay);
}

bool signed_by_itself(X509* certificate) {
  if (X509_NAME_cmp(X509_get_issuer_name(certificate), X509_get_subject_name(certificate)) != 0) {
    return false;
  }
  EVP_PKEY* key = X509_get0_pubkey(certificate);
  return key != nullptr && X509_verify(certificate, key) == 1;
}

}  // namespace

std::int64_t certificate_not_after(X509* certificate) {
  return not_after_seconds(certificate);
}

std::string certificate_sha256(X509* certificate) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  if (certificate == nullptr || X509_digest(certificate, EVP_sha256(), digest.data(), &length) != 1)
    return {};
  constexpr std::string_view kFingerprintDigits = "0123456789ABCDEF";
  std::string text;
  text.reserve(std::size_t{length} * 3);
  for (unsigned int i = 0; i < length; ++i) {
    if (i != 0) text += ':';
    text += kFingerprintDigits[digest[i] >> 4];
    text += kFingerprintDigits[digest[i] & 0x0F];
  }
  return text;
}

TlsFacts certificate_facts(X509* certificate, std::int64_t now) {
  TlsFacts facts;
  facts.subject_cn = subject_common_name(certificate);
  facts.sans = alternative_names(certificate);
  facts.issuer = issuer_line(certificate);
  facts.not_after = not_after_seconds(certificate);
  facts.days_left = whole_days_between(now, facts.not_after);
  facts.self_signed = signed_by_itself(certificate);
  return facts;
}

std::optional<std::string> certificate_chain_error(X509* leaf, STACK_OF(X509) * chain,
                                                   const std::optional<std::string>& host,
                                                   const std::string& extra_ca_file,
                                                   std::int64_t now) {
  const X509StorePtr store(X509_STORE_new());
  const X509StoreCtxPtr context(X509_STORE_CTX_new());
  if (!store || !context || X509_STORE_set_default_paths(store.get()) != 1) {
    return "kein Zertifikatsspeicher";
  }
  if (!extra_ca_file.empty() &&
      X509_STORE_load_locations(store.get(), extra_ca_file.c_str(), nullptr) != 1) {
    return "CA-Datei nicht lesbar";
  }
  if (X509_STORE_CTX_init(context.get(), store.get(), leaf, chain) != 1) return "keine Prüfung";
  X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(context.get());
  X509_VERIFY_PARAM_set_time(param, static_cast<time_t>(now));
  X509_VERIFY_PARAM_set_purpose(param, X509_PURPOSE_SSL_SERVER);
  if (host) {
    // An address is checked against the IP names, any other text against the DNS names.
    if (X509_VERIFY_PARAM_set1_ip_asc(param, host->c_str()) != 1) {
      X509_VERIFY_PARAM_set1_host(param, host->c_str(), host->size());
    }
  }
  if (X509_verify_cert(context.get()) == 1) return std::nullopt;
  return std::string(X509_verify_cert_error_string(X509_STORE_CTX_get_error(context.get())));
}

}  // namespace selvaro
