/*
 * Checks the startup journal over whole process lives. The journal runs in child processes, and
 * the parent checks what they report and the files they leave behind. How a run ended is judged
 * only when the next one opens the journal, so many tests let one child end in some way and start
 * another to report the previous record. That report is "P" followed by the 52 bytes of the
 * record, or "N" when there is none.
 */
#include "runner/startup_journal.h"

#include <sys/stat.h>
#include <time.h>

#include <cstdio>
#include <exception>
#include <string>

#include "runner/fatal_signals.h"
#include "runner/tests/journal_fixture.h"

namespace talvo::runner {
namespace {

using testing::JournalFixture;

// The states as stored in a record. A run left in any state but kCleanExit is promoted to the
// previous record by the next run, unless an earlier one is still held.
constexpr uint32_t kStarting = 0, kReady = 1, kCleanExit = 2, kNativeException = 3, kFailed = 4;

// Wall clock time in microseconds, the scale of startedAtMicros, so the parent's readings can
// bracket a time taken in a child. For example, 2 s and 5000 ns give 2000005.
uint64_t NowMicros() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000u + ts.tv_nsec / 1000u;
}

// Makes the record of a run that never took place, with a start time of the test's choosing. The
// start time is what ties an exception record to its run.
WindowsStartupRecord Planted(uint64_t micros, uint32_t stage, uint32_t state, uint32_t code = 0) {
  WindowsStartupRecord r;
  r.startedAtMicros = micros;
  r.stage = stage;
  r.state = state;
  r.code = code;
  r.versionMajor = 2;
  r.versionMinor = 2;
  r.versionPatch = 8;
  r.build = 58;
  return r;
}

std::string AsString(const StartupRecordBytes& b) { return std::string(b.begin(), b.end()); }

class StartupJournalTest : public JournalFixture {
 protected:
  // A run that reaches `stage`, then is killed with SIGKILL.
  void KilledRun(uint32_t stage, bool ready) {
    // The child writes "R" only after its stage is recorded, and the parent waits for it, so the
    // kill cannot come too early.
    Child child = Start([&](int out, int in) {
      StartupJournal::Open();
      // Comes before SetStage because marking ready sets the stage to 12 and would replace the one
      // asked for.
      if (ready) StartupJournal::MarkReady();
      StartupJournal::SetStage(stage);
      Write(out, "R");
      char c;
      (void)::read(in, &c, 1);  // killed while waiting here
    });
    ASSERT_EQ(Read(child, 1), "R");
    ::kill(child.pid, SIGKILL);
    EXPECT_TRUE(Finish(child).killedBy(SIGKILL));
  }

  // This run never marks a clean exit, so it leaves an unclean record of its own and replaces the
  // current file. Read that file first if a test still needs it.
  std::string PreviousInNextRun() {
    return Run([](int out) {
             StartupJournal::Open();
             ReportPrevious(out);
           })
        .output;
  }
};

TEST_F(StartupJournalTest, CleanRunRecordsEveryStepAndPromotesNothing) {
  const uint64_t before = NowMicros();
  Outcome run = Run([](int out) {
    StartupJournal::Open();
    Write(out, StartupJournal::IsOpen() ? "open;" : "off;");
    StartupJournal::SetStage(1);
    StartupJournal::SetStage(2);
    StartupJournal::MarkReady();
    StartupJournal::SetStage(14);  // out of range: ignored
    StartupJournal::MarkCleanExit();
  });
  ASSERT_EQ(run.output, "open;");
  const auto record = FileRecord(kCurrentStartupFile);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->state, kCleanExit);
  // Set by MarkReady after stages 1 and 2; the refused 14 did not replace it.
  EXPECT_EQ(record->stage, 12u);
  EXPECT_EQ(record->code, 0u);
  EXPECT_EQ(record->flag, 0u);
  EXPECT_EQ(record->versionMajor, 2u);
  EXPECT_EQ(record->versionMinor, 2u);
  EXPECT_EQ(record->versionPatch, 8u);
  EXPECT_EQ(record->build, 59u);
  EXPECT_GE(record->startedAtMicros, before);
  EXPECT_LE(record->startedAtMicros, NowMicros());
  // The file exists even after a run without a crash, but stays empty.
  EXPECT_EQ(FileBytes(kNativeExceptionFile)->size(), 0u);
  EXPECT_EQ(std::filesystem::status(diagnostics_).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);

