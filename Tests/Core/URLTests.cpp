// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "LumaretMacHelper/URL.hpp"

namespace lumaret::tests {
namespace {

struct Address {
  std::string text;
  /// Absent if the address is a relative reference.
  std::optional<std::string> scheme;
};

const std::vector<Address>& addresses() {
  static const std::vector<Address> all = {
      {"https://example.com/a?b=c&d=%C3%A9#e", "https"},
      {"HTTPS://Example.COM/a%20b?q=1#f", "HTTPS"},
      {"http://[::1]:8080/", "http"},
      {"http://[::]", "http"},
      {"http://[::1:2:3:4:5:6:7]/", "http"},
      {"http://[1::3:4:5:6:7:8]/", "http"},
      {"http://[2001:db8::7]/", "http"},
      {"http://[1:2:3:4:5:6:7:8]", "http"},
      {"http://[::ffff:192.0.2.1]/", "http"},
      {"http://[1:2:3:4:5:6:192.0.2.1]/", "http"},
      {"http://[1::]/", "http"},
      {"http://[v1.fe80::a+en1]/", "http"},
      {"http://[VaF.1]/", "http"},
      {"http://255.255.255.255/", "http"},
      {"http://[::255.250.199.0]/", "http"},
      {"http://127.0.0.1:8443/", "http"},
      {"http://999.1.1.1/", "http"},  // A registered name, not an IPv4 address.
      {"http://ana:secret@example.com:80/", "http"},
      {"http://@/", "http"},
      {"http://example.com:", "http"},
      {"http:///path", "http"},
      {"http://", "http"},
      {"http:", "http"},
      {"ftp://example.com/", "ftp"},
      {"javascript:alert(1)", "javascript"},
      {"mailto:ana@example.com", "mailto"},
      {"a+b-c.1:", "a+b-c.1"},
      {"example", std::nullopt},
      {"--flag", std::nullopt},
      {"/path", std::nullopt},
      {"/path//to", std::nullopt},
      {"path/to;it='(1)*!'", std::nullopt},
      {"./a:b", std::nullopt},
      {"//example.com/~ana", std::nullopt},
      {"//example.com:80", std::nullopt},
      {"//host/path", std::nullopt},
      {"?a:b/?", std::nullopt},
      {"#a:b/?", std::nullopt},
      {"https://host/" + std::string(100'000, 'a'), "https"},
  };
  return all;
}

const std::vector<std::string>& notAddresses() {
  static const std::vector<std::string> all = {
      "",
      ":",
      ":80",
      "1http://host/",
      "ht_tp://host/",
      "a b:c",
      "%41:b",
      "https://a#b#c",
      "https://a]/",
      "https://[a/",
      "https://[::1",
      "https://[::1]a/",
      "https://[]/",
      "https://[1:2:3]/",
      "https://[1:2:3:4:5:6:7:8:9]/",
      "https://[1::2::3]/",
      "https://[1:2:3:4:5:6:7::8]/",
      "https://[1:2:3:4:5:6:7::8:9]/",
      "https://[12345::]/",
      "https://[::1.2.3]/",
      "https://[::256.1.1.1]/",
      "https://[::1.1.1.1000]/",
      "https://[::1.2.3.4.5]/",
      "https://[::01.1.1.1]/",
      "https://[1.2.3.4::]/",
      "https://[:1:2:3:4:5:6:7]/",
      "https://[v.a]/",
      "https://[x1.a]/",
      "https://[v1.%41]/",
      "https://[v1.]/",
      "https://[vg.a]/",
      "https://host:port/",
      "https://[::1]:port/",
      "https://a:80:80/",
      "https://a@b@c/",
      "https://a%@b/",
      "https://ho st/",
      "https://host/a b",
      " https://host/",
      "https://host/\n",
      "https://host/%",
      "https://host/%2",
      "https://host/%zz",
      "https://host/%4g",
      "https://host/?%",
      "https://host/#%",
      "https://%zz/",
      "https://host/<>",
      "<https://host/>",
      "https://host/\"",
      "https://host/\\",
      "https:\\\\host",
      "https://host/^",
      "https://host/`",
      "https://host/{a}",
      "https://host/|",
      "https://host/[a]",
      "https://host/?[a]",
      "https://host/#[a]",
      "https://host/\xc3\xa9",
      "https://host/\xff",
      std::string("https://a/\0b", 12),
  };
  return all;
}

TEST(URL, KeepsTextAndScheme) {
  for (const auto& [text, scheme] : addresses()) {
    const auto url = parseURL(text);
    ASSERT_TRUE(url) << text;
    EXPECT_EQ(url->absoluteString, text);
    EXPECT_EQ(url->scheme, scheme) << text;
  }
}

TEST(URL, RejectsWhatRFC3986DoesNotAllow) {
  for (const std::string& text : notAddresses()) {
    EXPECT_FALSE(parseURL(text)) << text;
  }
}

}  // namespace
}  // namespace lumaret::tests
