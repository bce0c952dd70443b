// Symbol export for KyveroSDK and the platform stand-in.
#pragma once

#if defined(_WIN32)
#define KYVERO_EXPORT __declspec(dllexport)
#define KYVERO_IMPORT __declspec(dllimport)
#else
#define KYVERO_EXPORT __attribute__((visibility("default")))
#define KYVERO_IMPORT __attribute__((visibility("default")))
#endif
