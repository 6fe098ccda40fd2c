#pragma once

#include <cstddef>
#include <mutex>
#include <string>

// The PDF runtime is bound at run time, by name, from the library file that ships beside the
// engine. Only the handful of entry points the engine calls are declared here, in our own words;
// the handle types are opaque.
struct FpdfDocumentRecord;
struct FpdfPageRecord;
struct FpdfBitmapRecord;
struct FpdfTextPageRecord;
struct FpdfSearchRecord;

namespace quillary::desktop {

using FPDF_DOCUMENT = FpdfDocumentRecord*;
using FPDF_PAGE = FpdfPageRecord*;
using FPDF_BITMAP = FpdfBitmapRecord*;
using FPDF_TEXTPAGE = FpdfTextPageRecord*;
using FPDF_SCHHANDLE = FpdfSearchRecord*;
using FPDF_BOOL = int;
using FPDF_DWORD = unsigned long;
// The runtime's wide strings are UTF-16 code units, whatever the width of wchar_t.
using FPDF_WIDESTRING = const char16_t*;

struct FpdfRectF {
  float left;
  float top;
  float right;
  float bottom;
};

struct FpdfSizeF {
  float width;
  float height;
};

inline constexpr unsigned long kPdfErrorPassword = 4;
inline constexpr const char* kPdfRuntimeFileName = "libquillarypdfium.so";

// How the binding reaches the dynamic loader; replaced in tests to reach the paths that a
// real library file cannot (a pin that yields another module).
class PdfLibraryLoader {
 public:
  virtual ~PdfLibraryLoader() = default;
  // Loads the file at an absolute path with every symbol bound now; null when it cannot.
  virtual void* open(const std::string& path) = 0;
  virtual void* symbol(void* module, const char* name) = 0;
  // Returns the module already loaded from that path, now marked never to unload.
  virtual void* pin(const std::string& path) = 0;
  virtual void close(void* module) = 0;
};

PdfLibraryLoader& systemPdfLibraryLoader();

// The bound entry points, in binding order, then the module. Bound once per process through
// pdfRuntime() and never unbound: the library is pinned and never finalised.
struct PdfRuntime {
  explicit PdfRuntime(const std::string& libraryPath,
                      PdfLibraryLoader& loader = systemPdfLibraryLoader());
  PdfRuntime(const PdfRuntime&) = delete;
  PdfRuntime& operator=(const PdfRuntime&) = delete;

