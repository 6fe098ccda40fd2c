/*
 * Declares const converters that turn demo records into Json values, reading the shared state and
 * leaving the records as they are. Several also take the Member, which lets one record's form
 * depend on who asks.
 */
#pragma once

#include <string>

#include "fake_backend/backend_state.h"
#include "fake_backend/replies.h"

namespace talvo::fake_backend {

// The JSON forms of the demo records, in the shapes and key orders the app's models read.
struct Views {
  // Both fields are references, so a Views must not outlive the BackendState or the origin string
  // it was built from.
  const BackendState& state;
  const std::string& origin;

  Json status(const std::string& value, const std::string& label) const;
  Json user(const Member& m) const;  // flat, with "profile_completed"
  Json signIn(const Member& m, const std::string& token) const;
  Json facility(const Facility& f) const;
  Json academicYear(const AcademicYear& y) const;
  Json banner(const Banner& b) const;
  Json module(const Module& mod, const Member& m) const;
  Json subject(const Subject& s, const Member& m) const;
  Json book(const Book& b, const Member& m) const;
  Json note(const Note& n) const;
  Json category(const QuizCategory& c, const Member& m) const;
  Json categoryDetail(const QuizCategory& c, const Member& m) const;
  Json question(const Question& q, const Member& m) const;
  Json card(const Card& c) const;
  Json attempt(const Attempt& a) const;
  Json report(const QuestionReport& r) const;
  Json order(const Order& o) const;
  Json notification(const Notification& n) const;
  Json paymentMethod(const PaymentMethod& p) const;

  // The path is appended unescaped: "a.png" gives origin + "/media/a.png", and a leading slash
  // would be doubled.
  std::string media(const std::string& path) const { return origin + "/media/" + path; }
};

}  // namespace talvo::fake_backend
