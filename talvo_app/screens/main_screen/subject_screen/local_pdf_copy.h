#pragma once

// Private copies of files the student imports: the folder "local_pdfs" of the
// application-support folder, one copy per import, named "<ms>_<file name>".

#include <QCoro/QCoroTask>
#include <QString>

namespace talvo {

// AppDataLocation + "/local_pdfs".
QString localPdfsFolder();

// Copies the file at `sourcePath` into `folder` (made with its parents when missing) as
// "<nowMs>_<its name>" and answers the copy's path. The copy is created exclusively, so an
// existing file of that name is never overwritten: that import fails instead. Runs on the
// thread pool; every failure throws StateError with the reason.
QCoro::Task<QString> copyToLocalPdfs(QString sourcePath, qint64 nowMs, QString folder);

}  // namespace talvo
