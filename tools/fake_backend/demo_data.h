#pragma once

namespace talvo::fake_backend {

class BackendState;

// The one deterministic data set of the fake publisher. Everything but session tokens is
// the same on every start.
namespace demo {
inline constexpr const char* kEmail = "student@talvo.test";
inline constexpr const char* kPassword = "Talvo-demo-2026";
inline constexpr const char* kSignInUid = "demo-student-uid";
inline constexpr int kMemberId = 1;
inline constexpr const char* kSubjectCode = "ANALYTCHEM-2026";  // subject 2 (Analytical Chemistry), module 1
inline constexpr const char* kQuizCode = "CLINPHARM-2026";   // quiz category 2
inline constexpr const char* kSeedTime = "2026-01-05T08:00:00.000Z";
// The currency the demo prices are in; a price text names it, as the shop's server does.
inline constexpr const char* kCurrency = "EGP";
}  // namespace demo

void loadDemoData(BackendState& state);

}  // namespace talvo::fake_backend
