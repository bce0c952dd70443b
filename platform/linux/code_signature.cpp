// Stand-in for code-signature checks: osslsigncode judges the signature, the
// signer's certificate is read from the extracted signature with libcrypto.
#include "platform/code_signature.h"

#include <fcntl.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "linux/handle_table.h"
#include "platform/native_path.h"
#include "platform/wide_text.h"

// Declared for posix_spawnp in Run, so that each child gets this process's environment, PATH
// included.
extern char** environ;

// One signer holding one certificate: the helper queries below answer only index 0 of each, so no
// chain and no counter-signer is ever kept.
struct CRYPT_PROVIDER_SGNR {
  CRYPT_PROVIDER_CERT certificate;
};
struct CRYPT_PROVIDER_DATA {
  CRYPT_PROVIDER_SGNR signer;
};

namespace {

namespace fs = std::filesystem;

// Compared by value in WinVerifyTrust; any other action GUID is refused as an unknown provider.
const GUID kGenericVerifyV2 = WINTRUST_ACTION_GENERIC_VERIFY_V2;

// What a verification leaves for the signer queries until it is closed.
class SignatureState final : public platform_linux::HandleObject {
 public:
  // The members point into one another: data_ points at context_, and context_ at der_'s bytes.
  // The object must therefore stay where it was built; it is made once with make_shared and
  // reached through the handle, and der_ is never resized after this, so its data pointer stays
  // put.
  explicit SignatureState(std::vector<BYTE> certificate) : der_(std::move(certificate)) {
    context_.dwCertEncodingType = X509_ASN_ENCODING;
    context_.pbCertEncoded = der_.data();
    context_.cbCertEncoded = static_cast<DWORD>(der_.size());
    data_.signer.certificate.cbStruct = sizeof(CRYPT_PROVIDER_CERT);
    data_.signer.certificate.pCert = &context_;
  }
  CRYPT_PROVIDER_DATA* Data() { return &data_; }

