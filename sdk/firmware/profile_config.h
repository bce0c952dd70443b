// The profile document a maker camera keeps: loaded from text, checked
// against the schema, and applied to the camera as a capture format and as
// control values. One per camera, made with it.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include <rapidjson/document.h>

class KxKyveroCamera;

class ProfileConfig {
 public:
  explicit ProfileConfig(KxKyveroCamera& camera);

  // 0 when the text is a valid profile document, which then replaces the
  // loaded one; -1 otherwise, keeping the loaded one.
  int Load(std::string json);
  // Sets the first listed format of the document's size and pixel format.
  int ActivateStreaming();
  // Hands the "UVC" or "ISP" control values to the camera; refused values
  // are the camera's to report. -1 without a document, or when the camera
  // has left (a write answered so).
  int ActivateImageProcessing();

 private:
  // The loaded document, shared: a load on another thread replaces it
  // without freeing it under a running activation.
  std::shared_ptr<const rapidjson::Document> LoadedDocument() const;
  // Each member in document order; a key of no table or a value that is not
  // an int is reported and skipped. 0, or -1 at the first write that finds
  // the device gone.
  int ApplyProfiles(const rapidjson::Value& profiles, bool uvc);

  KxKyveroCamera& camera_;
  mutable std::mutex mutex_;
  std::shared_ptr<const rapidjson::Document> document_;
};
