/*
 * Writes and reads window properties over the xcb connection that Qt itself holds. A widget is
 * first resolved to its native window and a property name to an atom; a missing step ends the call
 * with false or an absent value. Writes share SetProperty, while reads wait for the server's
 * reply.
 */
#include "runner/x11_window_properties.h"

#include <xcb/xcb.h>

#include <qguiapplication_platform.h>
#include <QGuiApplication>
#include <QWidget>
#include <cstdlib>

namespace talvo::runner {
namespace {

xcb_connection_t* Connection() {
  auto* x11 =
      qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 != nullptr ? x11->connection() : nullptr;
}

std::optional<xcb_window_t> NativeWindow(QWidget* window) {
  // The attribute is tested before winId() is called, because winId() would itself create the
  // native window.
  if (window == nullptr || Connection() == nullptr ||
      !window->testAttribute(Qt::WA_WState_Created)) {
    return std::nullopt;
  }
  return static_cast<xcb_window_t>(window->winId());
}

xcb_atom_t Atom(xcb_connection_t* c, const std::string& name) {
  // The 0 asks the server to create a missing atom, so even a read registers its name. The reply
  // is malloc'ed by xcb and has to be freed here.
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 0, static_cast<uint16_t>(name.size()), name.c_str()), nullptr);
  if (reply == nullptr) return XCB_ATOM_NONE;
  const xcb_atom_t atom = reply->atom;
  std::free(reply);
  return atom;
}

bool SetProperty(QWidget* window, xcb_atom_t property, xcb_atom_t type, const std::string& value) {
  const auto id = NativeWindow(window);
  xcb_connection_t* c = Connection();
  if (!id || property == XCB_ATOM_NONE || type == XCB_ATOM_NONE) return false;
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, *id, property, type, 8,
                      static_cast<uint32_t>(value.size()), value.data());
  // xcb only queues the change; without the flush it could sit in the buffer.
  xcb_flush(c);
  return true;
}

}  // namespace

bool SetX11WindowClass(QWidget* window, const std::string& name) {
  xcb_connection_t* c = Connection();
  if (c == nullptr) return false;
  // WM_CLASS holds two null-terminated strings, so "app" makes 8 bytes; the length sent is
  // value.size(), which counts the embedded nulls.
  const std::string value = name + '\0' + name + '\0';
  return SetProperty(window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, value);
}

bool SetX11ThemeVariant(QWidget* window, bool dark) {
  xcb_connection_t* c = Connection();
  if (c == nullptr) return false;
  return SetProperty(window, Atom(c, "_GTK_THEME_VARIANT"), Atom(c, "UTF8_STRING"),
                     dark ? "dark" : "light");
}

std::optional<std::string> ReadX11StringProperty(QWidget* window, const std::string& property) {
  const auto id = NativeWindow(window);
  xcb_connection_t* c = Connection();
  if (!id) return std::nullopt;
  const xcb_atom_t atom = Atom(c, property);
  if (atom == XCB_ATOM_NONE) return std::nullopt;
  // The length is in 4-byte units: 1024 reads at most 4096 bytes, and a longer value is cut.
  xcb_get_property_reply_t* reply = xcb_get_property_reply(
      c, xcb_get_property(c, 0, *id, atom, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr);
  if (reply == nullptr) return std::nullopt;
  std::optional<std::string> value;
  // Type NONE means the property is not set; one that is set but empty yields an empty string
  // instead.
  if (reply->type != XCB_ATOM_NONE) {
    value = std::string(static_cast<const char*>(xcb_get_property_value(reply)),
                        static_cast<size_t>(xcb_get_property_value_length(reply)));
  }
  std::free(reply);
  return value;
}

}  // namespace talvo::runner
