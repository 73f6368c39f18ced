/*
 * Tests certInfo and gatherCertsIn against a FakeMachine whose files and read errors are set per
 * case. certPEM builds a certificate expiring an offset in seconds from now, and certPEMUntil one
 * with a fixed ASN.1 time. The cases cover day counting, RFC 3339 output, unreadable files,
 * content with no usable certificate, skipping of damaged PEM blocks, trailing bytes inside a
 * block and path joining.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "base/time.h"
#include "status/gather.h"
#include "status/test_machine.h"

namespace varno::status {
namespace {

using testing::certPEM;
using testing::certPEMUntil;
using testing::FakeMachine;
using testing::keyPEM;

constexpr int64_t kHour = 3600;

// Stores content as /tls/client.crt on a fresh FakeMachine and probes that path.
CertInfo measure(const std::string& content) {
  FakeMachine f;
  f.files["/tls/client.crt"] = content;
  return certInfo(f.m, "/tls/client.crt");
}

// The default info with Absent false: what a readable file without a usable certificate gives, as
// opposed to an unreadable one.
void expectEmpty(const CertInfo& c, const std::string& what) {
  EXPECT_FALSE(c.Valid) << what;
  EXPECT_FALSE(c.Absent) << what;
  EXPECT_EQ(c.DaysRemaining, 0) << what;
  EXPECT_EQ(c.NotAfter, "") << what;
}

struct ExpiryCase {
  int64_t seconds;
  bool valid;
  int64_t days;
};

TEST(CertInfo, MeasuresWholeDaysTruncatedTowardZero) {
  // Days truncate toward zero: 47 hours gives 1, -30 hours gives -1, and -10 hours gives 0 while
  // Valid is already false.
  const ExpiryCase cases[] = {
      {23 * kHour, true, 0},
      {47 * kHour, true, 1},
      {-10 * kHour, false, 0},
      {-30 * kHour, false, -1},
      {(90 * 24 + 12) * kHour, true, 90},
      {-49 * kHour, false, -2},
  };
  for (const auto& c : cases) {
    // The expiry was set between before and the later time(nullptr), so NotAfter must lie within
    // those bounds shifted by the offset.
    time_t before = time(nullptr);
    CertInfo info = measure(certPEM(c.seconds));
    EXPECT_EQ(info.Valid, c.valid) << c.seconds;
    EXPECT_FALSE(info.Absent) << c.seconds;
    EXPECT_EQ(info.DaysRemaining, c.days) << c.seconds;
    // NotAfter is the expiry in UTC, whole seconds.
    auto t = base::parseRFC3339(info.NotAfter);
    ASSERT_TRUE(t.has_value()) << info.NotAfter;
    EXPECT_EQ(t->offsetSeconds, 0);
    EXPECT_EQ(info.NotAfter.back(), 'Z');
    // Twenty characters is YYYY-MM-DDTHH:MM:SSZ with no fractional seconds.
    EXPECT_EQ(info.NotAfter.size(), 20u) << info.NotAfter;
    EXPECT_GE(t->unixSeconds, before + c.seconds);
    EXPECT_LE(t->unixSeconds, time(nullptr) + c.seconds);
  }
}

TEST(CertInfo, WritesFixedExpiriesInRFC3339AndClampsFarOnes) {
  // 2^63-1 nanoseconds is about 106751.99 days, so the far expiry clamps to 106751 whole days.
  CertInfo far = measure(certPEMUntil("99991231235959Z"));
  EXPECT_TRUE(far.Valid);
  EXPECT_EQ(far.DaysRemaining, 106751);  // the nanosecond difference clamped to 64 bits
  EXPECT_EQ(far.NotAfter, "9999-12-31T23:59:59Z");

  // Only the text is checked here, not validity.
  CertInfo past = measure(certPEMUntil("20260131235959Z"));
  EXPECT_EQ(past.NotAfter, "2026-01-31T23:59:59Z");
}

TEST(CertInfo, AnUnreadableFileIsAbsent) {
  // Every read error, whatever its errno, is reported as Absent.
  const int errs[] = {ENOENT, EACCES, EISDIR, EIO};
  for (int err : errs) {
    FakeMachine f;
    f.errors["/tls/client.crt"] = err;
    CertInfo c = certInfo(f.m, "/tls/client.crt");
    EXPECT_TRUE(c.Absent) << err;
    EXPECT_FALSE(c.Valid) << err;
    EXPECT_EQ(c.DaysRemaining, 0) << err;
    EXPECT_EQ(c.NotAfter, "") << err;
  }
}

TEST(CertInfo, ContentWithoutACertificateGivesTheEmptyInfo) {
  std::string good = certPEM(47 * kHour);
  std::string damagedDER =
      "-----BEGIN CERTIFICATE-----\nAAECAwQFBgcICQ==\n-----END CERTIFICATE-----\n";
  // Cut in the middle, the block has no END line.
  std::string truncated = good.substr(0, good.size() / 2);
  const std::pair<const char*, std::string> cases[] = {
      {"empty", ""},
      {"plain text", "hello, this is not a certificate\n"},
      {"private key only", keyPEM()},
      {"damaged DER", damagedDER},
      {"truncated block", truncated},
      // The first well-formed block is a key: its label is not looked at, so it is parsed,
      // fails, and the certificate after it is not reached.
      {"key before certificate", keyPEM() + good},
  };
  for (const auto& [what, content] : cases) expectEmpty(measure(content), what);
}

TEST(CertInfo, SkipsDamagedBlocksAndTakesTheFirstCertificateOfAChain) {
  std::string good = certPEM(47 * kHour);
  std::string badBase64 =
      "-----BEGIN CERTIFICATE-----\n!!!! not base64 !!!!\n-----END CERTIFICATE-----\n";
  std::string badEnd = "-----BEGIN CERTIFICATE-----\nAAAA\n-----END SOMETHING ELSE-----\n";
  // A leaf expiring in 47 hours before a CA certificate with 90 days; 1 day remaining shows the
  // leaf was taken.
  std::string chain = certPEM(47 * kHour, "leaf") + certPEM(90 * 24 * kHour, "ca");

  // Text around the blocks and a block whose Base64 does not decode are passed over.
  CertInfo a = measure("leading words\n" + badBase64 + good + "trailing words\n");
  EXPECT_TRUE(a.Valid);
  EXPECT_EQ(a.DaysRemaining, 1);

  // The good certificate is still found after a block whose END label does not match.
  CertInfo b = measure(badEnd + good);
  EXPECT_TRUE(b.Valid);
  EXPECT_EQ(b.DaysRemaining, 1);

  CertInfo c = measure(chain);
  EXPECT_EQ(c.DaysRemaining, 1);

  // Damaged blocks that a lax reader would take for the first block: one that runs into the
  // next (its data take in the good certificate's opening line) and one whose Base64 holds a
  // dash. The good certificate after them is still found.
  const std::pair<const char*, std::string> damaged[] = {
      {"truncated block", good.substr(0, good.rfind('\n', good.size() / 2) + 1) + good},
      {"stray opening line", "-----BEGIN CERTIFICATE-----\r\n" + good},
      {"dash in the data",
       "-----BEGIN CERTIFICATE-----\nMIIB-AAA\n-----END CERTIFICATE-----\n" + good},
  };
  for (const auto& [what, content] : damaged) {
    CertInfo d = measure(content);
    EXPECT_TRUE(d.Valid) << what;
    EXPECT_EQ(d.DaysRemaining, 1) << what;
  }
}

TEST(CertInfo, RejectsBytesAfterTheCertificateInsideTheBlock) {
  // DER of a certificate followed by one extra byte, re-encoded as PEM.
  std::string good = certPEM(47 * kHour);
  // Reads the certificate back, appends one zero byte to its DER and writes the result as a new
  // CERTIFICATE block; the block decodes, but certInfo must see bytes left after the certificate
  // and return the default info.
  BIO* in = BIO_new_mem_buf(good.data(), static_cast<int>(good.size()));
  X509* x = PEM_read_bio_X509(in, nullptr, nullptr, nullptr);
  BIO_free(in);
  ASSERT_NE(x, nullptr);
  unsigned char* der = nullptr;
  int len = i2d_X509(x, &der);
  X509_free(x);
  std::string bytes(reinterpret_cast<char*>(der), static_cast<size_t>(len));
  OPENSSL_free(der);
  bytes.push_back('\0');
  BIO* out = BIO_new(BIO_s_mem());
  PEM_write_bio(out, "CERTIFICATE", "", reinterpret_cast<const unsigned char*>(bytes.data()),
                static_cast<long>(bytes.size()));
  expectEmpty(measure(testing::bioText(out)), "trailing byte");
}

TEST(GatherCertsIn, ReadsClientAndHostCertificatesOfTheDirectory) {
  // Trailing slashes, doubled slashes and a final dot all reach the same client.crt path.
  const char* dirs[] = {"/etc/varno/tls", "/etc/varno/tls/", "/etc/varno//tls/."};
  for (const char* dir : dirs) {
    FakeMachine f;
    f.files["/etc/varno/tls/client.crt"] = certPEM(47 * kHour);
    CertStatus s = gatherCertsIn(f.m, dir);
    EXPECT_TRUE(s.Client.Valid) << dir;
    EXPECT_EQ(s.Client.DaysRemaining, 1) << dir;
    EXPECT_TRUE(s.Host.Absent) << dir;
  }
  FakeMachine f;
  // An empty directory makes the joined path the bare file name.
  f.files["host.crt"] = certPEM(47 * kHour);
  CertStatus s = gatherCertsIn(f.m, "");
  EXPECT_TRUE(s.Client.Absent);
  EXPECT_TRUE(s.Host.Valid);
}

}  // namespace
}  // namespace varno::status
