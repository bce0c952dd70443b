// The stand-in's driver store behind SetupCopyOEMInfW.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/setupapi.h"
#include "platform/wide_text.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// The section name is lower case, the signature upper case and lines end in CRLF, and the
// successful adds below accept all of these.
const std::string kVersion =
    "[version]\r\n"
    "signature = \"$WINDOWS NT$\"\r\n"
    "Class=Camera\r\n"
    "ClassGUID={CA3E7AB9-B4C3-4AE6-8251-579EF933890F}\r\n";

class DriverStoreTest : public ::testing::Test {
 protected:
  // The catalog is written beside the INF unless catalogName is empty, which is how a missing
  // catalog is made; the path of the INF is returned.
  std::string Package(const std::string& folder, const std::string& inf, const std::string& catalogName = "pkg.cat",
                      const std::string& catalog = "catalog") {
    if (!catalogName.empty()) temp_.Write(folder + "/" + catalogName, catalog);
    return temp_.Write(folder + "/pkg.inf", inf).string();
  }

  // Adds a package; answers the stored name or the error code.
  std::string Add(const std::string& inf) {
    const std::wstring source = platform::WideFromNarrow(inf);
    WCHAR stored[1024];
    PWSTR component = nullptr;
    DWORD required = 0;
    // If the call fails without setting an error, the result then reads "error 0" and not a code
    // left over from an earlier call.
    SetLastError(ERROR_SUCCESS);
    // SPOST_PATH takes no source media. stored receives the full stored path, required its length
    // counting the terminator, and component the file name within it.
    if (!SetupCopyOEMInfW(source.c_str(), nullptr, SPOST_PATH, 0, stored, 1024, &required, &component))
      return "error " + std::to_string(GetLastError());
    EXPECT_EQ(std::wcslen(stored) + 1, required);
    // The stored path must be the store directory joined with the component name.
    EXPECT_EQ(std::wstring(stored), platform::WideFromNarrow((store_ / platform::NarrowFromWide(component)).string()));
    return platform::NarrowFromWide(component);
  }

  std::vector<std::string> StoreFiles() const {
    std::vector<std::string> names;
    std::error_code ec;
    // The error_code overload makes a missing store directory list as empty rather than throw; the
    // empty-store checks rely on this.
    for (fs::directory_iterator it(store_, ec), end; !ec && it != end; it.increment(ec))
      names.push_back(it->path().filename().string());
    // Sorted, so that comparisons do not depend on directory order.
    std::sort(names.begin(), names.end());
    return names;
  }

  kytest::TempDir temp_;
  const fs::path store_ = temp_ / "store";
  // temp_ is declared before store_, which is derived from it. The variable points the store at
  // store_ for the fixture's lifetime, but the fixture never creates that directory.
  kytest::ScopedEnv storeEnv_{"KYVERO_DRIVER_STORE", store_.c_str()};
};

TEST_F(DriverStoreTest, ChecksAPackageAsTheStoreDoes) {
  const std::string guid = "ClassGuid={ca3e7ab9-b4c3-4ae6-8251-579ef933890f}\n";
  const std::string head = "[Version]\nSignature=\"$Windows NT$\"\nClass=Camera\n" + guid;
  const struct {
    const char* name;
    std::string inf;
    std::string catalogName;
    DWORD error;
  } cases[] = {
      {"no Version section", "[Strings]\nSignature=\"$Windows NT$\"\nClass=Camera\n" + guid + "CatalogFile=pkg.cat\n",
       "pkg.cat", ERROR_WRONG_INF_STYLE},
      {"signature commented out",
       "[Version]\n;Signature=\"$Windows NT$\"\nClass=Camera\n" + guid + "CatalogFile=pkg.cat\n", "pkg.cat",
       ERROR_WRONG_INF_STYLE},
      {"old signature", "[Version]\nSignature=\"$Chicago$\"\nClass=Camera\n" + guid + "CatalogFile=pkg.cat\n",
       "pkg.cat", ERROR_WRONG_INF_STYLE},
      {"no class", "[Version]\nSignature=\"$Windows NT$\"\n" + guid + "CatalogFile=pkg.cat\n", "pkg.cat",
       ERROR_NO_ASSOCIATED_CLASS},
      {"malformed class guid",
       "[Version]\nSignature=\"$Windows NT$\"\nClass=Camera\nClassGuid={ca3e7ab9}\n"
       "CatalogFile=pkg.cat\n",
       "pkg.cat", ERROR_NO_ASSOCIATED_CLASS},
      {"no catalog entry", head, "pkg.cat", ERROR_NO_CATALOG_FOR_OEM_INF},
      {"catalog absent", head + "CatalogFile=pkg.cat\n", "", ERROR_NO_CATALOG_FOR_OEM_INF},
      {"catalog in another folder", head + "CatalogFile=../pkg.cat\n", "pkg.cat", ERROR_NO_CATALOG_FOR_OEM_INF},
      {"catalog a folder", head + "CatalogFile=sub\n", "sub/x", ERROR_NO_CATALOG_FOR_OEM_INF},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a folder of its own, so no catalog is left over for the next one.
    EXPECT_EQ("error " + std::to_string(c.error), Add(Package(std::string("cases/") + c.name, c.inf, c.catalogName)));
  }
  EXPECT_EQ("error " + std::to_string(ERROR_FILE_NOT_FOUND), Add((temp_ / "absent.inf").string()));
  // No refused package may leave any file in the store.
  EXPECT_TRUE(StoreFiles().empty());
}

