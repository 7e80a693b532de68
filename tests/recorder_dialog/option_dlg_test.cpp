// The silent recorder's parameters dialog against a real engine (which reads
// the X screen) and the real compressor catalogue.
#include <QApplication>
#include <QComboBox>
#include <QStyleOptionComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

#include "platform/qt/message_box.h"
#include "recorder/compressor_combo.h"
#include "recorder/option_dlg.h"
#include "recorder/screen_cam_ns.h"

namespace {

using quillo::TOptionDlg;
using quillo::TScreenCamNS;

QString Description(const plat::ICINFO& info) {
  const char16_t* d = info.szDescription;
  qsizetype n = 0;
  while (n < 128 && d[n]) ++n;
  return QString::fromUtf16(d, n);
}

class OptionDlgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::SetMessageBoxPresenter([this](const plat::MessageBoxRequest& r) {
      boxes.push_back(r);
      return plat::IDOK;
    });
  }
  void TearDown() override { plat::SetMessageBoxPresenter(nullptr); }

  // Runs `inside` inside the dialog's modal loop (Execute), once it shows.
  void WhenShown(std::function<void()> inside) {
    QTimer::singleShot(0, &dlg, [this, inside] {
      if (dlg.isVisible()) inside();
      if (dlg.isVisible()) {
        ADD_FAILURE() << "the dialog was left open";
        dlg.done(0);
      }
    });
  }

  // Closes the next modal window that opens on top of the dialog and tells
  // what it was (class name, parent, text of a message box).
  struct Popup {
    QString className;
    QWidget* parent = nullptr;
    QString text;
  };
  void CloseNextPopup(Popup& seen, int triesLeft = 100) {
    QTimer::singleShot(50, &dlg, [this, &seen, triesLeft] {
      QWidget* w = QApplication::activeModalWidget();
      if (!w || w == &dlg) {
        if (triesLeft > 0) CloseNextPopup(seen, triesLeft - 1);
        return;
      }
      seen.className = w->metaObject()->className();
      seen.parent = w->parentWidget();
      if (auto* box = qobject_cast<QMessageBox*>(w)) seen.text = box->text();
      if (auto* d = qobject_cast<QDialog*>(w)) d->reject();
    });
  }

  void SetEngine(int ms, int rate, int quality, int keyFrames, int index) {
    cam.MsPerFrame = ms;
    cam.PlaybackRate = rate;
    cam.CompressQuality = quality;
    cam.KeyFrameInterval = keyFrames;
    cam.CompressorIndex = index;
  }
  void ExpectEngine(int ms, int rate, int quality, int keyFrames, int index) {
    EXPECT_EQ(cam.MsPerFrame, ms);
    EXPECT_EQ(cam.PlaybackRate, rate);
    EXPECT_EQ(cam.CompressQuality, quality);
    EXPECT_EQ(cam.KeyFrameInterval, keyFrames);
    EXPECT_EQ(cam.CompressorIndex, index);
  }

  QWidget owner;
  TScreenCamNS cam{&owner};
  TOptionDlg dlg{&cam, &owner};
  std::vector<plat::MessageBoxRequest> boxes;
};

