#pragma once

#include "utils/exceptions.h"

namespace talvo {

// A file-system check of the PDF cache failed (a link, a wrong file type, a path outside its
// folder). The message names the check.
class PdfFileSystemException : public Exception {
 public:
  using Exception::Exception;
  const char* typeName() const override { return "FileSystemException"; }
};

// A connection of the PDF download failed or was refused.
class PdfSocketException : public Exception {
 public:
  using Exception::Exception;
  const char* typeName() const override { return "SocketException"; }
};

}  // namespace talvo
