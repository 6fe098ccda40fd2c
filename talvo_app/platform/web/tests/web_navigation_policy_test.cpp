/*
 * Pins down how the navigation policy sorts an address into block, allow, external or callback.
 * One table runs against a policy with both origins and callbacks, and smaller policies cover root
 * callbacks and empty lists.
 */
#include "platform/web/web_navigation_policy.h"

#include <gtest/gtest.h>

namespace talvo {
namespace {

using D = WebNavigationDecision;

struct Case {
  const char* address;
  D expected;
};

QList<QUrl> urls(std::initializer_list<const char*> texts) {
  QList<QUrl> list;
  for (const char* text : texts) list.append(QUrl(QString::fromUtf8(text)));
  return list;
}

TEST(WebNavigationPolicy, ClassifiesAddressesAgainstOriginsAndCallbacks) {
  const WebNavigationPolicy policy(urls({"https://pay.example", "https://alt.example:8443"}),
                                   urls({"https://pay.example/pay/ok", "http://pay.example/back",
                                         "https://cb.example/done/"}));
  // A callback wins over an allowed origin, so /pay/ok gives callback although its origin is
  // allowed. Callback paths match by whole segments: /pay/ok/123 matches and /pay/okay does not.
  // Dot segments and escapes are resolved first, so /pay/x/../ok and /pay/%6Fk both count as
  // /pay/ok, while letter case in the path still matters. Port 443 equals no port on https, but
  // 8443 must be matched exactly.
  const Case cases[] = {
      {"http://pay.example/", D::block},
      {"about:blank", D::block},
      {"data:text/html,hi", D::block},
      {"file:///etc/passwd", D::block},
      {"https:///nohost", D::block},
      {"HTTPS://PAY.EXAMPLE:443/any/path?q=1#f", D::allow},
      {"https://alt.example:8443/x", D::allow},
      {"https://alt.example/x", D::external},
      {"https://pay.example:8443/", D::external},
      {"https://elsewhere.example/", D::external},
      {"https://pay.example/pay/ok", D::callback},
      {"https://pay.example/pay/ok/123?status=1", D::callback},
      {"https://pay.example/pay/okay", D::allow},
      {"https://pay.example/pay/x/../ok", D::callback},
      {"https://pay.example/pay/%6Fk", D::callback},
      {"https://pay.example/Pay/ok", D::allow},
      // The callback on plain http never matches, though the address is on an allowed origin.
      {"https://pay.example/back", D::allow},
      {"https://cb.example/done/", D::callback},
      {"https://cb.example/done", D::external},
  };
  for (const Case& c : cases) {
    // The address is printed on failure, because the loop hides which row was running.
    EXPECT_EQ(policy.classify(QUrl(QString::fromUtf8(c.address))), c.expected) << c.address;
  }
}

TEST(WebNavigationPolicy, RootCallbackMatchesEveryPathAndEmptySetsGiveExternal) {
  const WebNavigationPolicy root({}, urls({"https://pay.example"}));
  EXPECT_EQ(root.classify(QUrl(QStringLiteral("https://pay.example/a/b"))), D::callback);
  // A callback of "/" and an address with an empty path are the same place, so the missing slash
  // must not matter.
  const WebNavigationPolicy slash({}, urls({"https://pay.example/"}));
  EXPECT_EQ(slash.classify(QUrl(QStringLiteral("https://pay.example"))), D::callback);
  // With nothing listed, https still goes external, and plain http is blocked before any list
  // matters.
  const WebNavigationPolicy empty({}, {});
  EXPECT_EQ(empty.classify(QUrl(QStringLiteral("https://pay.example/"))), D::external);
  EXPECT_EQ(empty.classify(QUrl(QStringLiteral("http://pay.example/"))), D::block);
}

TEST(WebNavigationPolicy, TextForms) {
  EXPECT_EQ(toString(D::callback), QStringLiteral("WebNavigationDecision.callback"));
  EXPECT_EQ(toString(WebFlowKind::payment), QStringLiteral("WebFlowKind.payment"));
}

}  // namespace
}  // namespace talvo
