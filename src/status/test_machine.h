// Test helpers of the status component: a machine made of canned answers that records every
// command line it is asked to run, and certificates made on the spot.
#pragma once

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/error.h"
#include "status/machine.h"

namespace varno::status::testing {

// Every seam answers from the fields below; nothing touches the real machine except the
// readers of the configuration and state files, which read real (temporary) files.
class FakeMachine {
 public:
  FakeMachine() {
    m.lookPath = [this](const std::string& name) -> base::Result<std::string> {
      auto it = onPath.find(name);
      if (it == onPath.end()) return base::fail("exec: \"" + name + "\": not found", ENOENT);
      return it->second;
    };
    m.runCmd = [this](const std::string& name,
                      const std::vector<std::string>& args) -> base::Result<std::string> {
      std::string line = name;
      for (const auto& a : args) line += " " + a;
      calls.push_back(line);
      auto it = commands.find(line);
      if (it == commands.end() || failing.count(line)) return base::fail("exit status 1");
      return it->second;
    };
    m.statFile = [this](const std::string& path) -> base::Result<FileStat> {
      if (auto e = errors.find(path); e != errors.end()) return base::fail("stat", e->second);
      if (auto f = files.find(path); f != files.end()) {
        return FileStat{0100644, static_cast<int64_t>(f->second.size())};
      }
      if (dirs.count(path)) return FileStat{040755, 4096};
      return base::fail("stat " + path + ": no such file", ENOENT);
    };
    m.readFile = [this](const std::string& path) -> base::Result<std::string> {
      if (auto e = errors.find(path); e != errors.end()) return base::fail("read", e->second);
      if (auto f = files.find(path); f != files.end()) return f->second;
      if (dirs.count(path)) return base::fail("read " + path + ": is a directory", EISDIR);
      return base::fail("open " + path + ": no such file", ENOENT);
    };
    m.now = [] { return base::fromCivil(2025, 6, 1, 12, 0, 0, 0, 2 * 3600); };
    m.hostName = [this]() -> base::Result<std::string> {
      if (!host) return base::fail("no host name", EPERM);
      return *host;
    };
    m.ifaceAddrs = [this](const std::string& name) -> base::Result<std::vector<IfaceAddr>> {
      auto it = interfaces.find(name);
      if (it == interfaces.end()) return base::fail("no interface " + name, ENODEV);
      return it->second;
    };
    m.resolvedInstalled = [this] { return resolved; };
    m.lookupHost = [this](const LookupContext& ctx,
                          const std::string& name) -> base::Result<std::vector<std::string>> {
      lookups.push_back(name);
      if (lookup) return lookup(ctx, name);
      return base::fail("lookup " + name + ": no lookup expected");
    };
    m.npmrcPath = "/home/user/.npmrc";
  }
  FakeMachine(const FakeMachine&) = delete;
  FakeMachine& operator=(const FakeMachine&) = delete;

  // Command line (words joined by one blank) to its standard output. A line not listed
  // fails like a program that exits 1.
  std::map<std::string, std::string> commands;
  // Lines that fail although they print something (exit status 1 after the output).
  std::set<std::string> failing;
  // Files that readFile and statFile find; directories only statFile finds.
  std::map<std::string, std::string> files;
  std::set<std::string> dirs;
  // Paths that fail with this errno for both readFile and statFile.
  std::map<std::string, int> errors;
  // Executables that lookPath finds (name to path).
  std::map<std::string, std::string> onPath;
  std::map<std::string, std::vector<IfaceAddr>> interfaces;
  std::optional<std::string> host = "fake-host";
  bool resolved = true;
  Machine::LookupHostFn lookup;

  // What ran, in order.
  std::vector<std::string> calls;
  std::vector<std::string> lookups;

  // Seams bound to this object (which must outlive it); values keep their defaults
  // except npmrcPath, which points into the fake file table.
  Machine m;
};

inline IfaceAddr v4(uint8_t a, uint8_t b, uint8_t c, uint8_t d, int prefix = 24) {
  return IfaceAddr{{a, b, c, d}, prefix};
}

inline IfaceAddr v6(const std::vector<uint8_t>& bytes, int prefix = 64) {
  return IfaceAddr{bytes, prefix};
}

// One key for every certificate of a test run: making keys is the slow part.
inline EVP_PKEY* testKey() {
  static EVP_PKEY* key = EVP_EC_gen("P-256");
  return key;
}

inline std::string bioText(BIO* bio) {
  char* data = nullptr;
  long len = BIO_get_mem_data(bio, &data);
  std::string out(data, static_cast<size_t>(len));
  BIO_free(bio);
  return out;
}

// A self-signed certificate in PEM; `setNotAfter` fills its notAfter field.
template <class SetNotAfter>
std::string certPEMWith(SetNotAfter setNotAfter, const std::string& cn) {
  X509* x = X509_new();
  X509_set_version(x, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
  time_t now = time(nullptr);
  X509_time_adj_ex(X509_getm_notBefore(x), -2, 0, &now);
  setNotAfter(X509_getm_notAfter(x), now);
  X509_NAME* name = X509_get_subject_name(x);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);
  X509_set_issuer_name(x, name);
  X509_set_pubkey(x, testKey());
  X509_sign(x, testKey(), EVP_sha256());
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, x);
  X509_free(x);
  return bioText(bio);
}

// notAfter `secondsFromNow` from the real clock (whole seconds, as X.509 times are written).
inline std::string certPEM(int64_t secondsFromNow, const std::string& cn = "test") {
  return certPEMWith(
      [&](ASN1_TIME* t, time_t now) {
        X509_time_adj_ex(t, 0, static_cast<long>(secondsFromNow), &now);
      },
      cn);
}

// notAfter at a fixed time, written as ASN.1 GeneralizedTime ("99991231235959Z").
inline std::string certPEMUntil(const char* generalizedTime, const std::string& cn = "test") {
  return certPEMWith([&](ASN1_TIME* t, time_t) { ASN1_TIME_set_string(t, generalizedTime); }, cn);
}

// A private key in PEM: a well-formed block with another label.
inline std::string keyPEM() {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_PrivateKey(bio, testKey(), nullptr, nullptr, 0, nullptr, nullptr);
  return bioText(bio);
}

}  // namespace varno::status::testing
