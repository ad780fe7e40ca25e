// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QAction>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <clocale>
#include <cmath>
#include <cstdio>

#include "ui/about_dialog.h"
#include "ui/graph_math.h"
#include "ui/graph_window.h"
#include "ui/ids.h"
#include "ui/channel_count_dialog.h"
#include "ui_test_support.h"

namespace kelvaro {
namespace {

using test::ById;
using test::Rig;
using namespace ui;

TEST(GraphMath, TheWorkedNumbers) {
  // bottom 90, top 15: h = 75; level 128 is drawn at y = 52.
  DmxLevels levels{};
  // A level becomes a fraction of 255: 128 / 255 = 0.50196. The extremes and the status line work
  // in percent, so the same slot shows up as 50.196 further down.
  levels[0] = 128;
  Samples samples{};
  ConvertSamples(levels, samples);
  EXPECT_FLOAT_EQ(samples[0], 0.50196081f);
  const GraphRect rect{0, 15, 1024, 90};
  const auto points = TracePoints(rect, samples, 2, 1.0f);
  // The trace has a lead-in point on the bottom before the samples, so sample i is points[i + 1],
  // at x = i * scale + 4. Sample 0 lies at y = 90 - 0.50196 * 75 = 52.35, held as 52.
  EXPECT_EQ(points[0], (GraphPoint{3, 90}));
  EXPECT_EQ(points[1], (GraphPoint{4, 52}));
  EXPECT_EQ(points[2], (GraphPoint{6, 90}));
  EXPECT_EQ(points[512], (GraphPoint{511 * 2 + 4, 90}));
  float frameMin = 0, frameMax = 0;
  FrameExtremes(samples, frameMin, frameMax);
  EXPECT_EQ(frameMin, 0.0f);
  EXPECT_EQ(frameMax, 50.196083f);
  // A pointer at y = 52: mouseHeight 38, readout 50.666668, Value = 129.
  const float readout = MouseReadout(static_cast<float>(90 - 52), 75, 1.0f);
  // 38 * 100 / 75 = 50.67 percent, and 50.67 * 255 / 100 = 129.2 is worded as 129. The row drawn
  // for level 128 reads back as 129 because y is a whole pixel: drawing and readout are not exact
  // inverses.
  EXPECT_EQ(readout, 50.666668f);
  // The figures in brackets are the running extremes, passed second and fourth. Value and channel
  // are padded to three places.
  EXPECT_EQ(OutputStatus(frameMin, 0.0f, frameMax, 100.0f, readout, 7),
            " Min=0.0 (0.0), Max=50.2 (100.0). Mouse: Value = 129, Channel =   7");
  EXPECT_EQ(PausedStatus(0.0f, 0.0f, frameMax, 100.0f, readout), " Min=0.0 (0.0), Max=50.2 (100.0). Mouse=50.7");
  EXPECT_EQ(OutputStatus(0, 0, 0, 0, 100.0f, 0), " Min=0.0 (0.0), Max=0.0 (0.0). Mouse: Value = 255, Channel =   0");
}

TEST(GraphMath, FlatFramesAtEachZoomAndTheGrid) {
  Samples zeros{}, full{};
  DmxLevels all{};
  all.fill(255);
  ConvertSamples(all, full);
  const GraphRect rect{0, 15, 1036, 100};  // h = 85
  for (int scale : {1, 2, 4}) {
    const auto flat = TracePoints(rect, zeros, scale, 1.0f);
    EXPECT_EQ(flat[512], (GraphPoint{511 * scale + 4, 100}));
    const auto top = TracePoints(rect, full, scale, 1.0f);
    // The scale stretches x and the zoom stretches y, so full level meets the top edge at each
    // scale: 100 - 1.0 * 85 = 15.
    EXPECT_EQ(top[300].y, 15);
    const auto above = TracePoints(rect, full, scale, 2.0f);
    EXPECT_EQ(above[300].y, 100 - 2 * 85);  // drawn above the rectangle, not clipped
  }
  float lo = 0, hi = 0;
  FrameExtremes(full, lo, hi);
  EXPECT_EQ(lo, 100.0f);
  EXPECT_EQ(hi, 100.0f);
  FrameExtremes(zeros, lo, hi);
  EXPECT_EQ(lo, 0.0f);
  EXPECT_EQ(hi, 0.0f);

  // Lines start at x = 2 and step by 24 while they stay left of the right edge: 74 is kept for an
  // edge at 75, and an edge at 2 drops even the first line.
  EXPECT_EQ(GridLines({0, 15, 75, 90}), (std::vector<int>{2, 26, 50, 74}));
  EXPECT_TRUE(GridLines({0, 15, 2, 90}).empty());
  // At scale 2 grid line k passes through the point of sample 12k - 1.
  const auto points = TracePoints(rect, zeros, 2, 1.0f);
  const auto grid = GridLines(rect);
  for (int k = 1; k < 5; ++k) EXPECT_EQ(grid[k], points[12 * k - 1 + 1].x);
  // These four results fit x / scale - 2 in whole numbers: 3 / 2 - 2 = -1 and 9 / 4 - 2 = 0. The
  // answer is not bounded to the slots: it goes negative at the left, and 512 is one past the last
  // slot.
  EXPECT_EQ(MouseChannel(0, 2), -2);
  EXPECT_EQ(MouseChannel(3, 2), -1);
  EXPECT_EQ(MouseChannel(514, 1), 512);
  EXPECT_EQ(MouseChannel(9, 4), 0);
}

TEST(GraphMath, ExtremeZoomNeverFails) {
  float zoom = 1.0f;
  // 2 to the power 127 still fits a float; the 128th doubling overflows to infinity.
  for (int i = 0; i < 128; ++i) zoom *= 2.0f;
  ASSERT_TRUE(std::isinf(zoom));
  Samples samples{};
  samples[1] = 0.5f;
  const auto points = TracePoints({0, 15, 600, 90}, samples, 1, zoom);
  EXPECT_EQ(points[1].y, 90);       // 0 * inf has no value: on the bottom
  // Converting an infinite float to int is undefined in C++, so the limit has to come before the
  // conversion.
  EXPECT_LT(points[2].y, -100000);  // clamped far above
  EXPECT_EQ(MouseReadout(10.0f, 75, zoom), 0.0f);
  // With no height the readout divides by zero: 10 / 0 gives inf and 0 / 0 gives nan. Both must
  // pass through the status texts without failing.
  EXPECT_TRUE(std::isinf(MouseReadout(10.0f, 0, 1.0f)));
  EXPECT_NE(OutputStatus(0, 0, 0, 0, MouseReadout(10.0f, 0, 1.0f), 0).find("inf"), std::string::npos);
  EXPECT_NE(PausedStatus(0, 0, 0, 0, MouseReadout(0.0f, 0, 1.0f)).find("nan"), std::string::npos);
  float z = 1.0f;
  // Doubling and halving are exact in binary floating point, so equal steps in and out land on
  // exactly 1 and leave no drift.
  z = z * 2.0f;
  z = z * 0.5f;
  EXPECT_EQ(z, 1.0f);
}

TEST(GraphWindow, OpensOnceHidesAndComesBackWithItsState) {
  Rig rig;
  rig.Start();
  QAction* command = rig.window->Command(ids::CmdReceivedGraph);
  command->trigger();
  GraphWindow* graph = rig.window->graph();
  ASSERT_NE(graph, nullptr);
  EXPECT_TRUE(graph->isVisible());
  EXPECT_TRUE(command->isChecked());
  EXPECT_EQ(graph->windowTitle(), "DMX512 Output");
  EXPECT_EQ(graph->scale, 2);
  EXPECT_EQ(graph->mode, OutputMode);
  // The width is 512 * scale + 12: 1036 at scale 2, 2060 at 4 and 524 at 1. The height is 180 at
  // scale 4 and 140 at the other two.
  EXPECT_EQ(graph->WantedOuterSize(), QSize(1036, 140));
  // The addresses are compared, not the contents: the graph reads the window's own frame levels,
  // so it needs no copy to be kept up to date.
  EXPECT_EQ(&graph->levelSource(), &rig.window->frames().frameLevels);

  ASSERT_TRUE(rig.Frame({{0, 128}, {5, 255}}));
  // Level 255 is 100 percent, so this value shows that the frame has been measured; the checks
  // below depend on that.
  ASSERT_TRUE(test::WaitFor([&] { return graph->runMax == 100.0f; }));
  EXPECT_EQ(graph->frameMin, 0.0f);
  EXPECT_EQ(graph->runMin, 0.0f);
  const QString status = ById<QLabel>(graph, ids::GraphStatusLine)->text();
  EXPECT_TRUE(status.startsWith(" Min=0.0 (0.0), Max=100.0 (100.0). Mouse: Value = ")) << status.toStdString();

  // Sizes, zoom and the pause.
  graph->findChild<QAction*>(QString::number(ids::CmdGraphX4))->trigger();
  EXPECT_EQ(graph->WantedOuterSize(), QSize(2060, 180));
  graph->findChild<QAction*>(QString::number(ids::CmdGraphX1))->trigger();
  EXPECT_EQ(graph->WantedOuterSize(), QSize(524, 140));
  graph->findChild<QAction*>(QString::number(ids::CmdGraphZoomIn))->trigger();
  EXPECT_EQ(graph->zoom, 2.0f);
  graph->findChild<QAction*>(QString::number(ids::CmdGraphStop))->trigger();
  EXPECT_EQ(graph->mode, PausedMode);
  graph->findChild<QAction*>(QString::number(ids::CmdGraphX2))->trigger();
  EXPECT_EQ(graph->scale, 2);
  EXPECT_EQ(graph->WantedOuterSize(), QSize(524, 140));  // no resize while paused
  // Frames while paused leave the running extremes alone; the status line is short.
  ASSERT_TRUE(rig.Frame({{0, 0}, {5, 10}}));
  // Nothing should happen here, so there is no condition to wait for and a fixed time has to pass.
  // Had the paused frame been measured, its highest level of 10 would have made frameMax about
  // 3.9.
  test::Spin(std::chrono::milliseconds(100));
  EXPECT_EQ(graph->frameMax, 100.0f);
  EXPECT_TRUE(ById<QLabel>(graph, ids::GraphStatusLine)->text().contains(". Mouse="));
  graph->findChild<QAction*>(QString::number(ids::CmdGraphStop))->trigger();
  EXPECT_EQ(graph->mode, OutputMode);

  // Escape hides the window and unchecks the command; the same window comes back.
  QTest::keyClick(graph, Qt::Key_Escape);
  EXPECT_FALSE(graph->isVisible());
  EXPECT_FALSE(command->isChecked());
  ASSERT_TRUE(rig.Frame({{0, 0}, {5, 20}}));
  test::Spin(std::chrono::milliseconds(100));
  // Taken before the window is shown again, since showing it may draw and measure the new frame.
  // Level 20 would read about 7.8.
  const float hiddenMax = graph->frameMax;
  command->trigger();
  EXPECT_EQ(rig.window->graph(), graph);
  EXPECT_TRUE(graph->isVisible());
  EXPECT_TRUE(command->isChecked());
  EXPECT_EQ(graph->zoom, 2.0f);
  EXPECT_EQ(graph->scale, 2);
  EXPECT_EQ(hiddenMax, 100.0f);  // nothing was drawn while hidden
  // Exit hides as Cancel does.
  graph->findChild<QAction*>(QString::number(ids::CmdGraphExit))->trigger();
  EXPECT_FALSE(graph->isVisible());
  EXPECT_FALSE(command->isChecked());
}

TEST(GraphWindow, EnterClosesItAndASizeSetByHandStays) {
  Rig rig;
  rig.Start();
  QAction* command = rig.window->Command(ids::CmdReceivedGraph);
  command->trigger();
  GraphWindow* graph = rig.window->graph();
  test::Spin(std::chrono::milliseconds(100));
  // Return is the main key and Enter, used below, the one on the keypad. Qt gives them separate
  // codes, so both are tried.
  QTest::keyClick(graph, Qt::Key_Return);
  EXPECT_FALSE(graph->isVisible());
  EXPECT_FALSE(command->isChecked());

  command->trigger();
  test::Spin(std::chrono::milliseconds(100));
  graph->resize(700, 300);  // as a drag on the frame does
  QTest::keyClick(graph, Qt::Key_Enter);
  EXPECT_FALSE(graph->isVisible());
  command->trigger();
  test::Spin(std::chrono::milliseconds(200));  // past the size adjustment after showing
  // 700 by 300 differs from the wanted 1036 by 140 in both directions, so a size applied again on
  // showing would be noticed.
  EXPECT_EQ(graph->size(), QSize(700, 300));
}

TEST(GraphWindow, ReadoutUsesAPointUnderEveryLocale) {
  // The test script makes de_DE.UTF-8, whose decimal separator is ",".
  const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
  // A null result leaves the locale as it was, so stopping here leaves nothing to restore.
  ASSERT_NE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr) << "locale de_DE.UTF-8 missing: run scripts/test.sh";
  char probe[16];
  std::snprintf(probe, sizeof probe, "%.1f", 0.5);
  EXPECT_STREQ(probe, "0,5");  // the locale really is in force
  // A readout of 10 percent is 25.5 of 255 and is worded as 26: the value is rounded, not cut off.
  EXPECT_EQ(OutputStatus(0.0f, 0.0f, 50.2f, 50.2f, 10.0f, 3),
            " Min=0.0 (0.0), Max=50.2 (50.2). Mouse: Value =  26, Channel =   3");
  EXPECT_EQ(PausedStatus(1.5f, 1.5f, 50.2f, 60.0f, 12.5f), " Min=1.5 (1.5), Max=50.2 (60.0). Mouse=12.5");
  // The locale belongs to the whole process, so later tests would inherit it. The old name was
  // copied to a string because a later setlocale call may overwrite the text it returned.
  std::setlocale(LC_NUMERIC, previous.c_str());
}

TEST(GraphWindow, MouseChannelBelowZeroIsShownAndStoredAsZero) {
  Rig rig;
  rig.Start();
  rig.window->OnReceivedGraph();
  GraphWindow* graph = rig.window->graph();
  QTest::mouseMove(graph->canvas(), QPoint(1, 50));
  graph->OnMouseMove(1, 50);
  // 1 / 2 - 2 = -2 at scale 2. The move stores the raw channel, and it is the next Tick that
  // raises it to 0 and words it.
  EXPECT_EQ(graph->mouseChannel, -2);
  graph->Tick();
  EXPECT_EQ(graph->mouseChannel, 0);
  EXPECT_TRUE(ById<QLabel>(graph, ids::GraphStatusLine)->text().endsWith("Channel =   0"));
}

TEST(GraphWindow, RenderedPixels) {
  Rig rig;
  rig.Start();
  rig.window->OnReceivedGraph();
  GraphWindow* graph = rig.window->graph();
  graph->canvas()->resize(1030, 100);
  ASSERT_TRUE(rig.Frame({{10, 255}}));
  // One row taller than the client area: the bottom edge (where level 0 lies) is just outside it.
  QImage image(graph->canvas()->size() + QSize(0, 1), QImage::Format_RGB32);
  // A QImage made from a size starts with undefined pixels, so the white check below needs this
  // fill.
  image.fill(Qt::white);
  {
    // The block ends the painter before the pixels are read.
    QPainter painter(&image);
    graph->DrawOutput(&painter);
  }
  const int bottom = graph->drawRect.bottom, top = graph->drawRect.top;
  // A grid line at x = 26, the trace along the bottom and up to the top at slot 10.
  EXPECT_EQ(image.pixelColor(26, (top + bottom) / 2), QColor(180, 200, 220));
  // x = 101 lies between the grid lines at 98 and 122, one row above the trace, so neither may
  // colour it. At x = 26 above, the trace falling from slot 10 to slot 11 has not yet reached the
  // grid line at half height.
  EXPECT_EQ(image.pixelColor(101, bottom - 1), QColor(Qt::white));
  EXPECT_EQ(image.pixelColor(10 * 2 + 4, top), QColor(0, 0, 0));
  EXPECT_EQ(image.pixelColor(200, bottom), QColor(0, 0, 0));
}

TEST(ReceivingChannels, ValuesTypedAndPasted) {
  // Numbers follow the C prefixes: a leading 0 means octal, so "010" is 8 and "0512" is 5 * 64 + 8
  // + 2 = 330, while "08" stops at the 8 and leaves 0. 0x means hexadecimal, and text after the
  // digits is ignored.
  const struct {
    const char* text;
    bool pasted;
    int stored;  // 0: refused
  } cases[] = {{"512", false, 512}, {"513", false, 0},  {"0", false, 0},   {"", false, 0},
               {"010", false, 8},   {"08", false, 0},   {"0512", false, 330},
               {"0x1F", true, 31},  {"24abc", true, 24}, {" 7", true, 7},   {"-5", true, 0}};
  for (const auto& c : cases) {
    // A refused entry must leave this value alone. For "24abc" the stored number equals it, so
    // there the accepted result and the absence of a box tell the cases apart.
    std::int32_t value = 24;
    test::ModalScript script;
    ChannelCountDialog dialog(&value, nullptr);
    auto* edit = ById<QLineEdit>(&dialog, ids::MaxChannelsEdit);
    EXPECT_EQ(edit->text(), "24");
    // Set before exec(), which blocks in its own event loop until the dialog closes.
    script.OnDialog([&](QDialog* d) {
      edit->selectAll();
      if (c.pasted) {
        edit->insert(c.text);  // as a paste does
      } else {
        // Typing an empty text sends no key, so without this the "" case would still hold 24.
        edit->del();
        QTest::keyClicks(edit, c.text);
      }
      ById<QPushButton>(d, ids::Ok)->click();
      // If the dialog is still up after OK, exec() would never return without this.
      if (d->isVisible()) d->reject();
    });
    const int result = dialog.exec();
    if (c.stored) {
      EXPECT_EQ(result, QDialog::Accepted) << c.text;
      EXPECT_EQ(value, c.stored) << c.text;
      EXPECT_TRUE(script.boxes().empty());
    } else {
      EXPECT_EQ(result, QDialog::Rejected) << c.text;
      EXPECT_EQ(value, 24) << c.text;
      EXPECT_EQ(script.Texts(), std::vector<QString>{"DMX channel range is from 1 to 512!"}) << c.text;
    }
  }
  // Typing is limited to digits.
  std::int32_t value = 24;
  ChannelCountDialog dialog(&value, nullptr);
  auto* edit = ById<QLineEdit>(&dialog, ids::MaxChannelsEdit);
  edit->clear();
  // The limit acts on keys, not on the text as a whole: insert() above gets "0x1F" and "-5" into
  // the same field.
  QTest::keyClicks(edit, "1x-a2");
  EXPECT_EQ(edit->text(), "12");
}

TEST(ReceivingChannels, OkClearsTheLevelsEvenWhenUnchanged) {
  Rig rig;
  rig.Start();
  ASSERT_TRUE(rig.Frame({{3, 77}}));
  // The same frame twice, so that the second marks no slot as changed.
  for (int f = 0; f < 2; ++f) rig.line->SendFrame(0, std::vector<std::uint8_t>{0, 0, 0, 77, 0, 0, 0, 0, 0, 0, 0, 0,
                                                                               0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  ASSERT_TRUE(test::WaitFor([&] { return rig.line->Idle(); }, std::chrono::seconds(3)));
  ASSERT_EQ(rig.receiver->Levels()[3], 77);
  // The answer is queued first because the trigger below runs the modal dialog.
  rig.script.OnDialog([](QDialog* d) { ById<QPushButton>(d, ids::Ok)->click(); });
  rig.window->Command(ids::CmdSetMaxChannels)->trigger();
  EXPECT_EQ(rig.receiver->Channels(), 24);
  // The reception thread clears them before its next compare: a frame that
  // looks like the last one moved one slot later is then new, not dropped.
  rig.line->SendFrame(0, std::vector<std::uint8_t>{0, 0, 0, 0, 77, 0, 0, 0, 0, 0, 0, 0,
                                                   0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  ASSERT_TRUE(test::WaitFor([&] { return rig.line->Idle(); }, std::chrono::seconds(3)));
  EXPECT_EQ(rig.receiver->Levels()[3], 0);
  EXPECT_EQ(rig.receiver->Levels()[4], 77);
  // Cancel changes nothing.
  rig.script.OnDialog([](QDialog* d) {
    // 100 is within the range, so it is the cancelling that keeps 24, not a refusal.
    ById<QLineEdit>(d, ids::MaxChannelsEdit)->setText("100");
    d->reject();
  });
  rig.window->Command(ids::CmdSetMaxChannels)->trigger();
  EXPECT_EQ(rig.receiver->Channels(), 24);
}

TEST(AboutBox, ShowsThePictureAndTheNameAndClosesWithOkEnterEscape) {
  const QImage picture = AboutPicture();
  EXPECT_EQ(picture.size(), QSize(160, 80));
  EXPECT_EQ(picture.format(), QImage::Format_RGB888);
  for (int way = 0; way < 3; ++way) {
    Rig rig;
    rig.Start();
    // The checks inside the handler would be skipped silently if no dialog opened; this flag makes
    // that a failure.
    bool sawName = false;
    rig.script.OnDialog([&](QDialog* d) {
      EXPECT_EQ(d->windowTitle(), "About");
      sawName = d->findChild<QLabel*>("productName")->text() == "Kelvaro 1.2";
      // The licence line, whole and above the OK button.
      auto* licence = d->findChild<QLabel*>("licence");
      EXPECT_EQ(licence->text(), "Free software under the GNU General Public License, version 3 or later. It comes "
                                 "with no warranty.");
      EXPECT_TRUE(licence->isVisible());
      // A wrapped label can be laid out shorter than its text needs and lose its last line, so its
      // height is compared with what the text takes at this width.
      EXPECT_GE(licence->geometry().height(), licence->heightForWidth(licence->width()));
      EXPECT_LE(licence->geometry().top() + licence->heightForWidth(licence->width()),
                ById<QPushButton>(d, ids::Ok)->geometry().top());
      if (way == 0) ById<QPushButton>(d, ids::Ok)->click();
      if (way == 1) QTest::keyClick(d, Qt::Key_Return);
      if (way == 2) QTest::keyClick(d, Qt::Key_Escape);
    });
    rig.window->Command(ids::CmdAbout)->trigger();
    EXPECT_TRUE(sawName);
  }
}

}  // namespace
}  // namespace kelvaro
