/*
 * Tests how the PDF library is loaded, bound, pinned in the process and initialised. Some tests
 * use real shared libraries named by build macros, and others a fake loader that records its
 * calls, which makes the cleanup order visible. Calls into the real library are made with
 * pdfRuntimeMutex held and after the init-once step, the order that users of the runtime follow.
 * Refusals are compared by message.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "desktop/error.h"
#include "desktop/pdf_runtime.h"
#include "desktop/tests/error_text.h"

namespace quillary::desktop {
namespace {

namespace fs = std::filesystem;

using ::quillary::test_support::errorOf;

// The process id keeps test programs running at the same time apart, and removing the folder first
// clears what an earlier process with the same id left.
fs::path scratchFolder(const std::string& name) {
  const char* root = std::getenv("TALVO_TEST_TMP");
  fs::path folder = fs::path(root != nullptr ? root : ::testing::TempDir()) /
                    ("pdf_runtime_" + name + "_" + std::to_string(getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

// A bare PDF without a cross-reference table; the runtime repairs it on load.
const std::string kOnePagePdf =
    "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n"
    "2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
    "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 16 24]>>endobj\n"
    "trailer<</Root 1 0 R>>\n%%EOF\n";

#ifdef QUILLARY_TEST_PDFIUM_BUNDLED
TEST(PdfRuntime, BindsTheBundledRuntimeAndPinsIt) {
  PdfRuntime runtime(QUILLARY_TEST_PDFIUM_BUNDLED);
  ASSERT_NE(runtime.module, nullptr);
  // RTLD_NOLOAD loads nothing: it returns a handle only if the library is already in the process.
  // A successful call adds a reference, which the dlclose below gives back.
  void* again = dlopen(QUILLARY_TEST_PDFIUM_BUNDLED, RTLD_NOW | RTLD_NOLOAD);
  EXPECT_EQ(again, runtime.module);
  if (again != nullptr) dlclose(again);
  EXPECT_NE(runtime.FPDFText_GetCharBox, nullptr);
  EXPECT_NE(runtime.FPDFText_GetRect, nullptr);

  PdfLibraryInitOnce once;
  // Held to the end of the test, so the library calls below all run under the mutex.
  PdfRuntimeLock lock(pdfRuntimeMutex);
  once.run(lock, runtime);
  const std::string garbage = "not a pdf";
  EXPECT_EQ(runtime.FPDF_LoadMemDocument64(garbage.data(), garbage.size(), nullptr), nullptr);
  const unsigned long error = runtime.FPDF_GetLastError();
  // The load must fail with some error other than the password one, since callers tell the two
  // apart by this code.
  EXPECT_NE(error, 0u);
  EXPECT_NE(error, kPdfErrorPassword);
  FPDF_DOCUMENT document =
      runtime.FPDF_LoadMemDocument64(kOnePagePdf.data(), kOnePagePdf.size(), "");
  ASSERT_NE(document, nullptr);
  EXPECT_EQ(runtime.FPDF_GetPageCount(document), 1);
  {
    FPDF_PAGE page = runtime.FPDF_LoadPage(document, 0);
    ASSERT_NE(page, nullptr);
    // The inner block ends the closer's life before the document is closed further down.
    PdfPageCloser closer(runtime, page);
    EXPECT_EQ(runtime.FPDF_GetPageWidth(page), 16.0);
    EXPECT_EQ(runtime.FPDF_GetPageHeight(page), 24.0);
  }
  FpdfSizeF size{};
  ASSERT_NE(runtime.FPDF_GetPageSizeByIndexF(document, 0, &size), 0);
  EXPECT_EQ(size.width, 16.0f);
  EXPECT_EQ(size.height, 24.0f);
  // Index 1 is the first one past the end of a one-page document, and 0 is the failure result.
  EXPECT_EQ(runtime.FPDF_GetPageSizeByIndexF(document, 1, &size), 0);
  runtime.FPDF_CloseDocument(document);
}

TEST(PdfRuntime, ProcessTableRetriesUntilTheFileIsInPlace) {
  const fs::path folder = scratchFolder("retry");
  const fs::path library = folder / kPdfRuntimeFileName;
  // The folder exists but holds no library yet, so the first attempts have to fail.
  setPdfRuntimeLibraryPathForTesting(library.string());
  // Trying twice shows that a failure leaves the table able to be asked again.
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_EQ(errorOf([] { pdfRuntime(); }), "Pinned Quillary PDFium runtime is unavailable");
  }
  {
    // The first open initialises the library through the table; a failed binding leaves that
    // for the next open.
    PdfRuntimeLock lock(pdfRuntimeMutex);
    EXPECT_EQ(errorOf([&] { pdfLibraryInitOnce.run(lock); }),
              "Pinned Quillary PDFium runtime is unavailable");
  }
  // From here on the same path can be bound, without naming it again.
  fs::copy_file(QUILLARY_TEST_PDFIUM_BUNDLED, library);
  PdfRuntime& runtime = pdfRuntime();
  // Repeated calls return the same object, so references to it may be kept.
  EXPECT_EQ(&runtime, &pdfRuntime());
  PdfRuntimeLock lock(pdfRuntimeMutex);
  pdfLibraryInitOnce.run(lock);
  FPDF_DOCUMENT document =
      runtime.FPDF_LoadMemDocument64(kOnePagePdf.data(), kOnePagePdf.size(), "");
  ASSERT_NE(document, nullptr);
  EXPECT_EQ(runtime.FPDF_GetPageCount(document), 1);
  runtime.FPDF_CloseDocument(document);
  // The mutex is released before the table is asked again below.
  lock.unlock();
  // Pinned: the file can go, the bound library stays.
  fs::remove_all(folder);
  EXPECT_EQ(&runtime, &pdfRuntime());
  setPdfRuntimeLibraryPathForTesting("");
}
#endif

TEST(PdfRuntime, RefusesAMissingLibrary) {
  const fs::path folder = scratchFolder("missing");
  EXPECT_EQ(errorOf([&] { PdfRuntime runtime((folder / kPdfRuntimeFileName).string()); }),
            "Pinned Quillary PDFium runtime is unavailable");
}

TEST(PdfRuntime, RefusesALibraryWithoutAnEntryPointAndReleasesIt) {
  EXPECT_EQ(errorOf([] { PdfRuntime runtime(QUILLARY_TEST_PDFIUM_PARTIAL); }),
            "Quillary PDFium runtime is missing a required entry point");
  // A null result means the library is no longer in the process, so the failed binding gave back
  // its handle.
  EXPECT_EQ(dlopen(QUILLARY_TEST_PDFIUM_PARTIAL, RTLD_NOW | RTLD_NOLOAD), nullptr);
}

TEST(PdfRuntime, LibraryPathIsBesideTheEngineModule) {
  // The engine is linked into this test program, so its module is the program itself.
  const std::string path = pdfRuntimeLibraryPath();
  const fs::path program = fs::read_symlink("/proc/self/exe");
  // Both sides are resolved first, so a symbolic link or another spelling of the same folder does
  // not cause a mismatch.
  EXPECT_EQ(fs::weakly_canonical(fs::path(path).parent_path()),
            fs::weakly_canonical(program.parent_path()));
  EXPECT_EQ(fs::path(path).filename(), kPdfRuntimeFileName);
}

std::atomic<int> initCalls{0};
// Stands in for the library's init function, so the number of initialisations can be read from
// initCalls.
void countingInit() { ++initCalls; }
// Any non-null address satisfies the binding, so the other names share this one function. It must
// not be called through a signature other than its own.
void anyEntry() {}

// Serves names from a table and records what the binding asked of the loader.
class FakeLoader : public PdfLibraryLoader {
 public:
  // Only the addresses of these two members matter: they serve as two distinct library handles.
  int module = 0;
  int other = 0;
  std::string missing;
  // Chooses whether pinning returns the handle that open gave, a different one, or null.
  enum class Pin { same, other, none } pinAnswer = Pin::same;
  std::vector<std::string> log;

  void* open(const std::string&) override {
    log.push_back("open");
    return &module;
  }
  void* symbol(void*, const char* name) override {
    if (name == missing) return nullptr;
    return reinterpret_cast<void*>(std::string(name) == "FPDF_InitLibrary" ? &countingInit
                                                                           : &anyEntry);
  }
  void* pin(const std::string&) override {
    log.push_back("pin");
    return pinAnswer == Pin::same    ? static_cast<void*>(&module)
           : pinAnswer == Pin::other ? static_cast<void*>(&other)
                                     : nullptr;
  }
  void close(void* handle) override {
    log.push_back(handle == &module ? "close module" : "close other");
  }
};

TEST(PdfRuntime, BindingOutcomesThroughTheLoader) {
  // A missing entry point closes the module before any pin is asked for. A pin that returns
  // another handle has two to give back, the foreign one first, while a null pin leaves just the
  // module. On success nothing is closed.
  struct Case {
    const char* missing;
    FakeLoader::Pin pin;
    const char* error;
    std::vector<std::string> log;
  } cases[] = {
      {"", FakeLoader::Pin::same, "no error", {"open", "pin"}},
      {"FPDF_InitLibrary",
       FakeLoader::Pin::same,
       "Quillary PDFium runtime is missing a required entry point",
       {"open", "close module"}},
      {"FPDFText_GetCharBox",
       FakeLoader::Pin::same,
       "Quillary PDFium runtime is missing a required entry point",
       {"open", "close module"}},
      {"FPDFText_GetRect",
       FakeLoader::Pin::same,
       "Quillary PDFium runtime is missing a required entry point",
       {"open", "close module"}},
      {"",
       FakeLoader::Pin::other,
       "Cannot retain isolated Quillary runtime",
       {"open", "pin", "close other", "close module"}},
      {"",
       FakeLoader::Pin::none,
       "Cannot retain isolated Quillary runtime",
       {"open", "pin", "close module"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.missing) + " pin " + std::to_string(static_cast<int>(c.pin)));
    FakeLoader loader;
    loader.missing = c.missing;
    loader.pinAnswer = c.pin;
    EXPECT_EQ(errorOf([&] { PdfRuntime runtime("/any/libquillarypdfium.so", loader); }), c.error);
    EXPECT_EQ(loader.log, c.log);
  }
}

TEST(PdfRuntime, ConcurrentOpensInitialiseTheLibraryOnce) {
  // Declared before the runtime and therefore destroyed after it.
  FakeLoader loader;
  PdfRuntime runtime("/any/libquillarypdfium.so", loader);
  PdfLibraryInitOnce once;
  // Starts the count at zero even when the test is repeated within one process.
  initCalls = 0;
  std::vector<std::thread> workers;
  for (int i = 0; i < 4; ++i) {
    workers.emplace_back([&] {
      // The mutex makes the four runs take turns in any order. The first one initialises, and a
      // final count of 1 shows that the other three skipped it.
      PdfRuntimeLock lock(pdfRuntimeMutex);
      once.run(lock, runtime);
    });
  }
  for (auto& worker : workers) worker.join();
  EXPECT_EQ(initCalls.load(), 1);
}

}  // namespace
}  // namespace quillary::desktop
