#pragma once

#include <QLocalServer>
#include <QObject>
#include <functional>
#include <string>

namespace deep_links {

// The running instance's end of the hand-off: accepts connections of this user only, reads
// one bounded request each and answers whether the link was taken.
class DeepLinkListener : public QObject {
  Q_OBJECT
 public:
  // Returns whether the link was taken.
  using LinkHandler = std::function<bool(const std::string& link)>;

  explicit DeepLinkListener(LinkHandler handler, QObject* parent = nullptr);
  ~DeepLinkListener() override;

  // Listens at `socketPath` (user-only); a socket left by an instance that is gone is
  // replaced, a live one is not. False when another instance is listening.
  bool listen(const std::string& socketPath);

 private:
  void onNewConnection();

  LinkHandler handler_;
  // Declared before the server: its sockets still count down while the server destroys them.
  int open_connections_ = 0;
  QLocalServer server_;
};

}  // namespace deep_links
