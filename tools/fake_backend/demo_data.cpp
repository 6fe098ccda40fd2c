/*
 * Fills a BackendState with a small linked data set: a catalogue, one member, quizzes with decks,
 * shop records and notifications. Records refer to each other by fixed numeric ids, so changing an
 * id means changing the places that use it, in other functions too. Each map key must equal the id
 * inside its record. Most records are positional initialisers, so their values follow the field
 * order of the structs in backend_state.h.
 */
#include "fake_backend/demo_data.h"

#include "fake_backend/backend_state.h"

namespace talvo::fake_backend {
namespace {

// Each string is one page, so every demo book has three. The title changes the first page and the
// topic the second; the third is the same in all books.
std::vector<std::string> bookPages(const std::string& title, const std::string& topic) {
  return {
      title + "\nTalvo demo edition\n\nA short sample book for trying the reader.",
      "Chapter 1. " + topic +
          "\n\nThis page introduces the main ideas of the chapter.\nRead it, mark what "
          "matters and write a note in the margin.",
      "Chapter 2. Practice\n\n1. Summarise chapter 1 in three lines.\n2. List two open "
      "questions.\n3. Check your answers with a colleague.",
  };
}

// The ids form a chain from facility to academic year, module, subject and book. Book 9, for
// example, is in subject 6, which is in module 5, which belongs to year 4 of facility 2.
void addCatalogue(BackendState& s) {
  s.facilities[1] = {1, "Faculty of Pharmacy"};
  s.facilities[2] = {2, "Faculty of Medicine"};
  s.academicYears[1] = {1, 1, "First Year"};
  s.academicYears[2] = {2, 1, "Second Year"};
  s.academicYears[3] = {3, 2, "First Year"};
  s.academicYears[4] = {4, 2, "Second Year"};

  // The numbers are id, facility and academic year. The year must belong to the same facility:
  // module 4 names facility 2 and year 3, and year 3 is a year of facility 2.
  s.modules[1] = {1, 1, 1, "Pharmaceutical Chemistry"};
  s.modules[2] = {2, 1, 1, "Pharmacology"};
  s.modules[3] = {3, 1, 2, "Pharmaceutics"};
  s.modules[4] = {4, 2, 3, "Anatomy"};
  s.modules[5] = {5, 2, 4, "Physiology"};

  s.subjects[1] = {1, 1, "Organic Chemistry", "Structure and reactions of carbon compounds.", 0};
  s.subjects[2] = {2, 1, "Analytical Chemistry", "Measuring what a sample holds.", 350};
  s.subjects[3] = {3, 2, "Basic Pharmacology", "How drugs act on the body.", 300};
  s.subjects[4] = {4, 3, "Dosage Forms", "Tablets, capsules, creams and their making.", 250};
  s.subjects[5] = {5, 4, "Upper Limb", "Bones, muscles and nerves of the arm.", 400};
  s.subjects[6] = {6, 5, "Cardiovascular Physiology", "The heart and the circulation.", 400};

  // Takes the id once and uses it for both key and record, so the two cannot differ. The notes
  // road is not given, so each book starts as NotesRoad::objects.
  auto book = [&](int id, int subject, const std::string& name, const std::string& topic,
                  int price) {
    s.books[id] = {id, subject, name, "Demo book on " + topic + ".", price, bookPages(name, topic)};
  };
  // Price 0 makes a book open to every member through canOpen, which holds for books 1, 4 and 7.
  // The others need an unlocked subject or a delivered order.
  book(1, 1, "Organic Chemistry Notes", "functional groups", 0);
  book(2, 1, "Organic Reactions Workbook", "reaction mechanisms", 120);
  book(3, 2, "Analytical Methods", "titration", 150);
  book(4, 3, "Pharmacology Essentials", "receptors", 0);
  book(5, 3, "Autonomic Drugs", "the autonomic nervous system", 180);
  book(6, 4, "Solid Dosage Forms", "tablets", 90);
  book(7, 5, "Upper Limb Atlas", "the shoulder", 0);
  book(8, 5, "Upper Limb Workbook", "the hand", 110);
  book(9, 6, "Heart and Circulation", "the cardiac cycle", 130);
  // Both roads of the notes stay walked: the bought workbook was written on as whole archives
  // before its server kept objects (promoted on the opening after its first save), and the
  // atlas still lives on an older server (whole archives only).
  s.books[2].notesRoad = NotesRoad::objectsOnceArchived;
  // Set after the book calls, since each call replaces the whole record and would put the default
  // road back.
  s.books[7].notesRoad = NotesRoad::wholeArchives;

  s.banners = {{1, 1}, {2, 2}};
}

void addMember(BackendState& s) {
  Member m;
  m.id = demo::kMemberId;
  m.signInUid = demo::kSignInUid;
  m.email = demo::kEmail;
  m.password = demo::kPassword;
  m.firstName = "Mona";
  m.lastName = "Adel";
  m.phone = "+201000000001";
  m.dob = "2005-03-14";
  m.description = "Pharmacy student";
  m.universityId = "PH-2026-0142";
  // With both names set, the facility and the year complete the profile, so profileCompleted() is
  // true for this member. Year 1 belongs to facility 1.
  m.facilityId = 1;
  m.academicYearId = 1;
  // A question id, created in addPractice; it must exist there for the bookmark to lead to a
  // question.
  m.bookmarks = {102};
  s.members[m.id] = m;

  // The last value is the empty xfdf. fileTitle is left out and stays empty, so sourceTitle()
  // falls back to the title.
  s.notes[1] = {
      1, m.id, "Organic chemistry summary", true, demo::kSeedTime, "2026-01-07T10:30:00.000Z", ""};
  s.notes[2] = {2, m.id, "Lab notes", false, "2026-01-06T09:15:00.000Z", "2026-01-06T09:15:00.000Z",
                ""};
}

void addPractice(BackendState& s) {
  s.quizCategories[1] = {1, "Pharmacology Basics", "Receptors, agonists and antagonists.",
                         std::nullopt, true};
  // The only category that is not free. Its quiz 3 stays closed to quizAccessible until id 2 is in
  // the member's unlockedCategories, which is the target of the quiz coupon in addCommerce.
  s.quizCategories[2] = {2, "Clinical Pharmacy", "Doses, interactions and counselling.", 150.0,
                         false};
  s.quizCategories[3] = {3, "Anatomy Review", "Bones and joints of the upper limb.", std::nullopt,
                         true};

  s.quizzes[1] = {1, 1, "Drug receptors"};
  s.quizzes[2] = {2, 1, "Autonomic drugs"};
  s.quizzes[3] = {3, 2, "Dosage calculations"};
  s.quizzes[4] = {4, 3, "Upper limb bones"};

  // The correct option is counted from 1, not from 0. Question 302 passes 2 for the options 2, 3,
  // 4 and 5, which picks "3", as 750 / 250 = 3.
  auto q = [&](int id, int quiz, const std::string& text, std::vector<std::string> options,
               int correct, const std::string& explanation, bool ai) {
    s.questions[id] = {id, quiz, text, std::move(options), correct, explanation, ai};
  };
  // Ids are the quiz number times 100 plus a position, so 203 is the third question of quiz 2. The
  // map sorts by id, so questionsOf returns them in this order.
  q(101, 1, "Which kind of drug binds a receptor and activates it?",
    {"Agonist", "Antagonist", "Inverse agonist", "Chelator"}, 1,
    "An agonist binds and activates; an antagonist binds without activating.", true);
  q(102, 1, "A competitive antagonist shifts the dose-response curve of its agonist...",
    {"to the left", "to the right", "downwards", "not at all"}, 2,
    "More agonist is needed for the same effect, so the curve moves right.", true);
  // An empty explanation goes with a false last flag throughout this set, and a written one with
  // true.
  q(103, 1, "Receptors for insulin are of which family?",
    {"Ion channels", "G-protein coupled", "Tyrosine kinase", "Nuclear"}, 3, "", false);
  q(201, 2, "Atropine blocks which receptors?",
    {"Nicotinic", "Muscarinic", "Adrenergic alpha", "Adrenergic beta"}, 2,
    "Atropine is a muscarinic antagonist.", true);
  q(202, 2, "Which drug is a beta-1 selective blocker?",
    {"Propranolol", "Atenolol", "Phentolamine", "Salbutamol"}, 2, "", false);
  q(203, 2, "Pilocarpine is used for...", {"Glaucoma", "Asthma", "Hypertension", "Pain"}, 1,
    "It contracts the ciliary muscle and opens the drainage angle.", true);
  q(301, 3, "A child of 20 kg needs 15 mg/kg. What is the dose?",
    {"150 mg", "300 mg", "450 mg", "30 mg"}, 2, "20 x 15 = 300 mg.", true);
  q(302, 3, "How many 250 mg tablets make 750 mg?", {"2", "3", "4", "5"}, 2, "", false);
  q(303, 3, "5 ml of a 2% solution holds how much drug?", {"10 mg", "100 mg", "1 g", "20 mg"}, 2,
    "2% is 2 g per 100 ml, so 5 ml holds 100 mg.", true);
  q(401, 4, "How many bones form the wrist (carpus)?", {"5", "7", "8", "10"}, 3, "", false);
  q(402, 4, "The humerus meets the scapula at the...",
    {"elbow", "glenoid cavity", "acetabulum", "olecranon"}, 2,
    "The glenohumeral joint is the shoulder joint.", true);

  // The middle number is the quiz category, not a quiz: deck 2 hangs on category 2, the one that
  // is not free.
  s.decks[1] = {1, 1, "Common drug suffixes"};
  s.decks[2] = {2, 2, "Antibiotic classes"};
  auto c = [&](int id, int deck, const std::string& front, const std::string& back) {
    s.cards[id] = {id, deck, front, back};
  };
  c(1, 1, "-olol", "Beta blocker");
  c(2, 1, "-pril", "ACE inhibitor");
  c(3, 1, "-sartan", "Angiotensin receptor blocker");
  c(4, 1, "-statin", "HMG-CoA reductase inhibitor");
  c(5, 2, "Amoxicillin", "Penicillin");
  c(6, 2, "Ceftriaxone", "Cephalosporin, third generation");
  c(7, 2, "Azithromycin", "Macrolide");
}

void addCommerce(BackendState& s) {
  // The last two numbers are the target id and the uses left. The kind decides which map the
  // target is in, so the 2 in the first coupon is a subject and the 2 in the last a quiz category.
  s.coupons = {{demo::kSubjectCode, CouponKind::subject, 2, 1},
               {"UPPERLIMB-2026", CouponKind::subject, 5, 1},
               {demo::kQuizCode, CouponKind::quizCategory, 2, 1}};

  Order order;
  order.id = 1;
  order.memberId = demo::kMemberId;
  order.total = 120;
  order.statusValue = "delivered";
  order.statusLabel = "Delivered";
  order.createdAt = "2026-01-08T12:00:00.000Z";
  order.updatedAt = "2026-01-10T16:45:00.000Z";
  order.paymentId = 1;
  order.invoiceId = "01";
  order.address = "12 Nile Street, Giza";
  order.latlng = "30.0131,31.2089";
  order.lines = {{1, 2, 1, 120}};
  s.orders[1] = order;

  // The last value is the redirect flag, which is off for the second method only, so both cases
  // are present.
  s.paymentMethods = {{2, "Card", "بطاقة", true},
                      {3, "Fawry", "فوري", false},
                      {4, "Mobile wallet", "محفظة إلكترونية", true}};
}

void addNotifications(BackendState& s) {
  // Newest first by creation time. Only the quiz entry has a read time, so the member starts with
  // two unread notifications and one read.
  s.notifications = {
      {"9b2e7c1a-4f0d-4a53-9d1e-2c6f0a7b3e11", demo::kMemberId,
       "App\\Notifications\\OrderStatusChanged", "Order delivered",
       "Your order #1 has been delivered.", "order", 1, "1", std::nullopt,
       "2026-01-10T16:45:00.000Z"},
      {"3f6a9d2b-8c1e-4b7a-a0f2-5d4e3c2b1a00", demo::kMemberId, "App\\Notifications\\NewQuiz",
       "New quiz", "Autonomic drugs is ready to practise.", "quiz", std::nullopt, "1",
       "2026-01-09T08:00:00.000Z", "2026-01-09T07:30:00.000Z"},
      {"c4d8e2f1-7a6b-4c3d-8e9f-0a1b2c3d4e5f", demo::kMemberId,
       "App\\Notifications\\SubjectUpdated", "New book", "Organic Chemistry has a new workbook.",
       "subject", std::nullopt, "1", std::nullopt, "2026-01-07T11:00:00.000Z"},
  };
}

}  // namespace

// The steps read nothing from the state, only constants, so their order is free. Each assigns its
// records, so a second call resets the demo entries but leaves records with other ids in the maps.
void loadDemoData(BackendState& state) {
  addCatalogue(state);
  addMember(state);
  addPractice(state);
  addCommerce(state);
  addNotifications(state);
}

}  // namespace talvo::fake_backend
