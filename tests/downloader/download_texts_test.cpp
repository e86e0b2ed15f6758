#include "downloader/download_texts.hpp"
#include "downloader/sha256.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "downloader/download_url.hpp"
#include "downloader/transfer_rate.hpp"

namespace selvaro {
namespace {

// The URL as sent names the file: blanks around it and its fragment go first.
TEST(FileNameFromUrl, TakesTheTextAfterTheLastSlashUpToTheFirstQuestionMark) {
  struct Case {
    const char* url;
    const char* name;
  };
  const Case cases[] = {
      {"http://example.com/files/a.zip", "a.zip"},
      {"http://example.com/get?file=a/b.zip", "b.zip"},  // the last slash lies in the query
      {"http://example.com/a.zip?x=1", "a.zip"},
      {"http://example.com/a.zip?x=1?y=2", "a.zip"},
      {"http://example.com/a.zip#top", "a.zip"},  // the fragment is never sent
      {"http://example.com/x#/.bashrc", "x"},
      {"http://example.com/a.zip?x=1#y/z.exe", "a.zip"},
      {"http://example.com/a.zip#top \t\n", "a.zip"},
      {"http://example.com", "example.com"},  // nothing after the host
      {"http://example.com/", ""},            // ends in a slash
      {"http://example.com/?q=1", ""},
      {"http://example.com/file.zip  ", "file.zip"},    // blanks around the URL go
      {"  http://example.com/a%20b.zip", "a%20b.zip"},  // no decoding
      {"a", "a"},
      {"?x", ""},
      {"", ""},
      {"http://example.com/Müll.txt", "Müll.txt"},
  };
  for (const auto& c : cases) EXPECT_EQ(file_name_from_url(c.url), c.name) << c.url;
}

TEST(RefusedFileName, EmptyDotsHiddenAndPartNamesAreNeverWritten) {
  const std::string empty =
      "Ungültiger Dateiname: Die URL nennt nach dem letzten „/“ keinen Namen.";
  struct Case {
    std::string name;
    std::optional<std::string> text;  // nothing: the name may be written
  };
  const Case cases[] = {
      {"", empty},
      {".", "Ungültiger Dateiname: \".\" ist kein Dateiname."},
      {"..", "Ungültiger Dateiname: \"..\" ist kein Dateiname."},
      {".profile",
       "Ungültiger Dateiname: \".profile\" wäre eine versteckte Datei (Name beginnt mit „.“)."},
      {"...", "Ungültiger Dateiname: \"...\" wäre eine versteckte Datei (Name beginnt mit „.“)."},
      {".\nx",
       "Ungültiger Dateiname: \".\\nx\" wäre eine versteckte Datei (Name beginnt mit „.“)."},
      {"a.zip", std::nullopt},
      {"a.", std::nullopt},
      {"..a", "Ungültiger Dateiname: \"..a\" wäre eine versteckte Datei (Name beginnt mit „.“)."},
      {"a..", std::nullopt},
      {" .x", std::nullopt},  // begins with a blank, shows in every listing
      // The kept starts' names: such a file could pass for one of them.
      {"setup.exe.part",
       "Ungültiger Dateiname: \"setup.exe.part\" endet auf „.part“, die Endung angefangener "
       "Downloads."},
      {"setup.exe.part.meta",
       "Ungültiger Dateiname: \"setup.exe.part.meta\" endet auf „.part.meta“, die Endung "
       "angefangener Downloads."},
      {"a.partial", std::nullopt},
      {"a.part.metadata", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(refused_file_name_text(c.name), c.text) << c.name;
}

TEST(JoinPath, InsertsOneSeparatorWhereNeeded) {
  struct Case {
    const char* folder;
    const char* name;
    const char* path;
  };
  const Case cases[] = {
      {"/tmp/d", "a.zip", "/tmp/d/a.zip"},
      {"/tmp/d/", "a.zip", "/tmp/d/a.zip"},
      {"", "a.zip", "a.zip"},
      {"/tmp/d", "", "/tmp/d/"},
      {"~/x", "a", "~/x/a"},
      {"rel", "a", "rel/a"},
      {"/", "a", "/a"},
  };
  for (const auto& c : cases) EXPECT_EQ(join_path(c.folder, c.name), c.path) << c.folder;
}

TEST(QuotedPath, EscapesQuotesBackslashesAndControlCharacters) {
  struct Case {
    std::string path;
    const char* quoted;
  };
  const Case cases[] = {
      {"/tmp/a b.zip", R"("/tmp/a b.zip")"},
      {"/tmp/Müll/ä.txt", R"("/tmp/Müll/ä.txt")"},
      {"/tmp/🚀.bin", R"("/tmp/🚀.bin")"},
      {R"(/tmp/a\b)", R"("/tmp/a\\b")"},
      {R"(/tmp/"x")", R"("/tmp/\"x\"")"},
      {"a\tb\rc\nd", R"("a\tb\rc\nd")"},
      {std::string("a\0b", 3), R"("a\0b")"},
      {"a\x01"
       "b\x7f",
       R"("a\u{1}b\u{7f}")"},
      {"a\u200Eb", R"("a\u{200e}b")"},  // invisible direction mark
      {"a\xff"
       "b\xc3",
       R"("a\xffb\xc3")"},  // not UTF-8
      {"", R"("")"},
  };
  for (const auto& c : cases) EXPECT_EQ(quoted_path(c.path), c.quoted) << c.path;
}

TEST(ProgressText, ShowsPercentAndMegabytesOrOnlyTheReceivedAmount) {
  struct Case {
    std::uint64_t downloaded;
    std::uint64_t total;
    const char* text;
  };
  const Case cases[] = {
      {1048576, 2097152, "Download läuft: 50.0% (1.00 MB / 2.00 MB)"},
      {0, 2097152, "Download läuft: 0.0% (0.00 MB / 2.00 MB)"},
      {2097152, 2097152, "Download läuft: 100.0% (2.00 MB / 2.00 MB)"},
      {1, 3, "Download läuft: 33.3% (0.00 MB / 0.00 MB)"},
      {2, 3, "Download läuft: 66.7% (0.00 MB / 0.00 MB)"},
      {5767168, 10485760, "Download läuft: 55.0% (5.50 MB / 10.00 MB)"},
      {1073741824, 4294967296, "Download läuft: 25.0% (1024.00 MB / 4096.00 MB)"},
      {1048576, 0, "Download läuft: 1.00 MB empfangen"},
      {0, 0, "Download läuft: 0.00 MB empfangen"},
      {1572864, 0, "Download läuft: 1.50 MB empfangen"},
      {5000, 0, "Download läuft: 0.00 MB empfangen"},
      {6000, 0, "Download läuft: 0.01 MB empfangen"},
  };
  for (const auto& c : cases) EXPECT_EQ(progress_text(c.downloaded, c.total), c.text);
  // The bar's figure is the percentage of the text.
  EXPECT_EQ(percent_text(1048576, 2097152), "50.0%");
  EXPECT_EQ(percent_text(2, 3), "66.7%");
  EXPECT_EQ(percent_text(2097152, 2097152), "100.0%");
}

TEST(TransferRate, MeasuresTheLastSecondsAndWaitsForASpan) {
  using namespace std::chrono;
  const TransferRate::Clock::time_point t0{};
  constexpr std::uint64_t kMiB = 1048576;
  TransferRate rate;
  EXPECT_FALSE(rate.bytes_per_second());
  rate.add(0, t0);
  rate.add(kMiB, t0 + 100ms);
  EXPECT_FALSE(rate.bytes_per_second()) << "a tenth of a second is too short to tell";
  rate.add(2 * kMiB, t0 + 500ms);
  ASSERT_TRUE(rate.bytes_per_second());
  EXPECT_DOUBLE_EQ(*rate.bytes_per_second(), 4.0 * kMiB);

  // Ten seconds at 1 MiB/s, then three at 3 MiB/s in many small chunks:
  // only the last two seconds count.
  TransferRate changing;
  std::uint64_t received = 0;
  auto now = t0;
  for (int ms = 0; ms < 10000; ms += 10, now += 10ms) changing.add(received += kMiB / 100, now);
  for (int ms = 0; ms < 3000; ms += 1, now += 1ms) changing.add(received += 3 * kMiB / 1000, now);
  ASSERT_TRUE(changing.bytes_per_second());
  EXPECT_NEAR(*changing.bytes_per_second(), 3.0 * kMiB, 0.05 * kMiB);

  EXPECT_EQ(rate_text(1.5 * kMiB), "1.5 MB/s");
  EXPECT_EQ(rate_text(0.0), "0.0 MB/s");
  EXPECT_EQ(rate_text(123.26 * kMiB), "123.3 MB/s");
}

TEST(ReasonPhrase, StandardPhrasesElseUnknown) {
  struct Case {
    long code;
    const char* phrase;
  };
  const Case cases[] = {
      {404, "Not Found"},
      {500, "Internal Server Error"},
      {403, "Forbidden"},
      {410, "Gone"},
      {418, "I'm a teapot"},
      {503, "Service Unavailable"},
      {304, "Not Modified"},
      {299, "<unknown status code>"},
      {599, "<unknown status code>"},
      {999, "<unknown status code>"},
      {0, "<unknown status code>"},
  };
  for (const auto& c : cases) EXPECT_EQ(reason_phrase(c.code), c.phrase) << c.code;
}

TEST(OsErrorText, SystemDescriptionThenNumber) {
  EXPECT_EQ(os_error_text(2), "No such file or directory (os error 2)");
  EXPECT_EQ(os_error_text(21), "Is a directory (os error 21)");
  EXPECT_EQ(os_error_text(13), "Permission denied (os error 13)");
}

TEST(ClientErrorText, KindUrlAndDetail) {
  EXPECT_EQ(client_error_text("error sending request", "http://h/", "Couldn't connect"),
            "error sending request for url (http://h/): Couldn't connect");
  EXPECT_EQ(client_error_text("builder error", "", "Bad scheme"), "builder error: Bad scheme");
  EXPECT_EQ(client_error_text("builder error", "", ""), "builder error");
}

TEST(CheckUrl, AcceptsOnlyAbsoluteWebUrls) {
  struct Case {
    const char* typed;
    bool ok;
    const char* result;  // the URL when ok, else the start of the error text
  };
  const Case cases[] = {
      {"http://127.0.0.1:8080/x", true, "http://127.0.0.1:8080/x"},
      {"https://127.0.0.1/a.zip?x=1", true, "https://127.0.0.1/a.zip?x=1"},
      {"  http://127.0.0.1/x  ", true, "http://127.0.0.1/x"},
      {"HTTP://127.0.0.1/x", true, "http://127.0.0.1/x"},
      {"http://127.0.0.1", true, "http://127.0.0.1/"},
      {"http://127.0.0.1/a b.zip", true, "http://127.0.0.1/a%20b.zip"},
      {"http://127.0.0.1/a\tb", true, "http://127.0.0.1/ab"},
      {"http://127.0.0.1/a%20b", true, "http://127.0.0.1/a%20b"},
      {"http://127.0.0.1/Müll.txt", true, "http://127.0.0.1/M%c3%bcll.txt"},
      {"ftp://x", false, "builder error for url (ftp://x/): URL scheme is not allowed"},
      {"file:///etc/passwd", false, "builder error for url (file:///etc/passwd)"},
      {"a", false, "builder error: "},
      {"example.com/a.zip", false, "builder error: "},
      {"http://", false, "builder error: "},
      {"", false, "builder error: "},
      {"http://[::1", false, "builder error: "},
  };
  for (const auto& c : cases) {
    const UrlCheck check = check_url(c.typed);
    EXPECT_EQ(check.ok, c.ok) << c.typed << " -> " << check.error;
    if (c.ok) {
      EXPECT_EQ(check.url, c.result) << c.typed;
    } else {
      EXPECT_EQ(check.error.rfind(c.result, 0), 0u) << c.typed << " -> " << check.error;
    }
  }
}

TEST(Sha256, KnownSumsInPiecesOrWhole) {
  Sha256 sum;
  EXPECT_EQ(sum.hex(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  sum.update("a");
  sum.update("");
  sum.update("bc");
  EXPECT_EQ(sum.hex(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sum.hex(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad")
      << "asking does not end the sum";
}

// Appends without GCC 12's false -Wrestrict alarm on "literal" + string.
std::string joined(std::string a, std::string_view b) {
  a.append(b);
  return a;
}

TEST(Sha256, TypedChecksums) {
  const std::string lower = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  const std::string upper = "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD";
  struct Case {
    std::string text;
    std::optional<std::string> parsed;
  };
  const Case cases[] = {
      {"", ""},
      {" \t ", ""},
      {lower, lower},
      {upper, lower},
      {joined("sha256:", lower), lower},
      {joined("SHA256:", upper), lower},
      {joined(joined("  sha256:", lower), "\n"), lower},
      {lower.substr(1), std::nullopt},
      {joined(lower, "0"), std::nullopt},
      {joined("g", lower.substr(1)), std::nullopt},
      {joined("md5:", lower), std::nullopt},
      {joined("sha256: ", lower), std::nullopt},
      {"sha256:", std::nullopt},
      {joined(joined(lower.substr(0, 32), " "), lower.substr(32)), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_expected_sha256(c.text), c.parsed) << c.text;
}

}  // namespace
}  // namespace selvaro
