// Certificate files: the PEM block reader, then the DER certificate through OpenSSL to its
// expiry. Every input is measured twice: as the file's text, and as the DER bytes inside a
// well-formed block, so that the certificate parser sees far more than Base64 lets through.
#include <openssl/evp.h>

#include <string>

#include "fuzz_support.h"
#include "status/gather.h"
#include "status/pem.h"
#include "status/test_machine.h"

using namespace varno;

namespace {

// Base64 in lines of 64 characters, as PEM writers do.
std::string pemBlock(const std::string& der) {
  std::string out = "-----BEGIN CERTIFICATE-----\n";
  for (size_t at = 0; at < der.size(); at += 48) {
    const size_t n = std::min<size_t>(48, der.size() - at);
    unsigned char line[65];
    EVP_EncodeBlock(line, reinterpret_cast<const unsigned char*>(der.data() + at),
                    static_cast<int>(n));
    out += reinterpret_cast<const char*>(line);
    out += '\n';
  }
  return out + "-----END CERTIFICATE-----\n";
}

void measure(const std::string& content) {
  status::testing::FakeMachine machine;
  machine.files["/etc/varno/tls/client.crt"] = content;
  status::StatusReport report;
  report.Certs = status::gatherCertsIn(machine.m, "/etc/varno/tls");
  report.Enrolled = !report.Certs.Client.Absent;
  const status::CertInfo& info = report.Certs.Client;
  fuzz::require(!info.Valid || !info.NotAfter.empty(), "a valid certificate has its expiry");
  fuzz::finishReport(report);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes = fuzz::text(data, size);
  measure(bytes);

  const std::string block = pemBlock(bytes);
  fuzz::require(status::firstPEMBlock(block) == bytes, "a well-formed block decodes to its bytes");
  measure(block);
  return 0;
}
