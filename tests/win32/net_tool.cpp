// The Win32 host's network operations, driven by the network tests (test_network.py) under Wine:
//
//   net_tool trust CERT.pem          trusts the certificate for this Wine prefix (its machine's
//                                    root store)
//   net_tool fetch OUT URL...        fetches the addresses at once, each on a thread of its own
//                                    through the host's routine for workers; writes OUT/<i>.body
//                                    for each that succeeded, and prints "<i> <ms> ok|failed"
//
// Texts are given in hex, so that no code page comes between the test and the program.
#include <windows.h>

#include <wincrypt.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "host/win32/win32_host.h"

namespace {

using quarvel::Bytes;
using quarvel::Text;

std::string ReadAll(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int Trust(const char* path) {
  const std::string pem = ReadAll(path);
  DWORD size = 0;
  if (!CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER, nullptr,
                            &size, nullptr, nullptr))
    return 2;
  std::vector<BYTE> der(size);
  if (!CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER, der.data(),
                            &size, nullptr, nullptr))
    return 2;
  HCERTSTORE root = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE,
                                  const_cast<wchar_t*>(L"ROOT"));
  if (!root) return 3;
  const BOOL added = CertAddEncodedCertificateToStore(root, X509_ASN_ENCODING, der.data(), size,
                                                      CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
  CertCloseStore(root, 0);
  return added ? 0 : 4;
}

int Fetch(std::function<Bytes(const Text&)> get, const std::string& out, int count, char** urls) {
  std::vector<std::string> lines(count);
  std::vector<std::thread> threads;
  for (int i = 0; i < count; ++i) {
    threads.emplace_back([&, i] {
      const ULONGLONG start = GetTickCount64();
      const Bytes body = get(urls[i]);
      const ULONGLONG ms = GetTickCount64() - start;
      if (!body.empty()) {
        std::ofstream file(out + "\\" + std::to_string(i) + ".body", std::ios::binary);
        file.write(body.data(), static_cast<std::streamsize>(body.size()));
      }
      lines[i] = std::to_string(i) + " " + std::to_string(ms) + (body.empty() ? " failed" : " ok");
    });
  }
  for (std::thread& t : threads) t.join();
  for (const std::string& line : lines) std::printf("%s\n", line.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "trust" && argc == 3) return Trust(argv[2]);
  if (command == "fetch" && argc >= 3) {
    quarvel::win32::Win32Host host;
    return Fetch(host.HttpGetRoutine(), argv[2], argc - 3, argv + 3);
  }
  std::fprintf(stderr, "usage: net_tool trust CERT | fetch OUT URL...\n");
  return 1;
}
