/*
 * Checks computeFocusScore with algorithm 0, 1 and 2 (the Tenengrad, Laplacian and Brenner
 * columns) against values worked out by hand, on small grey images built from rows of bytes.
 * scores_data supplies each image with its three expected scores, and scores fetches them, scores
 * the image three ways and compares within a relative tolerance. Two further tests check that a
 * hard step outscores a soft ramp under every algorithm and that a null image scores zero.
 */
#include "camera/media/focus_measure.h"

#include <QGuiApplication>
#include <QImage>
#include <QtTest>

#include <cmath>
#include <vector>

#include "viewer/support/viewer_test_main.h"

namespace {

using Rows = std::vector<std::vector<uchar>>;

// A grey image of the rows; the padding bytes at the row ends are set to 255
// so that reading them would change the score.
QImage greyImage(const Rows& rows) {
  const int height = static_cast<int>(rows.size());
  // Width comes from the first row, so the rows must be non-empty and all of that width.
  const int width = static_cast<int>(rows[0].size());
  QImage image(width, height, QImage::Format_Grayscale8);
  for (int r = 0; r < height; ++r) {
    uchar* line = image.scanLine(r);
    // The whole line, padding included, is filled with 255 first, and the copy then overwrites
    // only the first width bytes.
    std::fill(line, line + image.bytesPerLine(), uchar(255));
    std::copy(rows[r].begin(), rows[r].end(), line);
  }
  return image;
}

Rows uniform(int size, uchar value) { return Rows(size, std::vector<uchar>(size, value)); }

}  // namespace

// Registers Rows with the meta-type system so that addColumn<Rows> and QFETCH can carry it.
Q_DECLARE_METATYPE(Rows)

class FocusMeasureTest : public QObject {
  Q_OBJECT

 private slots:
  void scores_data() {
    QTest::addColumn<Rows>("rows");
    QTest::addColumn<double>("tenengrad");
    QTest::addColumn<double>("laplacian");
    QTest::addColumn<double>("brenner");
    // Worked out by hand from the three definitions; the zero border makes
    // the edge pixels of a bright region respond.
    QTest::newRow("flat bright") << uniform(4, 200) << (4 * 600 * std::sqrt(2.0) + 8 * 800) / 36
                                 << 18765.432098765432 << 0.0;
    QTest::newRow("flat black") << uniform(4, 0) << 0.0 << 0.0 << 0.0;
    // Brenner: in each of the 4 rows both column pairs two apart rise from 0 to 255, giving
    // 4·2·255²/16 over the 16 pixels; the falling step's 0 shows that only rises count.
    QTest::newRow("rising step") << Rows(4, {0, 0, 255, 255}) << 335.0070863207651 << 40138.88888888887
                                 << 4 * 2 * 255.0 * 255.0 / 16;
    QTest::newRow("falling step") << Rows(4, {255, 255, 0, 0}) << 335.0070863207651 << 40138.88888888887 << 0.0;
    // A single bright pixel still has a Laplacian response from the zero border around it, while
    // Tenengrad and Brenner give 0.
    QTest::newRow("1x1") << Rows{{255}} << 0.0 << 128.0 * 255 * 255 / 81 << 0.0;
    // Width 5: each row is padded to 8 bytes in the image.
    QTest::newRow("vertical ramp, width 5")
        << Rows{{0, 0, 0, 0, 0}, {10, 10, 10, 10, 10}, {20, 20, 20, 20, 20}, {30, 30, 30, 30, 30}, {40, 40, 40, 40, 40}}
        << 44.08263611414163 << 484.381507705123 << 3 * 5 * 400.0 / 25;
  }

  void scores() {
    QFETCH(Rows, rows);
    QFETCH(double, tenengrad);
    QFETCH(double, laplacian);
    QFETCH(double, brenner);
    const QImage image = greyImage(rows);
    // The tolerance is relative, 1e-4 times (1 + expected), so an expected 0 allows an absolute
    // error of 1e-4.
    auto near = [](double actual, double expected) { return std::abs(actual - expected) <= 1e-4 * (1 + expected); };
    const double t = computeFocusScore(image, 0);
    const double l = computeFocusScore(image, 1);
    const double b = computeFocusScore(image, 2);
    // On failure the message shows the actual score to 12 significant digits.
    QVERIFY2(near(t, tenengrad), qPrintable(QString::number(t, 'g', 12)));
    QVERIFY2(near(l, laplacian), qPrintable(QString::number(l, 'g', 12)));
    QVERIFY2(near(b, brenner), qPrintable(QString::number(b, 'g', 12)));
    // Any other algorithm value scores as Tenengrad.
    QCOMPARE(computeFocusScore(image, 7), t);
    QCOMPARE(computeFocusScore(image, -1), t);
  }

  void sharperRegionScoresHigher() {
    const QImage soft = greyImage(Rows{{0, 0, 0, 0, 0, 0},
                                       {0, 0, 0, 0, 0, 0},
                                       {0, 40, 80, 120, 160, 200},
                                       {0, 40, 80, 120, 160, 200},
                                       {0, 0, 0, 0, 0, 0},
                                       {0, 0, 0, 0, 0, 0}});
    const QImage sharp = greyImage(Rows{{0, 0, 0, 0, 0, 0},
                                        {0, 0, 0, 0, 0, 0},
                                        {0, 0, 0, 200, 200, 200},
                                        {0, 0, 0, 200, 200, 200},
                                        {0, 0, 0, 0, 0, 0},
                                        {0, 0, 0, 0, 0, 0}});
    // The soft image climbs in steps of 40 across its bright rows while the sharp one jumps from 0
    // to 200 once; each algorithm must rank the sharp one higher.
    for (int algorithm : {0, 1, 2})
      QVERIFY2(computeFocusScore(sharp, algorithm) > computeFocusScore(soft, algorithm),
               qPrintable(QString::number(algorithm)));
  }

  // A null QImage has no pixels and must give exactly 0.0.
  void emptyImageScoresZero() { QCOMPARE(computeFocusScore(QImage(), 0), 0.0); }
};

KYVERO_VIEWER_TEST_MAIN(FocusMeasureTest, QGuiApplication, "offscreen")

#include "focus_measure_test.moc"
