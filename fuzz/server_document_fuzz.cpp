// The download server's documents as the controller hands them to the
// firmware pages: any body gives compact JSON that reads back to itself, or
// empty text; a server address never turns into a non-network source.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "app/server_document.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray body(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const QByteArray compact = compactServerDocument(body);
  if (!compact.isEmpty() && compactServerDocument(compact) != compact) std::abort();
  const QUrl url = serverDocumentUrl(QString::fromUtf8(body), "/.kyveroviewer/.firmware_list.json");
  if (url.isValid() && url.scheme() != "http" && url.scheme() != "https") std::abort();
  return 0;
}
