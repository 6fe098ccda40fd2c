/*
 * Loads the PDFium library that sits beside the module holding this code and fills a table of
 * function pointers from it. The first pdfRuntime() call picks the path, either the test override
 * or the file found through the module's own address, then opens the library, resolves each entry
 * point and pins it. PdfLibraryInitOnce runs the library's initialisation through that table, and
 * its caller must already hold pdfRuntimeMutex. The override path has a separate mutex, so setting
 * it does not involve that lock.
 */
#include "desktop/pdf_runtime.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "desktop/error.h"

namespace quillary::desktop {

std::mutex pdfRuntimeMutex;
PdfLibraryInitOnce pdfLibraryInitOnce;

namespace {

// The longest module file name accepted, as the engine's module lookup has always allowed.
constexpr size_t kModuleNameLimit = 32768;

class SystemLoader final : public PdfLibraryLoader {
 public:
  void* open(const std::string& path) override {
    // Bound now so that a library with unresolved symbols fails here, not in the middle of a
    // page; kept local so that its names never satisfy anyone else's.
    return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  }
  void* symbol(void* module, const char* name) override { return dlsym(module, name); }
  // RTLD_NOLOAD gives null if the library is not already loaded, and RTLD_NODELETE is added to the
  // one that is. A successful call counts as one more reference, which a failed binding has to
  // close.
  void* pin(const std::string& path) override {
    return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD | RTLD_NODELETE);
  }
  void close(void* module) override { dlclose(module); }
};

// A function-local static is built on first use, so it does not depend on the order in which
// globals are initialised.
std::mutex& overrideMutex() {
  static std::mutex mutex;
  return mutex;
}

// Read and written only under overrideMutex(); empty means no override.
std::string& overridePath() {
  static std::string path;
  return path;
}

// The override is copied out while the lock is held, and the lock is released before the module
// lookup.
std::string bindingPath() {
  {
    std::lock_guard<std::mutex> lock(overrideMutex());
    if (!overridePath().empty()) return overridePath();
  }
  return pdfRuntimeLibraryPath();
}

// Slot is deduced from the table member, so the address takes exactly the signature declared
// there. Nothing compares it with the library's own, so the declaration must match. A missing name
// leaves the slot as it was.
template <typename Slot>
bool bindEntry(PdfLibraryLoader& loader, void* module, const char* name, Slot& slot) {
  void* address = loader.symbol(module, name);
  if (address == nullptr) return false;
  slot = reinterpret_cast<Slot>(address);
  return true;
}

std::string executablePath() {
  std::string buffer(kModuleNameLimit, '\0');
  // readlink adds no terminator and does not report truncation, so a result that fills the whole
  // buffer counts as too long. Failure gives an empty string, which the caller turns into an
  // Error.
  const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (length <= 0 || static_cast<size_t>(length) >= buffer.size()) return {};
  buffer.resize(static_cast<size_t>(length));
  return buffer;
}

}  // namespace

PdfLibraryLoader& systemPdfLibraryLoader() {
  static SystemLoader loader;
  return loader;
}

std::string pdfRuntimeLibraryPath() {
  Dl_info info{};
  // Asking about this function's own address names the module it was linked into, be that a shared
  // library or the main program.
  if (dladdr(reinterpret_cast<void*>(&pdfRuntimeLibraryPath), &info) == 0 ||
      info.dli_fname == nullptr) {
    throw Error("Cannot locate Quillary module");
  }
  std::string name = info.dli_fname;
  // The main program may be reported by the name it was started with; a bare name would make
  // the loader search its path list instead of our folder.
  if (!name.empty() && name.find('/') == std::string::npos) name = executablePath();
  if (name.empty() || name.size() >= kModuleNameLimit) {
    throw Error("Cannot locate Quillary runtime directory");
  }
  std::filesystem::path file(name);
  // A relative name is resolved against the current directory: "./app" started in /opt/q yields
  // /opt/q/./ plus the library name.
  if (file.is_relative()) file = std::filesystem::absolute(file);
  return (file.parent_path() / kPdfRuntimeFileName).string();
}

void setPdfRuntimeLibraryPathForTesting(std::string path) {
  std::lock_guard<std::mutex> lock(overrideMutex());
  overridePath() = std::move(path);
}