// Engine values -> track bar positions (and labels) -> values written back.
TEST_F(OptionDlgTest, PositionsAndWriteBackTable) {
  struct Row {
    int ms, rate, quality;          // in the engine before
    int recordPos, playPos, qualPos;
    int msBack, rateBack, qualBack;  // in the engine after OK
  };
  const Row rows[] = {
      {100, 10, 6550, 419, 183, 66, 100, 10, 6600},      // the engine's defaults
      {1, 1, 0, 1, 1, 0, 1, 1, 0},                        // left ends
      {60000, 50, 10000, 1000, 999, 100, 60000, 50, 10000},  // right ends
      {244, 25, 5000, 500, 489, 50, 244, 25, 5000},       // middle of the log scale
      {1000, 30, 250, 628, 591, 2, 997, 30, 200},         // coarse scale; 2.5 rounds to 2
      {2, 2, 150, 64, 20, 2, 2, 2, 200},                  // 1.5 rounds to 2
      {0, 0, -5, 1, 1, 0, 1, 1, 0},                       // below the scales
      {120000, 100, 20000, 1000, 1000, 100, 60000, 50, 10000},  // above the scales
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "ms " << r.ms << " rate " << r.rate << " quality "
                                    << r.quality);
    SetEngine(r.ms, r.rate, r.quality, 5, -1);
    dlg.LoadFromEngine();
    EXPECT_EQ(dlg.TrackBarRecord->value(), r.recordPos);
    EXPECT_EQ(dlg.TrackBarPlayback->value(), r.playPos);
    EXPECT_EQ(dlg.TrackBarQuality->value(), r.qualPos);
    EXPECT_EQ(dlg.labelmspFrecord->text(), QString("%1 ms").arg(r.msBack));
    EXPECT_EQ(dlg.labelFPSPlayback->text(), QString("%1 fps").arg(r.rateBack));
    EXPECT_EQ(dlg.LabelQuality->text(), QString::number(r.qualPos));
    ASSERT_TRUE(dlg.WriteToEngine());
    EXPECT_EQ(cam.MsPerFrame, r.msBack);
    EXPECT_EQ(cam.PlaybackRate, r.rateBack);
    EXPECT_EQ(cam.CompressQuality, r.qualBack);
  }
}

TEST_F(OptionDlgTest, KeyFramesTextBothWays) {
  for (int k : {5, 0, -3, 1000000}) {
    cam.KeyFrameInterval = k;
    dlg.LoadFromEngine();
    EXPECT_EQ(dlg.EditKeyFrames->text(), QString::number(k));
  }
  const std::pair<QString, int> texts[] = {{"12", 12}, {" 7 ", 7}, {"+9", 9}, {"-1", -1}};
  for (const auto& [text, value] : texts) {
    dlg.EditKeyFrames->setText(text);
    ASSERT_TRUE(dlg.WriteToEngine()) << text.toStdString();
    EXPECT_EQ(cam.KeyFrameInterval, value) << text.toStdString();
  }
}

// Moving a track bar (here by keyboard) rewrites its label at once.
TEST_F(OptionDlgTest, LabelsFollowTheTrackBars) {
  dlg.LoadFromEngine();
  dlg.show();
  QTest::keyClick(dlg.TrackBarRecord, Qt::Key_End);
  QTest::keyClick(dlg.TrackBarPlayback, Qt::Key_Home);
  QTest::keyClick(dlg.TrackBarQuality, Qt::Key_End);
  EXPECT_EQ(dlg.labelmspFrecord->text(), "60000 ms");
  EXPECT_EQ(dlg.labelFPSPlayback->text(), "1 fps");
  EXPECT_EQ(dlg.LabelQuality->text(), "100");
  dlg.TrackBarRecord->setValue(500);
  EXPECT_EQ(dlg.labelmspFrecord->text(), "244 ms");
}

// OK on an untouched dialog keeps the compressor recordings use: the one
// chosen before, or with none chosen the default 'MSVC'; the other values
// survive their round trip (quality on its grid).
TEST_F(OptionDlgTest, OkUntouchedKeepsTheCompressorInUse) {
  cam.EnumerateCompressors();
  ASSERT_GE(cam.CompressorCount, 4) << "the catalogue needs the installed encoders";
  int msvc = -1;
  for (int i = 0; i < cam.CompressorCount; ++i)
    if (cam.Compressors[static_cast<size_t>(i)].fccHandler == plat::mmioFOURCC('M', 'S', 'V', 'C')) msvc = i;
  ASSERT_GT(msvc, 0) << "the default is not the list's first entry";
  for (const auto& [before, shown] : {std::pair{3, 3}, std::pair{-1, msvc}}) {
    SCOPED_TRACE(before);
    SetEngine(100, 10, 6550, 5, before);
    WhenShown([this, shown = shown] {
      EXPECT_EQ(dlg.ComboBoxCompressor->currentIndex(), shown);
      QTest::mouseClick(dlg.BitBtn1, Qt::LeftButton);
    });
    EXPECT_TRUE(dlg.Execute());
    ExpectEngine(100, 10, 6600, 5, shown);
  }
  EXPECT_TRUE(boxes.empty());
}

