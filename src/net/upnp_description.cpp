#include "net/upnp_description.hpp"

#include <expat.h>

#include <memory>
#include <vector>

#include "core/utf8.hpp"

namespace selvaro {
namespace {

constexpr std::size_t kMaxField = 256;

struct ParserFree {
  void operator()(XML_ParserStruct* p) const { XML_ParserFree(p); }
};

// What the handlers see: the path of local element names and the root
// device's fields. Only <root><device><field> counts; embedded devices
// (deeper) describe the parts, not the box.
struct Reading {
  XML_Parser parser = nullptr;
  std::vector<std::string> path;
  UpnpDevice device;
  bool saw_device = false;
  std::string* field = nullptr;
};

std::string_view local_name(const XML_Char* name) {
  std::string_view text(name);
  const auto separator = text.rfind('|');
  return separator == std::string_view::npos ? text : text.substr(separator + 1);
}

void on_start(void* data, const XML_Char* name, const XML_Char** /*attributes*/) {
  auto& r = *static_cast<Reading*>(data);
  r.path.emplace_back(local_name(name));
  r.field = nullptr;
  if (r.path.size() == 2 && r.path[0] == "root" && r.path[1] == "device") r.saw_device = true;
  if (r.path.size() != 3 || r.path[0] != "root" || r.path[1] != "device") return;
  const std::string& leaf = r.path[2];
  if (leaf == "friendlyName") r.field = &r.device.friendly_name;
  if (leaf == "manufacturer") r.field = &r.device.manufacturer;
  if (leaf == "modelName") r.field = &r.device.model_name;
  if (leaf == "deviceType") r.field = &r.device.device_type;
  if (r.field != nullptr) r.field->clear();  // the last of duplicates wins
}

void on_end(void* data, const XML_Char* /*name*/) {
  auto& r = *static_cast<Reading*>(data);
  if (!r.path.empty()) r.path.pop_back();
  r.field = nullptr;
}

void on_text(void* data, const XML_Char* text, int length) {
  auto& r = *static_cast<Reading*>(data);
  if (r.field == nullptr || length <= 0) return;
  const std::size_t room = kMaxField * 4 - std::min(r.field->size(), kMaxField * 4);
  r.field->append(text, std::min(static_cast<std::size_t>(length), room));
}

// A description has no use for entities; declaring one is refused, which
// also rules out entity expansion attacks.
void on_entity(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
               const XML_Char*, const XML_Char*, const XML_Char*) {
  XML_StopParser(static_cast<Reading*>(data)->parser, XML_FALSE);
}

std::string cleaned(std::string_view raw) {
  std::string text = sanitize_utf8(raw);
  for (char& c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) c = ' ';
  }
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  text = text.substr(first, text.find_last_not_of(' ') - first + 1);
  text.resize(utf8_cut(text, kMaxField));
  return text;
}

}  // namespace

std::optional<UpnpDevice> parse_upnp_description(std::string_view xml) {
  if (xml.size() > kMaxUpnpDescription) return std::nullopt;
  const std::unique_ptr<XML_ParserStruct, ParserFree> parser(XML_ParserCreateNS(nullptr, '|'));
  if (!parser) return std::nullopt;
  Reading reading;
  reading.parser = parser.get();
  XML_SetUserData(parser.get(), &reading);
  XML_SetElementHandler(parser.get(), on_start, on_end);
  XML_SetCharacterDataHandler(parser.get(), on_text);
  XML_SetEntityDeclHandler(parser.get(), on_entity);
  XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);
  if (XML_Parse(parser.get(), xml.data(), static_cast<int>(xml.size()), XML_TRUE) !=
          XML_STATUS_OK ||
      !reading.saw_device) {
    return std::nullopt;
  }
  UpnpDevice device;
  device.friendly_name = cleaned(reading.device.friendly_name);
  device.manufacturer = cleaned(reading.device.manufacturer);
  device.model_name = cleaned(reading.device.model_name);
  device.device_type = cleaned(reading.device.device_type);
  return device;
}

}  // namespace selvaro
