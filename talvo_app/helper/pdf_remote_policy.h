#pragma once

#include <QHostAddress>
#include <QList>
#include <QUrl>

namespace talvo {

// Largest PDF copy or download body, announced or read: 100 MiB.
inline constexpr qint64 kPdfMaxBytes = 104857600;

// Throws a FormatException unless `uri` may be fetched: https with an authority, no
// credentials, and a host that is a public name or a public IP literal (no localhost, no zone
// index, no numeric spellings of an address).
void validatePdfRemoteUri(const QUrl& uri);

// True for a public unicast address; private, loopback, link-local, documentation, benchmark,
// transition and multicast ranges and IPv4-mapped IPv6 are refused.
bool isGloballyRoutablePdfAddress(const QHostAddress& address);

// Throws "PDF remote host resolved to a disallowed address." when `addresses` is empty or any
// of them is not globally routable: one private answer taints the whole name.
void validatePdfRemoteAddresses(const QList<QHostAddress>& addresses);

}  // namespace talvo