TEST_F(OptionDlgTest, OkWritesTheChangedValues) {
  cam.EnumerateCompressors();
  ASSERT_GE(cam.CompressorCount, 3);
  cam.CompressorIndex = 0;
  WhenShown([this] {
    dlg.ComboBoxCompressor->setFocus();
    QTest::keyClick(dlg.ComboBoxCompressor, Qt::Key_Down);
    QTest::keyClick(dlg.ComboBoxCompressor, Qt::Key_Down);
    dlg.TrackBarRecord->setValue(500);
    dlg.TrackBarPlayback->setValue(1000);
    dlg.TrackBarQuality->setValue(25);
    dlg.EditKeyFrames->setText("30");
    QTest::mouseClick(dlg.BitBtn1, Qt::LeftButton);
  });
  EXPECT_TRUE(dlg.Execute());
  ExpectEngine(244, 50, 2500, 30, 2);
}

// Cancel, Esc and the window's close leave the engine as it was.
TEST_F(OptionDlgTest, CancelOrCloseChangesNothing) {
  cam.EnumerateCompressors();
  const std::function<void(TOptionDlg&)> closers[] = {
      [](TOptionDlg& d) { QTest::mouseClick(d.BitBtn2, Qt::LeftButton); },
      [](TOptionDlg& d) { QTest::keyClick(&d, Qt::Key_Escape); },
      [](TOptionDlg& d) { d.close(); },
  };
  for (const auto& closeIt : closers) {
    SetEngine(1000, 30, 250, 8, 3);
    WhenShown([this, closeIt] {
      QTest::keyClick(dlg.ComboBoxCompressor, Qt::Key_Down);
      dlg.TrackBarRecord->setValue(1);
      dlg.TrackBarPlayback->setValue(1000);
      dlg.TrackBarQuality->setValue(100);
      dlg.EditKeyFrames->setText("1");
      closeIt(dlg);
    });
    EXPECT_FALSE(dlg.Execute());
    ExpectEngine(1000, 30, 250, 8, 3);
  }
}

// A key frame text that is not a whole number: OK warns, the dialog stays
// open and nothing is written; a corrected text then closes it.
TEST_F(OptionDlgTest, InvalidKeyFramesWarnsAndKeepsTheDialogOpen) {
  cam.EnumerateCompressors();
  SetEngine(100, 10, 6550, 5, 3);
  WhenShown([this] {
    dlg.TrackBarQuality->setValue(10);
    dlg.TrackBarRecord->setValue(1000);
    dlg.EditKeyFrames->setText("5x");
    QTest::mouseClick(dlg.BitBtn1, Qt::LeftButton);
    EXPECT_TRUE(dlg.isVisible());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QStringLiteral("“5x”不是有效的整数，请输入主帧的间隔帧数。"));
    EXPECT_EQ(boxes[0].caption, QStringLiteral("参数设置"));
    EXPECT_EQ(boxes[0].flags, plat::MB_OK | plat::MB_ICONWARNING);
    EXPECT_EQ(boxes[0].parent, &dlg);
    EXPECT_EQ(cam.CompressQuality, 6550);
    EXPECT_EQ(cam.CompressorIndex, 3);
    dlg.EditKeyFrames->setText("15");
    QTest::mouseClick(dlg.BitBtn1, Qt::LeftButton);
  });
  EXPECT_TRUE(dlg.Execute());
  ExpectEngine(60000, 10, 1000, 15, 3);
  EXPECT_EQ(boxes.size(), 1u);
}

