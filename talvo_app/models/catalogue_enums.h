#pragma once

#include <QString>

namespace talvo {

// Where a book's PDF comes from.
enum class BookPdfTransport { remote, local };
// Where a book's annotations live.
enum class BookAnnotationOwnership { remote, local };
// The keys of the home call's result map.
enum class HomeDataKeys { banner, modules };

// The value's name ("remote").
QString enumName(BookPdfTransport value);
QString enumName(BookAnnotationOwnership value);
QString enumName(HomeDataKeys value);

// The text form: the enum's name, a point and the value's name ("BookPdfTransport.remote").
QString toString(BookPdfTransport value);
QString toString(BookAnnotationOwnership value);
QString toString(HomeDataKeys value);

}  // namespace talvo
