/*
 * Reads a certificate file through the Machine, takes the first PEM block as DER, parses it as an
 * X.509 certificate and reports its notAfter as whole days remaining, validity and RFC 3339 text.
 * A file that cannot be read yields Absent; a missing block, a failed parse or an unreadable time
 * returns the CertInfo with no field set. gatherCertsIn runs the same probe on client.crt and
 * host.crt of one directory.
 */
#include <openssl/asn1.h>
#include <openssl/err.h>
#include <openssl/x509.h>

#include <ctime>
#include <memory>
#include <optional>
#include <string>

#include "base/path.h"
#include "base/time.h"
#include "status/gather.h"
#include "status/pem.h"

namespace varno::status {

namespace {

struct X509Free {
  void operator()(X509* x) const { X509_free(x); }
};

// notAfter as an instant in UTC; nullopt when OpenSSL cannot read the time.
std::optional<base::Time> notAfterOf(const X509* cert) {
  const ASN1_TIME* t = X509_get0_notAfter(cert);
  if (t == nullptr) return std::nullopt;
  struct tm tm {};
  if (ASN1_TIME_to_tm(t, &tm) != 1) return std::nullopt;
  // struct tm counts years from 1900 and months from 0, so both are shifted to civil values.
  return base::fromCivil(static_cast<int64_t>(tm.tm_year) + 1900, tm.tm_mon + 1, tm.tm_mday,
                         tm.tm_hour, tm.tm_min, tm.tm_sec, 0, 0);
}

}  // namespace

CertInfo certInfo(const Machine& m, const std::string& path) {
  CertInfo info;
  auto content = m.readFile(path);
  if (!content) {
    info.Absent = true;
    return info;
  }
  auto der = firstPEMBlock(*content);
  if (!der) return info;

  const unsigned char* p = reinterpret_cast<const unsigned char*>(der->data());
  const unsigned char* end = p + der->size();
  // d2i_X509 moves p past the bytes it consumed, which the end check below relies on.
  std::unique_ptr<X509, X509Free> cert(d2i_X509(nullptr, &p, static_cast<long>(der->size())));
  ERR_clear_error();
  // Bytes after the certificate make the block no certificate, as a strict DER reader says.
  if (!cert || p != end) return info;
  auto notAfter = notAfterOf(cert.get());
  if (!notAfter) return info;

  base::Time now = base::nowLocal();
  info.DaysRemaining = wholeDays(base::diffNanos(*notAfter, now));
  info.Valid = base::before(now, *notAfter);
  if (auto text = base::formatRFC3339(*notAfter)) info.NotAfter = *text;
  return info;
}

CertStatus gatherCertsIn(const Machine& m, const std::string& tlsDir) {
  CertStatus s;
  s.Client = certInfo(m, base::joinPath(tlsDir, "client.crt"));
  s.Host = certInfo(m, base::joinPath(tlsDir, "host.crt"));
  return s;
}

}  // namespace varno::status