TEST_F(OptionDlgTest, InvalidKeyFramesThenCancel) {
  SetEngine(100, 10, 6550, 5, -1);
  WhenShown([this] {
    dlg.EditKeyFrames->clear();
    QTest::mouseClick(dlg.BitBtn1, Qt::LeftButton);
    EXPECT_TRUE(dlg.isVisible());
    QTest::mouseClick(dlg.BitBtn2, Qt::LeftButton);
  });
  EXPECT_FALSE(dlg.Execute());
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, QStringLiteral("“”不是有效的整数，请输入主帧的间隔帧数。"));
  ExpectEngine(100, 10, 6550, 5, -1);
}

// Texts that aren't whole numbers write none of the five settings.
TEST_F(OptionDlgTest, WriteBackRefusesNonIntegerKeyFrames) {
  cam.EnumerateCompressors();
  for (const char* text : {"", "abc", "1.5", "1e3", "0x10", "99999999999", "5 5"}) {
    SetEngine(100, 10, 6550, 5, 3);
    dlg.LoadFromEngine();
    dlg.TrackBarQuality->setValue(0);
    dlg.TrackBarRecord->setValue(1);
    dlg.TrackBarPlayback->setValue(1000);
    dlg.EditKeyFrames->setText(text);
    EXPECT_FALSE(dlg.WriteToEngine()) << text;
    ExpectEngine(100, 10, 6550, 5, 3);
  }
  EXPECT_TRUE(boxes.empty());
}

// The list holds the catalogue's descriptions in order; the buttons follow
// what the selected compressor offers.
TEST_F(OptionDlgTest, CompressorListFromTheCatalogue) {
  cam.EnumerateCompressors();
  ASSERT_GE(cam.CompressorCount, 2);
  cam.CompressorIndex = 0;
  dlg.LoadFromEngine();
  dlg.show();
  ASSERT_EQ(dlg.ComboBoxCompressor->count(), cam.CompressorCount);
  bool sawConfig = false, sawNoConfig = false;
  for (int i = 0; i < cam.CompressorCount; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(dlg.ComboBoxCompressor->itemText(i), Description(cam.Compressors[i]));
    EXPECT_FALSE(dlg.ComboBoxCompressor->itemText(i).isEmpty());
    EXPECT_EQ(dlg.ComboBoxCompressor->currentIndex(), i);
    const auto [about, config] = cam.QueryCompressorDialogs(static_cast<uint8_t>(i));
    EXPECT_EQ(dlg.ButtonAbout->isEnabled(), about);
    EXPECT_EQ(dlg.ButtonConfig->isEnabled(), config);
    (config ? sawConfig : sawNoConfig) = true;
    QTest::keyClick(dlg.ComboBoxCompressor, Qt::Key_Down);
  }
  EXPECT_TRUE(sawConfig && sawNoConfig) << "the catalogue should have both kinds";

  // A shorter catalogue on the next opening: the list shrinks and shows the
  // compressor in use.
  cam.CompressorCount = 2;
  dlg.LoadFromEngine();
  EXPECT_EQ(dlg.ComboBoxCompressor->count(), 2);
  EXPECT_EQ(dlg.ComboBoxCompressor->currentIndex(), 0);
}

// What the closed list draws for its selected entry, as the style gets it.
// The protected member is reached through a member pointer: the box is no
// ComboPeek, so it must not be cast to one.
struct ComboPeek : QComboBox {
  static void InitStyleOption(const QComboBox* box, QStyleOptionComboBox* opt) {
    (box->*&ComboPeek::initStyleOption)(opt);
  }
};

