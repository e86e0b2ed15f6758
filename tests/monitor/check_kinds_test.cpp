// The kinds of check as a table: each kind's fields survive the list's file,
// the default kind reads as lists without kinds did, and a check's reason is
// data that only a failing status turns into alert text.
#include "monitor/check_kinds.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "monitor/monitor_loop.hpp"
#include "monitor/watchlist_store.hpp"

namespace selvaro {
namespace {

TEST(CheckKinds, EveryKindHasOneIdALabelAndItsFieldsSurviveTheFile) {
  const auto kinds = check_kinds();
  ASSERT_FALSE(kinds.empty());
  EXPECT_EQ(kinds.front().id, kDefaultCheckKind);
  std::set<std::string_view> ids;
  for (const CheckKind& kind : kinds) {
    SCOPED_TRACE(std::string(kind.id));
    EXPECT_TRUE(ids.insert(kind.id).second) << "one row per id";
    EXPECT_FALSE(kind.label.empty());
    ASSERT_TRUE(kind.to_json && kind.from_json && kind.run);
    EXPECT_EQ(find_check_kind(kind.id), &kind);
    const WatchTarget host{"Web", "198.18.0.7", "N/A", {std::string(kind.id), 8443, {}}, 4};
    const auto parsed = parse_watchlist(watchlist_json({host}));
    ASSERT_TRUE(parsed.hosts) << parsed.error;
    ASSERT_EQ(parsed.hosts->size(), 1u);
    EXPECT_EQ(parsed.hosts->front(), host);
  }
  EXPECT_EQ(find_check_kind("no-such-kind"), nullptr);
}

TEST(CheckKinds, TheDefaultKindIsNotNamedInTheFileAndAnUnknownOneIsIncomplete) {
  const WatchTarget plain{"Router", "198.18.0.1", "N/A", {}, 1};
  EXPECT_EQ(watchlist_json({plain}).find("\"check\""), std::string::npos)
      << "a program that knows no kinds reads it as it is";

  struct Case {
    const char* check;  // the member's text as written, empty: none
    bool complete;
  };
  const Case cases[] = {
      {"", true}, {R"("ping_port")", true}, {R"("no-such-kind")", false}, {"5", false}};
  for (const Case& c : cases) {
    std::string text = R"({"version":1,"hosts":[{"name":"a","ip":"198.18.0.2","mac":"N/A",)";
    if (*c.check) {
      text += R"("check":)";
      text += c.check;
      text += ",";
    }
    text += R"("port":22,"id":3}]})";
    const auto parsed = parse_watchlist(text);
    EXPECT_EQ(parsed.hosts.has_value(), c.complete) << text;
    if (c.complete && parsed.hosts) {
      ASSERT_EQ(parsed.hosts->size(), 1u);
      EXPECT_EQ(parsed.hosts->front().check, (CheckSpec{std::string(kDefaultCheckKind), 22, {}}));
    } else {
      EXPECT_EQ(parsed.error, "Eintrag 1 unvollständig") << text;
    }
  }
}

TEST(CheckKinds, TheAddRowsPortIsCheckedWhenTheHostIsAdded) {
  EXPECT_FALSE(check_spec_of({std::string(kDefaultCheckKind), 0, {}}));
  EXPECT_FALSE(check_spec_of({std::string(kDefaultCheckKind), 65536, {}}));
  EXPECT_EQ(check_spec_of({std::string(kDefaultCheckKind), 8080, {}}),
            (CheckSpec{std::string(kDefaultCheckKind), 8080, {}}));
}

TEST(CheckResults, AReasonIsDataAndOnlyAFailingStatusIsTold) {
  const std::string plain = "Host NAS (198.18.0.2) ist nicht erreichbar!";
  EXPECT_EQ(offline_alert_body("NAS", "198.18.0.2"), plain);
  for (const auto code : {CheckReason::Code::NoAnswer, CheckReason::Code::NotAnAddress,
                          CheckReason::Code::NoDescriptor, CheckReason::Code::UnknownKind}) {
    EXPECT_EQ(offline_alert_body("NAS", "198.18.0.2", {code}), plain);
  }
  EXPECT_EQ(offline_alert_body("NAS", "198.18.0.2", {CheckReason::Code::BadStatus, 503}),
            plain + " (Status 503)");
  EXPECT_TRUE((CheckResult{std::nullopt, {CheckReason::Code::NoDescriptor}}.no_check()));
  EXPECT_FALSE((CheckResult{std::nullopt, {CheckReason::Code::NoAnswer}}.no_check()));
}

}  // namespace
}  // namespace selvaro
