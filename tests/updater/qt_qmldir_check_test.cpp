// Qt's own module descriptions, read where Qt installed them, pass the
// archive check: they prefer only Qt's resource folders and name no script,
// so an update may carry them. Here, not beside the other rows of the check:
// its Windows suite has no Qt.
#include <gtest/gtest.h>

#include <QLibraryInfo>
#include <fstream>
#include <iterator>

#include "core/archive_entry_check.h"

namespace {

TEST(ArchiveEntryCheck, QtsOwnQmldirFilesAreAccepted) {
  const std::string qml = QLibraryInfo::path(QLibraryInfo::QmlImportsPath).toStdString();
  for (const char* module : {"/QtQuick/qmldir", "/QtQuick/Window/qmldir", "/QtQml/qmldir"}) {
    std::ifstream in(qml + module, std::ios::binary);
    const std::string content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_NE(std::string::npos, content.find("prefer :/qt-project.org/imports/")) << qml << module;
    EXPECT_EQ("", CheckQmldir(content)) << qml << module;
  }
}

}  // namespace