TEST_F(OptionDlgTest, ClosedListShowsTheWholeNameAndCutsOnlyBetweenPhrases) {
  cam.EnumerateCompressors();
  dlg.LoadFromEngine();
  dlg.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
  auto* box = dlg.ComboBoxCompressor;
  const QString phraseEnds = QString::fromUtf8("，、；。：");
  bool sawCut = false;
  for (int i = 0; i < box->count(); ++i) {
    box->setCurrentIndex(i);
    const QString full = box->itemText(i);
    QStyleOptionComboBox opt;
    ComboPeek::InitStyleOption(box, &opt);
    const QString shown = opt.currentText;
    const QRect field = box->style()->subControlRect(QStyle::CC_ComboBox, &opt,
                                                     QStyle::SC_ComboBoxEditField, box);
    SCOPED_TRACE(full.toStdString());
    EXPECT_LE(box->fontMetrics().horizontalAdvance(shown), field.width()) << shown.toStdString();
    const QString name = full.section(QChar(0xFF1A), 0, 0);
    EXPECT_TRUE(shown.startsWith(name)) << shown.toStdString();
    if (shown != full) {
      sawCut = true;
      ASSERT_TRUE(shown.endsWith(QString::fromUtf8("…"))) << shown.toStdString();
      const QString kept = shown.chopped(1);
      EXPECT_TRUE(full.startsWith(kept));
      EXPECT_TRUE(kept == name || phraseEnds.contains(full.at(kept.size())))
          << "cut mid-phrase: " << shown.toStdString();
    }
  }
  (void)sawCut;  // whether any entry is long enough to be cut depends on the font
}

TEST(FitCompressorDescription, KeepsTheNameAndWholePhrases) {
  const QFont font;
  const QFontMetrics fm(font);
  const QString text = QString::fromUtf8("H.264 (libx264)：速度快、文件小、播放器普遍支持；宽和高须为偶数。");
  auto width = [&](const char* s) { return fm.horizontalAdvance(QString::fromUtf8(s)); };
  EXPECT_EQ(quillo::FitCompressorDescription(text, fm, fm.horizontalAdvance(text)), text);
  EXPECT_EQ(quillo::FitCompressorDescription(text, fm, width("H.264 (libx264)：速度快、文件小…")),
            QString::fromUtf8("H.264 (libx264)：速度快、文件小…"));
  EXPECT_EQ(quillo::FitCompressorDescription(text, fm, width("H.264 (libx264)：速度快、文件")),
            QString::fromUtf8("H.264 (libx264)：速度快…"));
  // Narrower than the name: the name stays whole.
  EXPECT_EQ(quillo::FitCompressorDescription(text, fm, 10), QString::fromUtf8("H.264 (libx264)…"));
  EXPECT_EQ(quillo::FitCompressorDescription(QString::fromUtf8("PNG"), fm, 1), "PNG");
}

TEST_F(OptionDlgTest, EmptyCatalogueWritesMinusOne) {
  cam.CompressorCount = 0;
  SetEngine(100, 10, 6550, 5, 2);
  WhenShown([this] {
    EXPECT_EQ(dlg.ComboBoxCompressor->count(), 0);
    EXPECT_FALSE(dlg.ButtonAbout->isEnabled());
    EXPECT_FALSE(dlg.ButtonConfig->isEnabled());
    // Called directly (the buttons are disabled): nothing opens, nothing blocks.
    dlg.ButtonAboutClick();
    dlg.ButtonConfigClick();
    EXPECT_EQ(QApplication::activeModalWidget(), &dlg);
    QTest::mouseClick(dlg.BitBtn1, Qt::LeftButton);
  });
  EXPECT_TRUE(dlg.Execute());
  EXPECT_EQ(cam.CompressorIndex, -1);
}

