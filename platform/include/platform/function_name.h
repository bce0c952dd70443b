#pragma once

// The calling function's full signature text, which the SDK's log lines cut
// down to "Class::Method". One place for the compiler-specific spelling.
#if defined(_MSC_VER) && !defined(__clang__)
#define KY_FUNCTION_SIGNATURE __FUNCSIG__
#else
#define KY_FUNCTION_SIGNATURE __PRETTY_FUNCTION__
#endif
