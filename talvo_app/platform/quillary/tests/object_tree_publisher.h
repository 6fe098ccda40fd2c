#pragma once

// Another device's object notes on the fake backend: a stroke drawn in an engine store of the
// book's scope (under a document of its own, so the book's own store stays empty), its tree
// put on the server and named by the server's head.

#include "controller/annotation_cache.h"
#include "controller/controller.h"
#include "controller/controller_objects.h"
#include "fake_backend/backend_state.h"
#include "fake_backend/fake_backend.h"
#include "testing/engine_strokes.h"
#include "testing/qt_test_support.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace talvo::testing {

struct PublishedObjectTree {
  quillary_vexa::QuillaryObjectRef root;
  // The drawing session; it holds the tree too. Close it when done.
  std::shared_ptr<quillary_vexa::QuillaryAnnotationCache> drawing;
};

inline PublishedObjectTree publishObjectTree(fake_backend::FakeBackend& backend, vexa::AppMessenger* messenger,
                                             int book, int member, const QByteArray& pdf,
                                             const quillary_vexa::QuillaryObjectScope& scope) {
  using quillary_vexa::QuillaryObjectRef;
  const std::chrono::seconds limit(60);
  const QString memberId = QString::number(member);
  PublishedObjectTree out;
  out.drawing = runTask(quillary_vexa::QuillaryAnnotationCache::prepare(messenger, pdf, QStringLiteral("drawing"),
                                                                        memberId, std::nullopt, scope),
                        limit);
  quillary_vexa::QuillaryController& controller = out.drawing->controller();
  runTask(controller.open(pdf, memberId, QStringLiteral("drawing"), QStringLiteral("label"), out.drawing->objects(),
                          std::nullopt, std::nullopt),
          limit);
  runTask(controller.setAccessSuspended(false), limit);
  runTask(quillary_vexa::testing::drawPenStroke(controller, {{0.2, 0.3}, {0.5, 0.4}, {0.7, 0.3}}), limit);
  out.root = runTask(controller.checkpoint(), limit).objectCheckpoint()->root;
  std::map<std::string, std::string> objects;
  std::function<void(const QuillaryObjectRef&)> walk = [&](const QuillaryObjectRef& reference) {
    if (objects.count(reference.sha256.toStdString())) return;
    const QByteArray bytes = runTask(out.drawing->objects()->readObject(reference), limit);
    objects[reference.sha256.toStdString()] = bytes.toStdString();
    for (const QuillaryObjectRef& child : quillary_vexa::quillaryObjectChildren(bytes, reference, scope)) walk(child);
  };
  walk(out.root);
  backend.withState([&](fake_backend::BackendState& s) {
    fake_backend::ReaderDocumentOverrides& document = s.reader.overrides[{"book", book, member}];
    document.objects.insert(objects.begin(), objects.end());
    fake_backend::ArchiveRevision revision;
    revision.revision = int(document.revisions.size()) + 1;
    revision.sourceSha256 = scope.source.toStdString();
    revision.legacySha256 = scope.legacy.toStdString();
    revision.snapshotSha256 = out.root.sha256.toStdString();
    revision.root = fake_backend::ObjectRef{out.root.kind, out.root.bytes, out.root.sha256.toStdString()};
    document.revisions.push_back(revision);
  });
  return out;
}

}  // namespace talvo::testing
