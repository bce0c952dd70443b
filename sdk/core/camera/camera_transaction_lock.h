// The transaction lock of one physical camera. Every object of the camera in
// this process, of either interface, takes the same lock, so that no request
// of one comes between the SET and GET (or the sequence) of another.
#pragma once

#include <memory>
#include <mutex>
#include <string>

// The lock of the device at this symbolic link, made on first use and kept
// while any object holds it. Links are compared without regard to case, as
// the platform treats them. An empty link gets a lock of its own.
std::shared_ptr<std::recursive_mutex> CameraTransactionLock(const std::string& devicePath);
