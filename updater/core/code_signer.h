// Who signed a program file, when its code signature verifies.
#pragma once

#include <optional>
#include <string>

// The signer's subject (its simple display name) when the file's signature
// verifies with the platform's check; nullopt when unsigned or not valid.
std::optional<std::wstring> VerifiedPublisher(const std::wstring& fileName);

// The publisher updates must come from: the running program's own signer, or,
// for an unsigned program, the publisher fixed when it was built.
std::wstring ExpectedPublisher();

// True when the file's signature verifies and names the expected publisher.
bool IsSignedByExpectedPublisher(const std::wstring& fileName);