  EXPECT_EQ(PreviousInNextRun(), "N");
  EXPECT_FALSE(FileBytes(kPreviousStartupFile));
}

TEST_F(StartupJournalTest, KilledRunIsPromotedUntilAcknowledgedExactly) {
  KilledRun(7, /*ready=*/false);
  const auto killed = FileRecord(kCurrentStartupFile);
  ASSERT_TRUE(killed);
  EXPECT_EQ(killed->state, kStarting);
  EXPECT_EQ(killed->stage, 7u);
  const std::string expected = "P" + AsString(EncodeStartupRecord(*killed));

  Outcome next = Run([](int out) {
    StartupJournal::Open();
    ReportPrevious(out);
    ReportPrevious(out);
    // Acknowledging different bytes deletes nothing.
    StartupRecordBytes wrong = *StartupJournal::PreviousRecord();
    // Byte 20 holds the state, so this turns 0 (starting) into 1 (ready). A single differing bit
    // is enough for the acknowledgement to be refused.
    wrong[20] ^= 1;
    StartupJournal::AcknowledgePrevious(wrong);
    ReportPrevious(out);
  });
  // Three equal reports: reading the record does not use it up, and neither does the wrong
  // acknowledgement.
  EXPECT_EQ(next.output, expected + expected + expected);
  EXPECT_EQ(FileRecord(kPreviousStartupFile), killed);
  // Promotion goes through a staging file, which must not be left behind.
  EXPECT_FALSE(FileBytes(kPreviousStartupStagingFile));

  // Still held in a further run; acknowledging the exact bytes deletes the file.
  Outcome acknowledged = Run([](int out) {
    StartupJournal::Open();
    ReportPrevious(out);
    StartupJournal::AcknowledgePrevious(*StartupJournal::PreviousRecord());
    ReportPrevious(out);
    // Without this the run itself would be unclean, and the last check below would be served its
    // record instead of "N".
    StartupJournal::MarkCleanExit();
  });
  EXPECT_EQ(acknowledged.output, expected + "N");
  EXPECT_FALSE(FileBytes(kPreviousStartupFile));
  EXPECT_EQ(PreviousInNextRun(), "N");
}

TEST_F(StartupJournalTest, ReadyRunThatWasKilledIsPromoted) {
  KilledRun(12, /*ready=*/true);
  Outcome next = Run([](int out) {
    StartupJournal::Open();
    ReportPrevious(out);
  });
  // One letter and 52 record bytes; the decoding below relies on this length.
  ASSERT_EQ(next.output.size(), 53u);
  const auto previous =
      DecodeStartupRecord(reinterpret_cast<const uint8_t*>(next.output.data()) + 1, 52);
  ASSERT_TRUE(previous);
  EXPECT_EQ(previous->state, kReady);
  EXPECT_EQ(previous->stage, 12u);
}

TEST_F(StartupJournalTest, HeldRecordIsNeverOverwrittenByALaterUncleanRun) {
  KilledRun(4, false);
  const auto first = FileRecord(kCurrentStartupFile);
  ASSERT_TRUE(first);
  KilledRun(9, false);  // this open promotes the first run; the second is then killed
  EXPECT_EQ(FileRecord(kPreviousStartupFile), first);
  // Opening here finds the run killed at stage 9 while the first is still held. The newer record
  // is dropped, so the oldest unacknowledged run is the one that stays.
  KilledRun(10, false);
  EXPECT_EQ(FileRecord(kPreviousStartupFile), first);

  Run([](int) {
    StartupJournal::Open();
    StartupJournal::AcknowledgePrevious(*StartupJournal::PreviousRecord());
  });  // ends without a clean exit: stage 0, Starting
  const auto unclean = FileRecord(kCurrentStartupFile);
  ASSERT_TRUE(unclean);
  // The acknowledgement freed the place, so the run that gave it can now be promoted itself.
  EXPECT_EQ(PreviousInNextRun(), "P" + AsString(EncodeStartupRecord(*unclean)));
}

