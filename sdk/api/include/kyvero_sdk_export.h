// Export macro of KyveroSDK's interface.
#pragma once

#include "platform/export.h"

#if defined(KYVEROSDK_BUILD)
#define KYVEROSDK_API KYVERO_EXPORT
#else
#define KYVEROSDK_API KYVERO_IMPORT
#endif
