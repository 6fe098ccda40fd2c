/*
 * Checks how RegisterPlugins walks a table and what the program's own table holds. The first test
 * walks a small table whose callbacks and registrar lookup both append to g_calls, so one list
 * shows their order relative to each other. The second only reads the real table and calls none of
 * its callbacks.
 */
#include "runner/plugin_registration.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/plugins/plugin_table.h"

namespace talvo::runner {
namespace {

std::vector<std::string> g_calls;

// The handle is a number, not an object: 0x1000 + n is never dereferenced, and Record subtracts
// 0x1000 to get n back.
VexaDesktopPluginRegistrarRef FakeRegistrar(int n) {
  return reinterpret_cast<VexaDesktopPluginRegistrarRef>(static_cast<uintptr_t>(0x1000 + n));
}

template <int N>
void Record(VexaDesktopPluginRegistrarRef registrar) {
  g_calls.push_back("register " + std::to_string(N) + " with " +
                    std::to_string(reinterpret_cast<uintptr_t>(registrar) - 0x1000));
}

TEST(PluginRegistration, WalksTheTableInOrderWithEachRowsOwnRegistrar) {
  const PluginRegistration table[] = {
      {1, "first", "A", PluginBinding::bound, Record<1>},
      {2, "not built", "B", PluginBinding::notBuilt, nullptr},
      {3, "registrar only", "C", PluginBinding::registrarOnly, nullptr},
      {4, "fourth", "D", PluginBinding::bound, Record<4>},
  };
  g_calls.clear();
  // Counts registrars asked for, not rows. The row that is not built asks for none and row C takes
  // number 1 without registering, so the fourth row gets number 2.
  int next = 0;
  RegisterPlugins(table, [&](const char* name) {
    g_calls.push_back(std::string("registrar ") + name);
    return FakeRegistrar(next++);
  });
  EXPECT_EQ(g_calls, (std::vector<std::string>{"registrar A", "register 1 with 0", "registrar C",
                                               "registrar D", "register 4 with 2"}));
}

TEST(PluginRegistration, ProgramTableHasTheFifteenRowsInTheirFixedOrder) {
  const auto table = PluginRegistrationTable();
  // Stops the test here if the table is shorter, because the fixed indexes below reach 14.
  ASSERT_EQ(table.size(), 15u);
  for (size_t i = 0; i < table.size(); ++i) EXPECT_EQ(table[i].order, static_cast<int>(i + 1));
  EXPECT_STREQ(table[0].registrarName, "DeepLinksPluginCApi");
  EXPECT_EQ(table[0].binding, PluginBinding::bound);
  EXPECT_NE(table[0].registerWithRegistrar, nullptr);
  EXPECT_STREQ(table[10].registrarName, "TalvoWindowsNativePluginCApi");
  EXPECT_STREQ(table[11].plugin, "error monitoring");
  EXPECT_EQ(table[11].binding, PluginBinding::registrarOnly);
  EXPECT_STREQ(table[12].registrarName, "QuillaryVexaPluginCApi");
  EXPECT_STREQ(table[14].registrarName, "WebViewPluginCApi");
  EXPECT_EQ(table[14].binding, PluginBinding::registrarOnly);
  EXPECT_EQ(table[1].binding, PluginBinding::registrarOnly);  // camera
  EXPECT_EQ(table[2].binding, PluginBinding::registrarOnly);  // network connectivity
  EXPECT_EQ(table[3].binding, PluginBinding::registrarOnly);  // drag and drop of files
  EXPECT_EQ(table[4].binding, PluginBinding::registrarOnly);  // file dialogs
  for (const PluginRegistration& row : table) {
    // Holds both ways: a bound row without a callback fails, and so does a callback on a row that
    // is not bound.
    EXPECT_EQ(row.binding == PluginBinding::bound, row.registerWithRegistrar != nullptr)
        << row.plugin;
  }
  EXPECT_NE(DeepLinkHandOff(), nullptr);
}

}  // namespace
}  // namespace talvo::runner
