#include "net/ssdp.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "net/upnp_description.hpp"

namespace selvaro {
namespace {

TEST(Ssdp, TheSearchAsksEveryDeviceWithinASecond) {
  EXPECT_EQ(ssdp_search(false),
            "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\n"
            "MX: 1\r\nST: ssdp:all\r\n\r\n");
  EXPECT_NE(ssdp_search(true).find("HOST: [ff02::c]:1900\r\n"), std::string::npos);
}

TEST(Ssdp, AnswersGiveTheirHeadersInAnyCase) {
  const auto answer = parse_ssdp_answer(
      "HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=1800\r\nlocation:  "
      "http://198.18.0.1:49000/desc.xml \r\n"
      "Server: Linux UPnP/1.0 FRITZ!Box\r\nST: upnp:rootdevice\r\nUSN: "
      "uuid:1234::upnp:rootdevice\r\n"
      "X-Evil: \x1b[31m\r\n\r\nLOCATION: http://198.51.100.1/late.xml\r\n");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->location, "http://198.18.0.1:49000/desc.xml");
  EXPECT_EQ(answer->server, "Linux UPnP/1.0 FRITZ!Box");
  EXPECT_EQ(answer->st, "upnp:rootdevice");
  EXPECT_EQ(answer->usn, "uuid:1234::upnp:rootdevice");

  EXPECT_FALSE(parse_ssdp_answer("M-SEARCH * HTTP/1.1\r\nST: ssdp:all\r\n\r\n"));
  EXPECT_FALSE(parse_ssdp_answer("HTTP/1.1 404 Not Found\r\n\r\n"));
  EXPECT_FALSE(parse_ssdp_answer(""));
  // A value with control characters is dropped, not shown.
  const auto bent = parse_ssdp_answer(
      "HTTP/1.1 200 OK\r\nSERVER: a\x01"
      "b\r\n\r\n");
  ASSERT_TRUE(bent);
  EXPECT_EQ(bent->server, "");
}

TEST(Ssdp, OnlyAPlainHttpDescriptionOnTheAnsweringHostIsFetched) {
  const auto v4 = asio::ip::make_address("198.18.0.1");
  const auto v6 = asio::ip::make_address("fd00::1");
  struct Case {
    const char* location;
    asio::ip::address from;
    std::optional<std::string> url;
  };
  const Case cases[] = {
      {"http://198.18.0.1:49000/desc.xml", v4, "http://198.18.0.1:49000/desc.xml"},
      {"HTTP://198.18.0.1/rootDesc.xml?x=1", v4, "http://198.18.0.1:80/rootDesc.xml?x=1"},
      {"http://198.18.0.1", v4, "http://198.18.0.1:80/"},
      {"http://[fd00::1]:8080/d.xml", v6, "http://[fd00::1]:8080/d.xml"},
      {"http://198.18.0.1/d.xml", asio::ip::make_address("::ffff:198.18.0.1"),
       "http://198.18.0.1:80/d.xml"},
      {"http://198.18.0.2/desc.xml", v4, std::nullopt},   // another host
      {"http://127.0.0.1/desc.xml", v4, std::nullopt},    // this machine
      {"https://198.18.0.1/desc.xml", v4, std::nullopt},  // not plain http
      {"file:///etc/passwd", v4, std::nullopt},
      {"http://user@198.18.0.1/desc.xml", v4, std::nullopt},  // a user name
      {"http://198.18.0.1@198.51.100.1/d.xml", v4, std::nullopt},
      {"http://router.local/desc.xml", v4, std::nullopt},  // a name to look up
      {"http://198.18.0.1:0/d.xml", v4, std::nullopt},
      {"http://198.18.0.1:65536/d.xml", v4, std::nullopt},
      {"http://198.18.0.1/a b", v4, std::nullopt},
      {"http://198.18.0.1/a\\..\\b", v4, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.location);
    EXPECT_EQ(upnp_description_url(c.location, c.from), c.url);
  }
}

TEST(UpnpDescription, TheRootDeviceSaysWhatItIs) {
  const std::string xml = R"(<?xml version="1.0"?>
<root xmlns="urn:schemas-upnp-org:device-1-0">
  <specVersion><major>1</major><minor>0</minor></specVersion>
  <device>
    <deviceType>urn:schemas-upnp-org:device:MediaRenderer:1</deviceType>
    <friendlyName>  Wohnzimmer &amp; K&#xFC;che
    </friendlyName>
    <manufacturer>Samsung Electronics</manufacturer>
    <modelName>UE55TU7090</modelName>
    <deviceList><device><friendlyName>inner part</friendlyName></device></deviceList>
  </device>
</root>)";
  const auto device = parse_upnp_description(xml);
  ASSERT_TRUE(device);
  EXPECT_EQ(device->friendly_name,
            "Wohnzimmer & K\xc3\xbc"
            "che");
  EXPECT_EQ(device->manufacturer, "Samsung Electronics");
  EXPECT_EQ(device->model_name, "UE55TU7090");
  EXPECT_EQ(device->device_type, "urn:schemas-upnp-org:device:MediaRenderer:1");

  const auto prefixed = parse_upnp_description(
      R"(<u:root xmlns:u="urn:schemas-upnp-org:device-1-0"><u:device><u:modelName>X</u:modelName></u:device></u:root>)");
  ASSERT_TRUE(prefixed);
  EXPECT_EQ(prefixed->model_name, "X");
}

TEST(UpnpDescription, BrokenHostileOrEmptyDescriptionsAreRefused) {
  const std::string bomb = R"(<?xml version="1.0"?>
<!DOCTYPE root [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;">]>
<root><device><friendlyName>&b;</friendlyName></device></root>)";
  const std::string external = R"(<?xml version="1.0"?>
<!DOCTYPE root [<!ENTITY x SYSTEM "file:///etc/passwd">]>
<root><device><friendlyName>&x;</friendlyName></device></root>)";
  const std::string cases[] = {
      bomb,
      external,
      "<root><device><friendlyName>x</friendlyName></device>",  // not closed
      "<root><specVersion/></root>",                            // no device
      "not xml at all",
      "",
      "<root><device><friendlyName>" + std::string(kMaxUpnpDescription, 'x') +
          "</friendlyName></device></root>",
  };
  for (const std::string& xml : cases) {
    SCOPED_TRACE(xml.substr(0, 60));
    EXPECT_FALSE(parse_upnp_description(xml));
  }
  // Long texts are cut, tabs and line ends blanked.
  const auto long_name =
      parse_upnp_description("<root><device><friendlyName>a\tb" + std::string(1000, 'n') +
                             "</friendlyName></device></root>");
  ASSERT_TRUE(long_name);
  EXPECT_EQ(long_name->friendly_name, "a b" + std::string(253, 'n'));
}

}  // namespace
}  // namespace selvaro