// About and Configure open the selected compressor's own windows over the dialog.
TEST_F(OptionDlgTest, AboutAndConfigureOpenOverTheDialog) {
  cam.EnumerateCompressors();
  cam.CompressorIndex = 0;  // the list starts at its first entry
  int withConfig = -1;
  for (int i = 0; i < cam.CompressorCount && withConfig < 0; ++i)
    if (cam.QueryCompressorDialogs(static_cast<uint8_t>(i)).second) withConfig = i;
  ASSERT_GE(withConfig, 0);
  Popup about, config;
  WhenShown([&] {
    for (int i = 0; i < withConfig; ++i) QTest::keyClick(dlg.ComboBoxCompressor, Qt::Key_Down);
    ASSERT_TRUE(dlg.ButtonAbout->isEnabled());
    ASSERT_TRUE(dlg.ButtonConfig->isEnabled());
    CloseNextPopup(about);
    QTest::mouseClick(dlg.ButtonAbout, Qt::LeftButton);
    CloseNextPopup(config);
    QTest::mouseClick(dlg.ButtonConfig, Qt::LeftButton);
    QTest::mouseClick(dlg.BitBtn2, Qt::LeftButton);
  });
  dlg.Execute();
  EXPECT_EQ(about.className, "QMessageBox");
  EXPECT_EQ(about.parent, &dlg);
  EXPECT_TRUE(about.text.contains(Description(cam.Compressors[withConfig]))) << about.text.toStdString();
  EXPECT_EQ(config.className, "QDialog");
  EXPECT_EQ(config.parent, &dlg);
}

// Every control under its own name, with its text and range; the skin.
TEST_F(OptionDlgTest, ControlsTextsAndSkin) {
  EXPECT_EQ(dlg.windowTitle(), QStringLiteral("参数设置"));
  const std::pair<const char*, QString> labels[] = {
      {"Label1", "录像质量"}, {"Label6", "1 毫秒 / 帧"}, {"Label4", "1 分钟/ 帧"},
      {"Label8", "主帧率："}, {"Label2", "帧/主帧"},     {"Label5", "1 fps"},
      {"Label7", "50 fps"}};
  for (const auto& [name, text] : labels) {
    auto* l = dlg.findChild<QLabel*>(name);
    ASSERT_NE(l, nullptr) << name;
    EXPECT_EQ(l->text(), text) << name;
  }
  const std::pair<const char*, QString> groups[] = {
      {"Compressor", "压缩参数"}, {"GroupBox1", "录制参数"}, {"GroupBox2", "重放帧数设置"}};
  for (const auto& [name, text] : groups) {
    auto* g = dlg.findChild<QGroupBox*>(name);
    ASSERT_NE(g, nullptr) << name;
    EXPECT_EQ(g->title(), text) << name;
  }
  const std::tuple<const char*, int, int> bars[] = {
      {"TrackBarQuality", 0, 100}, {"TrackBarRecord", 1, 1000}, {"TrackBarPlayback", 1, 1000}};
  for (const auto& [name, min, max] : bars) {
    auto* s = dlg.findChild<QSlider*>(name);
    ASSERT_NE(s, nullptr) << name;
    EXPECT_EQ(s->minimum(), min) << name;
    EXPECT_EQ(s->maximum(), max) << name;
    EXPECT_EQ(s->tickPosition(), QSlider::NoTicks) << name;
  }
  for (const char* name : {"LabelQuality", "labelmspFrecord", "labelFPSPlayback"})
    EXPECT_NE(dlg.findChild<QLabel*>(name), nullptr) << name;
  EXPECT_NE(dlg.findChild<QComboBox*>("ComboBoxCompressor"), nullptr);
  EXPECT_NE(dlg.findChild<QLineEdit*>("EditKeyFrames"), nullptr);
  for (const char* name : {"ButtonAbout", "ButtonConfig", "BitBtn1", "BitBtn2"}) {
    auto* b = dlg.findChild<QToolButton*>(name);
    ASSERT_NE(b, nullptr) << name;
    EXPECT_FALSE(b->icon().isNull()) << name;
  }
  EXPECT_EQ(dlg.palette().color(QPalette::Window), QColor(0xF5, 0xFA, 0xFE));
  for (const char* name : {"PnlTop", "PnlBottom", "ImgLeft", "ImgRight"}) {
    auto* strip = dlg.findChild<QLabel*>(name);
    ASSERT_NE(strip, nullptr) << name;
    EXPECT_FALSE(strip->pixmap().isNull()) << name;
  }
}

}  // namespace
