// A program that looks for the SDK's configuration file as camera discovery
// does, and prints where it found one and what its ZTI section lists.
#include <cstdio>
#include <string>

#include "core/config/config_file.h"

int main() {
  const std::string found = FindConfigFile(GetConfigFileCandidates());
  ConfigMap map;
  if (!found.empty()) ParseConfigFile(found, map);
  std::string products;
  for (const std::string& product : map["ZTI"]["products"]) products += product + ";";
  std::printf("folder=%s\nfound=%s\nproducts=%s\n", GetExecutableDirectory().c_str(), found.c_str(),
              products.c_str());
  return 0;
}
