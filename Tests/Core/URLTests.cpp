// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include "LumaretMacHelper/URL.hpp"
#include "Tests/Core/FakeSystem.hpp"

namespace lumaret::tests {
namespace {

void expectScheme(const std::string& text, const std::optional<std::string>& scheme) {
  const auto url = parseURL(text);
  ASSERT_TRUE(url) << text;
  EXPECT_EQ(url->absoluteString, text);
  EXPECT_EQ(url->scheme, scheme) << text;
}

TEST(URL, KeepsTextAndScheme) {
  for (const std::string& text : words(R"(
      https://example.com/a?b=c&d=%C3%A9#e  HTTPS://Example.COM/a%20b?q=1#f
      http://ana:secret@example.com:80/  http://@/  http://example.com:  http:///path  http://  http:
      ftp://example.com/  javascript:alert(1)  mailto:ana@example.com  a+b-c.1:
      http://127.0.0.1:8443/  http://255.255.255.255/  http://999.1.1.1/
      http://[::1]:8080/  http://[::]  http://[1::]/  http://[2001:db8::7]/  http://[1:2:3:4:5:6:7:8]
      http://[::1:2:3:4:5:6:7]/  http://[1::3:4:5:6:7:8]/  http://[1:2:3:4:5:6:7::]/
      http://[::ffff:192.0.2.1]/  http://[1:2:3:4:5:6:192.0.2.1]/  http://[::255.250.199.0]/
      http://[v1.fe80::a+en1]/  http://[VaF.1]/  http://[::abcd:EF09]/)")) {
    expectScheme(text, text.substr(0, text.find(':')));
  }
  expectScheme("https://host/" + std::string(100'000, 'a'), "https");
}

TEST(URL, AcceptsRelativeReferences) {
  for (const std::string& text : words(R"(
      example  --flag  /path  /path//to  path/to;it='(1)*!'  ./a:b  ?a:b/?  #a:b/?
      //example.com/~ana  //example.com:80  //host/path)")) {
    expectScheme(text, std::nullopt);
  }
}

TEST(URL, RejectsWhatRFC3986DoesNotAllow) {
  auto texts = words(R"(
      :  :80  1http://host/  ht_tp://host/  %41:b
      https://a]/  https://[a/  https://[::1  https://[::1]a/  https://[]/
      https://[1:2:3]/  https://[1:2:3:4:5:6:7:8:9]/  https://[:1:2:3:4:5:6:7]/  https://[12345::]/
      https://[1::2::3]/  https://[1:2:3:4:5:6:7::8]/  https://[1:2:3:4:5:6:7::8:9]/
      https://[1:2:3:4::5:6:7:8]/  https://[::g]/  https://[:]/  https://[:::]/
      https://[::1.2.3]/  https://[::256.1.1.1]/  https://[::1.1.1.1000]/  https://[::1.2.3.4.5]/
      https://[::01.1.1.1]/  https://[::1.1.1.]/  https://[::1.1.1.a]/  https://[1.2.3.4::]/
      https://[v.a]/  https://[x1.a]/  https://[v1.%41]/  https://[v1.]/  https://[vg.a]/
      https://host:port/  https://[::1]:port/  https://a:80:80/  https://a@b@c/  https://a%@b/
      https://host/%  https://host/%2  https://host/%zz  https://host/%4g  https://host/?%
      https://host/#%  https://%zz/  https://a#b#c
      https://host/<>  <https://host/>  https://host/"  https://host/\  https:\\host  https://host/^
      https://host/`  https://host/{a}  https://host/|
      https://host/[a]  https://host/?[a]  https://host/#[a])");
  texts.insert(texts.end(), {"", "a b:c", "https://ho st/", "https://host/a b", " https://host/",
                             "https://host/\n", "https://host/\xc3\xa9", "https://host/\xff",
                             std::string("https://a/\0b", 12)});
  for (const std::string& text : texts) {
    EXPECT_FALSE(parseURL(text)) << text;
  }
}

}  // namespace
}  // namespace lumaret::tests