PdfRuntime::PdfRuntime(const std::string& libraryPath, PdfLibraryLoader& loader) {
  module = loader.open(libraryPath);
  if (module == nullptr) throw Error("Pinned Quillary PDFium runtime is unavailable");
  // The chain stops at the first missing name. A new entry point needs both a member in the table
  // and a line here, or its pointer stays null.
  const bool bound =
      bindEntry(loader, module, "FPDF_InitLibrary", FPDF_InitLibrary) &&
      bindEntry(loader, module, "FPDF_LoadMemDocument64", FPDF_LoadMemDocument64) &&
      bindEntry(loader, module, "FPDF_GetLastError", FPDF_GetLastError) &&
      bindEntry(loader, module, "FPDF_GetPageCount", FPDF_GetPageCount) &&
      bindEntry(loader, module, "FPDF_GetPageSizeByIndexF", FPDF_GetPageSizeByIndexF) &&
      bindEntry(loader, module, "FPDF_LoadPage", FPDF_LoadPage) &&
      bindEntry(loader, module, "FPDF_ClosePage", FPDF_ClosePage) &&
      bindEntry(loader, module, "FPDF_GetPageWidth", FPDF_GetPageWidth) &&
      bindEntry(loader, module, "FPDF_GetPageHeight", FPDF_GetPageHeight) &&
      bindEntry(loader, module, "FPDF_CloseDocument", FPDF_CloseDocument) &&
      bindEntry(loader, module, "FPDF_GetPageBoundingBox", FPDF_GetPageBoundingBox) &&
      bindEntry(loader, module, "FPDFPage_GetRotation", FPDFPage_GetRotation) &&
      bindEntry(loader, module, "FPDFBitmap_CreateEx", FPDFBitmap_CreateEx) &&
      bindEntry(loader, module, "FPDFBitmap_FillRect", FPDFBitmap_FillRect) &&
      bindEntry(loader, module, "FPDF_RenderPageBitmap", FPDF_RenderPageBitmap) &&
      bindEntry(loader, module, "FPDFBitmap_Destroy", FPDFBitmap_Destroy) &&
      bindEntry(loader, module, "FPDFText_LoadPage", FPDFText_LoadPage) &&
      bindEntry(loader, module, "FPDFText_ClosePage", FPDFText_ClosePage) &&
      bindEntry(loader, module, "FPDFText_CountChars", FPDFText_CountChars) &&
      bindEntry(loader, module, "FPDFText_GetUnicode", FPDFText_GetUnicode) &&
      bindEntry(loader, module, "FPDFText_GetCharBox", FPDFText_GetCharBox) &&
      bindEntry(loader, module, "FPDF_PageToDevice", FPDF_PageToDevice) &&
      bindEntry(loader, module, "FPDFText_FindStart", FPDFText_FindStart) &&
      bindEntry(loader, module, "FPDFText_FindNext", FPDFText_FindNext) &&
      bindEntry(loader, module, "FPDFText_FindClose", FPDFText_FindClose) &&
      bindEntry(loader, module, "FPDFText_GetSchResultIndex", FPDFText_GetSchResultIndex) &&
      bindEntry(loader, module, "FPDFText_GetSchCount", FPDFText_GetSchCount) &&
      bindEntry(loader, module, "FPDFText_CountRects", FPDFText_CountRects) &&
      bindEntry(loader, module, "FPDFText_GetRect", FPDFText_GetRect);
  if (!bound) {
    // The destructor does not run when a constructor throws, so the handle is closed by hand.
    loader.close(module);
    module = nullptr;
    throw Error("Quillary PDFium runtime is missing a required entry point");
  }
  void* pinned = loader.pin(libraryPath);
  // The pin must give back the very module whose addresses were just bound. If it gives null or
  // another one, each reference taken is released before the throw.
  if (pinned != module) {
    if (pinned != nullptr) loader.close(pinned);
    loader.close(module);
    module = nullptr;
    throw Error("Cannot retain isolated Quillary runtime");
  }
  // The pin took a second reference on the same module; it is never given back, like the first.
}

// Simultaneous first calls wait for a single construction, and the reference stays valid for the
// life of the process.
PdfRuntime& pdfRuntime() {
  // Never destroyed; a constructor that throws leaves the static unset for the next call.
  static PdfRuntime* const runtime = new PdfRuntime(bindingPath());
  return *runtime;
}

void PdfLibraryInitOnce::run(PdfRuntimeLock& held, const PdfRuntime& runtime) {
  // Holding some other mutex is as wrong as holding none; either is a caller's bug, so it aborts
  // instead of throwing.
  if (held.mutex() != &pdfRuntimeMutex || !held.owns_lock()) std::abort();
  if (done_) return;
  runtime.FPDF_InitLibrary();
  // Set only after the call has returned.
  done_ = true;
}

void PdfLibraryInitOnce::run(PdfRuntimeLock& held) {
  // Checked here as well, so that a wrong lock aborts before any library is loaded.
  if (held.mutex() != &pdfRuntimeMutex || !held.owns_lock()) std::abort();
  // Returning here keeps a record that was already run with another table from binding the
  // process-wide one.
  if (done_) return;
  run(held, pdfRuntime());
}

}  // namespace quillary::desktop