TEST_F(DriverStoreTest, KeepsEachPackageOnceUnderTheNextFreeName) {
  // Blanks around =, a quoted name and a trailing comment are still read as the catalog pkg.cat.
  const std::string first = Package("first", kVersion + "CatalogFile = \"pkg.cat\" ; the catalog\r\n");
  const std::string second = Package("second", kVersion + "CatalogFile=pkg.cat\r\n");
  const std::string sameInfOtherCatalog =
      Package("third", kVersion + "CatalogFile=pkg.cat\r\n", "pkg.cat", "another catalog");

  EXPECT_EQ("oem0.inf", Add(first));
  EXPECT_EQ("oem1.inf", Add(second));
  // Adding the same package again answers its existing name and does not take a new number.
  EXPECT_EQ("oem0.inf", Add(first));
  // The INF text is identical, but a different catalog content makes it a different package.
  EXPECT_EQ("oem2.inf", Add(sameInfOtherCatalog));
  // Each catalog is stored under its INF's number with the .cat extension.
  EXPECT_EQ((std::vector<std::string>{"oem0.cat", "oem0.inf", "oem1.cat", "oem1.inf", "oem2.cat", "oem2.inf"}),
            StoreFiles());
  EXPECT_EQ(kytest::ReadFile(first), kytest::ReadFile(store_ / "oem0.inf"));
  EXPECT_EQ("another catalog", kytest::ReadFile(store_ / "oem2.cat"));

  // A freed number is taken again; the others stay found.
  fs::remove(store_ / "oem0.inf");
  fs::remove(store_ / "oem0.cat");
  EXPECT_EQ("oem1.inf", Add(second));
  // second is still found as oem1, and first, added anew, takes the freed number 0 rather than 3.
  EXPECT_EQ("oem0.inf", Add(first));
}

TEST_F(DriverStoreTest, InstallersAtOnceGetOneNameEach) {
  std::vector<std::string> infs;
  // The trailing comment number makes every INF text distinct, so there are eight packages, not
  // one.
  for (int i = 0; i < 8; ++i)
    infs.push_back(Package("p" + std::to_string(i), kVersion + "CatalogFile=pkg.cat\r\n; " + std::to_string(i)));
  std::vector<std::string> names(infs.size());
  std::vector<std::thread> threads;
  for (size_t i = 0; i < infs.size(); ++i) threads.emplace_back([&, i] { names[i] = Add(infs[i]); });
  for (auto& thread : threads) thread.join();
  std::sort(names.begin(), names.end());
  // Once sorted, any duplicate would be adjacent; none may exist.
  EXPECT_EQ(names.end(), std::adjacent_find(names.begin(), names.end()));
  // Eight packages, each with an INF and a catalog.
  EXPECT_EQ(16u, StoreFiles().size());
}

TEST_F(DriverStoreTest, AStoreThatCannotBeWrittenOrIsNotSetRefuses) {
  const std::string inf = Package("pkg", kVersion + "CatalogFile=pkg.cat\r\n");
  temp_.Write("a file", "x");
  {
    kytest::ScopedEnv fileAsStore("KYVERO_DRIVER_STORE", (temp_ / "a file").c_str());
    // A store path that names a regular file is refused with ERROR_DIRECTORY.
    EXPECT_EQ("error " + std::to_string(ERROR_DIRECTORY), Add(inf));
  }
  {
    kytest::ScopedEnv below("KYVERO_DRIVER_STORE", (temp_ / "a file" / "store").c_str());
    // A store below a file cannot be created; any error code is accepted.
    EXPECT_NE(std::string::npos, Add(inf).find("error"));
  }
  {
    kytest::ScopedEnv unset("KYVERO_DRIVER_STORE", nullptr);
    // With the variable unset there is no store at all.
    EXPECT_EQ("error " + std::to_string(ERROR_PATH_NOT_FOUND), Add(inf));
  }
  // No refusal created the fixture's store directory.
  EXPECT_FALSE(fs::exists(store_));
}

TEST_F(DriverStoreTest, AnswersTheNeededSizeForAShortBuffer) {
  const std::wstring inf = platform::WideFromNarrow(Package("pkg", kVersion + "CatalogFile=pkg.cat\r\n"));
  DWORD required = 0;
  WCHAR small[4];
  // The four characters cannot hold the path, yet required is still filled, and a null component
  // pointer is allowed.
  EXPECT_FALSE(SetupCopyOEMInfW(inf.c_str(), nullptr, SPOST_PATH, 0, small, 4, &required, nullptr));
  EXPECT_EQ(ERROR_INSUFFICIENT_BUFFER, GetLastError());
  EXPECT_EQ(platform::WideFromNarrow((store_ / "oem0.inf").string()).size() + 1, required);
  // Without a buffer only the size is answered.
  required = 0;
  EXPECT_TRUE(SetupCopyOEMInfW(inf.c_str(), nullptr, SPOST_NONE, 0, nullptr, 0, &required, nullptr));
  EXPECT_EQ(platform::WideFromNarrow((store_ / "oem0.inf").string()).size() + 1, required);
  // Flag 0x8 is refused with ERROR_INVALID_FLAGS.
  EXPECT_FALSE(SetupCopyOEMInfW(inf.c_str(), nullptr, SPOST_PATH, 0x8, nullptr, 0, nullptr, nullptr));
  EXPECT_EQ(ERROR_INVALID_FLAGS, GetLastError());
}

}  // namespace