// The signal is how the process must die and the code is what its record must hold. Both are
// needed: abort and terminate each end in SIGABRT but are recorded with different codes.
struct CrashCase {
  const char* name;
  int signal;
  uint32_t code;
  void (*crash)();
};

void RaiseSegv() { ::raise(SIGSEGV); }
void RaiseBus() { ::raise(SIGBUS); }
void RaiseFpe() { ::raise(SIGFPE); }
void RaiseIll() { ::raise(SIGILL); }
void Abort() { std::abort(); }
void Terminate() { std::terminate(); }
void NullWrite() {
  // The pointer itself is volatile too, so the compiler cannot assume that it is null and must
  // carry out the write.
  volatile int* volatile target = nullptr;
  *target = 1;
}
// Runs until the stack is gone; the handler then has only the alternate stack.
volatile int g_recursionStop = 0;
// The volatile frame takes up real stack, and the addition after the call keeps it from becoming a
// loop. At 512 bytes or more a level, an 8 MiB stack is used up within 16384 levels.
int Recurse(int depth) {
  volatile char frame[512];
  frame[0] = static_cast<char>(depth);
  if (g_recursionStop != 0) return frame[0];
  return Recurse(depth + 1) + frame[0];
}
void Overflow() { Recurse(0); }

TEST_F(StartupJournalTest, CrashWritesTheExceptionRecordAndTheNextRunPromotesIt) {
  const CrashCase cases[] = {
      {"SIGSEGV", SIGSEGV, 0xC0000005u, RaiseSegv},
      {"null write", SIGSEGV, 0xC0000005u, NullWrite},
      {"stack overflow", SIGSEGV, 0xC0000005u, Overflow},
      {"SIGBUS", SIGBUS, 0xC0000006u, RaiseBus},
      {"SIGFPE", SIGFPE, 0xC0000094u, RaiseFpe},
      {"SIGILL", SIGILL, 0xC000001Du, RaiseIll},
      {"abort", SIGABRT, 0xC0000409u, Abort},
      {"terminate", SIGABRT, kTerminateExceptionCode, Terminate},
  };
  for (const CrashCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs an empty folder: the record promoted in the case before is never
    // acknowledged and would block this one's promotion.
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
    Outcome crashed = Run([&](int) {
      StartupJournal::Open();
      StartupJournal::SetStage(5);
      c.crash();
    });
    // The fault is handed on to the default action after the record is written.
    EXPECT_TRUE(crashed.killedBy(c.signal)) << crashed.status;
    // Both files are read before the next run starts, because its opening replaces the one and
    // empties the other.
    const auto current = FileRecord(kCurrentStartupFile);
    const auto exception = FileRecord(kNativeExceptionFile);
    ASSERT_TRUE(current);
    ASSERT_TRUE(exception);
    // A crash leaves the current record as it was and writes only the exception file.
    EXPECT_EQ(current->state, kStarting);
    EXPECT_EQ(exception->state, kNativeException);
    EXPECT_EQ(exception->code, c.code);
    EXPECT_EQ(exception->stage, 5u);
    // The equal start time marks the exception as belonging to this run, which is why the next run
    // is served the exception record in place of the current one.
    EXPECT_EQ(exception->startedAtMicros, current->startedAtMicros);

    EXPECT_EQ(PreviousInNextRun(), "P" + AsString(EncodeStartupRecord(*exception)));
    EXPECT_EQ(FileBytes(kNativeExceptionFile)->size(), 0u);
  }
}

