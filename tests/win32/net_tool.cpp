// The Win32 host's network operations, driven by the network tests (test_network.py) under Wine:
//
//   net_tool trust CERT.pem          trusts the certificate for this Wine prefix (its machine's
//                                    root store)
//   net_tool fetch OUT URL...        fetches the addresses at once, each on a thread of its own
//                                    through the host's routine for workers; writes OUT/<i>.body
//                                    for each that succeeded, and prints "<i> <ms> ok|failed"
//   net_tool mail SERVER PORT LOGIN PASSWORD TIMEOUT_MS TO FROM SUBJECT BODY [ATTACHMENT...]
//                                    SmtpConnect, SmtpAddAttachment for each file, SmtpSend and
//                                    SmtpDisconnect; prints "connect ok|failed <ms>", "attach
//                                    ok|failed" for each file and "send ok <ms>" or "send failed
//                                    <ms> <text>". An attachment written "!PATH" is deleted once
//                                    added, before the mail is sent.
//   net_tool compose OUT DATE BOUNDARY FROM TO SUBJECT BODY [ATTACHMENT...]
//                                    writes to OUT the message the mail writer makes of that
//                                    content, with that date and boundary
//
// Texts are given in hex, so that no code page comes between the test and the program.
#include <windows.h>

#include <wincrypt.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/mail_message.h"
#include "host/win32/gbk936.h"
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

Text FromHex(const std::string& hex) {
  Text text;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    text += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return text;
}

long Since(ULONGLONG start) {
  return static_cast<long>(GetTickCount64() - start);
}

int Mail(char** a, int attachments) {
  quarvel::win32::Win32Host host;
  ULONGLONG start = GetTickCount64();
  const bool connected = host.SmtpConnect(a[0], std::atoi(a[1]), a[2], a[3], std::atoi(a[4]));
  std::printf("connect %s %ld\n", connected ? "ok" : "failed", Since(start));
  if (!connected) return 0;
  host.SmtpClearAttachments();
  for (int i = 0; i < attachments; ++i) {
    std::string arg = a[9 + i];
    const bool vanish = arg.starts_with("!");
    const Text path = FromHex(vanish ? arg.substr(1) : arg);
    const bool added = host.SmtpAddAttachment(path);
    std::printf("attach %s\n", added ? "ok" : "failed");
    if (vanish) DeleteFileW(quarvel::win32::ToWide(path).c_str());
  }
  start = GetTickCount64();
  const Text result = host.SmtpSend(FromHex(a[7]), FromHex(a[8]), a[5], a[6]);
  if (result.empty())
    std::printf("send ok %ld\n", Since(start));
  else
    std::printf("send failed %ld %s\n", Since(start), result.c_str());
  host.SmtpDisconnect();
  return 0;
}

int Compose(char** a, int attachments) {
  quarvel::MailContent content{FromHex(a[1]), a[3], a[4], FromHex(a[5]), FromHex(a[6]), a[2], {}};
  std::vector<std::shared_ptr<std::ifstream>> files;
  for (int i = 0; i < attachments; ++i) {
    const Text path = FromHex(a[7 + i]);
    auto file = std::make_shared<std::ifstream>(std::filesystem::path(quarvel::win32::ToWide(path)),
                                                std::ios::binary);
    const std::wstring wide = quarvel::win32::ToWide(path);
    content.attachments.push_back({quarvel::win32::FromWide(wide.substr(wide.find_last_of(L"\\/") + 1)),
                                   [file](char* buffer, std::size_t size) -> long {
                                     file->read(buffer, static_cast<std::streamsize>(size));
                                     return file->bad() ? -1 : static_cast<long>(file->gcount());
                                   }});
  }
  const std::string message = quarvel::WriteMail(std::move(content));
  std::ofstream out(a[0], std::ios::binary);
  out.write(message.data(), static_cast<std::streamsize>(message.size()));
  return message.empty() ? 5 : 0;
}

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "trust" && argc == 3) return Trust(argv[2]);
  if (command == "fetch" && argc >= 3) {
    quarvel::win32::Win32Host host;
    return Fetch(host.HttpGetRoutine(), argv[2], argc - 3, argv + 3);
  }
  if (command == "mail" && argc >= 11) return Mail(argv + 2, argc - 11);
  if (command == "compose" && argc >= 9) return Compose(argv + 2, argc - 9);
  std::fprintf(stderr, "usage: net_tool trust CERT | fetch OUT URL... | mail ... | compose ...\n");
  return 1;
}