 private:
  std::vector<BYTE> der_;
  CERT_CONTEXT context_{};
  CRYPT_PROVIDER_DATA data_{};
};

// Runs a program found on PATH without a shell, its output discarded; its exit status, or -1.
int Run(const std::vector<std::string>& arguments) {
  // The child's standard input, output and error all go to /dev/null, so osslsigncode's messages
  // never reach this process's streams.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // posix_spawnp wants mutable char pointers, so the strings are copied and argv points into the
  // copies, ending with the null the call requires; argv[0] is also the name looked up on PATH.
  std::vector<std::string> copies = arguments;
  std::vector<char*> argv;
  for (auto& argument : copies) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // A program missing from PATH fails here and gives -1, like any other spawn error.
  if (error != 0) return -1;
  int status = 0;
  // The wait is retried when a signal interrupts it; any other wait error gives -1.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  // A child ended by a signal also gives -1, so callers can take only 0 as success.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string TrustedRoots() {
  // An empty KYVERO_TRUSTED_ROOTS counts as unset, and the system bundle is used.
  const char* roots = std::getenv("KYVERO_TRUSTED_ROOTS");
  if (roots != nullptr && *roots != '\0') return roots;
  return "/etc/ssl/certs/ca-certificates.crt";
}

// The DER of the signature's signer certificate; empty when the file carries no readable signature.
std::vector<BYTE> SignerCertificate(const fs::path& file) {
  // A private folder: osslsigncode will not write over a file, so the name must be new and ours.
  std::error_code ec;
  // mkdtemp replaces the six X's with a unique name and creates the folder, so the extracted
  // file's path belongs to this call alone; if it fails, the empty result reads as no signature.
  std::string pattern = (fs::temp_directory_path(ec) / "kyvero-signature-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return {};
  const fs::path folder = pattern;
  const fs::path extracted = folder / "signature.der";
  std::vector<BYTE> der;
  // Any nonzero exit skips parsing and leaves der empty; this includes a file that has no
  // signature at all.
  if (Run({"osslsigncode", "extract-signature", "-in", file.string(), "-out", extracted.string()}) == 0) {
    std::ifstream in(extracted, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto* cursor = reinterpret_cast<const unsigned char*>(bytes.data());
    // Unreadable or truncated bytes give a null PKCS7 and an empty result; PKCS7_free below
    // accepts the null.
    PKCS7* signature = d2i_PKCS7(nullptr, &cursor, static_cast<long>(bytes.size()));
    if (signature != nullptr && PKCS7_type_is_signed(signature)) {
      // With no extra certificates and no flags, the signer is looked up among the certificates
      // the signature carries; only the first signer is kept.
      STACK_OF(X509)* signers = PKCS7_get0_signers(signature, nullptr, 0);
      if (signers != nullptr && sk_X509_num(signers) > 0) {
        X509* signer = sk_X509_value(signers, 0);
        // i2d_X509 runs twice: first with a null output to learn the length, then to write into
        // der through out, which it advances.
        int length = i2d_X509(signer, nullptr);
        if (length > 0) {
          der.resize(static_cast<size_t>(length));
          unsigned char* out = der.data();
          i2d_X509(signer, &out);
        }
      }
      // Only the stack is freed, not its certificates, which still belong to the PKCS7 that is
      // freed next.
      sk_X509_free(signers);
    }
    PKCS7_free(signature);
  }
  // The folder and anything extracted into it are removed on every path that got past mkdtemp.
  fs::remove_all(folder, ec);
  return der;
}

// The platform demands the code-signing usage when the certificate names usages at all.
bool AllowsCodeSigning(const std::vector<BYTE>& der) {
  const unsigned char* cursor = der.data();
  // A certificate that does not parse counts as not allowed, so WinVerifyTrust answers
  // CERT_E_WRONG_USAGE rather than success.
  X509* certificate = d2i_X509(nullptr, &cursor, static_cast<long>(der.size()));
  if (certificate == nullptr) return false;
  // With no extended-key-usage extension, any usage is allowed; with one, code signing must be
  // among the purposes it names. Example: a certificate naming only server authentication fails.
  bool allowed = (X509_get_extension_flags(certificate) & EXFLAG_XKUSAGE) == 0 ||
                 (X509_get_extended_key_usage(certificate) & XKU_CODE_SIGN) != 0;
  X509_free(certificate);
  return allowed;
}

}  // namespace

LONG WinVerifyTrust(HWND, GUID* action, LPVOID data) {
  auto* trust = static_cast<WINTRUST_DATA*>(data);
  // The action is checked before the data, so an unknown action is refused even when the data is
  // null.
  if (action == nullptr || *action != kGenericVerifyV2) return TRUST_E_PROVIDER_UNKNOWN;
  if (trust == nullptr || trust->cbStruct < sizeof(WINTRUST_DATA)) return static_cast<LONG>(E_INVALIDARG);
  // Closing needs no file: it drops the state that an earlier verify stored and clears the handle
  // in the caller's structure.
  if (trust->dwStateAction == WTD_STATEACTION_CLOSE) {
    platform_linux::RemoveHandle(trust->hWVTStateData);
    trust->hWVTStateData = nullptr;
    return ERROR_SUCCESS;
  }
  // Only the file form of the union is handled; every other choice is refused as an invalid
  // argument.
  if (trust->dwUnionChoice != WTD_CHOICE_FILE || trust->pFile == nullptr || trust->pFile->pcwszFilePath == nullptr)
    return static_cast<LONG>(E_INVALIDARG);
  fs::path file = platform::NativePath(platform::NarrowFromWide(trust->pFile->pcwszFilePath));
  std::error_code ec;
  // A missing path or a folder is reported as unsigned, not as an error.
  if (!fs::is_regular_file(file, ec)) return TRUST_E_NOSIGNATURE;

  // The signer is extracted before verification, so an unsigned file gets TRUST_E_NOSIGNATURE
  // rather than TRUST_E_SUBJECT_NOT_TRUSTED.
  std::vector<BYTE> signer = SignerCertificate(file);
  if (signer.empty()) return TRUST_E_NOSIGNATURE;
  // Only the exit status counts: the wording differs between osslsigncode versions.
  if (Run({"osslsigncode", "verify", "-CAfile", TrustedRoots(), "-in", file.string()}) != 0)
    return TRUST_E_SUBJECT_NOT_TRUSTED;
  // Usage is checked only after the signature has verified against the trusted roots.
  if (!AllowsCodeSigning(signer)) return CERT_E_WRONG_USAGE;
  // Only WTD_STATEACTION_VERIFY keeps state; any other action just returns the verdict and leaves
  // hWVTStateData alone. The kept certificate stays until a later call with WTD_STATEACTION_CLOSE.
  if (trust->dwStateAction == WTD_STATEACTION_VERIFY)
    trust->hWVTStateData = platform_linux::InsertHandle(std::make_shared<SignatureState>(std::move(signer)));
  return ERROR_SUCCESS;
}

CRYPT_PROVIDER_DATA* WTHelperProvDataFromStateData(HANDLE stateData) {
  // A handle of another kind, or one already closed, gives null. The returned pointer lies inside
  // the handle's state, and nothing here keeps that state alive past the close.
  auto state = std::dynamic_pointer_cast<SignatureState>(platform_linux::LookupHandle(stateData));
  return state ? state->Data() : nullptr;
}

CRYPT_PROVIDER_SGNR* WTHelperGetProvSignerFromChain(CRYPT_PROVIDER_DATA* data, DWORD signerIndex, BOOL counterSigner,
                                                    DWORD) {
  // Only the primary signer at index 0 exists; counter-signers are never recorded.
  if (data == nullptr || signerIndex != 0 || counterSigner) return nullptr;
  return &data->signer;
}

CRYPT_PROVIDER_CERT* WTHelperGetProvCertFromChain(CRYPT_PROVIDER_SGNR* signer, DWORD certIndex) {
  // Index 0 is the signer's own certificate; no further chain certificates are kept.
  if (signer == nullptr || certIndex != 0) return nullptr;
  return &signer->certificate;
}

DWORD CertGetNameStringW(PCCERT_CONTEXT certificate, DWORD type, DWORD, void*, LPWSTR name, DWORD size) {
  std::wstring text;
  // Only CERT_NAME_SIMPLE_DISPLAY_TYPE is answered; any other type, or a certificate that does not
  // parse, yields an empty name.
  if (certificate != nullptr && certificate->pbCertEncoded != nullptr && type == CERT_NAME_SIMPLE_DISPLAY_TYPE) {
    const unsigned char* cursor = certificate->pbCertEncoded;
    X509* x509 = d2i_X509(nullptr, &cursor, static_cast<long>(certificate->cbCertEncoded));
    if (x509 != nullptr) {
      // The simple display name: the common name, else the organisation.
      X509_NAME* subject = X509_get_subject_name(x509);
      // Common name, organisational unit and organisation are tried in that order, and the loop
      // stops at the first one the subject has; if its conversion fails, the text stays empty.
      for (int nid : {NID_commonName, NID_organizationalUnitName, NID_organizationName}) {
        int index = X509_NAME_get_index_by_NID(subject, nid, -1);
        if (index < 0) continue;
        unsigned char* utf8 = nullptr;
        int length = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index)));
        if (length >= 0) text = platform::WideFromNarrow(std::string(reinterpret_cast<char*>(utf8), length));
        OPENSSL_free(utf8);
        break;
      }
      X509_free(x509);
    }
  }
  // With no buffer, the answer is the length needed with the terminator included, so an empty name
  // needs 1.
  if (name == nullptr || size == 0) return static_cast<DWORD>(text.size() + 1);
  // A short buffer truncates: a 14-character name into size 10 copies 9 characters, adds the
  // terminator and returns 10.
  size_t count = std::min<size_t>(text.size(), size - 1);
  text.copy(name, count);
  name[count] = L'\0';
  return static_cast<DWORD>(count + 1);
}