TEST_F(StartupJournalTest, FatalSignalIsChainedToTheHandlerInstalledBefore) {
  Outcome crashed = Run([](int) {
    struct sigaction action {};
    action.sa_handler = [](int) { ::_exit(42); };
    // Installed before the journal opens, so the journal finds it as the earlier handler. Exit
    // status 42 can only come from it; without the chaining the child would die of SIGSEGV.
    sigaction(SIGSEGV, &action, nullptr);
    StartupJournal::Open();
    ::raise(SIGSEGV);
  });
  EXPECT_TRUE(crashed.exitedWith(42)) << crashed.status;
  const auto exception = FileRecord(kNativeExceptionFile);
  ASSERT_TRUE(exception);
  EXPECT_EQ(exception->code, 0xC0000005u);
}

TEST_F(StartupJournalTest, OnlyTheFirstExceptionOfARunIsWritten) {
  Run([](int) {
    StartupJournal::Open();
    StartupJournal::OnUnhandledException(7);
    StartupJournal::SetStage(9);
    StartupJournal::OnUnhandledException(8);
  });
  const auto exception = FileRecord(kNativeExceptionFile);
  ASSERT_TRUE(exception);
  EXPECT_EQ(exception->code, 7u);
  // The record was taken at the first exception, before the stage moved to 9; the second
  // exception, with code 8, changed nothing.
  EXPECT_EQ(exception->stage, 0u);
  EXPECT_EQ(FileRecord(kCurrentStartupFile)->stage, 9u);
}

TEST_F(StartupJournalTest, ExceptionRecordOfAnOlderRunIsIgnoredAndTruncated) {
  const WindowsStartupRecord last = Planted(1700000000000000ull, 6, kStarting);
  PutFile(kCurrentStartupFile, EncodeStartupRecord(last));
  // Its start time differs from that of the last run, so it must not be taken for that run's
  // crash. The last run is promoted from its own record, and the stale exception is cleared away.
  PutFile(kNativeExceptionFile,
          EncodeStartupRecord(Planted(1600000000000000ull, 3, kNativeException, 5)));
  EXPECT_EQ(PreviousInNextRun(), "P" + AsString(EncodeStartupRecord(last)));
  EXPECT_EQ(FileBytes(kNativeExceptionFile)->size(), 0u);
}

TEST_F(StartupJournalTest, FailureIsFinalForStageAndCleanExit) {
  Run([](int) {
    StartupJournal::Open();
    StartupJournal::SetStage(2);
    // From here on the record is fixed: neither the later stage 5 nor the clean exit replaces the
    // failure.
    StartupJournal::MarkFailed(13);
    StartupJournal::SetStage(5);
    StartupJournal::MarkCleanExit();
  });
  const auto record = FileRecord(kCurrentStartupFile);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->state, kFailed);
  EXPECT_EQ(record->code, 13u);
  EXPECT_EQ(record->stage, 2u);
  const std::string previous = PreviousInNextRun();
  ASSERT_EQ(previous.size(), 53u);
  // Skips the leading "P" and then reads byte 20 of the record, where the state is stored.
  EXPECT_EQ(previous[1 + 20], static_cast<char>(kFailed));
}

TEST_F(StartupJournalTest, SecondInstanceRunsWithTheJournalOff) {
  Child first = Start([](int out, int in) {
    StartupJournal::Open();
    StartupJournal::SetStage(2);
    // Tells the parent that the journal is open; the child then waits, holding it, while the
    // second instance runs.
    Write(out, "R");
    char c;
    (void)::read(in, &c, 1);
    StartupJournal::MarkCleanExit();
  });
  ASSERT_EQ(Read(first, 1), "R");
  const auto before = FileBytes(kCurrentStartupFile);

  Outcome second = Run([](int out) {
    StartupJournal::Open();
    Write(out, StartupJournal::IsOpen() ? "open" : "off");
    StartupJournal::SetStage(9);
    StartupJournal::MarkCleanExit();
    ReportPrevious(out);
  });
  // With the journal off, the calls that write do nothing and no previous record is served.
  EXPECT_EQ(second.output, "offN");
  EXPECT_EQ(FileBytes(kCurrentStartupFile), before);

  // Lets the first child go on to its clean exit, which shows that the second instance did not
  // disturb it.
  Write(first.toChild, "x");
  EXPECT_TRUE(Finish(first).exitedWith(0));
  EXPECT_EQ(FileRecord(kCurrentStartupFile)->state, kCleanExit);
  EXPECT_EQ(FileRecord(kCurrentStartupFile)->stage, 2u);
}

