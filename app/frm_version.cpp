/*
 * Shows a picture as a window, with the version text, a link line and a close button laid over it
 * as children of the picture label. The constructor builds the widgets, FormCreate fills them in,
 * and an event filter turns mouse presses on the picture or the link line into opening the home
 * page.
 */
#include "app/frm_version.h"

#include <QEvent>
#include <QMouseEvent>

#include "app/texts.h"
#include "app/web_pages.h"
#include "resources/resources.h"

namespace quillo {
namespace {

constexpr int kPictureWidth = 388;
constexpr int kPictureHeight = 281;
// Where the picture leaves room for the version (right of "版本") and where
// its home-page line is, in picture pixels.
const QPoint kVersionAt{62, 121};
const QRect kHomeLine{62, 200, 120, 20};

}  // namespace

TFrmVersion::TFrmVersion(QWidget* owner) : QWidget(owner, Qt::Window) {
  setObjectName("FrmVersion");
  setAttribute(Qt::WA_QuitOnClose, false);
  Image1 = new QLabel(this);
  Image1->setObjectName("Image1");
  Image1->setFixedSize(kPictureWidth, kPictureHeight);
  Image1->setCursor(Qt::PointingHandCursor);
  SetBackground(Image1, kBackground);
  ApplySkinEdges(this, Image1);

  LblVersion = new QLabel(Image1);
  LblVersion->setObjectName("LblVersion");
  LblVersion->setStyleSheet("color: #1E63C4; font-weight: bold;");
  LblVersion->move(kVersionAt);
  Label1 = new QLabel(QString(18, QLatin1Char('_')), Image1);
  Label1->setObjectName("Label1");
  Label1->setAttribute(Qt::WA_TranslucentBackground);
  Label1->setStyleSheet("color: rgba(43, 123, 228, 90); background: transparent;");
  Label1->setGeometry(kHomeLine);
  Label1->setCursor(Qt::PointingHandCursor);
  BtnClose = new SpeedButton("BtnClose", QStringLiteral("关闭"), QString(), Image1);
  for (QObject* o : {static_cast<QObject*>(Image1), static_cast<QObject*>(Label1)})
    o->installEventFilter(this);
  connect(BtnClose, &QToolButton::clicked, this, [this] { BtnCloseClick(); });
  // Runs only once the widgets exist, since it writes to Image1, LblVersion and BtnClose, and
  // before the button's size is read below.
  FormCreate();
  // Placed from the picture's bottom right corner: a button 80 by 24 lands at x = 388 - 80 - 10 =
  // 298, y = 281 - 24 - 34 = 223.
  BtnClose->move(kPictureWidth - BtnClose->width() - 10, kPictureHeight - BtnClose->height() - 34);
  setFixedSize(sizeHint());
}

void TFrmVersion::FormCreate() {
  QPixmap pm;
  if (LoadResourceJpeg(pm, "helpdoc")) Image1->setPixmap(pm);
  BtnClose->LoadPicture("cancel");
  setWindowTitle(QStringLiteral("%1 %2").arg(Texts().aboutPrefix, Texts().title));
  LblVersion->setText(VersionText());
  LblVersion->adjustSize();
}

void TFrmVersion::Label1MouseDown() { OpenUrl(HomePageAddress()); }

bool TFrmVersion::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonPress && (watched == Label1 || watched == Image1)) {
    Label1MouseDown();
    // The press must end here: QLabel would ignore it, so it would travel from Label1 up to Image1
    // and open the page twice.
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace quillo
