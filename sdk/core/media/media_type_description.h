// Media types as text: the platform names of Media Foundation GUIDs, a line that
// names every attribute of a media type with its value, and the capture format
// read back out of that line.
#pragma once

#include <string>

#include "kx_format.h"
#include "platform/media_foundation.h"

// The Media Foundation header name of a known GUID ("MF_MT_FRAME_SIZE",
// "MFVideoFormat_YUY2", ...), or null.
LPCWSTR GetMediaFoundationGuidName(REFGUID guid);

// "<major type>: <name>=<value>, ..." over the type's attributes in its own
// order, ending with ", "; "<NULL>" for no type.
std::wstring GetMediaTypeDescriptions(IMFMediaType* mediaType);

// Width, height, frame rate and image format out of a description; the
// media-type index is left 0 for the caller. Throws std::invalid_argument or
// std::out_of_range when an attribute is missing or a number does not parse.
KxFormat ParseKyFormatInfo(const std::wstring& description);