  void (*FPDF_InitLibrary)() = nullptr;
  FPDF_DOCUMENT (*FPDF_LoadMemDocument64)
  (const void* data, size_t size, const char* password) = nullptr;
  unsigned long (*FPDF_GetLastError)() = nullptr;
  int (*FPDF_GetPageCount)(FPDF_DOCUMENT document) = nullptr;
  // The rotated page size from the page tree alone, without parsing the page's content.
  FPDF_BOOL (*FPDF_GetPageSizeByIndexF)(FPDF_DOCUMENT document, int index,
                                        FpdfSizeF* size) = nullptr;
  FPDF_PAGE (*FPDF_LoadPage)(FPDF_DOCUMENT document, int index) = nullptr;
  void (*FPDF_ClosePage)(FPDF_PAGE page) = nullptr;
  double (*FPDF_GetPageWidth)(FPDF_PAGE page) = nullptr;
  double (*FPDF_GetPageHeight)(FPDF_PAGE page) = nullptr;
  void (*FPDF_CloseDocument)(FPDF_DOCUMENT document) = nullptr;
  FPDF_BOOL (*FPDF_GetPageBoundingBox)(FPDF_PAGE page, FpdfRectF* box) = nullptr;
  int (*FPDFPage_GetRotation)(FPDF_PAGE page) = nullptr;
  FPDF_BITMAP (*FPDFBitmap_CreateEx)
  (int width, int height, int format, void* firstScan, int stride) = nullptr;
  FPDF_BOOL (*FPDFBitmap_FillRect)
  (FPDF_BITMAP bitmap, int left, int top, int width, int height, FPDF_DWORD color) = nullptr;
  void (*FPDF_RenderPageBitmap)(FPDF_BITMAP bitmap, FPDF_PAGE page, int startX, int startY,
                                int sizeX, int sizeY, int rotate, int flags) = nullptr;
  void (*FPDFBitmap_Destroy)(FPDF_BITMAP bitmap) = nullptr;
  FPDF_TEXTPAGE (*FPDFText_LoadPage)(FPDF_PAGE page) = nullptr;
  void (*FPDFText_ClosePage)(FPDF_TEXTPAGE textPage) = nullptr;
  int (*FPDFText_CountChars)(FPDF_TEXTPAGE textPage) = nullptr;
  unsigned int (*FPDFText_GetUnicode)(FPDF_TEXTPAGE textPage, int index) = nullptr;
  FPDF_BOOL (*FPDFText_GetCharBox)
  (FPDF_TEXTPAGE textPage, int index, double* left, double* right, double* bottom,
   double* top) = nullptr;
  FPDF_BOOL (*FPDF_PageToDevice)
  (FPDF_PAGE page, int startX, int startY, int sizeX, int sizeY, int rotate, double pageX,
   double pageY, int* deviceX, int* deviceY) = nullptr;
  FPDF_SCHHANDLE (*FPDFText_FindStart)
  (FPDF_TEXTPAGE textPage, FPDF_WIDESTRING query, unsigned long flags, int startIndex) = nullptr;
  FPDF_BOOL (*FPDFText_FindNext)(FPDF_SCHHANDLE search) = nullptr;
  void (*FPDFText_FindClose)(FPDF_SCHHANDLE search) = nullptr;
  int (*FPDFText_GetSchResultIndex)(FPDF_SCHHANDLE search) = nullptr;
  int (*FPDFText_GetSchCount)(FPDF_SCHHANDLE search) = nullptr;
  int (*FPDFText_CountRects)(FPDF_TEXTPAGE textPage, int startIndex, int count) = nullptr;
  FPDF_BOOL (*FPDFText_GetRect)
  (FPDF_TEXTPAGE textPage, int index, double* left, double* top, double* right,
   double* bottom) = nullptr;
  void* module = nullptr;
};

// Every call into the runtime, from any thread, is made while this is held. Not recursive.
extern std::mutex pdfRuntimeMutex;
using PdfRuntimeLock = std::unique_lock<std::mutex>;

// The process-wide table, bound on first use. A failed binding is retried on the next call.
PdfRuntime& pdfRuntime();

// The runtime file beside the engine's own module.
std::string pdfRuntimeLibraryPath();

// Tests bind a library elsewhere; an empty path goes back to the file beside the engine. Only
// affects a binding that has not happened yet.
void setPdfRuntimeLibraryPathForTesting(std::string path);

// Runs the runtime's one library initialisation once per record, under pdfRuntimeMutex. A run
// that unwinds (the binding failed) leaves the record pending so that a later open tries again.
class PdfLibraryInitOnce {
 public:
  void run(PdfRuntimeLock& held, const PdfRuntime& runtime);
  void run(PdfRuntimeLock& held);  // through pdfRuntime()

 private:
  bool done_ = false;
};

extern PdfLibraryInitOnce pdfLibraryInitOnce;

// Scope guards that release one runtime handle through the table; they run inside the locked
// region like every other call.
class PdfPageCloser {
 public:
  PdfPageCloser(const PdfRuntime& runtime, FPDF_PAGE page) : runtime_(runtime), page_(page) {}
  ~PdfPageCloser() {
    if (page_ != nullptr) runtime_.FPDF_ClosePage(page_);
  }
  PdfPageCloser(const PdfPageCloser&) = delete;
  PdfPageCloser& operator=(const PdfPageCloser&) = delete;

 private:
  const PdfRuntime& runtime_;
  FPDF_PAGE page_;
};

class PdfTextPageCloser {
 public:
  PdfTextPageCloser(const PdfRuntime& runtime, FPDF_TEXTPAGE textPage)
      : runtime_(runtime), textPage_(textPage) {}
  ~PdfTextPageCloser() {
    if (textPage_ != nullptr) runtime_.FPDFText_ClosePage(textPage_);
  }
  PdfTextPageCloser(const PdfTextPageCloser&) = delete;
  PdfTextPageCloser& operator=(const PdfTextPageCloser&) = delete;

 private:
  const PdfRuntime& runtime_;
  FPDF_TEXTPAGE textPage_;
};

class PdfFindCloser {
 public:
  PdfFindCloser(const PdfRuntime& runtime, FPDF_SCHHANDLE search)
      : runtime_(runtime), search_(search) {}
  ~PdfFindCloser() {
    if (search_ != nullptr) runtime_.FPDFText_FindClose(search_);
  }
  PdfFindCloser(const PdfFindCloser&) = delete;
  PdfFindCloser& operator=(const PdfFindCloser&) = delete;

 private:
  const PdfRuntime& runtime_;
  FPDF_SCHHANDLE search_;
};

}  // namespace quillary::desktop
