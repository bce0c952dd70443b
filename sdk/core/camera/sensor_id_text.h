// The sensor a camera carries, named by its product id.
#pragma once

#include <string>

class KxCamera;

// The record's PID as four lower-case hexadecimal digits ("0821").
std::string GetSensorIDText(const KxCamera& camera);
