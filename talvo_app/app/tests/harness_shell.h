#pragma once

// The shell's pages for the harness roads, kept out of harness_driver.cpp: the state headers do
// not pass through moc.

namespace talvo::testing {

enum class ShellPage { practice, notebooks, profile, library };

// Shows `page` as the shell's navigation does.
void showShellPage(ShellPage page);

}  // namespace talvo::testing
