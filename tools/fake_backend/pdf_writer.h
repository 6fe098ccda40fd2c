#pragma once

#include <string>
#include <vector>

namespace talvo::fake_backend {

// A minimal, valid PDF 1.4: one A4 page per entry of `pages`, each set in Helvetica line
// by line ('\n' breaks lines, long lines wrap). Text outside printable ASCII becomes '?'.
std::string makeTextPdf(const std::string& title, const std::vector<std::string>& pages);

}  // namespace talvo::fake_backend
