/*
 * Finds who signed a program file and compares it with the publisher that updates must come from.
 * VerifiedPublisher runs the platform's signature check and reads the display name of the primary
 * signer's certificate. ExpectedPublisher works out, once, the signer of the running program
 * itself, and falls back to the build-time pin when that program's signature does not verify.
 * IsSignedByExpectedPublisher compares the two.
 */
#include "core/code_signer.h"

#include <vector>

#include "platform/code_signature.h"
#include "platform/wide_text.h"
#include "platform/windows_base.h"

#ifndef KYVERO_PINNED_PUBLISHER
#error "KYVERO_PINNED_PUBLISHER names the publisher of an unsigned build"
#endif

namespace {

std::wstring OwnProgram() {
  std::vector<wchar_t> buffer(32768);
  DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  // A zero length means the call failed. A length equal to the buffer size means the path was cut
  // to fit. Either way an empty text is returned rather than a wrong path.
  if (length == 0 || length >= buffer.size()) return {};
  return std::wstring(buffer.data(), length);
}

}  // namespace

std::optional<std::wstring> VerifiedPublisher(const std::wstring& fileName) {
  WINTRUST_FILE_INFO file{};
  file.cbStruct = sizeof(file);
  file.pcwszFilePath = fileName.c_str();
  WINTRUST_DATA trust{};
  trust.cbStruct = sizeof(trust);
  trust.dwUIChoice = WTD_UI_NONE;
  trust.fdwRevocationChecks = WTD_REVOKE_NONE;
  trust.dwUnionChoice = WTD_CHOICE_FILE;
  trust.pFile = &file;
  // VERIFY keeps state data open in hWVTStateData so that the signer can be read from it
  // afterwards; the CLOSE call below must release it.
  trust.dwStateAction = WTD_STATEACTION_VERIFY;
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  LONG status = WinVerifyTrust(nullptr, &action, &trust);

  std::optional<std::wstring> publisher;
  if (status == ERROR_SUCCESS) {
    CRYPT_PROVIDER_DATA* data = WTHelperProvDataFromStateData(trust.hWVTStateData);
    // Signer 0 is the primary signer and certificate 0 is its own certificate. Each lookup stops
    // at null, so any missing link leaves publisher as nullopt.
    CRYPT_PROVIDER_SGNR* signer = data ? WTHelperGetProvSignerFromChain(data, 0, FALSE, 0) : nullptr;
    CRYPT_PROVIDER_CERT* certificate = signer ? WTHelperGetProvCertFromChain(signer, 0) : nullptr;
    if (certificate != nullptr && certificate->pCert != nullptr) {
      // A first call with no buffer returns the size in characters, including the terminating
      // null. A size of 1 is an empty name, which leaves publisher as nullopt.
      DWORD size = CertGetNameStringW(certificate->pCert, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, nullptr, 0);
      std::wstring name(size, L'\0');
      if (size > 1) {
        CertGetNameStringW(certificate->pCert, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, name.data(), size);
        name.resize(size - 1);
        publisher = name;
      }
    }
  }
  // The close runs whatever the status was, releasing the state data kept by the verify call.
  trust.dwStateAction = WTD_STATEACTION_CLOSE;
  WinVerifyTrust(nullptr, &action, &trust);
  return publisher;
}

std::wstring ExpectedPublisher() {
  // This is a function-local static, so the running program's signature is checked only on the
  // first call and later calls reuse the result.
  static const std::wstring publisher = [] {
    std::wstring own = OwnProgram();
    // When the program's own path cannot be read, the check is skipped and the pin is used.
    auto signer = own.empty() ? std::nullopt : VerifiedPublisher(own);
    // The pin is part of the program, never read from the environment.
    return signer ? *signer : platform::WideFromNarrow(KYVERO_PINNED_PUBLISHER);
  }();
  return publisher;
}

bool IsSignedByExpectedPublisher(const std::wstring& fileName) {
  auto publisher = VerifiedPublisher(fileName);
  // An empty name never matches, whatever the expected publisher holds.
  return publisher && !publisher->empty() && *publisher == ExpectedPublisher();
}
