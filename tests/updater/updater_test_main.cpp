// The updater's tests run with an application object for the worker's paths and signals.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <cstdlib>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  QCoreApplication::setOrganizationName(QStringLiteral("Quorlane"));
  QCoreApplication::setApplicationName(QStringLiteral("KyveroViewer"));
  // Only the fixtures' test root is trusted.
  setenv("KYVERO_TRUSTED_ROOTS", KYVERO_UPDATE_FIXTURES "/root.pem", 1);
  QCoreApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