TEST_F(StartupJournalTest, RefusesLinksAndFoldersInPlaceOfJournalFiles) {
  struct Case {
    const char* name;
    // Receives an empty Diagnostics folder and the path of a file outside it, and puts something
    // other than a plain file or folder of its own where the journal expects one.
    std::function<void(const std::filesystem::path& diag, const std::filesystem::path& outside)>
        plant;
  };
  const Case cases[] = {
      {"symlink current",
       [](auto& d, auto& o) { std::filesystem::create_symlink(o, d / kCurrentStartupFile); }},
      {"symlink exception",
       [](auto& d, auto& o) { std::filesystem::create_symlink(o, d / kNativeExceptionFile); }},
      {"hard link current",
       [](auto& d, auto& o) { std::filesystem::create_hard_link(o, d / kCurrentStartupFile); }},
      {"folder current",
       [](auto& d, auto&) { std::filesystem::create_directory(d / kCurrentStartupFile); }},
      {"fifo exception",
       [](auto& d, auto&) { ::mkfifo((d / kNativeExceptionFile).c_str(), 0600); }},
      {"symlinked Diagnostics",
       [](auto& d, auto&) {
         // Works because the folder is still empty; remove does not delete a folder with contents.
         std::filesystem::remove(d);
         std::filesystem::create_directory(d.parent_path() / "elsewhere");
         std::filesystem::create_directory_symlink(d.parent_path() / "elsewhere", d);
       }},
  };
  // A valid unclean record, so that following a link to it would show: the run would report "P" or
  // change the file outside.
  const WindowsStartupRecord unclean = Planted(1700000000000000ull, 6, kStarting);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(diagnostics_);
    const std::filesystem::path outside = root_ / "outside.bin";
    {
      std::ofstream out(outside, std::ios::binary);
      const StartupRecordBytes bytes = EncodeStartupRecord(unclean);
      out.write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    c.plant(diagnostics_, outside);
    Outcome run = Run([](int out) {
      StartupJournal::Open();
      Write(out, StartupJournal::IsOpen() ? "open" : "off");
      StartupJournal::SetStage(3);
      ReportPrevious(out);
    });
    EXPECT_EQ(run.output, "offN");
    // Goes up from Diagnostics to the test's root. This also holds when Diagnostics is a link,
    // because its target is a folder beside it.
    EXPECT_EQ(FileRecord("../../outside.bin"), unclean);
    EXPECT_FALSE(std::filesystem::exists(diagnostics_ / kPreviousStartupFile));
  }
}

TEST_F(StartupJournalTest, FirstPaintIsNotedOnceForItsRunAndNeverThroughALink) {
  struct Case {
    const char* name;
    bool link;  // a hard link to a file outside is planted as the times file
  };
  // Longer than the text that replaces it, so a file that was overwritten but not cut short would
  // still show some of the x's.
  const std::string earlier = "started_at_us 1\nfirst_paint_us 2\n" + std::string(200, 'x');
  for (const Case c : {Case{"stale file of an earlier run", false}, Case{"hard link", true}}) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(diagnostics_);
    const std::filesystem::path planted =
        c.link ? root_ / "outside.txt" : diagnostics_ / kStartupTimesFile;
    std::ofstream(planted) << earlier;
    if (c.link) std::filesystem::create_hard_link(planted, diagnostics_ / kStartupTimesFile);

    const uint64_t before = NowMicros();
    Outcome run = Run([](int out) {
      StartupJournal::Open();
      StartupJournal::MarkFirstPaint();
      ::usleep(3000);
      StartupJournal::MarkFirstPaint();  // later paints change nothing
      Write(out, "done");
    });
    const uint64_t after = NowMicros();
    ASSERT_EQ(run.output, "done");
    const auto bytes = FileBytes(kStartupTimesFile);
    ASSERT_TRUE(bytes);
    const std::string text(bytes->begin(), bytes->end());
    if (c.link) {
      // Read through the hard link, this is the file outside, which must be unchanged.
      EXPECT_EQ(text, earlier);
      continue;
    }
    uint64_t started = 0;
    uint64_t painted = 0;
    ASSERT_EQ(
        std::sscanf(text.c_str(), "started_at_us %lu\nfirst_paint_us %lu\n", &started, &painted), 2)
        << text;
    // Builds the whole text again from the two numbers, because sscanf does not notice anything
    // left over after them.
    EXPECT_EQ(text, "started_at_us " + std::to_string(started) + "\nfirst_paint_us " +
                        std::to_string(painted) + "\n");
    const auto record = FileRecord(kCurrentStartupFile);
    ASSERT_TRUE(record);
    EXPECT_EQ(started, record->startedAtMicros);
    EXPECT_GE(painted, started);
    // Rules out the start time 1 of the stale file.
    EXPECT_GE(started, before);
    // The second mark, 3 ms later, would have moved it.
    EXPECT_LT(painted, after - 2000);
  }
}

TEST_F(StartupJournalTest, SymlinkInPlaceOfThePreviousRecordIsNotServed) {
  // The record itself is valid and unclean, so it is the link that keeps it from being served.
  const WindowsStartupRecord planted = Planted(1700000000000000ull, 6, kReady);
  PutFile("target.bin", EncodeStartupRecord(planted));
  std::filesystem::create_symlink(diagnostics_ / "target.bin", diagnostics_ / kPreviousStartupFile);
  EXPECT_EQ(PreviousInNextRun(), "N");
}

TEST_F(StartupJournalTest, FailedPromotionLeavesTheJournalOff) {
  const WindowsStartupRecord last = Planted(1700000000000000ull, 6, kStarting);
  PutFile(kCurrentStartupFile, EncodeStartupRecord(last));
  // A folder under the staging name keeps the promotion from writing its file there.
  std::filesystem::create_directory(diagnostics_ / kPreviousStartupStagingFile);
  Outcome run = Run([](int out) {
    StartupJournal::Open();
    Write(out, StartupJournal::IsOpen() ? "open" : "off");
    StartupJournal::SetStage(3);
    ReportPrevious(out);
  });
  EXPECT_EQ(run.output, "offN");
  // An open journal would have written its own record over this one. Staying off keeps the
  // unpromoted run on disk.
  EXPECT_EQ(FileRecord(kCurrentStartupFile), last);
}

TEST_F(StartupJournalTest, MissingDataFolderIsCreatedForTheOwnerOnly) {
  // Neither of these two folders exists yet, so opening has to create the data folder as well as
  // its own folders below it.
  const std::filesystem::path fresh = root_ / "new" / "share";
  Outcome run = Run(
      [](int out) {
        StartupJournal::Open();
        Write(out, StartupJournal::IsOpen() ? "open" : "off");
      },
      fresh.string());
  EXPECT_EQ(run.output, "open");
  EXPECT_TRUE(std::filesystem::exists(fresh / "Talvo" / "Diagnostics" / kCurrentStartupFile));
  EXPECT_EQ(std::filesystem::status(fresh).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
}

TEST_F(StartupJournalTest, DataFolderMustBeAbsolute) {
  for (const char* home : {"relative/share", "x"}) {
    Outcome run = Run(
        [](int out) {
          StartupJournal::Open();
          Write(out, StartupJournal::IsOpen() ? "open" : "off");
        },
        std::string(home));
    EXPECT_EQ(run.output, "off") << home;
  }
  // The folder is worked out from the environment at each call, so one child can check several
  // settings, and its changes do not reach the parent.
  Outcome fallback = Run([](int out) {
    ::unsetenv("XDG_DATA_HOME");
    ::setenv("HOME", "/home/someone", 1);
    Write(out, LocalAppDataFolder().value_or("none"));
    ::setenv("HOME", "", 1);
    Write(out, "|" + LocalAppDataFolder().value_or("none"));
  });
  EXPECT_EQ(fallback.output, "/home/someone/.local/share|none");
}

}  // namespace
}  // namespace talvo::runner
